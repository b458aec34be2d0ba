// Has the instrument save its data under a name formed from the name field, the mode
// and the local date and time.
#include "fmx_UILanguage.h"
#include "localeformats.h"
#include "main_f.h"
#include "services.h"

void TForm1::sbSaveFileClick(QObject*) {
  QString stamp = lbMessmode->text() + QLatin1Char('_') + k7::DateTimeToStr(k7::Now());
  stamp.replace(QLatin1Char(':'), QLatin1Char('_'));
  const QString fileName =
      edFileSaveName->text() + QLatin1Char('_') + stamp + QStringLiteral(".tes");
  SendCommand(QStringLiteral("FILESAVE;") + fileName + QLatin1Char(';'), InstrumentReachable, true);
  k7::ShowMessage(TranslateText(QStringLiteral("File saved in default folder as: "), 200) +
                  fileName);
}
