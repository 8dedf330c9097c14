// The main window: the page's file name, the analysis, the tag list and the
// commands that rewrite, save and preview the page.
//
// The open page lives in one Session; the window shows it and sends it the
// user's commands. Whether there is unsaved work, and where Save writes, is
// the session's to say, never the buttons'.
#pragma once

#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/session/session.h"
#include "core/steps/html_steps.h"
#include "ui/TextCodec.h"

class QAbstractButton;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace tarmelin::ui {

class FileDialogService;
class MarkupListModel;
class TagListModel;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  /// The open page.
  const tarmelin::Session& session() const noexcept { return session_; }
  /// The working folder, fixed when the window was made; previews go to its
  /// "temp" folder.
  const std::string& workDir() const noexcept { return workDir_; }

  /// The encoding the list and the viewer show the page's bytes in.
  Encoding displayEncoding() const noexcept { return encoding_; }
  /// The encoding chosen in the encoding box; none while it is on "Авто".
  std::optional<Encoding> chosenEncoding() const noexcept { return chosen_; }
  /// Shows the page's bytes in `enc` from now on (none: as they look best).
  void chooseEncoding(std::optional<Encoding> enc);

  /// The inventory indexes of the entries selected in the list, ascending.
  std::vector<std::size_t> selectedEntries() const;
  /// Puts a page's name into the file name box, as if typed.
  void setFileName(const QString& fileName);
  /// The file name box's text as the local 8-bit file name, untrimmed.
  std::string fileNameBytes() const;

  // The commands, as their buttons and keys run them.
  /// "Анализ тегов в документе"; `announce` false reads the page without
  /// the closing box, for a command that reads it again on its way.
  void analyse(bool announce = true);
  void deleteSelectedTags();  ///< "Удалить выделенные теги"
  void save();                ///< "Сохранить изменения"
  void viewText();            ///< "Просмотр исходного текста"
  void replaceTags();         ///< "Замена тегов"
  void removeEmptyPairs();    ///< "Удалить пустые теги"
  void convertToUtf8();       ///< "Перекодировать в UTF-8"
  void preview();             ///< "Просмотр результата"
  void showChanges();  ///< "Что изменится": the page on disk against the document
  void saveRecipe();  ///< "Сохранить шаги как рецепт…": the steps done since the analysis
  void cleanFolder();  ///< "Применить рецепт к папке…"
  void unwrapSelectedTags();  ///< "Снять выделенные теги": the HTML tag list's selection
  void dropSelectedAttributes();  ///< "Удалить выделенные атрибуты"
  void cleanOfficeMarkup();  ///< "Очистить разметку офиса": the office recipe, asked first
  void browse();  ///< picks a page in the file dialog
  void undo();
  void redo();
  /// Selects every entry the list shows (the filter's hidden ones stay out).
  void selectAllShown();
  /// Opens a page as if its name had been typed and the analysis pressed
  /// (a dropped page); asks first about unsaved changes.
  void openPage(const QString& fileName);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildControls();
  void connectHandlers();
  void bindShortcuts();

  // The lists of the page as HTML reads it (MainWindowMarkup.cpp).
  /// The tabs over the list area, the classic list in the first.
  QWidget* buildMarkupLists();
  void connectMarkupLists();
  /// Fills the shown markup list from the document again, when it has
  /// changed since; the hidden one waits until it is shown.
  void refreshMarkupLists();
  void fillShownMarkupList();
  void showMarkupEntries(const std::string& pattern, bool none, bool byCount);
  void markupSelectionChanged();
  /// The markup list of the tab shown, or none on the classic list's tab.
  QListView* shownMarkupList() const;
  /// Runs the steps on the document as one change, undone at once.
  void runMarkupSteps(const std::vector<tarmelin::MarkupStep>& steps, const QString& label);

  void fileNameChanged();
  void tagListClicked();
  void showEntryInText();  ///< a double click on an entry
  void applyFilter();
  /// True when the selection is every entry the filter shows, the filter
  /// being one the page's encoding can hold.
  bool selectionIsTheFilter() const;
  /// The filter as a --delete pattern that takes on any page what it shows
  /// here: "font" gives "*font*", "<F*" stays "<F*".
  std::string filterPattern() const;
  void showEntries(std::string pattern, bool none, bool byCount);
  void encodingChosen();
  void updateEncoding() noexcept;
  void updateUndoButtons();
  void showCounters();
  void showCountsInStatus();
  /// Runs `fill` (which changes the session's inventory) with the list told
  /// once, at the end.
  template <typename Fill>
  void refill(Fill&& fill);
  /// Runs a step through the session with the gauge over its items.
  std::size_t runStep(const tarmelin::Step& step, const QString& label);
  /// The commands that replace the document and rebuild the list.
  void replaceDocument(tarmelin::Document lines, const QString& label,
                       std::vector<tarmelin::LoggedStep> steps);
  template <typename Move>
  void moveInHistory(Move&& move);
  void afterHistoryMove();
  /// Writes a preview copy of the lines and has the user's browser open it;
  /// says so, and how to set one, when there is no browser.
  void previewLines(QWidget* parent, const tarmelin::Document& lines);
  /// Removes the preview copies this window wrote.
  void removePreviews() noexcept;
  /// After an analysis: a page whose lines end in LF alone is offered the
  /// LF reading.
  void offerLineEnds();
  /// The title names the open page, with "*" while it has unsaved changes.
  void updateTitle();
  /// Shows a line in the status bar until the next one.
  void showStatus(const QString& text);
  /// Why a command's button is disabled now, for the status bar.
  QString whyDisabled(const QAbstractButton* button) const;

