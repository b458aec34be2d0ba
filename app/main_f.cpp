#include "main_f.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>

#include "guard.h"
#include "services.h"

TForm1* Form1 = nullptr;

namespace {

QString readStyleSheet(const QString& resource) {
  QFile file(resource);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The share button's look: a tray with an arrow out of it.
QIcon shareIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x2f, 0x80, 0xed), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(11, 12), QPointF(7, 12), QPointF(7, 28), QPointF(25, 28),
                            QPointF(25, 12), QPointF(21, 12)}));
  p.drawLine(QPointF(16, 4), QPointF(16, 20));
  p.drawPolyline(QPolygonF({QPointF(11, 9), QPointF(16, 4), QPointF(21, 9)}));
  return QIcon(pixmap);
}

}  // namespace

static void initResources() { Q_INIT_RESOURCE(resources); }  // the styles live in a static library

TForm1::TForm1(QWidget* parent, const LinkFactory& makeLink) try
    : QWidget(parent), TimerBusy(this), Timer1(this) {
  Form1 = this;
  Link = makeLink ? makeLink(IdTCPClientk7Q) : std::make_unique<k7::TTcpLink>(IdTCPClientk7Q);
  initResources();
  setupUi(this);

  StyleBook1 = {QStringLiteral("StyleBook1"),
                readStyleSheet(QStringLiteral(":/styles/StyleBook1.qss"))};
  StyleBook2 = {QStringLiteral("StyleBook2"),
                readStyleSheet(QStringLiteral(":/styles/StyleBook2.qss"))};
  SetStyleBook(&StyleBook2);  // the description's style book; the settings choose the one used

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addAction(popStyle);
  PopupMenu1->addAction(popCopy);

  // The status text keeps its own black whatever the style says.
  lbstatus->setStyleSheet(QStringLiteral("color: #000000; background: transparent;"));
  SpeedButton1->setIcon(shareIcon());
  SpeedButton1->setIconSize(QSize(24, 24));
  SpeedButton1->setProperty("StyleLookup", QStringLiteral("actiontoolbutton"));
  // The file name goes to the instrument in one command line and is shown in a box:
  // a line break pasted into it becomes a blank, so both show the same name.
  edFileSaveName->setValidator(new k7::TOneLineValidator(edFileSaveName));
  cbMesskanal->setCurrentIndex(-1);
  cbMesskanal->setProperty("Tag", 0);
  sbk7QLeseAlleKanäle->setCursor(Qt::ArrowCursor);
  // The status bar's size grip sits in its bottom-right corner, in the margin to the
  // right of the status area; it follows the bar's size (eventFilter).
  (new QSizeGrip(StatusBar1))->setObjectName(QStringLiteral("StatusBar1SizeGrip"));
  StatusBar1->installEventFilter(this);

  BindEvents();

  // Start-up: the start-up sequence, then the first resize, before the window shows.
  FormCreate(this);
  FormResize(this);
  setMinimumSize(650, 350);
  constructed_ = true;
} catch (...) {
  // The members are gone already; the global must not point at what is left.
  if (Form1 == this) Form1 = nullptr;
  throw;
}

