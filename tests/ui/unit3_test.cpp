// The replacement dialog, driven through its controls: opening rules, the
// three modes and the stages of Select, Clear, perform, the text view and
// the preview of the working copy, and both ways out.
#include "ui/Unit3.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/document.h"
#include "ui/Unit2.h"
#include "ui2_support.h"

using namespace ui2test;
using tarmelin::ui::Form3;
using tarmelin::ui::RunReplacementDialog;
using tarmelin::ui::TForm1;
using tarmelin::ui::TForm2;
using tarmelin::ui::TForm3;
using Items = std::vector<std::string>;

namespace {

// A page whose main list (sorted) holds closing and opening tags.
const Document kPage = {
    "<P>Text <B>bold</B></P>",
    "<DIV><I>it</I></DIV>",
    "<TABLE WIDTH=100><TR><TD>x</TD></TR></TABLE>",
};
// The order is by character: "/" sorts before the letters, so the seven closing tags come first.
// kClosing and kOpening below are the two halves of this list in the same order.
const Items kAll = {"</B>", "</DIV>", "</I>", "</P>", "</TABLE>",          "</TD>", "</TR>",
                    "<B>",  "<DIV>",  "<I>",  "<P>",  "<TABLE WIDTH=100>", "<TD>",  "<TR>"};
const Items kOpening = {"<B>", "<DIV>", "<I>", "<P>", "<TABLE WIDTH=100>", "<TD>", "<TR>"};
const Items kClosing = {"</B>", "</DIV>", "</I>", "</P>", "</TABLE>", "</TD>", "</TR>"};

QLineEdit* EditBox(const TForm3& w, const char* name) { return Child<QLineEdit>(w, name); }
QString Text(const TForm3& w, const char* edit) { return EditBox(w, edit)->text(); }
QPushButton* Btn(const QWidget& w, const char* name) { return Child<QPushButton>(w, name); }
QRadioButton* Radio(const TForm3& w, const char* name) { return Child<QRadioButton>(w, name); }
QString Prompt(const TForm3& w) { return Child<QLabel>(w, "Label9")->text(); }
QListView* List(const TForm3& w) { return Child<QListView>(w, "ListBox"); }

// The selected row of the dialog's list, -1 when none.
int SelectedRow(const TForm3& w) {
  // The list allows a single selection, so the first index is the selected row.
  const auto rows = List(w)->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.front().row();
}

// Selects the item as a click would.
void SelectItem(const TForm3& w, const std::string& item) {
  // The row is found in ListItems and then used in the view's model, which works as long as both
  // have the same order.
  const Items items = w.ListItems();
  const auto at = std::find(items.begin(), items.end(), item);
  // ASSERT leaves this helper only; the calling test goes on with the old selection.
  ASSERT_NE(at, items.end()) << item;
  const QModelIndex index = List(w)->model()->index(static_cast<int>(at - items.begin()), 0);
  // A click moves the current item and the selection together. Setting just one of them would
  // leave the dialog in a state a user cannot easily produce.
  List(w)->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// The main window's "Замена тегов" with `act` working the dialog.
void Replace(TForm1& main, std::function<void(TForm3&)> act) {
  // RunReplacementDialog returns after the dialog has closed, so `act` is registered first and has
  // to leave through one of the ways out.
  WhenShown<TForm3>(std::move(act));
  RunReplacementDialog(main);
}

// Counts how often a widget is shown.
class ShowCounter : public QObject {
 public:
  // The counter must exist before the action it watches. Qt drops the filter when the counter is
  // destroyed, so it may go before the widget does.
  explicit ShowCounter(QWidget* w) { w->installEventFilter(this); }
  int shows = 0;

 protected:
  // Returning false passes the event on, so the widget is shown as usual and merely counted.
  // Asking isVisible() afterwards would not do, because a widget that is shown and hidden again
  // within one click looks untouched.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++shows;
    return false;
  }
};

class Dialog : public ::testing::Test {
 protected:
  // Boxes and shell requests are recorded outside the windows and would carry over from one test
  // to the next.
  void SetUp() override {
    MessageService::clear();
    tarmelin::ui::ShellService::clear();
  }
};

}  // namespace