  /// Asks about unsaved changes before the page is left (and saves when
  /// told to); true when it may be left.
  bool mayLeavePage();
  /// Writes the document where Save should (the open page, or the file the
  /// name box names once the user agrees; the open page when `leaving`),
  /// after the questions that keep other files and other programs' changes
  /// safe; true when it was written.
  bool saveDocument(bool leaving);
  /// The code page "Перекодировать в UTF-8" reads the page in: the page's
  /// own when it settles one, else the encoding box's choice, else the one
  /// the page is shown in once the user agrees; none when the user declines
  /// or the page cannot be converted (said in a box).
  std::optional<tarmelin::ToUtf8Step> conversionFrom(QString& how);
  /// True when a page is open; otherwise says in the status bar that the
  /// command needs one.
  bool pageIsOpen();
  /// Turns Save on or off; never on without an open page, which is the only
  /// thing Save may write.
  void offerSave(bool on);
  /// Tells the user when a save could not keep a backup, and why.
  void reportBackup(const tarmelin::SaveResult& result);

  // Controls, top to bottom.
  QFrame* mainFrame_ = nullptr;
  QFrame* fileFrame_ = nullptr;
  QLabel* fileNameLabel_ = nullptr;  ///< "Имя файла:"
  QLineEdit* fileNameEdit_ = nullptr;
  QToolButton* browseButton_ = nullptr;
  QLabel* tagCountCaption_ = nullptr;  ///< "Количество уникальных тегов : "
  QLabel* tagCountLabel_ = nullptr;    ///< entries in the list
  QLabel* lineCountCaption_ = nullptr;  ///< "Количество строк в документе: "
  QLabel* lineCountLabel_ = nullptr;    ///< lines of the document
  QPushButton* analyseButton_ = nullptr;
  QLabel* filterLabel_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;           ///< shows only the entries with this part or pattern
  QToolButton* sortByCountButton_ = nullptr;  ///< checked: the most frequent entries first
  QLabel* encodingLabel_ = nullptr;
  QComboBox* encodingBox_ = nullptr;  ///< how the page's bytes are shown
  QLabel* lineEndsLabel_ = nullptr;
  QComboBox* lineEndsBox_ = nullptr;       ///< where the page's lines end: CR, LF, Авто
  QCheckBox* keepBlankCheck_ = nullptr;    ///< "Читать с пустыми строками"
  QPushButton* readByLfButton_ = nullptr;  ///< offered when a page's lines end in LF alone
  QListView* tagList_ = nullptr;           ///< the tag inventory, sorted, multi-select
  QTabWidget* listTabs_ = nullptr;         ///< "Теги", "Теги (HTML)", "Атрибуты"
  QListView* markupTagList_ = nullptr;     ///< the tags as HTML reads them
  QListView* attributeList_ = nullptr;     ///< the attributes of the start tags
  QCheckBox* attributeNamesOnlyCheck_ = nullptr;  ///< "Только имена"
  QLabel* markupTagCountLabel_ = nullptr;
  QLabel* attributeCountLabel_ = nullptr;
  QPushButton* unwrapButton_ = nullptr;          ///< "Снять выделенные теги"
  QPushButton* dropAttributesButton_ = nullptr;  ///< "Удалить выделенные атрибуты"
  QPushButton* officeButton_ = nullptr;          ///< "Очистить разметку офиса"
  QCheckBox* paragraphToBreakCheck_ = nullptr;  ///< "Замена </p> на <br>"
  QToolButton* undoButton_ = nullptr;
  QToolButton* redoButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* replaceButton_ = nullptr;     ///< "Замена тегов"
  QPushButton* emptyPairsButton_ = nullptr;  ///< "Удалить пустые теги"
  QPushButton* deleteButton_ = nullptr;      ///< "Удалить выделенные теги"
  QPushButton* previewButton_ = nullptr;     ///< "Просмотр результата"
  QPushButton* viewTextButton_ = nullptr;    ///< "Просмотр исходного текста"
  QPushButton* saveButton_ = nullptr;        ///< "Сохранить изменения"
  QPushButton* diffButton_ = nullptr;        ///< "Что изменится"
  QPushButton* saveRecipeButton_ = nullptr;  ///< "Сохранить шаги как рецепт…"
  QPushButton* cleanFolderButton_ = nullptr;  ///< "Применить рецепт к папке…"
  QPushButton* toUtf8Button_ = nullptr;       ///< "Перекодировать в UTF-8"
  QFrame* notesFrame_ = nullptr;
  QLabel* suggestionsLabel_ = nullptr;
  QLabel* contactsLabel_ = nullptr;
  QFrame* aboutFrame_ = nullptr;
  QLabel* aboutLabel_ = nullptr;
  QStatusBar* statusBar_ = nullptr;  ///< what needs no box: counts, results, hints

  std::unique_ptr<FileDialogService> fileDialog_;
  tarmelin::Session session_;
  std::string workDir_;
  TagListModel* model_ = nullptr;
  MarkupListModel* markupTagModel_ = nullptr;
  MarkupListModel* attributeModel_ = nullptr;
  bool markupTagsStale_ = true;  // the document changed since the list was filled
  bool attributesStale_ = true;
  Encoding encoding_ = Encoding::Utf8;
  std::optional<Encoding> chosen_;  // none: detected from the page
  // The code page of the page on disk while the document is converted from
  // it (none: the document's own), so "Что изменится" shows both sides.
  std::optional<Encoding> diskEncoding_;
  bool refilling_ = false;             // the program, not the user, changes the list
  std::vector<std::string> previews_;  // the preview copies written, removed at the close
};

}  // namespace tarmelin::ui
