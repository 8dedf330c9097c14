// The language the windows speak.
//
// The program's own texts are written in Russian; an English translation is
// built in. Qt's own texts (standard buttons, the file dialog, its messages)
// come in English unless its Russian translation is loaded, which is done
// whenever the program speaks Russian. The titles of the message boxes
// ("Information", "Error", "Confirm") are the program's own and stay.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

namespace tarmelin::ui {

enum class UiLanguage { Russian, English };

/// The language for the user's UI languages, most preferred first (as
/// QLocale::uiLanguages gives them): the first of them that is Russian or
/// English decides; Russian when neither is named ("C" names neither).
UiLanguage ChooseLanguage(const QStringList& uiLanguages);

/// Where the built-in English translation of the program's texts lies.
QString EnglishTranslationFile();

/// Qt's Russian translation in Qt's translations folder.
QString QtRussianTranslationFile();

/// Installs the translations for `language` on the application: Qt's
/// Russian texts for Russian, the program's English texts for English.
/// False when that translation could not be loaded; the texts are then
/// shown as written.
bool InstallTranslations(QCoreApplication& app, UiLanguage language);

}  // namespace tarmelin::ui
