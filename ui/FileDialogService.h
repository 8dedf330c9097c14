// The file-open dialog of the main window, behind a seam tests can answer.
#pragma once

#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace tarmelin::ui {

/// Turns a filter of the form "Name|pat1; pat2|Name2|pat3" into Qt's
/// "Name (pat1 pat2);;Name2 (pat3)", keeping every pattern as written.
QString QtFilterFromPairs(const QString& pairs);

/// A file-open dialog: a filter set once, `Execute` shows it modally and
/// leaves the chosen file's full name in `FileName`.
class FileDialogService {
 public:
  explicit FileDialogService(QString filter) : Filter(std::move(filter)) {}

  /// Shows the dialog; true when the user confirmed a file.
  bool Execute(QWidget* parent);

  /// The filter as stored ("Internet Files|*.htm; ...").
  QString Filter;
  /// The full name of the file confirmed last.
  QString FileName;
  /// The folder the dialog opens in ("" for the system's choice).
  QString Directory;

  /// A save dialog (which asks before replacing a file) with a Qt filter;
  /// the chosen name, or "" when cancelled. Answered in advance like Execute.
  static QString SaveFileName(QWidget* parent, const QString& caption, const QString& qtFilter,
                              const QString& directory = {});

  /// Tests: the next dialog is not shown but answers `fileName` (an empty
  /// name answers as a cancel). Answers queue up in order.
  static void setNextFileName(const QString& fileName);

  /// Tests: dialogs are never shown; one with no queued answer is cancelled.
  static void setTestMode(bool on);

  /// Tests: the Qt filters of the dialogs asked for since the last clear.
  static const std::vector<QString>& requests();

  /// Tests: forgets queued answers and recorded requests.
  static void clear();

  /// A folder pick, shown modally, starting in `start`; the folder chosen,
  /// or none when the user cancelled.
  static std::optional<QString> PickFolder(QWidget* parent, const QString& caption,
                                           const QString& start);

  /// Tests: the next folder pick is not shown but answers `folder` (an empty
  /// name answers as a cancel). Answers queue up in order, apart from those
  /// of the file dialogs; in test mode a pick with none is cancelled.
  static void setNextFolder(const QString& folder);
};

}  // namespace tarmelin::ui
