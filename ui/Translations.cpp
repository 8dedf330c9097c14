/*
 * Matches the user's language list against Russian and English, then loads one translation:
 * English from the program's resources, Russian from Qt's folder on disk.
 */
#include "ui/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarmelin::ui {

UiLanguage ChooseLanguage(const QStringList& uiLanguages) {
  // For "de-DE", "en-US", "ru" the result is English: "de" matches neither and is skipped, and
  // "en" returns before "ru" is reached.
  for (const QString& name : uiLanguages) {
    // "ru", "ru-RU", "ru_RU", "ru-Cyrl-RU": the language is the first part.
    const QString language =
        name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    if (language == QLatin1String("ru")) return UiLanguage::Russian;
    if (language == QLatin1String("en")) return UiLanguage::English;
  }
  return UiLanguage::Russian;
}

QString EnglishTranslationFile() { return QStringLiteral(":/i18n/tarmelin_en.qm"); }

QString QtRussianTranslationFile() {
  return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
      .filePath(QStringLiteral("qtbase_ru.qm"));
}

bool InstallTranslations(QCoreApplication& app, UiLanguage language) {
  const QString file =
      language == UiLanguage::English ? EnglishTranslationFile() : QtRussianTranslationFile();
  // Installing does not transfer ownership, so the application as parent keeps the translator
  // alive while its texts are in use.
  auto* translator = new QTranslator(&app);
  if (!translator->load(file) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace tarmelin::ui
