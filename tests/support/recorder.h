// Answers the program's message boxes, input dialogs and clipboard in tests: everything
// is recorded, nothing waits for a person.
#pragma once

#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "services.h"

namespace k7test {

class Recorder : public k7::IMessageService,
                 public k7::IDialogServiceAsync,
                 public k7::IClipboardService {
 public:
  struct Box {
    QString text;
    bool error = false;
  };
  struct Dialog {
    QString caption;
    QStringList prompts;
    QStringList defaults;
    k7::TInputCloseQueryProc callback;
    bool answered = false;
  };

  // Installs a fresh recorder as every service; the destructor of the returned guard
  // removes it again.
  static std::shared_ptr<Recorder> Install();

  void ShowMessage(const QString& text) override;
  void ShowError(const QString& text) override;
  void InputQueryAsync(const QString& caption, const QStringList& prompts,
                       const QStringList& defaults, k7::TInputCloseQueryProc callback) override;
  void SetClipboard(const QImage& picture) override;

  // Runs while a box is "open" (inside the modal call), e.g. to look at the window then.
  std::function<void(const Box&)> OnBox;

  std::vector<Box> boxes;
  std::vector<Dialog> dialogs;
  std::vector<QImage> clipboard;

  QStringList Messages() const;  // texts of the plain message boxes
  QStringList Errors() const;    // texts of the error boxes
  void Clear();

  // Closes dialog `index` with OK and the given text, or with Cancel.
  void AnswerOk(size_t index, const QString& value);
  void AnswerCancel(size_t index);
};

}  // namespace k7test
