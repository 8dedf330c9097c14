// The main window: the page's file name, the analysis, the tag list and the
// commands that rewrite, save and preview the page.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/tags.h"
#include "ui/FileDialogService.h"
#include "ui/TextCodec.h"

class QCheckBox;
class QCloseEvent;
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
  /// Passes every tag of the line to AddTag.
  void ScanLine(std::string_view line);
  /// Adds the tag to the list unless protected or present; shows the count.
  void AddTag(std::string_view tag);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ConnectHandlers();
  void ShowCounters();
  void ClearInventory();
  void UpdateEncoding() noexcept;
  template <typename Fill>
  void Refill(Fill&& fill);

  tarmelin::TagInventory inventory_{tarmelin::InventoryOrder::Sorted};
  TagListModel* model_ = nullptr;
  Encoding encoding_ = Encoding::Utf8;
  bool refilling_ = false;  // the program, not the user, changes the list
};

/// The main window of the running program.
extern TForm1* Form1;

}  // namespace tarmelin::ui