TForm1::~TForm1() {
  TimerBusy.SetEnabled(false);
  Timer1.SetEnabled(false);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::SetStyleBook(const TStyleBook* book) {
  styleBook_ = book;
  setStyleSheet(book ? book->StyleSheet : QString());
  k7::TPlatformServices::Current().SetStyleSheet(styleSheet());  // boxes and dialogs follow
}

void TForm1::BindEvents() {
  using Handler = void (TForm1::*)(QObject*);
  auto click = [this](QAbstractButton* button, Handler handler) {
    connect(button, &QAbstractButton::clicked, this,
            [this, button, handler] { k7::Guarded([&] { (this->*handler)(button); }); });
  };
  auto change = [this](QCheckBox* box, Handler handler) {
    connect(box, &QCheckBox::toggled, this,
            [this, box, handler] { k7::Guarded([&] { (this->*handler)(box); }); });
  };
  auto menu = [this](QAction* action, Handler handler) {
    connect(action, &QAction::triggered, this,
            [this, action, handler] { k7::Guarded([&] { (this->*handler)(action); }); });
  };

  TimerBusy.OnTimer = [this] { TimerBusyTimer(&TimerBusy); };
  Timer1.OnTimer = [this] { Timer1Timer(&Timer1); };
  Chart1->OnDblClick = [this] { k7::Guarded([this] { Chart1DblClick(Chart1); }); };

  for (QCheckBox* box : ChannelBoxes()) change(box, &TForm1::ChartCh1Change);
  change(cbChartLegendOnOff, &TForm1::cbChartLegendOnOffChange);
  click(sbViewAllOrNoneChannels, &TForm1::sbViewAllOrNoneChannelsClick);
  click(sbViewOnlySelectedChannel, &TForm1::sbViewOnlySelectedChannelClick);
  click(sbk7QLeseAlleKanäle, &TForm1::sbk7QLeseAlleKanäleClick);
  click(sbk7Q_xyviewFreq, &TForm1::sbk7Q_xyviewFreqClick);
  click(sbk7Q_xyviewZ, &TForm1::sbk7Q_xyviewZClick);
  click(sbk7Q_Mess, &TForm1::sbk7Q_MessClick);
  click(sbSetIP, &TForm1::sbSetIPClick);
  for (QAbstractButton* preset : PresetButtons()) click(preset, &TForm1::sbF1Click);
  click(sbk7Q_AMPLA, &TForm1::sbk7Q_AMPLAClick);
  click(sbk7Q_AMPLE, &TForm1::sbk7Q_AMPLEClick);
  click(sbk7Q_FFT, &TForm1::sbk7Q_FFTClick);
  click(sbk7Q_Z, &TForm1::sbk7Q_ZClick);
  click(spk7QSetFmin, &TForm1::spk7QSetFminClick);
  click(spk7QSetFmax, &TForm1::spk7QSetFmaxClick);
  click(sbSaveFile, &TForm1::sbSaveFileClick);
  menu(popStyle, &TForm1::popStyleClick);
  menu(popCopy, &TForm1::popCopyClick);
  menu(ShowShareSheetAction1, &TForm1::ShowShareSheetAction1BeforeExecute);
  connect(SpeedButton1, &QAbstractButton::clicked, ShowShareSheetAction1, &QAction::trigger);
  connect(edFileSaveName, &QLineEdit::textChanged, this,
          [this] { k7::Guarded([this] { edFileSaveNameChange(edFileSaveName); }); });
  edipk7Q->installEventFilter(this);  // its click event

  // The popup menu of the connect button and the two status labels.
  for (QWidget* owner : std::initializer_list<QWidget*>{sbSetIP, lbfminfmax, lbMessmode}) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& pos) { PopupMenu1->popup(owner->mapToGlobal(pos)); });
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StatusBar1 && event->type() == QEvent::Resize) {
    if (auto* grip = StatusBar1->findChild<QSizeGrip*>()) {
      const QSize size = grip->sizeHint();
      grip->setGeometry(StatusBar1->width() - size.width(), StatusBar1->height() - size.height(),
                        size.width(), size.height());
    }
  }
  if (watched == edipk7Q && event->type() == QEvent::MouseButtonRelease)
    k7::Guarded([this] { edipk7QClick(edipk7Q); });
  return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate(QObject*) {
  SettingsStep();
  LanguageStep();
  GreetingStep();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (constructed_) k7::Guarded([this] { FormResize(this); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A failed write of the settings refuses the close: the window stays open.
  try {
    FormClose(this);
    event->accept();
    closed_ = true;
  } catch (const std::exception& e) {
    k7::ShowException(e);
    event->ignore();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // From now on boxes and dialogs belong to this window and close with it.
  k7::TPlatformServices::Current().SetMainWindow(this);
}

void TForm1::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click on the window's free background is this desktop's double tap;
  // controls and the chart keep their own double clicks.
  QWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  QWidget* hit = childAt(event->position().toPoint());
  // Free background: the window itself or a container that only lays out controls.
  const bool background =
      hit == nullptr || (hit->layout() != nullptr && !qobject_cast<k7::TRectangle*>(hit) &&
                         !qobject_cast<k7::TChart*>(hit));
  if (!background) return;
  k7::Guarded([this] {
    TGestureEventInfo info;
    info.GestureID = igiDoubleTap;
    bool handled = false;
    FormGesture(this, info, handled);
  });
}

// Handlers that do nothing.
void TForm1::edFileSaveNameChange(QObject*) {}
void TForm1::edipk7QClick(QObject*) {}
void TForm1::SpeedButton1Click(QObject*) {}
