// The one way the windows show a message box.
//
// Every box of the program goes through here, so a test can answer boxes in
// advance and read back what was shown instead of clicking real windows.
#pragma once

#include <QMessageBox>
#include <QString>
#include <vector>

class QWidget;

namespace tarmelin::ui {

class MessageService {
 public:
  /// The kind sets the icon and, unless a title is given, the title.
  enum class Kind {
    Information,  ///< "Information", information icon
    Error,        ///< "Error", critical icon
    Confirm,      ///< "Confirm", question icon
  };

  /// One box as it was shown (or answered in advance).
  struct Shown {
    Kind kind;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton answer;
  };

  /// The title a kind gives: "Information", "Error", "Confirm".
  static QString TitleOf(Kind kind);

  /// Shows a modal box and gives the button the user chose. `title` empty
  /// means the kind's title. Closing the box without a button counts as the
  /// escape button (Cancel or No when offered, else the only button).
  static QMessageBox::StandardButton Show(
      QWidget* parent, Kind kind, const QString& text, QMessageBox::StandardButtons buttons,
      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, const QString& title = {});

  /// Tests: the next box is not shown but answered with `answer`; answers
  /// queue up in order.
  static void setNextAnswer(QMessageBox::StandardButton answer);

  /// Tests: boxes are never shown; a box with no queued answer gets its
  /// default button (or its first one). Every box is recorded.
  static void setTestMode(bool on);

  /// Tests: the boxes met since the last clear, oldest first.
  static const std::vector<Shown>& shown();

  /// Tests: forgets recorded boxes and queued answers.
  static void clear();
};

}  // namespace tarmelin::ui
