/*
 * Chooses the program's language, "DE" or "EN", from the system locale, and finds the Resources
 * folder next to the program. A locale identifier is cut down to a language and an optional
 * region. That pair, or the language alone, is looked up in the locale-code tables, and the
 * resulting code decides between DE and EN. The resources path comes from the path given to
 * SetProgramPath when one has been set, otherwise from the first command-line argument.
 */
#include "fmx_tools.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <optional>

namespace {

// No entry in either table has code 0, so a 0 from Find means the identifier is unknown.
struct LocaleCode {
  const char* identifier;
  unsigned code;
};

// Windows locale codes of the locales a user of the program is likely to run.
constexpr LocaleCode kLocaleCodes[] = {
    {"de_DE", 1031},  {"de_CH", 2055}, {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},
    {"en_US", 1033},  {"en_GB", 2057}, {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},
    {"en_IE", 6153},  {"en_ZA", 7177}, {"en_IN", 16393}, {"en_SG", 18441}, {"fr_FR", 1036},
    {"fr_BE", 2060},  {"fr_CA", 3084}, {"fr_CH", 4108},  {"fr_LU", 5132},  {"fr_MC", 6156},
    {"it_IT", 1040},  {"it_CH", 2064}, {"es_ES", 3082},  {"es_MX", 2058},  {"es_AR", 11274},
    {"es_CL", 13322}, {"es_CO", 9226}, {"es_PE", 10250}, {"es_VE", 8202},  {"es_US", 21514},
    {"nl_NL", 1043},  {"nl_BE", 2067}, {"pt_BR", 1046},  {"pt_PT", 2070},  {"sv_SE", 1053},
    {"sv_FI", 2077},  {"da_DK", 1030}, {"nb_NO", 1044},  {"nn_NO", 2068},  {"fi_FI", 1035},
    {"is_IS", 1039},  {"pl_PL", 1045}, {"cs_CZ", 1029},  {"sk_SK", 1051},  {"hu_HU", 1038},
    {"ro_RO", 1048},  {"bg_BG", 1026}, {"hr_HR", 1050},  {"sl_SI", 1060},  {"et_EE", 1061},
    {"lv_LV", 1062},  {"lt_LT", 1063}, {"el_GR", 1032},  {"tr_TR", 1055},  {"ru_RU", 1049},
    {"uk_UA", 1058},  {"be_BY", 1059}, {"he_IL", 1037},  {"ar_SA", 1025},  {"fa_IR", 1065},
    {"hi_IN", 1081},  {"th_TH", 1054}, {"vi_VN", 1066},  {"id_ID", 1057},  {"ms_MY", 1086},
    {"ja_JP", 1041},  {"ko_KR", 1042}, {"zh_CN", 2052},  {"zh_TW", 1028},  {"zh_HK", 3076},
    {"zh_SG", 4100},  {"zh_MO", 5124}, {"ca_ES", 1027},  {"eu_ES", 1069},  {"gl_ES", 1110},
};

// The main code of each language, for an identifier that names the language alone.
constexpr LocaleCode kLanguageCodes[] = {
    {"de", 1031}, {"en", 1033}, {"fr", 1036}, {"it", 1040}, {"es", 3082}, {"nl", 1043},
    {"pt", 1046}, {"sv", 1053}, {"da", 1030}, {"nb", 1044}, {"no", 1044}, {"nn", 2068},
    {"fi", 1035}, {"is", 1039}, {"pl", 1045}, {"cs", 1029}, {"sk", 1051}, {"hu", 1038},
    {"ro", 1048}, {"bg", 1026}, {"hr", 1050}, {"sl", 1060}, {"et", 1061}, {"lv", 1062},
    {"lt", 1063}, {"el", 1032}, {"tr", 1055}, {"ru", 1049}, {"uk", 1058}, {"be", 1059},
    {"he", 1037}, {"ar", 1025}, {"fa", 1065}, {"hi", 1081}, {"th", 1054}, {"vi", 1066},
    {"id", 1057}, {"ms", 1086}, {"ja", 1041}, {"ko", 1042}, {"zh", 2052}, {"ca", 1027},
    {"eu", 1069}, {"gl", 1110},
};

template <size_t N>
unsigned Find(const LocaleCode (&table)[N], const QString& key) {
  for (const LocaleCode& entry : table) {
    if (key == QLatin1StringView(entry.identifier)) return entry.code;
  }
  return 0;
}

std::optional<QString>& ProgramPath() {
  // Stays empty until SetProgramPath is called, and GetResourcesPath checks for that.
  static std::optional<QString> path;
  return path;
}

}  // namespace

