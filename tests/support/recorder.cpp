/*
 * Records everything the program shows or asks in public vectors instead of showing it. Install
 * makes one object and registers it with the platform services in three roles at once. Boxes are
 * appended as they come and OnBox runs inside that call. Input dialogs stay pending until the test
 * closes one by index with AnswerOk or AnswerCancel, which runs the stored callback exactly once.
 */
#include "recorder.h"

#include <stdexcept>

namespace k7test {

std::shared_ptr<Recorder> Recorder::Install() {
  auto recorder = std::make_shared<Recorder>();
  auto& services = k7::TPlatformServices::Current();
  services.SetMessageService(recorder);
  services.SetDialogServiceAsync(recorder);
  services.SetClipboardService(recorder);
  return recorder;
}

void Recorder::ShowMessage(const QString& text) {
  boxes.push_back({text, false});
  // The box is pushed before the hook runs, so boxes.back() is the box being shown.
  if (OnBox) OnBox(boxes.back());
}

void Recorder::ShowError(const QString& text) {
  boxes.push_back({text, true});
  if (OnBox) OnBox(boxes.back());
}

void Recorder::InputQueryAsync(const QString& caption, const QStringList& prompts,
                               const QStringList& defaults, k7::TInputCloseQueryProc callback) {
  // The callback is only stored here; the dialog counts as open until AnswerOk or AnswerCancel
  // runs it.
  dialogs.push_back({caption, prompts, defaults, std::move(callback), false});
}

void Recorder::SetClipboard(const QImage& picture) { clipboard.push_back(picture); }

QStringList Recorder::Messages() const {
  QStringList out;
  for (const Box& b : boxes)
    if (!b.error) out << b.text;
  return out;
}

QStringList Recorder::Errors() const {
  QStringList out;
  for (const Box& b : boxes)
    if (b.error) out << b.text;
  return out;
}

void Recorder::Clear() {
  boxes.clear();
  dialogs.clear();
  clipboard.clear();
}

void Recorder::AnswerOk(size_t index, const QString& value) {
  // at() throws std::out_of_range for an index no dialog has.
  Dialog& d = dialogs.at(index);
  if (d.answered) throw std::logic_error("dialog answered twice");
  d.answered = true;
  QStringList values;
  // One value per prompt: the given text for the first, the default for the rest, empty where
  // defaults run short; three prompts with defaults {"a", "b"} give {value, "b", ""}.
  for (int i = 0; i < d.prompts.size(); ++i) values << (i == 0 ? value : d.defaults.value(i));
  d.callback(1, values);
}

void Recorder::AnswerCancel(size_t index) {
  Dialog& d = dialogs.at(index);
  if (d.answered) throw std::logic_error("dialog answered twice");
  d.answered = true;
  d.callback(2, d.defaults);
}

}  // namespace k7test
