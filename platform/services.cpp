#include "services.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "controls.h"

namespace k7 {

namespace {

QWidget* dialogParent() {
  if (QWidget* main = TPlatformServices::Current().MainWindow()) return main;
  return QApplication::activeWindow();
}

// A box takes text and background from one rule set, the style in use. Inheriting from
// the window alone would give it the window's label colour on the platform's default
// background, and a box without a parent would not be styled at all.
void applyStyle(QWidget* box) { box->setStyleSheet(TPlatformServices::Current().StyleSheet()); }

// The box's own label would keep a word longer than the box in one line and cut it, and
// lays out every character of a long text: its place goes to a label that wraps inside
// words and stays within the screen. The box keeps its text (and its copy command).
void wrapBoxText(QMessageBox& box) {
  box.ensurePolished();  // the style's font decides the room the text needs
  auto* own = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!own || !box.layout()) return;
  auto* label = new TWrappingLabel(&box);
  label->setObjectName(QStringLiteral("k7_box_text"));
  label->setContentsMargins(own->contentsMargins());
  label->setText(own->text());
  QLayoutItem* ownItem = box.layout()->replaceWidget(own, label);
  if (!ownItem) {
    delete label;
    return;
  }
  delete ownItem;  // the layout's item that held the box's own label, now ours to free
  own->hide();
  const QWidget* parent = box.parentWidget();
  const QScreen* screen = parent ? parent->screen() : box.screen();
  QSize room = screen ? screen->availableGeometry().size() : QSize(800, 600);
  // The box's frame is not known before it shows; a desktop gives it the frame its
  // window has.
  if (parent && parent->isVisible()) {
    const QRect frame = parent->frameGeometry(), inner = parent->geometry();
    room -= QSize(frame.width() - inner.width(), frame.height() - inner.height());
  }
  // What the box needs beside its text: margins, icon, button row.
  label->SetTextBounds(room.width(), room.height());
  box.layout()->activate();
  const QSize whole = box.layout()->totalMinimumSize();
  const QSize text = label->minimumSizeHint();
  label->SetTextBounds(room.width() - (whole.width() - text.width()),
                       room.height() - (whole.height() - text.height()));
}

// Texts in boxes come from the instrument, the user and language files: shown as they
// are, never as markup.
void showBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QGuiApplication::applicationDisplayName(), QString(), QMessageBox::Ok,
                  dialogParent());
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  applyStyle(&box);
  wrapBoxText(box);
  box.exec();
}

class DesktopMessageService : public IMessageService {
 public:
  void ShowMessage(const QString& text) override { showBox(QMessageBox::NoIcon, text); }
  void ShowError(const QString& text) override { showBox(QMessageBox::Critical, text); }
};

// A non-modal input dialog: one edit per prompt, OK (default, Return) and Cancel
// (Escape). The callback runs once when the dialog closes with either.
class DesktopDialogService : public IDialogServiceAsync {
 public:
  void InputQueryAsync(const QString& caption, const QStringList& prompts,
                       const QStringList& defaults, TInputCloseQueryProc callback) override {
    auto* dialog = new QDialog(dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(caption);
    dialog->setModal(false);
    applyStyle(dialog);
    auto* layout = new QVBoxLayout(dialog);
    QList<QLineEdit*> edits;
    for (int i = 0; i < prompts.size(); ++i) {
      auto* prompt = new QLabel(dialog);
      prompt->setTextFormat(Qt::PlainText);
      prompt->setText(prompts.at(i));
      layout->addWidget(prompt);
      auto* edit = new QLineEdit(defaults.value(i), dialog);
      edit->selectAll();
      layout->addWidget(edit);
      edits << edit;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::finished, dialog, [edits, callback](int result) {
      QStringList values;
      for (QLineEdit* edit : edits) values << edit->text();
      callback(result == QDialog::Accepted ? 1 : 2, values);
    });
    dialog->show();
  }
};

class DesktopClipboardService : public IClipboardService {
 public:
  void SetClipboard(const QImage& picture) override {
    QGuiApplication::clipboard()->setImage(picture);
  }
};

}  // namespace

TPlatformServices& TPlatformServices::Current() {
  static TPlatformServices services;
  return services;
}

std::shared_ptr<IMessageService> TPlatformServices::SetMessageService(
    std::shared_ptr<IMessageService> s) {
  std::swap(message_, s);
  return s;
}
std::shared_ptr<IDialogServiceAsync> TPlatformServices::SetDialogServiceAsync(
    std::shared_ptr<IDialogServiceAsync> s) {
  std::swap(dialog_, s);
  return s;
}
std::shared_ptr<IClipboardService> TPlatformServices::SetClipboardService(
    std::shared_ptr<IClipboardService> s) {
  std::swap(clipboard_, s);
  return s;
}

void TPlatformServices::InstallDesktopServices() {
  message_ = std::make_shared<DesktopMessageService>();
  dialog_ = std::make_shared<DesktopDialogService>();
  clipboard_ = std::make_shared<DesktopClipboardService>();
}

void ShowMessage(const QString& text) {
  if (IMessageService* box = TPlatformServices::Current().MessageService()) box->ShowMessage(text);
}

}  // namespace k7
