// The interface language: German texts on a German system when the language file is there.
#include "fmx_UILanguage.h"
#include "fmx_tools.h"
#include "main_f.h"
#include "services.h"

void TForm1::LanguageStep() {
  if (GetSystemLanguage() != QLatin1String("DE")) return;
  if (!LoadLanguageFile(GetResourcesPath() + QStringLiteral("/DE_k7qr.txt")))
    k7::ShowMessage(QStringLiteral("German language file not found!"));
  TranslateComponents(Form1);
}
