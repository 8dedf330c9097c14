// "Применить рецепт к папке…": one recipe over every page of a folder and
// its subfolders, page by page, and a report of what each page came to.
//
// The run first measures what the recipe would do to each page and writes
// nothing; "Записать" then cleans them. The pages are dealt with one per turn
// of the event loop, so "Остановить" is heard between two pages: every page
// is then either as it was or cleaned and saved whole, never half.
#pragma once

#include <QDialog>
#include <QString>
#include <cstddef>
#include <string>
#include <vector>

#include "core/steps/recipe.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTableWidget;

namespace tarmelin::ui {

/// Asks which pages of the folder the recipe is for: a name pattern such as
/// "*.htm;*.html", shown with the recipe and the folder it will run on.
class FolderCleanSetup : public QDialog {
  Q_OBJECT

 public:
  /// The pattern offered at first.
  static QString DefaultPattern();

  FolderCleanSetup(QWidget* parent, const QString& recipeName, const QString& folder,
                   const QString& pattern);

  /// The pattern as the user left it.
  QString pattern() const;

 private:
  QLineEdit* patternEdit_;
  QPushButton* startButton_;
  QPushButton* cancelButton_;
};

class FolderCleanDialog : public QDialog {
  Q_OBJECT

 public:
  /// The columns of the report table.
  enum Column { PageColumn = 0, ResultColumn = 1 };

  /// A dialog that cleans the pages under `folder` (and its subfolders)
  /// whose names match `pattern` with `recipe`, read from `recipeName`, their
  /// lines cut by `ends`. As soon as it is shown it measures what each page
  /// would become; the pages are written once "Записать" is pressed.
  FolderCleanDialog(QWidget* parent, tarmelin::Recipe recipe, tarmelin::LineEnds ends,
                    QString folder, QString pattern, QString recipeName = {});

  /// True while pages are measured or written.
  bool running() const noexcept { return started_ && !finished_ && !waiting_; }
  /// True once every page is measured and the dialog waits for "Записать".
  bool measured() const noexcept { return waiting_; }
  /// True once the run is over.
  bool finished() const noexcept { return finished_; }
  /// True when the run was stopped before its last page.
  bool stopped() const noexcept { return stopped_; }

  /// Stops the run after the page being cleaned; the pages after it are
  /// left as they are.
  void stop();
  /// Writes the pages once they are measured.
  void write();

 Q_SIGNALS:
  /// The page of the report's row `row` has been measured.
  void pageMeasured(int row);
  /// Every page is measured and some would change: "Записать" is offered.
  void measureFinished();
  /// The page of the report's row `row` has been written, or left as it was.
  void pageDone(int row);
  /// Every page has been dealt with, or the run stopped.
  void runFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  /// Escape: stops a run; closes the dialog once the run is over.
  void reject() override;

 private:
  void start();
  void cleanNext();
  void finish();
  void offerWrite();
  void measureNext(std::size_t index, int row);
  void addRow(const QString& page, const QString& result, const QString& toolTip);
  void setResult(int row, const QString& result);
  QString shownName(const std::string& path) const;

  tarmelin::Recipe recipe_;
  tarmelin::LineEnds ends_;
  QString folder_;
  QString pattern_;
  std::vector<std::string> pages_;
  int firstPageRow_ = 0;  // rows above are subfolders that could not be listed
  std::size_t next_ = 0;
  std::size_t changed_ = 0;
  std::size_t unchanged_ = 0;
  std::size_t failed_ = 0;
  std::size_t bytesRemoved_ = 0;
  bool measuring_ = true;
  bool waiting_ = false;
  bool started_ = false;
  bool stopRequested_ = false;
  bool stopped_ = false;
  bool finished_ = false;

  QLabel* jobLabel_;
  QLabel* statusLabel_;
  QProgressBar* progressBar_;
  QTableWidget* reportTable_;
  QLabel* replaceNote_;
  QPushButton* writeButton_;
  QPushButton* stopButton_;
  QPushButton* closeButton_;
};

}  // namespace tarmelin::ui
