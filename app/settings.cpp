// Settings file, window bounds and the two visual styles.
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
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
  // The window is not shown yet: these set the bounds without a resize event.
  resize(IniSetting.iscreenWidth, height());
  resize(width(), IniSetting.iscreenHeight);
  move(IniSetting.iscreenleft, y());
  move(x(), IniSetting.iscreentop);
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
