// The text viewer: the raw lines of a document, to read and edit.
//
// The viewer knows nothing of documents or tags: its caller loads lines,
// shows it modally and, when the user pressed "Сохранить изменения", takes
// the lines back after it has closed (TextViewer::View does all of that).
#pragma once

#include <QDialog>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/page/document.h"
#include "ui/TextCodec.h"

class QCheckBox;
class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tarmelin::ui {

class LineMemo;

class TextViewer : public QDialog {
  Q_OBJECT

 public:
  /// A viewer showing bytes in `encoding`.
  TextViewer(QWidget* parent, Encoding encoding);
  ~TextViewer() override;
  TextViewer(const TextViewer&) = delete;
  TextViewer& operator=(const TextViewer&) = delete;

  /// Shows `doc` in a new viewer (opened on the first occurrence of
  /// `findTag`, an upper-cased entry, when given) and gives the lines the
  /// user accepted once it has closed; none when the user did not accept.
  static std::optional<tarmelin::Document> View(QWidget* parent, Encoding encoding,
                                                const tarmelin::Document& doc,
                                                std::string_view findTag = {});

  /// Replaces the text by the lines of `doc`. A large document is shown at
  /// once and filled in while the viewer is open (read-only until then);
  /// `doc` must live until the viewer has closed.
  void loadLines(const tarmelin::Document& doc);

  /// True while the text is still being filled in.
  bool loading() const noexcept { return source_ != nullptr; }

  /// True once "Сохранить изменения" has been pressed.
  bool accepted() const noexcept { return accepted_; }

  /// The lines the user accepted, once the viewer has closed: the logical
  /// lines, byte for byte as shown; none when the user did not accept.
  std::optional<tarmelin::Document> acceptedLines();

  /// Selects the first occurrence of the tag (upper-cased bytes; a-z match
  /// in either case) and makes F3 go to the next one; false when the text
  /// holds none. The find box shows the tag.
  bool findTag(std::string upperTag);
  /// F3: selects the next occurrence after the cursor of what was looked for
  /// last (the tag, or the find box's text once the user typed there), from
  /// the top again after the last one; false when there is none at all.
  bool findNext();
  /// Shift+F3: the find box's text before the cursor, from the end again
  /// before the first one; false when there is none at all.
  bool findPrevious();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildControls();
  /// Shows a line in the status line, with `more` (or the line) as its
  /// tooltip.
  void say(const QString& text, const QString& more = {});
  /// "Сохранить изменения": the text is taken when the viewer closes; the
  /// viewer stays open.
  void accept();
  /// Shows which characters cannot be kept; true when the text is fine.
  bool checkEncodable();
  /// True when the text holds edits that "Сохранить изменения" has not
  /// covered.
  bool hasEditsNotTaken() const;
  QString nextPiece(std::size_t maxBytes);
  void appendLongLine();
  void loadMore();
  void finishLoading();
  struct Place {
    std::size_t line = 0;
    std::size_t byte = 0;
  };
  /// True while the memo holds the document's lines as loaded.
  bool unedited() const;
  std::optional<Place> search(Place from);
  /// The find box's text in the text as shown, a-z and other letters in
  /// either case.
  bool findText(bool backward);
  Place placeOf(int position) const;
  void select(Place at);

  QFrame* textFrame_ = nullptr;
  LineMemo* textEdit_ = nullptr;
  QFrame* buttonFrame_ = nullptr;
  QCheckBox* wrapCheck_ = nullptr;       ///< "Включить обрыв текста"
  QLineEdit* findEdit_ = nullptr;        ///< the text to find (Ctrl+F)
  QLabel* statusLabel_ = nullptr;        ///< what a search found, whether the edit was taken
  QPushButton* acceptButton_ = nullptr;  ///< "Сохранить изменения"
  QPushButton* closeButton_ = nullptr;   ///< "Закрыть"

  Encoding encoding_;
  bool accepted_ = false;
  std::optional<tarmelin::Document> taken_;
  const tarmelin::Document* source_ = nullptr;  // while loading
  std::size_t next_ = 0;                        // its first line not shown yet
  QTimer* loader_ = nullptr;
  const tarmelin::Document* lines_ = nullptr;  // the document shown, while unedited
  std::string tag_;                            // the tag F3 looks for
  bool findingTag_ = false;                    // F3 looks for the tag, not the find box's text
};

}  // namespace tarmelin::ui
