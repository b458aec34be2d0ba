// The one seam to the outside world: message boxes, the asynchronous input dialog
// and the clipboard are reached through this registry, so tests answer them and a
// platform without a service behaves as the program expects.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace k7 {

// Modal message boxes. ShowMessage returns when the user closes the box.
class IMessageService {
 public:
  virtual ~IMessageService() = default;
  virtual void ShowMessage(const QString& text) = 0;
  // The default exception handler's box: an error icon and one OK button.
  virtual void ShowError(const QString& text) = 0;
};

// Result of the input dialog: modal result 1 (OK) or 2 (Cancel), one value per prompt.
using TInputCloseQueryProc = std::function<void(int modalResult, const QStringList& values)>;

class IDialogServiceAsync {
 public:
  virtual ~IDialogServiceAsync() = default;
  // Shows the dialog and returns at once; `callback` runs once on the main thread
  // when the dialog closes with OK or Cancel.
  virtual void InputQueryAsync(const QString& caption, const QStringList& prompts,
                               const QStringList& defaults, TInputCloseQueryProc callback) = 0;
};

class IClipboardService {
 public:
  virtual ~IClipboardService() = default;
  virtual void SetClipboard(const QImage& picture) = 0;
};

class TPlatformServices {
 public:
  static TPlatformServices& Current();

  // nullptr when the platform offers no such service.
  IMessageService* MessageService() const { return message_.get(); }
  IDialogServiceAsync* DialogServiceAsync() const { return dialog_.get(); }
  IClipboardService* ClipboardService() const { return clipboard_.get(); }

  // Replace a service (nullptr removes it). Returns the previous one.
  std::shared_ptr<IMessageService> SetMessageService(std::shared_ptr<IMessageService> s);
  std::shared_ptr<IDialogServiceAsync> SetDialogServiceAsync(
      std::shared_ptr<IDialogServiceAsync> s);
  std::shared_ptr<IClipboardService> SetClipboardService(std::shared_ptr<IClipboardService> s);

  // Installs the real desktop services (Qt message boxes, input dialog, clipboard).
  void InstallDesktopServices();

  // The program's main window, once it is shown: every box and dialog from then on
  // belongs to it, so none of them outlives it or keeps the program running after it
  // closed. Boxes before that (start-up) stand alone.
  QWidget* MainWindow() const { return mainWindow_; }
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }

  // The style sheet of the style in use. Every desktop box and dialog takes its colours
  // from it, whether or not it has a parent window to inherit them from.
  QString StyleSheet() const { return styleSheet_; }
  void SetStyleSheet(const QString& sheet) { styleSheet_ = sheet; }

 private:
  std::shared_ptr<IMessageService> message_;
  std::shared_ptr<IDialogServiceAsync> dialog_;
  std::shared_ptr<IClipboardService> clipboard_;
  QString styleSheet_;
  QPointer<QWidget> mainWindow_;
};

// Modal message box through the registry (does nothing without a message service).
void ShowMessage(const QString& text);

}  // namespace k7
