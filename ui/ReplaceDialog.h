// The replacement dialog: element, full-tag and free replacement on a copy
// of the page.
//
// The dialog works on its own working copy and its own tag list; its caller
// takes the copy, and the steps that made it, only when the user left with
// "Сохранить изменения и выйти" (takeResult after exec).
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/session/session.h"
#include "core/text/tags.h"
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

class TagListModel;

class ReplaceDialog : public QDialog {
  Q_OBJECT

 public:
  /// What the dialog asks of the window that opens it.
  struct Services {
    /// Shows lines in the text viewer; gives the lines accepted there.
    std::function<std::optional<tarmelin::Document>(QWidget* parent, const tarmelin::Document&)>
        viewText;
    /// Writes the preview copy of the lines and has the desktop open it.
    std::function<void(QWidget* parent, const tarmelin::Document&)> preview;
  };

  /// What the user takes back with "Сохранить изменения и выйти".
  struct Result {
    tarmelin::Document lines;                 ///< the working copy
    std::vector<tarmelin::LoggedStep> steps;  ///< the passes and edits that made it
  };

  /// A dialog on a copy of `lines`; its list is filled from `mainTags` (the
  /// main window's sorted list), which must not change while it is open.
  ReplaceDialog(QWidget* parent, const tarmelin::Document& lines,
                const tarmelin::TagInventory& mainTags, Encoding encoding, Services services);
  ~ReplaceDialog() override;
  ReplaceDialog(const ReplaceDialog&) = delete;
  ReplaceDialog& operator=(const ReplaceDialog&) = delete;

  /// After exec(): the working copy and its steps when the user accepted.
  std::optional<Result> takeResult();

  /// The working copy as it stands.
  const tarmelin::Document& workingCopy() const noexcept { return work_; }
  /// The dialog's list (bytes) in its order.
  std::vector<std::string> listItems() const;
  /// True when passes or accepted edits have changed the working copy since
  /// the dialog opened.
  bool hasChanges() const noexcept { return !steps_.empty() && work_ != original_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Items { All, Closing, Opening };

  void buildControls();
  void connectHandlers();
  void fillFromMain(Items which);
  void setUpMode(bool searchBoxes, Items fill, const QString& prompt);
  void clearEdits();
  void scanLine(std::string_view line);
  void addTag(std::string_view tag);
  bool selectedItem(std::string& item) const;
  void selectRow(int row);
  bool editBytes(const QLineEdit* edit, std::string& bytes);
  void setEditBytes(QLineEdit* edit, std::string_view bytes);

  // What the controls do.
  void elementModeOn();
  void fullTagModeOn();
  void freeModeOn();
  void select();         ///< "Выбрать", and a double click in the list
  void clear();          ///< "Очистить"
  void perform();        ///< "Произвести замену"
  void viewText();       ///< "Просмотр текста"
  void preview();        ///< "Просмотр результата"
  void startUp();        ///< the working copy and the list as the dialog opens
  void acceptChanges();  ///< "Сохранить изменения и выйти"
  void leave();  ///< "Выход без сохранения изменений", Esc, the close box
  /// Asks before performed changes are dropped; true when the dialog may go.
  bool mayLeave();

  QLabel* promptLabel_ = nullptr;  ///< "Выберите тег" and the other prompts
  QListView* tagList_ = nullptr;
  QProgressBar* progressBar_ = nullptr;    ///< vertical, shown during a pass
  QPushButton* selectButton_ = nullptr;    ///< "Выбрать"
  QPushButton* clearButton_ = nullptr;     ///< "Очистить"
  QPushButton* previewButton_ = nullptr;   ///< "Просмотр результата"
  QPushButton* viewTextButton_ = nullptr;  ///< "Просмотр текста"
  QFrame* listFrame_ = nullptr;
  QFrame* modeFrame_ = nullptr;
  QFrame* buttonFrame_ = nullptr;
  QRadioButton* elementMode_ = nullptr;  ///< "Замена элемента тега"
  QRadioButton* fullTagMode_ = nullptr;  ///< "Замена полного тега"
  QRadioButton* freeMode_ = nullptr;     ///< "Произвольная замена"
  QGroupBox* elementGroup_ = nullptr;    ///< element and free replacement
  QLabel* searchLabel_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QLabel* replaceLabel_ = nullptr;
  QLineEdit* replaceEdit_ = nullptr;
  QGroupBox* fullTagGroup_ = nullptr;
  QLabel* findTagLabel_ = nullptr;
  QLabel* replaceTagLabel_ = nullptr;
  QLabel* startTagCaption_ = nullptr;
  QLabel* endTagCaption_ = nullptr;
  QLabel* startReplacementCaption_ = nullptr;
  QLabel* endReplacementCaption_ = nullptr;
  QLineEdit* startTagEdit_ = nullptr;  ///< the start tag to find
  QLineEdit* endTagEdit_ = nullptr;    ///< the end tag to find
  QLineEdit* startReplacementEdit_ = nullptr;
  QLineEdit* endReplacementEdit_ = nullptr;
  QPushButton* performButton_ = nullptr;  ///< "Произвести замену"
  QLabel* statusLabel_ = nullptr;         ///< how many replacements the last pass made
  QPushButton* acceptButton_ = nullptr;   ///< "Сохранить изменения и выйти"
  QPushButton* leaveButton_ = nullptr;  ///< "Выход без сохранения изменений"

  const tarmelin::TagInventory& mainTags_;
  const tarmelin::Document& original_;
  tarmelin::Document work_;
  std::vector<tarmelin::LoggedStep> steps_;
  Encoding encoding_;
  Services services_;
  tarmelin::TagInventory items_{tarmelin::InventoryOrder::Insertion};
  TagListModel* model_ = nullptr;
  QButtonGroup* modes_ = nullptr;
  bool refilling_ = false;
  bool accepted_ = false;
};

}  // namespace tarmelin::ui
