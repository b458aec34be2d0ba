// A picture of the chart onto the clipboard; the share button does the same.
#include "fmx_UILanguage.h"
#include "main_f.h"
#include "services.h"

void TForm1::popCopyClick(QObject*) {
  k7::IClipboardService* clipboard = k7::TPlatformServices::Current().ClipboardService();
  if (!clipboard) return;
  const QImage picture = Chart1->TeeCreateBitmap();
  clipboard->SetClipboard(picture);
  k7::ShowMessage(TranslateText(QStringLiteral("Chart copied to clipboard"), 205));
}

// This desktop has no share sheet: sharing is the copy.
void TForm1::ShowShareSheetAction1BeforeExecute(QObject* Sender) { popCopyClick(Sender); }
