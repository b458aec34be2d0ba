// System language and the location of the program's resources folder.
#pragma once

#include <QString>

// "DE" when the user's locale is German (Windows locale codes 1031, 3079, 2055, 4103),
// otherwise "EN".
QString GetSystemLanguage();

// The language code for a Windows locale code: "DE" for the four German codes above,
// "EN" for every other.
QString LanguageFromLocaleCode(unsigned code);

// The Windows locale code of a locale identifier such as "de_CH" (0 when unknown).
// Accepts "de-CH", "de_CH.UTF-8" and "de_CH@euro" as well; a known language with a
// region outside the table gives that language's main code.
unsigned WindowsLocaleCodeFromLocaleIdentifier(const QString& identifier);

// The resources folder derived from the path the program was started by: its folder,
// the first "/MacOS" removed, "Resources/" joined. Always ends in "/".
QString GetResourcesPath();
// The same rule for a given start path (argument 0).
QString ResourcesPathFor(const QString& programPath);

// The start path used by GetResourcesPath (set by the program entry from argv[0];
// the application's first argument when never set).
void SetProgramPath(const QString& path);
