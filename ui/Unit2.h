// The text viewer: the raw lines of a document, to read and edit.
//
// The viewer knows nothing of documents or tags: its caller fills the memo
// with lines, shows it modally and, when the user pressed "Сохранить
// изменения" (the main window's Accepted is 1), takes the lines back after
// it has closed.
#pragma once

#include <QDialog>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/document.h"
#include "ui/TextCodec.h"

class QCheckBox;
class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tarmelin::ui {

class TForm1;

class TForm2 : public QDialog {
 public:
  /// A viewer owned by `owner`; acceptance goes to `main`'s Accepted, and the
  /// bytes are shown in `main`'s display encoding.
  TForm2(QWidget* owner, TForm1& main);
  ~TForm2() override;
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  // Controls, in their order of declaration; each widget's objectName is its
  // field name.
  QPushButton* Button1;  ///< "Закрыть"
  QPlainTextEdit* Memo1;
  QPushButton* Button2;  ///< "Сохранить изменения"
  QCheckBox* CheckBox1;  ///< "Включить обрыв текста"
  QFrame* Bevel1;
  QFrame* Bevel2;
  QLabel* StatusLabel;  ///< what the search for a tag found

  /// Replaces the memo's text by the lines of `doc`. A large document is
  /// shown at once and filled in while the viewer is open (the memo is
  /// read-only until then); `doc` must live until the viewer has closed.
  void LoadLines(const tarmelin::Document& doc);

  /// True while the memo is still being filled.
  bool Loading() const noexcept { return source_ != nullptr; }

  /// The memo's lines, once the viewer has closed accepted: the logical
  /// lines, byte for byte as shown. Empty when the memo holds text the
  /// page's encoding cannot hold (the viewer does not close with such text
  /// once accepted).
  std::optional<tarmelin::Document> TakeLines();

  void Button1Click();  ///< closes the viewer
  void Button2Click();  ///< accepts the text; the viewer stays open

  /// Selects the first occurrence of the tag (upper-cased bytes; a-z match
  /// in either case) and makes F3 go to the next one; false when the text
  /// holds none.
  bool FindTag(std::string upperTag);
  /// F3: selects the next occurrence after the cursor, from the top again
  /// after the last one; false when there is none at all.
  bool FindNext();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  /// Shows which characters cannot be kept; true when the text is fine.
  bool CheckEncodable();
  /// The memo's text of the next lines of the document being loaded.
  QString NextPiece(std::size_t maxBytes);
  void LoadMore();
  void FinishLoading();
  /// A place in the text: a line and a byte in it.
  struct Place {
    std::size_t line = 0;
    std::size_t byte = 0;
  };
  /// The first occurrence at or after `from`, up to the end of the text.
  std::optional<Place> Search(Place from);
  /// The bytes of line `k` as the memo now holds it.
  std::string_view LineBytes(std::size_t k, std::string& scratch) const;
  std::size_t LineCount() const;
  /// The place of a memo position.
  Place PlaceOf(int position) const;
  void Select(Place at);

  TForm1& main_;
  Encoding encoding_;
  std::optional<tarmelin::Document> taken_;
  const tarmelin::Document* source_ = nullptr;  // while loading
  std::size_t next_ = 0;                        // its first line not shown yet
  QTimer* loader_ = nullptr;
  const tarmelin::Document* lines_ = nullptr;  // the document shown, while unedited
  std::string tag_;                            // the tag F3 looks for
};

/// The viewer while a view cycle shows it; null otherwise.
extern TForm2* Form2;

/// The main window's view cycle: shows DocLines in the viewer and, when the
/// user accepted, takes the lines back, rebuilds the inventory and makes the
/// changed page savable.
/// With `findTag` (an inventory entry), the viewer opens on its first
/// occurrence.
void RunTextView(TForm1& form, std::string_view findTag = {});

/// The viewer's cycle on any document, as a window other than the main one
/// runs it: Accepted is set to 0, the viewer is shown modally and freed, and
/// the accepted lines are given back (nothing when the user did not accept).
std::optional<tarmelin::Document> ShowTextView(QWidget* owner, TForm1& main,
                                               const tarmelin::Document& doc,
                                               std::string_view findTag = {});

}  // namespace tarmelin::ui
