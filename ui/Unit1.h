// The main window: the page's file name, the analysis, the tag list and the
// commands that rewrite, save and preview the page.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/history.h"
#include "core/tags.h"
#include "ui/FileDialogService.h"
#include "ui/TextCodec.h"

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
class QToolButton;

namespace tarmelin::ui {

class TagListModel;

class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Controls, in their order of declaration; each widget's objectName is its
  // field name.
  QPushButton* Button1;  ///< "Анализ тегов в документе"
  QListView* ListBox1;   ///< the tag inventory, sorted, multi-select
  std::unique_ptr<FileDialogService> OpenDialog;
  QLineEdit* EFileName;
  QLabel* Label1;
  QToolButton* SpeedButton1;
  QLabel* Label2;
  QPushButton* Button2;  ///< "Удалить выделенные теги"
  QCheckBox* CheckBox1;  ///< "Замена </p> на <br>"
  QPushButton* Button3;  ///< "Сохранить изменения"
  QLabel* Label3;
  QLabel* Label4;  ///< number of tags in the inventory
  QLabel* Label5;  ///< number of lines in DocLines
  QFrame* Bevel1;
  QFrame* Bevel2;
  QFrame* Bevel3;
  QLabel* Label6;
  QLabel* Label7;
  QFrame* Bevel4;
  QLabel* Label8;
  QPushButton* Button4;  ///< "Просмотр исходного текста"
  QPushButton* Button5;  ///< "Замена тегов"
  QPushButton* Button6;  ///< "Удалить пустые теги"
  QPushButton* Button7;  ///< "Просмотр результата"
  QProgressBar* Gauge;

  // Controls of the tools around the list and the commands.
  QLabel* FilterLabel;
  QLineEdit* FilterEdit;    ///< shows only the entries with this part or pattern
  QToolButton* SortToggle;  ///< checked: the most frequent entries first
  QLabel* EncodingLabel;
  QComboBox* EncodingBox;  ///< how the page's bytes are shown
  QToolButton* UndoButton;
  QToolButton* RedoButton;
  QPushButton* DiffButton;  ///< "Что изменится"

  // The state the viewer and the replacement dialog work on.
  std::vector<std::string> ProtectedTags;  ///< the 15 structural tags
  tarmelin::Document DocLines;             ///< the page's non-blank lines
  int Accepted = 0;                        ///< set to 1 by a dialog's save button
  std::string WorkDir;                     ///< working folder, fixed at creation

  /// Refills the tag list from DocLines and shows both counters.
  void RebuildInventory();
  /// The list's entries (bytes, upper-cased) in the list's order.
  std::vector<std::string> InventoryItems() const;
  /// The inventory behind ListBox1.
  const tarmelin::TagInventory& Inventory() const noexcept { return inventory_; }
  /// The encoding the list and the viewer show the page's bytes in.
  Encoding DisplayEncoding() const noexcept { return encoding_; }
  /// The encoding chosen in EncodingBox; none while it is on "Авто".
  std::optional<Encoding> ChosenEncoding() const noexcept { return chosen_; }
  /// Shows the page's bytes in `enc` from now on (none: as they look best).
  void ChooseEncoding(std::optional<Encoding> enc);
  /// Undo and redo of the commands that changed DocLines.
  const tarmelin::History& UndoHistory() const noexcept { return history_; }
  /// The inventory indexes of the entries selected in ListBox1, ascending.
  std::vector<std::size_t> SelectedEntries() const;
  /// The file name box's text as the local 8-bit file name, untrimmed.
  std::string FileNameBytes() const;

  // Handlers.
  void FormCreate();
  void FormDestroy();
  void Button1Click();  ///< the analysis
  void Button2Click();  ///< delete the selected tags
  void Button3Click();  ///< save with a backup
  void Button4Click();  ///< the text viewer
  void Button5Click();  ///< the replacement dialog
  void Button6Click();  ///< remove empty tag pairs
  void Button7Click();  ///< preview
  void SpeedButton1Click();
  void EFileNameChange();
  void ListBox1Click();
  void ListBox1DblClick();  ///< shows the entry's first occurrence in the viewer
  void UndoButtonClick();
  void RedoButtonClick();
  void DiffButtonClick();  ///< what a save would change on disk
  void FilterEditChange();
  void SortToggleClick();
  void EncodingBoxChange();
  /// Selects every entry the list shows (the filter's hidden ones stay out).
  void SelectAllShown();
  /// Opens a page dropped onto the window, as if its name had been typed and
  /// the analysis pressed; asks first about unsaved changes.
  void OpenDroppedFile(const QString& fileName);
  /// Passes every tag of the line to AddTag.
  void ScanLine(std::string_view line);
  /// Adds the tag to the list unless protected or present; shows the count.
  void AddTag(std::string_view tag);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void ConnectHandlers();
  void BindShortcuts();
  /// Asks about unsaved changes (and saves when told to); true when the
  /// page may be left.
  bool MayLeavePage();
  /// Applies the filter box's text and the order to the list, keeping the
  /// selection of the entries still shown.
  void ShowEntries(std::string pattern, bool none, bool byCount);
  void ApplyFilter();
  // The undo history and the generations of the document: each state the
  // history can reach has its number, so "changed since the last save"
  // needs no comparison of whole pages.
  /// Lets every step go and counts the document as a new one (it changed, but
  /// nothing before it can be undone).
  void ForgetHistory();
  void ResetHistory();
  /// Records the change from `before` to DocLines under `label` (or adds it
  /// to the step just recorded); true when the document changed.
  bool Recorded(const tarmelin::Document& before, const char* label, bool joinLast = false);
  template <typename Command>
  void Undoable(const char* label, Command&& command);
  void AfterHistoryMove();
  void UpdateUndoButtons();
  void ShowCounters();
  void ClearInventory();
  void UpdateEncoding() noexcept;
  template <typename Fill>
  void Refill(Fill&& fill);

  tarmelin::TagInventory inventory_{tarmelin::InventoryOrder::Sorted};
  TagListModel* model_ = nullptr;
  Encoding encoding_ = Encoding::Utf8;
  std::optional<Encoding> chosen_;  // none: detected from the page
  bool refilling_ = false;          // the program, not the user, changes the list

  tarmelin::History history_;
  std::vector<std::uint64_t> generations_{0};  // [k]: the document after k steps
  std::size_t generation_ = 0;                 // where the document stands in it
  std::uint64_t savedGeneration_ = 0;          // analysed or saved last
  std::uint64_t nextGeneration_ = 1;
};

/// The main window of the running program.
extern TForm1* Form1;

}  // namespace tarmelin::ui
