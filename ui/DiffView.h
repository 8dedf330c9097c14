// "What will change": the page on disk against the document that a save
// would write, as a unified diff with the changed lines coloured.
#pragma once

#include <QDialog>
#include <QString>
#include <QSyntaxHighlighter>
#include <cstddef>

#include "core/page/document.h"
#include "ui/TextCodec.h"

class QPlainTextEdit;
class QPushButton;
class QTextDocument;

namespace tarmelin::ui {

/// Diff lines shown at most; a longer diff ends with a line that says so.
inline constexpr std::size_t kDiffShownLines = 200000;

/// The unified diff of `before` and `after` with `context` lines around each
/// change, every document line decoded in `enc` (a byte LF inside a line
/// stays inside its diff line); "" when the documents are equal. For lines
/// of plain ASCII it is UnifiedDiff's text, headers "--- oldName" and
/// "+++ newName" included.
QString DiffToText(const tarmelin::Document& before, const tarmelin::Document& after,
                   const QString& oldName, const QString& newName, Encoding enc,
                   std::size_t context = 3, std::size_t maxLines = kDiffShownLines);

/// The same, the removed lines decoded in `beforeEnc` and the others in
/// `afterEnc`: a page converted to another code page shows its letters on
/// both sides.
QString DiffToText(const tarmelin::Document& before, const tarmelin::Document& after,
                   const QString& oldName, const QString& newName, Encoding beforeEnc,
                   Encoding afterEnc, std::size_t context = 3,
                   std::size_t maxLines = kDiffShownLines);

/// Colours a diff by the first character of each line: removed lines red,
/// added lines green, hunk headers blue; the two file headers bold.
class DiffHighlighter : public QSyntaxHighlighter {
 public:
  explicit DiffHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;
};

/// A read-only, unwrapped, fixed-width text box named "DiffText" that shows
/// `text` coloured as a diff, for the windows that show one.
QPlainTextEdit* MakeDiffText(QWidget* parent, const QString& text);

/// The modal window that shows a diff, read-only.
class DiffView : public QDialog {
 public:
  /// `text` is a diff from DiffToText, or a sentence when there is none.
  DiffView(QWidget* owner, const QString& text);

  QPlainTextEdit* Text;      ///< objectName "DiffText"
  QPushButton* CloseButton;  ///< "Закрыть"
};

}  // namespace tarmelin::ui