TEST_F(Dialog, Window) {
  auto main = MainWindow(kPage);
  bool seen = false;
  Replace(*main, [&](TForm3& w) {
    seen = true;
    EXPECT_EQ(Form3, &w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Замена тегов"));
    // The title bar has no close button, yet a close request can still arrive; Exits covers what
    // it does.
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    const std::pair<const char*, QString> captions[] = {
        {"Button1", "Сохранить изменения и выйти"},
        {"Button2", "Выход без сохранения изменений"},
        {"Button3", "Произвести замену"},
        {"Button4", "Просмотр текста"},
        {"Button5", "Просмотр результата"},
        {"Button6", "Выбрать"},
        {"Button7", "Очистить"}};
    for (const auto& [name, caption] : captions) EXPECT_EQ(Btn(w, name)->text(), caption);
    EXPECT_EQ(Radio(w, "RadioButton1")->text(), QStringLiteral("Замена элемента тега"));
    EXPECT_EQ(Radio(w, "RadioButton2")->text(), QStringLiteral("Замена полного тега"));
    EXPECT_EQ(Radio(w, "RadioButton3")->text(), QStringLiteral("Произвольная замена"));
    const std::pair<const char*, QString> labels[] = {
        {"Label1", "Найти"},       {"Label2", "Заменить"},       {"Label3", "Найти"},
        {"Label4", "Заменить"},    {"Label5", "Начало тега"},    {"Label6", "Окончание тега"},
        {"Label7", "Начало тега"}, {"Label8", "Окончание тега"}, {"Label9", "Выберите тег"}};
    for (const auto& [name, caption] : labels) EXPECT_EQ(Child<QLabel>(w, name)->text(), caption);
    for (const char* box : {"GroupBox1", "GroupBox2"})
      EXPECT_EQ(Child<QGroupBox>(w, box)->title(), QStringLiteral("Замена элемента тега"));
    for (const char* bevel : {"Bevel1", "Bevel2", "Bevel3"})
      EXPECT_NE(w.findChild<QWidget*>(QLatin1String(bevel)), nullptr);
    auto* gauge = Child<QProgressBar>(w, "Gauge");
    EXPECT_EQ(gauge->orientation(), Qt::Vertical);
    EXPECT_FALSE(gauge->isVisible());

    // Element replacement, the first item selected.
    EXPECT_TRUE(Radio(w, "RadioButton1")->isChecked());
    EXPECT_EQ(w.ListItems(), kAll);
    // The first row is selected at opening only. Switching modes and Clear both leave the list
    // without a selection.
    EXPECT_EQ(SelectedRow(w), 0);
    EXPECT_EQ(w.focusWidget(), List(w));
    EXPECT_EQ(List(w)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(EditBox(w, "SearchEdit")->isEnabled());
    EXPECT_TRUE(EditBox(w, "Edit1")->isReadOnly());
    // These four boxes belong to full-tag replacement and stay disabled in the mode the dialog
    // opens in.
    for (const char* edit : {"Edit1", "Edit2", "Edit3", "Edit4"})
      EXPECT_FALSE(EditBox(w, edit)->isEnabled()) << edit;
    // The dialog works on WorkLines, which starts out equal to the page. The passes below change
    // this copy and not the page.
    EXPECT_EQ(w.WorkLines, kPage);
    Btn(w, "Button2")->click();
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(Form3, nullptr);
}

// Two items, not one, open Select and Clear; two lines, not one, open the
// text view when they stay closed.
TEST_F(Dialog, OpeningRules) {
  // Select and Clear need two listed tags. "<HTML>" is not listed, so a page of that alone has no
  // items. The text view opens for two items or for two lines: "<B>x</B>" is one line with two
  // items and opens it, "<B>" alone does not.
  struct Row {
    Document doc;
    bool selectAndClear;
    bool textView;
  };
  const Row rows[] = {
      {{}, false, false},      {{"<HTML>"}, false, false},  {{"<HTML>", "no tags"}, false, true},
      {{"<B>"}, false, false}, {{"<B>", "x"}, false, true}, {{"<B>x</B>"}, true, true},
  };
  for (const Row& row : rows) {
    auto main = MainWindow(row.doc);
    Replace(*main, [&](TForm3& w) {
      SCOPED_TRACE(row.doc.empty() ? std::string("(empty)") : row.doc.front());
      EXPECT_EQ(Btn(w, "Button6")->isEnabled(), row.selectAndClear);
      EXPECT_EQ(Btn(w, "Button7")->isEnabled(), row.selectAndClear);
      EXPECT_EQ(Btn(w, "Button4")->isEnabled(), row.textView);
      EXPECT_EQ(Prompt(w), row.selectAndClear
                               ? QStringLiteral("Выберите тег")
                               : QStringLiteral("Возможна только произвольная замена"));
      EXPECT_EQ(SelectedRow(w), row.selectAndClear ? 0 : -1);
      EXPECT_TRUE(Radio(w, "RadioButton1")->isChecked());
      // The state holds in every mode.
      Radio(w, "RadioButton3")->click();
      EXPECT_EQ(Btn(w, "Button6")->isEnabled(), row.selectAndClear);
      EXPECT_EQ(Btn(w, "Button4")->isEnabled(), row.textView);
      Btn(w, "Button2")->click();
    });
  }
}

TEST_F(Dialog, ModesRefillTheList) {
  struct Row {
    const char* radio;
    Items items;
    QString prompt;
    bool searchBoxes;
  };
  // The order matters. The dialog opens with RadioButton1 on and a click on the mode that is on
  // changes nothing, so that mode comes last, when it is a real switch.
  const Row rows[] = {
      {"RadioButton2", kOpening, QStringLiteral("Выберите начало тега"), false},
      {"RadioButton3", kAll, QStringLiteral("Выберите тег из списка или введите с клавиатуры"),
       true},
      {"RadioButton1", kAll, QStringLiteral("Выберите тег"), true},
  };
  auto main = MainWindow(kPage);
  Replace(*main, [&](TForm3& w) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.radio);
      // Text is put into all six boxes, even the disabled ones, so that the emptiness checked
      // below comes from the switch.
      for (const char* edit : {"SearchEdit", "ReplaceEdit", "Edit1", "Edit2", "Edit3", "Edit4"})
        EditBox(w, edit)->setText(QStringLiteral("left over"));
      // "<B>" is in the list of each mode the loop comes from, so there is a selection for the
      // switch to remove.
      SelectItem(w, "<B>");
      Radio(w, row.radio)->click();
      EXPECT_EQ(w.ListItems(), row.items);
      EXPECT_EQ(SelectedRow(w), -1);
      EXPECT_EQ(Prompt(w), row.prompt);
      for (const char* edit : {"SearchEdit", "ReplaceEdit", "Edit1", "Edit2", "Edit3", "Edit4"})
        EXPECT_TRUE(Text(w, edit).isEmpty()) << edit;
      EXPECT_EQ(Child<QGroupBox>(w, "GroupBox1")->isEnabled(), row.searchBoxes);
      EXPECT_EQ(EditBox(w, "SearchEdit")->isEnabled(), row.searchBoxes);
      for (const char* edit : {"Edit1", "Edit2", "Edit3", "Edit4"})
        EXPECT_EQ(EditBox(w, edit)->isEnabled(), !row.searchBoxes) << edit;
      EXPECT_TRUE(Child<QGroupBox>(w, "GroupBox2")->isEnabled());

      // Clicking the mode that is on changes nothing.
      SelectItem(w, row.items[1]);
      EditBox(w, "ReplaceEdit")->setText(QStringLiteral("kept"));
      Radio(w, row.radio)->click();
      EXPECT_TRUE(Radio(w, row.radio)->isChecked());
      EXPECT_EQ(SelectedRow(w), 1);
      EXPECT_EQ(Text(w, "ReplaceEdit"), QStringLiteral("kept"));
    }
    Btn(w, "Button2")->click();
  });
}

TEST_F(Dialog, SelectInElementAndFreeReplacement) {
  auto main = MainWindow(kPage);
  Replace(*main, [](TForm3& w) {
    SelectItem(w, "<TABLE WIDTH=100>");
    Btn(w, "Button6")->click();
    // Select copies the tag into both boxes, so the user edits the replacement starting from the
    // found text.
    EXPECT_EQ(Text(w, "SearchEdit"), QStringLiteral("<TABLE WIDTH=100>"));
    EXPECT_EQ(Text(w, "ReplaceEdit"), QStringLiteral("<TABLE WIDTH=100>"));
    Btn(w, "Button2")->click();
  });

  // One item only: Select does nothing in element replacement, but takes
  // it in free replacement, also through a double click while Select is
  // disabled.
  auto single = MainWindow({"<B>"});
  Replace(*single, [](TForm3& w) {
    ASSERT_EQ(w.ListItems(), Items{"<B>"});
    SelectItem(w, "<B>");
    // The handler is called directly because Select is disabled with one item. In element
    // replacement the call must have no effect.
    w.ListBoxDblClick();
    EXPECT_TRUE(Text(w, "SearchEdit").isEmpty());
    Radio(w, "RadioButton3")->click();
    SelectItem(w, "<B>");
    ASSERT_FALSE(Btn(w, "Button6")->isEnabled());
    // visualRect gives positions inside the viewport, so the double click goes to the viewport and
    // not to the list around it.
    const QRect item = List(w)->visualRect(List(w)->model()->index(0, 0));
    QTest::mouseDClick(List(w)->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(Text(w, "SearchEdit"), QStringLiteral("<B>"));
    EXPECT_EQ(Text(w, "ReplaceEdit"), QStringLiteral("<B>"));
    Btn(w, "Button2")->click();
  });
}

TEST_F(Dialog, FullTagStages) {
  // An empty `start` means that Select is pressed with nothing selected, and an empty `proposed`
  // that no end tag is offered and the question box comes instead.
  struct Row {
    const char* start;     // "" selects nothing
    const char* proposed;  // "" proposes nothing
  };
  // The search for the end tag uses the name without attributes, so "<TABLE WIDTH=100>" finds
  // "</TABLE>". It takes the first closing tag containing the name: for "I" the sorted list gives
  // "</B>", which has none, then "</DIV>", which has one, before "</I>" is reached.
  const Row rows[] = {
      {"<TABLE WIDTH=100>", "</TABLE>"},
      {"<B>", "</B>"},
      {"<I>", "</DIV>"},  // the first closing tag that contains the name
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    MessageService::clear();
    auto main = MainWindow(kPage);
    Replace(*main, [&](TForm3& w) {
      Radio(w, "RadioButton2")->click();
      if (*row.start) SelectItem(w, row.start);
      Btn(w, "Button6")->click();
      // Stage 1 fills Edit1, the start tag to find, and Edit3, its replacement. Stage 2 does the
      // same with Edit2 and Edit4 for the end tag.
      EXPECT_EQ(Text(w, "Edit1"), QString::fromLatin1(row.start));
      EXPECT_EQ(Text(w, "Edit3"), QString::fromLatin1(row.start));
      // The list now offers closing tags only, with or without a proposal.
      EXPECT_EQ(w.ListItems(), kClosing);
      EXPECT_EQ(Prompt(w), QStringLiteral("Выберите окончание тега"));
      if (*row.proposed) {
        EXPECT_TRUE(MessageService::shown().empty());
        ASSERT_GE(SelectedRow(w), 0);
        EXPECT_EQ(w.ListItems()[static_cast<std::size_t>(SelectedRow(w))], row.proposed);
      } else {
        ASSERT_EQ(MessageService::shown().size(), 1u);
        const auto& box = MessageService::shown().front();
        EXPECT_EQ(box.kind, MessageService::Kind::Confirm);
        EXPECT_EQ(box.text, QStringLiteral("Возможно тег не является состовным"));
        // Cancel is the only button, so the box informs and gives no choice, although its kind is
        // Confirm.
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
        EXPECT_EQ(SelectedRow(w), -1);
        // Still stage 1: the next Select takes a start tag again.
        SelectItem(w, "</P>");
        Btn(w, "Button6")->click();
        EXPECT_EQ(Text(w, "Edit1"), QStringLiteral("</P>"));
        EXPECT_TRUE(Text(w, "Edit2").isEmpty());
        Btn(w, "Button2")->click();
        // This leaves the callback, not the test. The dialog is already closed, and the stage 2
        // checks below do not apply to this row.
        return;
      }
      // Stage 2: the end tag; the list is emptied and Select does nothing more.
      Btn(w, "Button6")->click();
      EXPECT_EQ(Text(w, "Edit2"), QString::fromLatin1(row.proposed));
      EXPECT_EQ(Text(w, "Edit4"), QString::fromLatin1(row.proposed));
      EXPECT_TRUE(w.ListItems().empty());
      EXPECT_EQ(Prompt(w), QStringLiteral("Выбраны все части тега"));
      // With the list empty and both parts chosen, one more Select must not overwrite the boxes
      // with nothing.
      Btn(w, "Button6")->click();
      EXPECT_EQ(Text(w, "Edit1"), QString::fromLatin1(row.start));
      EXPECT_EQ(Text(w, "Edit2"), QString::fromLatin1(row.proposed));
      Btn(w, "Button2")->click();
    });
  }
}

TEST_F(Dialog, ClearReturnsToElementReplacement) {
  auto main = MainWindow(kPage);
  Replace(*main, [](TForm3& w) {
    Radio(w, "RadioButton2")->click();
    SelectItem(w, "<B>");
    // The first press takes "<B>", the second the proposed "</B>". Clear then has to undo the
    // mode, the stage, the boxes and the emptied list at once.
    Btn(w, "Button6")->click();
    Btn(w, "Button6")->click();
    ASSERT_TRUE(w.ListItems().empty());
    Btn(w, "Button7")->click();
    EXPECT_TRUE(Radio(w, "RadioButton1")->isChecked());
    EXPECT_EQ(w.ListItems(), kAll);
    // The list is full again as at opening, but no row is selected.
    EXPECT_EQ(SelectedRow(w), -1);
    EXPECT_EQ(Prompt(w), QStringLiteral("Выберите тег"));
    for (const char* edit : {"SearchEdit", "ReplaceEdit", "Edit1", "Edit2", "Edit3", "Edit4"})
      EXPECT_TRUE(Text(w, edit).isEmpty()) << edit;
    EXPECT_TRUE(EditBox(w, "SearchEdit")->isEnabled());
    EXPECT_FALSE(EditBox(w, "Edit1")->isEnabled());
    Btn(w, "Button2")->click();
  });
}

// Perform: each mode's pass over the working copy, the two error boxes, and
// the gauge shown for the pass only.
TEST_F(Dialog, Perform) {
  // `fill` enters the inputs, `expected` is the working copy after the pass, and `message` is
  // empty for a pass that should run. A refused row expects the page unchanged.
  struct Row {
    const char* name;
    std::function<void(TForm3&)> fill;
    Document expected;
    QString message;  // the error box, when the inputs are refused
  };
  const Row rows[] = {
      {"element replacement",
       [](TForm3& w) {
         SelectItem(w, "<B>");
         Btn(w, "Button6")->click();
         // Select has put "<B>" into both boxes; only the replacement is changed. The pass looks
         // for the exact text "<B>", so "</B>" stays and the result is deliberately unbalanced.
         EditBox(w, "ReplaceEdit")->setText(QStringLiteral("<STRONG>"));
       },
       {"<P>Text <STRONG>bold</B></P>", kPage[1], kPage[2]},
       {}},
      {"free replacement, any case, blanks kept",
       [](TForm3& w) {
         Radio(w, "RadioButton3")->click();
         // "TEXT " finds "Text " in any case, and its trailing blank is part of the search. With
         // an empty replacement both the word and the blank disappear, which leaves "<P><B>".
         EditBox(w, "SearchEdit")->setText(QStringLiteral("TEXT "));
         EditBox(w, "ReplaceEdit")->setText(QStringLiteral(""));
       },
       {"<P><B>bold</B></P>", kPage[1], kPage[2]},
       {}},
      {"full-tag replacement",
       [](TForm3& w) {
         Radio(w, "RadioButton2")->click();
         SelectItem(w, "<TABLE WIDTH=100>");
         Btn(w, "Button6")->click();
         // The second press accepts the proposed "</TABLE>". Edit3 and Edit4 then get the new
         // tags, while Edit1 and Edit2 keep the ones to find.
         Btn(w, "Button6")->click();
         EditBox(w, "Edit3")->setText(QStringLiteral("<DIV CLASS=t>"));
         EditBox(w, "Edit4")->setText(QStringLiteral("</DIV>"));
       },
       {kPage[0], kPage[1], "<DIV CLASS=t><TR><TD>x</TD></TR></DIV>"},
       {}},
      {"a blank search text",
       [](TForm3& w) {
         Radio(w, "RadioButton3")->click();
         // Blanks and tabs alone count as no search text, although blanks around other text are
         // searched for as typed.
         EditBox(w, "SearchEdit")->setText(QStringLiteral("  \t "));
       },
       kPage, QStringLiteral("Заполните поле - <найти>")},
      {"no search text in element replacement",
       [](TForm3& w) { EditBox(w, "SearchEdit")->clear(); }, kPage,
       QStringLiteral("Заполните поле - <найти>")},
      {"full tag after stage 1 only",
       [](TForm3& w) {
         Radio(w, "RadioButton2")->click();
         SelectItem(w, "<B>");
         // Edit1 is filled and Edit2 still empty. A full-tag pass needs both ends, and its message
         // names both fields.
         Btn(w, "Button6")->click();
       },
       kPage, QStringLiteral("Заполните поля - <начало тега> и <окончание тега>")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::clear();
    auto main = MainWindow(kPage);
    Replace(*main, [&](TForm3& w) {
      row.fill(w);
      auto* gauge = Child<QProgressBar>(w, "Gauge");
      // The gauge is shown and hidden again within the click, so the counter is attached before
      // it. One show means one pass, and none means that the inputs were refused before the pass
      // began.
      ShowCounter shown(gauge);
      Btn(w, "Button3")->click();
      EXPECT_EQ(w.WorkLines, row.expected);
      EXPECT_FALSE(gauge->isVisible());
      if (row.message.isEmpty()) {
        EXPECT_TRUE(MessageService::shown().empty());
        EXPECT_EQ(shown.shows, 1);
      } else {
        ASSERT_EQ(MessageService::shown().size(), 1u);
        const auto& box = MessageService::shown().front();
        EXPECT_EQ(box.kind, MessageService::Kind::Error);
        EXPECT_EQ(box.text, row.message);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
        EXPECT_EQ(shown.shows, 0);
      }
      // The main window's page waits for the dialog's acceptance.
      EXPECT_EQ(main->DocLines, kPage);
      Btn(w, "Button2")->click();
    });
    EXPECT_EQ(main->DocLines, kPage);
  }
}

TEST_F(Dialog, PassOverAnEmptyCopy) {
  auto main = MainWindow({});
  Replace(*main, [](TForm3& w) {
    // Free replacement is used because an empty page has no tag to select.
    Radio(w, "RadioButton3")->click();
    EditBox(w, "SearchEdit")->setText(QStringLiteral("<B>"));
    auto* gauge = Child<QProgressBar>(w, "Gauge");
    ShowCounter shown(gauge);
    Btn(w, "Button3")->click();
    EXPECT_TRUE(w.WorkLines.empty());
    // With no lines there is nothing to show progress for, so the gauge stays hidden, and no error
    // box appears because the inputs are valid.
    EXPECT_EQ(shown.shows, 0);
    EXPECT_TRUE(MessageService::shown().empty());
    // Leaving with the save button hands the copy over even if it is empty, which is why saving is
    // enabled in the main window afterwards.
    Btn(w, "Button1")->click();
  });
  EXPECT_TRUE(main->DocLines.empty());
  EXPECT_TRUE(Btn(*main, "Button3")->isEnabled());
}

// The edit boxes show the page's bytes as text and give the same bytes back;
// text the page's encoding cannot hold is refused with the characters named.
TEST_F(Dialog, EditBoxesKeepThePageBytes) {
  const Document page = {"<P TITLE=\xCF\xF0\xE8>\x98</P>", "<B>\xCF</B>"};  // windows-1251
  auto main = MainWindow(page);
  Replace(*main, [](TForm3& w) {
    SelectItem(w, "<P TITLE=\xCF\xF0\xE8>");
    Btn(w, "Button6")->click();
    // The bytes CF F0 E8 appear as "При". The text goes back through the same encoding for the
    // search, so it finds the original bytes.
    EXPECT_EQ(Text(w, "SearchEdit"), QStringLiteral("<P TITLE=При>"));
    EditBox(w, "ReplaceEdit")->setText(QStringLiteral("<P TITLE=Пока>"));
    Btn(w, "Button3")->click();
    // "Пока" became CF EE EA E0. The undefined byte 98 further on in the same line is not part of
    // the match and must come through unchanged.
    EXPECT_EQ(w.WorkLines[0], "<P TITLE=\xCF\xEE\xEA\xE0>\x98</P>");

    Radio(w, "RadioButton3")->click();
    EditBox(w, "SearchEdit")->setText(QString(QChar(0xF798)));  // the undefined byte 0x98
    // windows-1251 has neither character, so the pass is refused as a whole: both are named in one
    // box and the line below stays as it was.
    EditBox(w, "ReplaceEdit")->setText(QStringLiteral("ß and ü"));
    Btn(w, "Button3")->click();
    ASSERT_EQ(MessageService::shown().size(), 1u);
    EXPECT_EQ(MessageService::shown().front().kind, MessageService::Kind::Error);
    EXPECT_TRUE(MessageService::shown().front().text.contains(QStringLiteral("«ß»")));
    EXPECT_TRUE(MessageService::shown().front().text.contains(QStringLiteral("«ü»")));
    EXPECT_EQ(w.WorkLines[0], "<P TITLE=\xCF\xEE\xEA\xE0>\x98</P>");
    // The search text is left alone. That this pass succeeds shows that the refusal was about the
    // replacement, and that the undefined byte can be searched for.
    EditBox(w, "ReplaceEdit")->setText(QStringLiteral("x"));
    Btn(w, "Button3")->click();
    EXPECT_EQ(w.WorkLines[0], "<P TITLE=\xCF\xEE\xEA\xE0>x</P>");
    Btn(w, "Button1")->click();
  });
  EXPECT_EQ(main->DocLines, (Document{"<P TITLE=\xCF\xEE\xEA\xE0>x</P>", "<B>\xCF</B>"}));
}

TEST_F(Dialog, FocusHops) {
  auto main = MainWindow(kPage);
  Replace(*main, [](TForm3& w) {
    // hasFocus() is true only in the active window, so without this the checks would fail for
    // reasons that have nothing to do with the dialog.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EditBox(w, "SearchEdit")->setFocus();
    // In element replacement the search box hands the focus to the replacement box. Free
    // replacement lets it stay, and full-tag replacement moves it from Edit1 to Edit3 and from
    // Edit2 to Edit4, from the found text to its replacement.
    EXPECT_TRUE(EditBox(w, "ReplaceEdit")->hasFocus());
    Radio(w, "RadioButton3")->click();
    EditBox(w, "SearchEdit")->setFocus();
    EXPECT_TRUE(EditBox(w, "SearchEdit")->hasFocus());
    Radio(w, "RadioButton2")->click();
    EditBox(w, "Edit1")->setFocus();
    EXPECT_TRUE(EditBox(w, "Edit3")->hasFocus());
    EditBox(w, "Edit2")->setFocus();
    EXPECT_TRUE(EditBox(w, "Edit4")->hasFocus());
    Btn(w, "Button2")->click();
  });
}

// The text view of the working copy; its acceptance is the viewer's only,
// so leaving without saving still leaves the main window's page alone.
TEST_F(Dialog, TextViewOfTheWorkingCopy) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    auto main = MainWindow(kPage);
    Replace(*main, [&](TForm3& w) {
      Radio(w, "RadioButton3")->click();
      EditBox(w, "SearchEdit")->setText(QStringLiteral("Text"));
      EditBox(w, "ReplaceEdit")->setText(QStringLiteral("Word"));
      Btn(w, "Button3")->click();
      // This is the state to return to when the viewer is closed without accepting: the edits made
      // there are dropped, the earlier pass is not.
      const Document replaced = w.WorkLines;

      // The viewer opens on top of the dialog, so its callback is registered from within the
      // dialog's own, before Button4 is pressed.
      WhenShown<TForm2>([&](TForm2& viewer) {
        auto* memo = Child<QPlainTextEdit>(viewer, "Memo1");
        // The first line already has "Word", so the viewer got the working copy and not the main
        // window's page.
        EXPECT_EQ(memo->toPlainText().section(u'\n', 0, 0),
                  QStringLiteral("<P>Word <B>bold</B></P>"));
        memo->setPlainText(QStringLiteral("<U>u</U><b>b</b>\n\n<HTML><B>\n"));
        if (accept) Btn(viewer, "Button2")->click();
        Btn(viewer, "Button1")->click();
      });
      Btn(w, "Button4")->click();

      // The same viewer marks the main window when opened from there. Here that mark must stay 0,
      // or the main window would take the edits for its own.
      EXPECT_EQ(main->Accepted, 0);
      EXPECT_EQ(Text(w, "SearchEdit"), QStringLiteral("Text"));
      EXPECT_TRUE(Radio(w, "RadioButton3")->isChecked());
      if (accept) {
        EXPECT_EQ(w.WorkLines, (Document{"<U>u</U><b>b</b>", "", "<HTML><B>"}));
        // The refilled list is in the order of the text, not sorted like kAll. Tags are listed in
        // capitals and once each: "<b>" gives "<B>", the "<B>" in the last line adds nothing, and
        // "<HTML>" is left out.
        EXPECT_EQ(w.ListItems(), (Items{"<U>", "</U>", "<B>", "</B>"}));
        EXPECT_EQ(SelectedRow(w), -1);
      } else {
        EXPECT_EQ(w.WorkLines, replaced);
        EXPECT_EQ(w.ListItems(), kAll);
      }
      Btn(w, "Button2")->click();
    });
    EXPECT_EQ(main->DocLines, kPage);
    // Even an accepted view leaves nothing to save as long as the dialog itself is left without
    // saving.
    EXPECT_FALSE(Btn(*main, "Button3")->isEnabled());
  }
}

TEST_F(Dialog, PreviewOfTheWorkingCopy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string workDir = dir.path().toStdString();
  // The preview is written into "temp" under the working directory, so the folder is made before
  // the dialog opens.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("temp")));
  auto main = MainWindow(kPage);
  main->WorkDir = workDir;
  // Blanks around the name and the folder in front of it must not reach the preview's name: "
  // site/page.htm " becomes "~page.htm".
  Child<QLineEdit>(*main, "EFileName")->setText(QStringLiteral("  site/page.htm "));
  // Declared outside the callback because the file is compared after the dialog has closed.
  Document previewed;
  Replace(*main, [&](TForm3& w) {
    Radio(w, "RadioButton3")->click();
    EditBox(w, "SearchEdit")->setText(QStringLiteral("bold"));
    EditBox(w, "ReplaceEdit")->setText(QStringLiteral("strong"));
    Btn(w, "Button3")->click();
    previewed = w.WorkLines;
    Btn(w, "Button5")->click();
    // Writing the preview must leave the working copy as it was.
    EXPECT_EQ(w.WorkLines, previewed);
    Btn(w, "Button2")->click();
  });
  const std::string path = workDir + "/temp/~page.htm";
  // The list holds exactly one request, so the preview was opened once and by its full path.
  ASSERT_EQ(tarmelin::ui::ShellService::requests(), std::vector<std::string>{path});
  // Binary mode keeps the line ends as written; the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The file holds the replaced copy, while the check after it shows that the main window's page
  // is still the old one.
  EXPECT_EQ(bytes.str(), tarmelin::SerializeDocument(previewed));
  EXPECT_EQ(main->DocLines, kPage);
}

// Both ways out, and the close request.
TEST_F(Dialog, Exits) {
  struct Row {
    const char* name;
    std::function<void(TForm3&)> leave;
    bool taken;
  };
  const Row rows[] = {
      {"Сохранить изменения и выйти", [](TForm3& w) { Btn(w, "Button1")->click(); }, true},
      {"Выход без сохранения изменений", [](TForm3& w) { Btn(w, "Button2")->click(); }, false},
      {"the close request", [](TForm3& w) { w.close(); }, false},
  };
  // Two passes lead here: "<B>" becomes "<I>", then "</B>" becomes "</I>". The second pass works
  // on the result of the first, so the copy keeps its changes between passes.
  const Document replaced = {"<P>Text <I>bold</I></P>", kPage[1], kPage[2]};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto main = MainWindow(kPage);
    Replace(*main, [&](TForm3& w) {
      SelectItem(w, "<B>");
      Btn(w, "Button6")->click();
      EditBox(w, "ReplaceEdit")->setText(QStringLiteral("<I>"));
      Btn(w, "Button3")->click();
      // Setting the text directly works although the box passes the focus on in this mode.
      EditBox(w, "SearchEdit")->setText(QStringLiteral("</B>"));
      EditBox(w, "ReplaceEdit")->setText(QStringLiteral("</I>"));
      Btn(w, "Button3")->click();
      ASSERT_EQ(w.WorkLines, replaced);
      row.leave(w);
    });
    EXPECT_EQ(Form3, nullptr);
    // The close request behaves like the exit without saving: the two passes are lost and the page
    // stays.
    EXPECT_EQ(main->DocLines, row.taken ? replaced : kPage);
    EXPECT_EQ(Btn(*main, "Button3")->isEnabled(), row.taken);
    if (row.taken) {
      // "<B>" and "</B>" are gone from the list. "<I>" and "</I>" were there already from the
      // second line and are listed once, so 14 items become 12.
      EXPECT_EQ(main->InventoryItems(),
                (Items{"</DIV>", "</I>", "</P>", "</TABLE>", "</TD>", "</TR>", "<DIV>", "<I>",
                       "<P>", "<TABLE WIDTH=100>", "<TD>", "<TR>"}));
      EXPECT_EQ(Child<QLabel>(*main, "Label4")->text(), QStringLiteral("12"));
      EXPECT_EQ(Child<QLabel>(*main, "Label5")->text(), QStringLiteral("3"));
    }
  }

  // Leaving with the save button and no pass hands over the equal copy.
  auto main = MainWindow(kPage);
  // The save button counts as acceptance even if nothing was replaced, so saving becomes possible
  // although the page is equal to the old one.
  Replace(*main, [](TForm3& w) { Btn(w, "Button1")->click(); });
  EXPECT_EQ(main->DocLines, kPage);
  EXPECT_TRUE(Btn(*main, "Button3")->isEnabled());
}
