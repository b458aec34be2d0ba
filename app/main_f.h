// The main window: every control of the stored form description, the components
// beside them, the program's run-time state and every event handler. The handlers
// live in one .cpp per concern (status, link, settings, curves, poll, ...).
#pragma once

#include <QMenu>
#include <QWidget>
#include <functional>
#include <memory>

#include "chartview.h"
#include "controls.h"
#include "inifile.h"
#include "link.h"
#include "replies.h"
#include "states.h"
#include "tcpclient.h"
#include "ttimer.h"
#include "ui_main_f.h"

// The settings mirrored to and from the settings file.
struct tinisetting {
  QString stIPAdress;
  qint32 iscreenleft = 0;
  qint32 iscreentop = 0;
  qint32 iscreenWidth = 0;
  qint32 iscreenHeight = 0;
  quint8 bStyle = 0;
};

// One of the window's two visual styles.
struct TStyleBook {
  QString Name;
  QString StyleSheet;
};

// Gesture information handed to FormGesture.
struct TGestureEventInfo {
  int GestureID = 0;
};
constexpr int igiDoubleTap = 265;

// The settings folder: <documents>/v7Evevova/ when that folder exists, else the home
// folder; always ends in "/".
QString GetSettingsFolder();

// The instrument's mode, range, channel and view as last reported (InstrMode, InstrFmin,
// InstrFmax, InstrChannel, FreqViewActive, ZViewActive) come from k7::TModeReport.
class TForm1 : public QWidget, public Ui::TForm1, public k7::TModeReport {
  Q_OBJECT

 public:
  // Makes the window's link to the instrument from the TCP client whose Host and Port
  // SetHost sets.
  using LinkFactory = std::function<std::unique_ptr<k7::ILink>(k7::TIdTCPClient& client)>;

  // Builds the window from its description, binds the events and runs the start-up
  // sequence (FormCreate) and the first FormResize. Exceptions of the start-up
  // sequence leave the constructor. The caller shows the window. Without a factory the
  // window talks TCP with the link's standard timings.
  explicit TForm1(QWidget* parent = nullptr, const LinkFactory& makeLink = {});
  ~TForm1() override;

  // ---- components beside the controls of the form description ----
  k7::TTimer TimerBusy;
  k7::TTimer Timer1;
  k7::TIdTCPClient IdTCPClientk7Q;
  std::unique_ptr<k7::ILink> Link;  // every exchange goes through it
  TStyleBook StyleBook1;
  TStyleBook StyleBook2;
  QMenu* PopupMenu1 = nullptr;

  // ---- run-time state ----
  tinisetting IniSetting;
  std::unique_ptr<k7::TIniFile> SettingsFile;
  k7::TChartData ChartData;
  bool InstrumentReachable = false;
  k7::MeasureCycle MeasureState = k7::MeasureCycle::None;
  qint32 BusyWaitTicks = 0;
  QString InstrumentVersion;

  // The style book in use.
  const TStyleBook* StyleBook() const { return styleBook_; }
  void SetStyleBook(const TStyleBook* book);

  // ---- operations ----
  void SetStatus(k7::StatusKind State, QWidget* CursorControl);
  void LockControls(bool Lock);
  QString SendCommand(const QString& Command, bool& Reachable, bool Pause);
  // The same exchange, the reply as the bytes that arrived (for the curve reader).
  QByteArray SendCommandBytes(const QString& Command, bool& Reachable, bool Pause);
  void SetHost();
  void ReadSettings();
  void WriteSettings();
  void SwitchStyle();
  void ReadMode();
  void ReadChartDetails();
  void ReadChannel(quint8 Channel);
  void ReadFrequencyPresets();
  bool CheckVersion();
  void INputboxHandy(const QString& Caption, quint8 bInputtyp);

  // The seven control panels in the order LockControls sets them.
  QList<QWidget*> ControlPanels() const;
  // ChartCh1 to ChartCh6.
  QList<QCheckBox*> ChannelBoxes() const;
  // sbF1 to sbF6.
  QList<k7::TSpeedButton*> PresetButtons() const;

  // ---- event handlers ----
  void FormCreate(QObject* Sender);
  void FormClose(QObject* Sender);
  void FormResize(QObject* Sender);
  void FormGesture(QObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled);
  void Chart1DblClick(QObject* Sender);
  void ChartCh1Change(QObject* Sender);
  void cbChartLegendOnOffChange(QObject* Sender);
  void sbViewAllOrNoneChannelsClick(QObject* Sender);
  void sbViewOnlySelectedChannelClick(QObject* Sender);
  void sbk7QLeseAlleKanäleClick(QObject* Sender);
  void sbk7Q_xyviewFreqClick(QObject* Sender);
  void sbk7Q_xyviewZClick(QObject* Sender);
  void sbk7Q_MessClick(QObject* Sender);
  void TimerBusyTimer(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void sbSetIPClick(QObject* Sender);
  void sbF1Click(QObject* Sender);
  void sbk7Q_AMPLAClick(QObject* Sender);
  void sbk7Q_AMPLEClick(QObject* Sender);
  void sbk7Q_FFTClick(QObject* Sender);
  void sbk7Q_ZClick(QObject* Sender);
  void spk7QSetFminClick(QObject* Sender);
  void spk7QSetFmaxClick(QObject* Sender);
  void sbSaveFileClick(QObject* Sender);
  void popStyleClick(QObject* Sender);
  void popCopyClick(QObject* Sender);
  void ShowShareSheetAction1BeforeExecute(QObject* Sender);
  void edFileSaveNameChange(QObject* Sender);
  void edipk7QClick(QObject* Sender);
  void SpeedButton1Click(QObject* Sender);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BindEvents();
  void SettingsStep();
  void LanguageStep();
  void GreetingStep();
  bool GreetInstrument();

  const TStyleBook* styleBook_ = nullptr;
  bool constructed_ = false;
  // The window has closed and the program is ending: nothing more goes to the instrument.
  bool closed_ = false;
  // How often the poll has found the instrument gone and locked the panels.
  quint32 noAccessLocks_ = 0;
};

// The one main window: set when its construction begins, cleared when it is destroyed
// or its construction fails.
extern TForm1* Form1;
