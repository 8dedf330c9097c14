// The replacement dialog: element, full-tag and free replacement on a copy
// of the page.
//
// The dialog works on its own copy WorkLines and on its own tag list; the
// main window takes the copy only when the user leaves with "Сохранить
// изменения и выйти".
#pragma once

#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/tags.h"
#include "ui/TextCodec.h"

class QButtonGroup;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace tarmelin::ui {

class TForm1;
class TagListModel;

class TForm3 : public QDialog {
 public:
  /// The dialog owned by `owner`, working on a copy of `main`'s page.
  TForm3(QWidget* owner, TForm1& main);
  ~TForm3() override;
  TForm3(const TForm3&) = delete;
  TForm3& operator=(const TForm3&) = delete;

  // Controls, in their order of declaration; each widget's objectName is its
  // field name.
  QListView* ListBox;          ///< the dialog's tag list, single selection
  QPushButton* Button1;        ///< "Сохранить изменения и выйти"
  QPushButton* Button2;        ///< "Выход без сохранения изменений"
  QPushButton* Button3;        ///< "Произвести замену"
  QGroupBox* GroupBox1;        ///< element and free replacement
  QRadioButton* RadioButton1;  ///< "Замена элемента тега"
  QLineEdit* SearchEdit;
  QLabel* Label1;
  QLineEdit* ReplaceEdit;
  QLabel* Label2;
  QRadioButton* RadioButton2;  ///< "Замена полного тега"
  QGroupBox* GroupBox2;        ///< full-tag replacement
  QLabel* Label3;
  QLabel* Label4;
  QLineEdit* Edit1;  ///< the start tag to find
  QLineEdit* Edit2;  ///< the end tag to find
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* Edit3;  ///< the start tag's replacement
  QLabel* Label7;
  QLineEdit* Edit4;  ///< the end tag's replacement
  QLabel* Label8;
  QPushButton* Button6;  ///< "Выбрать"
  QPushButton* Button7;  ///< "Очистить"
  QLabel* Label9;        ///< the prompt
  QFrame* Bevel1;
  QFrame* Bevel2;
  QFrame* Bevel3;
  QPushButton* Button4;        ///< "Просмотр текста"
  QRadioButton* RadioButton3;  ///< "Произвольная замена"
  QProgressBar* Gauge;         ///< vertical, shown during a pass
  QPushButton* Button5;        ///< "Просмотр результата"

  /// The working copy of the page; the main window reads it after the
  /// dialog has closed.
  tarmelin::Document WorkLines;

  // Handlers.
  void SearchEditEnter();
  void RadioButton1Click();
  void RadioButton2Click();
  void Edit1Enter();
  void Edit2Enter();
  void Button6Click();  ///< Select
  void FormCreate();
  void Button7Click();  ///< Clear
  void Button4Click();  ///< text view of the working copy
  void Button3Click();  ///< perform the replacement
  void RadioButton3Click();
  void ListBoxDblClick();
  void Button1Click();  ///< accept and close
  void Button5Click();  ///< preview of the working copy

  /// Empties the six edit boxes.
  void ClearEdits();
  /// Passes every tag of the line to AddTag.
  void ScanLine(std::string_view line);
  /// Appends the upper-cased tag to the list unless it is protected (by the
  /// main window's ProtectedTags) or present.
  void AddTag(std::string_view tag);

  /// The list's items (bytes) in their order.
  std::vector<std::string> ListItems() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ConnectHandlers();
  /// Refills the list from the main window's list: every item, or only the
  /// closing tags, or only the others.
  enum class Items { All, Closing, Opening };
  void FillFromMain(Items which);
  /// What each mode's radio button does once it is on: empty the edit boxes,
  /// enable the search boxes or the four tag boxes, refill the list, set the
  /// prompt.
  void SetUpMode(bool searchBoxes, Items fill, const QString& prompt);
  /// The selected item's bytes, when an item is selected.
  bool SelectedItem(std::string& item) const;
  void SelectRow(int row);
  /// The bytes of an edit box; false (after saying which characters) when
  /// the page's encoding cannot hold its text.
  bool EditBytes(const QLineEdit* edit, std::string& bytes);
  void SetEditBytes(QLineEdit* edit, std::string_view bytes);

  TForm1& main_;
  Encoding encoding_;
  tarmelin::TagInventory items_{tarmelin::InventoryOrder::Insertion};
  TagListModel* model_ = nullptr;
  QButtonGroup* modes_ = nullptr;
  bool refilling_ = false;  // the list tells its view once the refill is done
};

/// The dialog while the main window shows it; null otherwise.
extern TForm3* Form3;

/// The main window's "Замена тегов": shows the dialog and, when the user
/// left it with "Сохранить изменения и выйти", takes the working copy back,
/// rebuilds the inventory and makes the page savable.
void RunReplacementDialog(TForm1& form);

}  // namespace tarmelin::ui
