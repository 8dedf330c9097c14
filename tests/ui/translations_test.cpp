// The languages of the windows: which one a user's settings choose, the
// English translation of the program's texts, and Qt's own texts in Russian.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>
#include <memory>
#include <string>
#include <vector>

#include "support/qt.h"
#include "ui/MessageService.h"
#include "ui/Translations.h"

namespace tarmelin::ui {
namespace {

TEST(ChooseLanguageTest, TheFirstOfRussianOrEnglishDecides) {
  struct Row {
    QStringList uiLanguages;
    UiLanguage language;
  };
  const Row rows[] = {
      {{"en-US", "en-Latn-US", "en"}, UiLanguage::English},
      {{"en_GB"}, UiLanguage::English},
      {{"ru-RU", "ru-Cyrl-RU", "ru"}, UiLanguage::Russian},
      {{"de-DE", "de", "en-US", "en"}, UiLanguage::English},  // English read before Russian
      {{"uk-UA", "ru-RU", "en-US"}, UiLanguage::Russian},
      {{"de-DE", "de"}, UiLanguage::Russian},  // neither: the texts as written
      {{"C"}, UiLanguage::Russian},
      {{}, UiLanguage::Russian},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ChooseLanguage(r.uiLanguages), r.language)
        << r.uiLanguages.join(QLatin1Char(',')).toStdString();
}

// The translators InstallTranslations put on the application, taken off
// again when the test ends.
class InstalledTranslations {
 public:
  explicit InstalledTranslations(UiLanguage language)
      : ok_(InstallTranslations(*QCoreApplication::instance(), language)) {}
  ~InstalledTranslations() {
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(EnglishTranslationTest, BuiltInAndTranslatesTheWindowsTexts) {
  QTranslator english;
  ASSERT_TRUE(english.load(EnglishTranslationFile()));
  EXPECT_EQ(english.translate("tarmelin::ui::MainWindow", "Анализ тегов в документе"),
            QStringLiteral("Analyse the tags in the document"));
  EXPECT_EQ(english.translate("tarmelin::ui::FolderCleanDialog", "без изменений"),
            QStringLiteral("unchanged"));

  InstalledTranslations installed(UiLanguage::English);
  ASSERT_TRUE(installed.ok());
  EXPECT_EQ(QCoreApplication::translate("tarmelin::ui::TextViewer", "Закрыть"),
            QStringLiteral("Close"));
  // The box titles are the program's own words in every language.
  EXPECT_EQ(MessageService::TitleOf(MessageService::Kind::Confirm), QStringLiteral("Confirm"));
}

// Every text of the Linguist file has its English, with the same
// placeholders: a text left untranslated would show in Russian to a reader
// of English, and a lost "%1" would drop a file name from a message.
TEST(EnglishTranslationTest, EveryTextIsTranslatedWithItsPlaceholders) {
  QFile file(QStringLiteral(TARMELIN_TEST_DATA "/../../ui/translations/tarmelin_en.ts"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  QXmlStreamReader xml(&file);
  const QRegularExpression placeholder(QStringLiteral("%\\d"));
  auto placeholders = [&](const QString& text) {
    QStringList found;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) found << m.captured();
    found.sort();
    found.removeDuplicates();
    return found.join(QLatin1Char(' ')).toStdString();
  };
  int messages = 0;
  QString source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      const bool unfinished = xml.attributes().value(QLatin1String("type")) != QString();
      const QString translation = xml.readElementText();
      ++messages;
      EXPECT_FALSE(unfinished || translation.isEmpty()) << source.toStdString();
      EXPECT_EQ(placeholders(translation), placeholders(source)) << source.toStdString();
      EXPECT_EQ(translation.count(QLatin1Char('\n')), source.count(QLatin1Char('\n')))
          << source.toStdString();
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_GT(messages, 0);
}

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

TEST(QtRussianTest, StandardButtonsAndTheFileDialogSpeakRussian) {
  InstalledTranslations installed(UiLanguage::Russian);
  ASSERT_TRUE(installed.ok()) << QtRussianTranslationFile().toStdString();

  QMessageBox box(QMessageBox::Question, MessageService::TitleOf(MessageService::Kind::Confirm),
                  QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(WithoutMnemonic(box.button(QMessageBox::Yes)->text()), QStringLiteral("Да"));
  EXPECT_EQ(WithoutMnemonic(box.button(QMessageBox::No)->text()), QStringLiteral("Нет"));
  EXPECT_EQ(WithoutMnemonic(box.button(QMessageBox::Cancel)->text()), QStringLiteral("Отмена"));
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Confirm"));

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);
  EXPECT_EQ(lookIn->text(), QStringLiteral("Перейти к:"));
}

}  // namespace
}  // namespace tarmelin::ui