QString LanguageFromLocaleCode(unsigned code) {
  // Only these four codes give DE. Any other code, including the 0 for an unknown locale, gives
  // EN.
  for (unsigned german : {1031u, 3079u, 2055u, 4103u}) {
    if (code == german) return QStringLiteral("DE");
  }
  return QStringLiteral("EN");
}

unsigned WindowsLocaleCodeFromLocaleIdentifier(const QString& identifier) {
  // Drop the POSIX code set and modifier ("de_DE.UTF-8", "de_DE@euro").
  QString id = identifier.trimmed();
  for (qsizetype i = 0; i < id.size(); ++i) {
    if (id[i] == u'.' || id[i] == u'@') {
      id.truncate(i);
      break;
    }
  }
  // Example: "de-CH.UTF-8" becomes "de-CH", then "de_CH", then parts "de" and "CH", which gives
  // code 2055 and so DE. An empty identifier yields no parts and returns 0.
  id.replace(u'-', u'_');
  const QStringList parts = id.split(u'_', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return 0;
  const QString language = parts.first().toLower();
  // The region follows an optional script ("zh_Hans_CN"): two letters or three digits.
  QString region;
  for (qsizetype i = 1; i < parts.size() && region.isEmpty(); ++i) {
    // The first part after the language with two or three characters is taken as the region. A
    // four-letter script such as "Hans" in "zh_Hans_CN" is skipped, so the lookup key becomes
    // "zh_CN".
    if (parts[i].size() == 2 || parts[i].size() == 3) region = parts[i].toUpper();
  }
  // A region outside the table is an unknown locale (not German, as "de_BE" is not);
  // only a bare language stands for its main locale.
  if (!region.isEmpty()) return Find(kLocaleCodes, language + u'_' + region);
  return Find(kLanguageCodes, language);
}

QString GetSystemLanguage() {
  return LanguageFromLocaleCode(WindowsLocaleCodeFromLocaleIdentifier(QLocale::system().name()));
}

QString ResourcesPathFor(const QString& programPath) {
  QString dir;
  const qsizetype slash = programPath.lastIndexOf(u'/');
  // Examples: "/x" gives "/Resources/", "x" gives "Resources/", and ".../Contents/MacOS/x" becomes
  // ".../Contents" and so ".../Contents/Resources/".
  if (slash == 0) {
    dir = QStringLiteral("/");
  } else if (slash > 0) {
    dir = programPath.left(slash);
  }
  const qsizetype macos = dir.indexOf(QLatin1StringView("/MacOS"));
  // Only the first occurrence of "/MacOS" in the directory is removed.
  if (macos >= 0) dir.remove(macos, 6);
  if (dir.isEmpty()) return QStringLiteral("Resources/");
  if (dir.endsWith(u'/')) return dir + QStringLiteral("Resources/");
  return dir + QStringLiteral("/Resources/");
}

QString GetResourcesPath() {
  const std::optional<QString>& path = ProgramPath();
  // With no command-line arguments, value(0) is empty, so the result is the relative "Resources/".
  return ResourcesPathFor(path ? *path : QCoreApplication::arguments().value(0));
}

void SetProgramPath(const QString& path) { ProgramPath() = path; }
