// Settings file, window bounds and the two visual styles.
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include "main_f.h"
#include "services.h"

namespace {
const QString System = QStringLiteral("System");

QString homeFolder() {
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) {
    if (const passwd* entry = getpwuid(getuid())) home = QString::fromLocal8Bit(entry->pw_dir);
  }
  return home;
}

// The screens as the bounds rule wants them, the primary one first.
QList<k7::TScreenArea> screenAreas() {
  QList<k7::TScreenArea> areas;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) areas.append({primary->geometry(), primary->availableGeometry()});
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != primary) areas.append({screen->geometry(), screen->availableGeometry()});
  return areas;
}
}  // namespace

QString GetSettingsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString folder = documents + QStringLiteral("/v7Evevova/");
  if (QFileInfo(folder).isDir()) return folder;  // follows a symbolic link
  return homeFolder() + QLatin1Char('/');
}

void TForm1::SettingsStep() {
  const QString fileName = GetSettingsFolder() + QStringLiteral("k7QR.ini");
  SettingsFile = std::make_unique<k7::TIniFile>(fileName);
  // The address is stored as one line of the settings file: a line break pasted into
  // the field becomes a blank.
  if (!edipk7Q->validator()) edipk7Q->setValidator(new k7::TOneLineValidator(edipk7Q));
  ReadSettings();
}

void TForm1::ReadSettings() {
  try {
    IniSetting.stIPAdress =
        SettingsFile->ReadString(System, QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    IniSetting.iscreenleft = SettingsFile->ReadInteger(System, QStringLiteral("left"), 1);
    IniSetting.iscreentop = SettingsFile->ReadInteger(System, QStringLiteral("top"), 1);
    IniSetting.iscreenWidth = SettingsFile->ReadInteger(System, QStringLiteral("width"), 650);
    IniSetting.iscreenHeight = SettingsFile->ReadInteger(System, QStringLiteral("height"), 340);
    IniSetting.bStyle = quint8(SettingsFile->ReadInteger(System, QStringLiteral("Style"), 0));
  } catch (const std::exception&) {
    k7::ShowMessage(QStringLiteral("Can not write INI file"));
  }
  edipk7Q->setText(IniSetting.stIPAdress);
  SetHost();
  SetStyleBook(IniSetting.bStyle != 0 ? &StyleBook2 : &StyleBook1);
  // Within reason: a size beyond the screens is cut to them (a huge window costs its
  // memory before it is ever seen), and a window stored wholly off every screen comes
  // back onto the primary one. Bounds on the screens are applied as stored.
  const k7::TWindowBounds bounds =
      k7::WindowBoundsOnScreens({IniSetting.iscreenleft, IniSetting.iscreentop,
                                 IniSetting.iscreenWidth, IniSetting.iscreenHeight},
                                screenAreas(), QSize(650, 350));
  // The window is not shown yet: these set the bounds without a resize event.
  resize(bounds.width, height());
  resize(width(), bounds.height);
  move(bounds.left, y());
  move(x(), bounds.top);
}

void TForm1::WriteSettings() {
  SettingsFile->WriteString(System, QStringLiteral("IP"), IniSetting.stIPAdress);
  IniSetting.iscreenleft = x();
  IniSetting.iscreentop = y();
  SettingsFile->WriteInteger(System, QStringLiteral("left"), IniSetting.iscreenleft);
  SettingsFile->WriteInteger(System, QStringLiteral("top"), IniSetting.iscreentop);
  SettingsFile->WriteInteger(System, QStringLiteral("width"), IniSetting.iscreenWidth);
  SettingsFile->WriteInteger(System, QStringLiteral("height"), IniSetting.iscreenHeight);
  SettingsFile->WriteInteger(System, QStringLiteral("Style"), IniSetting.bStyle);
  SettingsFile->AutoSave = true;
  SettingsFile->Modified = true;
  SettingsFile->UpdateFile();
}

void TForm1::SwitchStyle() {
  // Decided by the style in use, not by the stored number.
  if (StyleBook() != &StyleBook1) {
    SetStyleBook(&StyleBook1);
    IniSetting.bStyle = 0;
  } else {
    SetStyleBook(&StyleBook2);
    IniSetting.bStyle = 1;
  }
  WriteSettings();
}

void TForm1::FormGesture(QObject*, const TGestureEventInfo& EventInfo, bool&) {
  if (EventInfo.GestureID == igiDoubleTap) SwitchStyle();
}

void TForm1::popStyleClick(QObject*) { SwitchStyle(); }

void TForm1::FormResize(QObject*) {
  if (width() < 650) resize(650, height());
  if (height() < 350) resize(width(), 350);
  IniSetting.iscreenWidth = width();
  IniSetting.iscreenHeight = height();
  IniSetting.iscreenleft = x();
  IniSetting.iscreentop = y();
}

void TForm1::FormClose(QObject*) { WriteSettings(); }
