/*
 * Asks for a name pattern, then runs a recipe over the matching pages of a folder in two passes
 * driven by zero-delay timers. Showing the run dialog queues start(), which lists the pages and
 * makes one table row for each; cleanNext() then takes one page per call and queues itself again.
 * The first pass goes through measureNext() and ends in offerWrite() when some page would change,
 * otherwise in finish(). write() resets the counters and sends the same list through cleanNext()
 * again, this time saving. Both passes share `next_`, the counters and the flags behind running().
 */
#include "ui/FolderCleanDialog.h"

#include <QCloseEvent>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "core/run/batch.h"
#include "core/text/errors.h"
#include "ui/Widgets.h"

namespace tarmelin::ui {

namespace {

// Error reasons arrive as bytes in the system's 8-bit encoding, unlike page paths, which go
// through QFile::decodeName.
QString FromSystem(const std::string& text) { return QString::fromLocal8Bit(text); }

}  // namespace

// ---------------------------------------------------------------------------
// FolderCleanSetup

QString FolderCleanSetup::DefaultPattern() { return QStringLiteral("*.htm;*.html;*.shtml"); }

FolderCleanSetup::FolderCleanSetup(QWidget* parent, const QString& recipeName,
                                   const QString& folder, const QString& pattern)
    : QDialog(parent) {
  setObjectName(QStringLiteral("folderCleanSetup"));
  setWindowTitle(tr("Применить рецепт к папке"));
  auto* form = new QFormLayout;
  auto* recipeLabel = Named(new QLabel(recipeName, this), "recipeLabel");
  // Plain text, so a recipe name that holds something like "<b>" is shown as typed and not
  // rendered as markup.
  recipeLabel->setTextFormat(Qt::PlainText);
  auto* folderLabel = Named(new QLabel(folder, this), "folderLabel");
  folderLabel->setTextFormat(Qt::PlainText);
  patternEdit_ = MakeEdit(this, "patternEdit");
  patternEdit_->setText(pattern);
  patternEdit_->setToolTip(
      tr("Имена страниц: шаблоны через «;», «*» — любые символы, «?» — один символ"));
  form->addRow(tr("Рецепт:"), recipeLabel);
  form->addRow(tr("Папка (и вложенные папки):"), folderLabel);
  form->addRow(tr("Имена страниц:"), patternEdit_);

  startButton_ = Named(new QPushButton(tr("Начать"), this), "startButton");
  startButton_->setDefault(true);
  cancelButton_ = MakeButton(this, "cancelButton", tr("Отмена"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(startButton_);
  buttons->addWidget(cancelButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);

  // "Начать" is offered only while the text splits into at least one pattern. The test uses the
  // same encoding and the same SplitNamePatterns call as the run itself, so the dialog and the run
  // agree on what counts as empty.
  auto enable = [this] {
    startButton_->setEnabled(
        !tarmelin::SplitNamePatterns(QFile::encodeName(patternEdit_->text()).toStdString())
             .empty());
  };
  // Called once by hand, because the text was set before textChanged is connected and an empty
  // starting pattern would otherwise leave the button enabled.
  enable();
  connect(patternEdit_, &QLineEdit::textChanged, this, enable);
  connect(startButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  patternEdit_->setFocus();
  patternEdit_->selectAll();
}

QString FolderCleanSetup::pattern() const { return patternEdit_->text(); }

// ---------------------------------------------------------------------------
// FolderCleanDialog

FolderCleanDialog::FolderCleanDialog(QWidget* parent, tarmelin::Recipe recipe,
                                     tarmelin::LineEnds ends, QString folder, QString pattern,
                                     QString recipeName)
    : QDialog(parent),
      recipe_(std::move(recipe)),
      ends_(ends),
      folder_(std::move(folder)),
      pattern_(std::move(pattern)) {
  setObjectName(QStringLiteral("folderCleanDialog"));
  setWindowTitle(tr("Применить рецепт к папке"));
  resize(640, 480);

  jobLabel_ = Named(new QLabel(this), "jobLabel");
  // The label holds names of the user's own, which must not be read as markup.
  jobLabel_->setTextFormat(Qt::PlainText);
  jobLabel_->setWordWrap(true);
  // The pages are read as the window reads its page: the user sees how.
  QString endsName;
  switch (ends_) {
    case tarmelin::LineEnds::Cr:
      endsName = tr("CR (CR LF)");
      break;
    case tarmelin::LineEnds::Lf:
      endsName = tr("LF");
      break;
    case tarmelin::LineEnds::Auto:
      endsName = tr("Авто");
      break;
  }
  // The last arg() belongs to the line-end phrase alone, and the names before it go in with one
  // call, so a percent sign in a folder or recipe name is never replaced.
  jobLabel_->setText(
      (recipeName.isEmpty()
           ? tr("Папка «%1», страницы «%2»").arg(folder_, pattern_)
           : tr("Рецепт «%1», папка «%2», страницы «%3»").arg(recipeName, folder_, pattern_)) +
      QLatin1String("; ") + tr("концы строк: %1, как в главном окне").arg(endsName));
  replaceNote_ = Named(new QLabel(this), "replaceNote");
  replaceNote_->setWordWrap(true);
  replaceNote_->setText(
      tr("Сначала показано, что изменится; пока не нажата «Записать», ни одна страница не "
         "меняется. Изменённые страницы записываются поверх прежних; прежняя страница при "
         "первой записи остаётся рядом как ИМЯ_bak."));
  statusLabel_ = Named(new QLabel(this), "statusLabel");
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setWordWrap(true);

  progressBar_ = Named(new QProgressBar(this), "progressBar");
  // A range of 0 to 0 would make Qt show a busy bar; 0 to 1 shows an empty one until start() knows
  // the number of pages.
  progressBar_->setRange(0, 1);
  progressBar_->setValue(0);
  progressBar_->setAccessibleName(tr("Обработано страниц"));

  reportTable_ = Named(new QTableWidget(0, 2, this), "reportTable");
  reportTable_->setHorizontalHeaderLabels({tr("Страница"), tr("Результат")});
  reportTable_->setAccessibleName(tr("Итог по страницам"));
  reportTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  reportTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  reportTable_->verticalHeader()->hide();
  // Sized once the pages are listed, not at every result: a column that
  // follows its contents would measure the whole table after each page.
  reportTable_->horizontalHeader()->setStretchLastSection(true);

  stopButton_ = MakeButton(this, "stopButton", tr("Остановить"));
  stopButton_->setToolTip(tr("Остановить после страницы, которая обрабатывается сейчас"));
  writeButton_ = MakeButton(this, "writeButton", tr("Записать"));
  writeButton_->setToolTip(
      tr("Записать страницы, которые изменятся, сохранив прежние как ИМЯ_bak"));
  writeButton_->setEnabled(false);
  closeButton_ = MakeButton(this, "closeButton", tr("Закрыть"));
  // Closed to the user until offerWrite() or finish() enables it; during a run "Остановить" is the
  // button to use.
  closeButton_->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(progressBar_, 1);
  buttons->addWidget(writeButton_);
  buttons->addWidget(stopButton_);
  buttons->addWidget(closeButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(jobLabel_);
  layout->addWidget(replaceNote_);
  layout->addWidget(reportTable_, 1);
  layout->addWidget(statusLabel_);
  layout->addLayout(buttons);

  connect(stopButton_, &QPushButton::clicked, this, &FolderCleanDialog::stop);
  connect(writeButton_, &QPushButton::clicked, this, &FolderCleanDialog::write);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
}

// A dialog can be shown more than once, for example after being hidden, but the run starts only
// the first time. `started_` is set before the timer fires, so running() is already true and an
// early close becomes a stop.
void FolderCleanDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  // Shown first, then run: the user sees the dialog (and can stop it) from
  // the first page on.
  QTimer::singleShot(0, this, &FolderCleanDialog::start);
}

// During a run a close request only asks for a stop, and the window stays open to show the report;
// the user closes it again afterwards. While the dialog waits for "Записать" running() is false,
// so closing is allowed and nothing is written.
void FolderCleanDialog::closeEvent(QCloseEvent* event) {
  if (running()) {
    stop();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Follows the same rule as closeEvent(), since Escape reaches a dialog through reject() and not
// through a close event.
void FolderCleanDialog::reject() {
  if (running()) {
    stop();
    return;
  }
  QDialog::reject();
}

// Only leaves a request, which cleanNext() reads before it takes the next page; the page in hand
// is not interrupted. Outside a run no request is left behind.
void FolderCleanDialog::stop() {
  if (running()) stopRequested_ = true;
  stopButton_->setEnabled(false);
}

// Turns a full path into the name shown in the table. With the folder "/home/site",
// "/home/site/sub/a.htm" becomes "sub/a.htm". A path that is not below the folder, or is the
// folder itself, is shown whole.
QString FolderCleanDialog::shownName(const std::string& path) const {
  // Below the folder the user picked, as the pages were found there.
  std::string folder = QFile::encodeName(folder_).toStdString();
  // The slash keeps the match to whole folder names: without it "/home/site2/a.htm" would pass as
  // lying below "/home/site".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Compared as encoded bytes, the form in which the paths were listed, and decoded only for
  // display.
  if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
    return QFile::decodeName(QByteArray::fromStdString(path.substr(folder.size())));
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// Appends at the end, so the order of calls fixes the row numbers that setResult() relies on. The
// table takes ownership of the items.
void FolderCleanDialog::addRow(const QString& page, const QString& result, const QString& toolTip) {
  const int row = reportTable_->rowCount();
  reportTable_->insertRow(row);
  auto* pageItem = new QTableWidgetItem(page);
  pageItem->setToolTip(toolTip);
  reportTable_->setItem(row, PageColumn, pageItem);
  reportTable_->setItem(row, ResultColumn, new QTableWidgetItem(result));
}

// `row` must have been made by addRow() before: item() gives null for a cell that was never
// filled.
void FolderCleanDialog::setResult(int row, const QString& result) {
  reportTable_->item(row, ResultColumn)->setText(result);
}

// Lists the pages and fills the table before the first page is read. A folder that can't be read,
// or one without matching pages, ends the run here through finish(), with `pages_` empty.
void FolderCleanDialog::start() {
  const std::vector<std::string> patterns =
      tarmelin::SplitNamePatterns(QFile::encodeName(pattern_).toStdString());
  tarmelin::FolderPages found;
  try {
    found = tarmelin::ListPages(QFile::encodeName(folder_).toStdString(), patterns);
  } catch (const tarmelin::IoError& e) {
    // Set before finish(), which leaves the status text alone when there are no pages.
    statusLabel_->setText(
        tr("Папку «%1» не удалось прочитать: %2").arg(folder_, FromSystem(e.reason())));
    finish();
    return;
  }
  // Repainting is held back while the rows go in, as a large folder can add very many at once.
  reportTable_->setUpdatesEnabled(false);
  // Subfolders that could not be listed come first and count as errors; the slash at the end tells
  // them from pages.
  for (const tarmelin::IoError& e : found.unreadable) {
    addRow(shownName(e.file()) + QLatin1Char('/'), tr("ошибка: %1").arg(FromSystem(e.reason())),
           QFile::decodeName(QByteArray::fromStdString(e.file())));
    ++failed_;
  }
  // From here on page i sits in row `firstPageRow_` + i: with 2 unreadable subfolders, page 3 is
  // in row 5. The table must therefore not be sorted or have rows inserted during a run.
  firstPageRow_ = reportTable_->rowCount();
  pages_ = std::move(found.pages);
  for (const std::string& page : pages_)
    addRow(shownName(page), QString(), QFile::decodeName(QByteArray::fromStdString(page)));
  reportTable_->resizeColumnToContents(PageColumn);
  reportTable_->setUpdatesEnabled(true);
  // At least 1, so that an empty list doesn't turn the bar into a busy indicator.
  progressBar_->setRange(0, std::max(1, static_cast<int>(pages_.size())));
  if (pages_.empty()) {
    statusLabel_->setText(tr("Страниц с именами «%1» в папке нет").arg(pattern_));
    finish();
    return;
  }
  QTimer::singleShot(0, this, &FolderCleanDialog::cleanNext);
}

// Deals with one page, or ends the run if a stop was asked for. It needs `next_` to be below the
// number of pages: start() doesn't queue it for an empty list, both passes queue it again only
// while pages remain, and write() sets `next_` back to 0.
void FolderCleanDialog::cleanNext() {
  if (stopRequested_) {
    stopped_ = true;
    finish();
    return;
  }
  // Moved on before the work, so after this page `next_` is the number of pages dealt with, which
  // the progress bar and finish() use.
  const std::size_t index = next_++;
  const std::string& page = pages_[index];
  const int row = firstPageRow_ + static_cast<int>(index);
  // The first pass ends its turn here; measureNext() itself queues the next call or closes the
  // pass.
  if (measuring_) {
    measureNext(index, row);
    return;
  }
  // The page name goes in last, so a "%1" in a file name is not replaced by a later arg().
  statusLabel_->setText(tr("Страница %1 из %2: %3")
                            .arg(index + 1)
                            .arg(pages_.size())
                            .arg(QFile::decodeName(QByteArray::fromStdString(page))));
  tarmelin::PageResult result;
  try {
    result = tarmelin::CleanPage(page, recipe_, ends_);
  } catch (const std::exception& e) {
    // Not even this page's error may stop the report; the page was not
    // saved, since a save either ends whole or leaves the page as it was.
    result.outcome = tarmelin::PageOutcome::Failed;
    result.reason = e.what();
  }
  switch (result.outcome) {
    case tarmelin::PageOutcome::Changed:
      // A page can be saved although its backup could not be made; it still counts as changed, and
      // the reason is shown in its row.
      setResult(
          row,
          result.noBackupReason.empty()
              ? tr("изменена")
              : tr("изменена, без резервной копии: %1").arg(FromSystem(result.noBackupReason)));
      ++changed_;
      break;
    case tarmelin::PageOutcome::Unchanged:
      setResult(row, tr("без изменений"));
      ++unchanged_;
      break;
    case tarmelin::PageOutcome::Failed:
      setResult(row, tr("ошибка: %1").arg(FromSystem(result.reason)));
      ++failed_;
      break;
  }
  progressBar_->setValue(static_cast<int>(next_));
  reportTable_->scrollToItem(reportTable_->item(row, PageColumn));
  Q_EMIT pageDone(row);
  if (next_ == pages_.size()) {
    finish();
    return;
  }
  QTimer::singleShot(0, this, &FolderCleanDialog::cleanNext);
}

// The measuring counterpart of the rest of cleanNext(), with the same recipe and line ends.
// `index` has already been taken from `next_`, so `next_` points at the page after it.
void FolderCleanDialog::measureNext(std::size_t index, int row) {
  const std::string& page = pages_[index];
  statusLabel_->setText(tr("Проверка, страница %1 из %2: %3")
                            .arg(index + 1)
                            .arg(pages_.size())
                            .arg(QFile::decodeName(QByteArray::fromStdString(page))));
  tarmelin::PageResult result;
  // A failure is turned into this page's result, so the pages after it are still measured.
  try {
    result = tarmelin::MeasurePage(page, recipe_, ends_);
  } catch (const std::exception& e) {
    result.outcome = tarmelin::PageOutcome::Failed;
    result.reason = e.what();
  }
  switch (result.outcome) {
    case tarmelin::PageOutcome::Changed: {
      // The sizes are unsigned, so the smaller is taken from the larger and the sign goes into the
      // text: 1000 to 900 bytes shows −100 of 1000, 1000 to 1050 shows +50. A change that keeps
      // the size shows −0.
      const bool smaller = result.bytesAfter <= result.bytesBefore;
      const std::size_t by =
          smaller ? result.bytesBefore - result.bytesAfter : result.bytesAfter - result.bytesBefore;
      setResult(row, (smaller ? tr("изменится: −%1 байт из %2") : tr("изменится: +%1 байт к %2"))
                         .arg(by)
                         .arg(result.bytesBefore));
      // Growth is not subtracted: one page at −100 and another at +50 leave the sum at 100.
      if (smaller) bytesRemoved_ += by;
      ++changed_;
      break;
    }
    case tarmelin::PageOutcome::Unchanged:
      setResult(row, tr("без изменений"));
      ++unchanged_;
      break;
    case tarmelin::PageOutcome::Failed:
      setResult(row, tr("ошибка: %1").arg(FromSystem(result.reason)));
      ++failed_;
      break;
  }
  progressBar_->setValue(static_cast<int>(next_));
  reportTable_->scrollToItem(reportTable_->item(row, PageColumn));
  Q_EMIT pageMeasured(row);
  if (next_ < pages_.size()) {
    // `measuring_` stays true when the pass ends without changes, and finish() picks its "nothing
    // written" summary by it.
    QTimer::singleShot(0, this, &FolderCleanDialog::cleanNext);
  } else if (changed_ == 0) {
    // Nothing to write: the measure is the report.
    finish();
  } else {
    offerWrite();
  }
}

// Pauses between the passes with no timer queued. `waiting_` makes running() false, so the dialog
// can be closed, and it is what lets write() go ahead.
void FolderCleanDialog::offerWrite() {
  waiting_ = true;
  statusLabel_->setText(tr("Изменятся: %1 (на %2 байт меньше), без изменений: %3, ошибок: %4. "
                           "Нажмите «Записать», чтобы записать их.")
                            .arg(changed_)
                            .arg(bytesRemoved_)
                            .arg(unchanged_)
                            .arg(failed_));
  stopButton_->setEnabled(false);
  writeButton_->setEnabled(true);
  writeButton_->setDefault(true);
  writeButton_->setFocus();
  closeButton_->setEnabled(true);
  Q_EMIT measureFinished();
}

// Starts the second pass; a call at any other time than the pause does nothing, so a pass can't be
// started twice.
void FolderCleanDialog::write() {
  if (!waiting_) return;
  // Every page again: one changed since it was measured is cleaned as it is
  // now, and one measured as unchanged is left untouched by the save itself.
  waiting_ = false;
  measuring_ = false;
  next_ = 0;
  changed_ = unchanged_ = 0;
  // The unreadable subfolders still count as errors, one for each row above the first page; errors
  // from measuring are dropped, as those pages are tried again.
  failed_ = static_cast<std::size_t>(firstPageRow_);
  writeButton_->setEnabled(false);
  closeButton_->setEnabled(false);
  stopButton_->setEnabled(true);
  progressBar_->setValue(0);
  QTimer::singleShot(0, this, &FolderCleanDialog::cleanNext);
}

// The common end of every run: nothing to list, nothing to change, all written, or stopped.
// `finished_` is not cleared again, so one dialog serves one run.
void FolderCleanDialog::finish() {
  finished_ = true;
  // Nothing is left unless the run was stopped. Stopped after 4 of 10 pages, `next_` is 4, and the
  // rows of pages 4 to 9 are marked as not processed, in the second pass replacing what measuring
  // had put there.
  const std::size_t left = pages_.size() - next_;
  for (std::size_t i = next_; i < pages_.size(); ++i)
    setResult(firstPageRow_ + static_cast<int>(i), tr("не обработана"));
  // Still measuring means the write pass never began, so the counts are worded as what would have
  // changed. With no pages, the message set by start() stays.
  if (!pages_.empty() && measuring_) {
    QString summary = tr("Ничего не записано. Изменились бы: %1, без изменений: %2, ошибок: %3")
                          .arg(changed_)
                          .arg(unchanged_)
                          .arg(failed_);
    if (stopped_) summary += QLatin1String(". ") + tr("Остановлено, не проверено: %1").arg(left);
    statusLabel_->setText(summary);
  } else if (!pages_.empty()) {
    QString summary = tr("Изменено: %1, без изменений: %2, ошибок: %3")
                          .arg(changed_)
                          .arg(unchanged_)
                          .arg(failed_);
    if (stopped_) summary += QLatin1String(". ") + tr("Остановлено, не обработано: %1").arg(left);
    statusLabel_->setText(summary);
  }
  stopButton_->setEnabled(false);
  closeButton_->setEnabled(true);
  closeButton_->setDefault(true);
  closeButton_->setFocus();
  // Sent last, when the flags, the summary and the buttons already show the finished state.
  Q_EMIT runFinished();
}

}  // namespace tarmelin::ui
