// The replacement dialog, opened from the main window's "Замена тегов" and
// driven through its controls: opening rules, the three modes and the stages
// of Select, Clear, perform, the text view and the preview of the working
// copy, and the ways out.
#include "ui/ReplaceDialog.h"

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>

#include "core/page/document.h"
#include "dialog_support.h"
#include "ui/PreviewCopy.h"
#include "ui/TextViewer.h"

using namespace dialogtest;
using tarmelin::ui::ReplaceDialog;
using tarmelin::ui::TextViewer;
using Items = std::vector<std::string>;

namespace {

// A page whose main list (sorted) holds closing and opening tags.
const Document kPage = {
    "<P>Text <B>bold</B></P>",
    "<DIV><I>it</I></DIV>",
    "<TABLE WIDTH=100><TR><TD>x</TD></TR></TABLE>",
};
// In byte order, so the seven closing tags come before the seven opening ones: "/" (0x2F) sorts
// below the letters. The list is compared item by item, so a tag added to kPage has to be put here
// in its sorted place, and in kOpening or kClosing as well.
const Items kAll = {"</B>", "</DIV>", "</I>", "</P>", "</TABLE>",          "</TD>", "</TR>",
                    "<B>",  "<DIV>",  "<I>",  "<P>",  "<TABLE WIDTH=100>", "<TD>",  "<TR>"};
// The second half of kAll, in the same order: what full-tag replacement offers for the start of a
// tag.
const Items kOpening = {"<B>", "<DIV>", "<I>", "<P>", "<TABLE WIDTH=100>", "<TD>", "<TR>"};
// The first half of kAll, offered once full-tag replacement waits for the end of a tag.
const Items kClosing = {"</B>", "</DIV>", "</I>", "</P>", "</TABLE>", "</TD>", "</TR>"};

// Compared as a whole with the boxes that were shown, so the line break is part of the expected
// text.
const QString kLeaveQuestion =
    QStringLiteral("Замены выполнены, но не сохранены.\nПередать изменения в документ?");

QLineEdit* EditBox(const ReplaceDialog& w, const char* name) { return Child<QLineEdit>(w, name); }
QString Text(const ReplaceDialog& w, const char* edit) { return EditBox(w, edit)->text(); }
QPushButton* Btn(const QWidget& w, const char* name) { return Child<QPushButton>(w, name); }
QRadioButton* Radio(const ReplaceDialog& w, const char* name) {
  return Child<QRadioButton>(w, name);
}
QString Prompt(const ReplaceDialog& w) { return Child<QLabel>(w, "promptLabel")->text(); }
QListView* List(const ReplaceDialog& w) { return Child<QListView>(w, "tagList"); }

// Both lists drive loops: kEdits covers every box a mode change or Clear has to empty,
// kFullTagEdits the four that are enabled in full-tag replacement only. A new box in the second
// list belongs in the first one too.
const char* const kEdits[] = {"searchEdit", "replaceEdit",          "startTagEdit",
                              "endTagEdit", "startReplacementEdit", "endReplacementEdit"};
const char* const kFullTagEdits[] = {"startTagEdit", "endTagEdit", "startReplacementEdit",
                                     "endReplacementEdit"};

// The selected row of the dialog's list, -1 when none.
int SelectedRow(const ReplaceDialog& w) {
  // The list is in single selection, which the Window test checks, so the first index is the only
  // one there can be.
  const auto rows = List(w)->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.front().row();
}

// Selects the item as a click would.
void SelectItem(const ReplaceDialog& w, const std::string& item) {
  // Held in one local, so that begin, end and the found position all belong to the same sequence.
  const Items items = w.listItems();
  const auto at = std::find(items.begin(), items.end(), item);
  // A fatal failure returns from this helper only. The calling test runs on with the selection it
  // had before.
  ASSERT_NE(at, items.end()) << item;
  // The position in listItems() serves as the model row, so the two have to keep the same order.
  const QModelIndex index = List(w)->model()->index(static_cast<int>(at - items.begin()), 0);
  // ClearAndSelect drops the former selection and makes the item both current and selected. No
  // mouse event is sent, so nothing bound to a double click runs here.
  List(w)->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Leaves with "Выход без сохранения изменений", dropping what was performed
// when asked.
void LeaveDropping(ReplaceDialog& w) {
  // The answer has to wait before the click, since the question comes up during it. When the
  // dialog has no changes no question takes the answer, and it stays queued until
  // MessageService::clear().
  MessageService::setNextAnswer(QMessageBox::No);
  Btn(w, "leaveButton")->click();
}

// The main window's "Замена тегов" with `act` working the dialog.
void Replace(PageWindow& main, std::function<void(ReplaceDialog&)> act) {
  // The act is armed before the dialog opens. The tests look at the main window as soon as Replace
  // returns, so each act ends by leaving the dialog.
  WhenShown<ReplaceDialog>(std::move(act));
  main->replaceTags();
}

// Counts how often a widget is shown.
class ShowCounter : public QObject {
 public:
  // Events from before this point are not counted, so the counter has to exist before the click
  // that is to be measured.
  explicit ShowCounter(QWidget* w) { w->installEventFilter(this); }
  int shows = 0;

 protected:
  // Returning false passes the event on, so the watched widget behaves as it would without the
  // counter. A widget that is shown and hidden again within one click still leaves its count here,
  // where isVisible() afterwards would tell nothing.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++shows;
    return false;
  }
};

// The message and shell services are reached through static calls, so their records and queued
// answers outlive a test. Both are emptied before each test, and the messages once more after it,
// which also drops an answer that no box took.
class Dialog : public ::testing::Test {
 protected:
  // Tests that loop over rows call MessageService::clear() again in each round, as this runs once
  // per test and not once per row.
  void SetUp() override {
    MessageService::clear();
    tarmelin::ui::ShellService::clear();
  }
  void TearDown() override { MessageService::clear(); }
};

}  // namespace

// Pins the dialog as it opens: captions, prompt, first selection, focus, enabled boxes and an
// untouched copy. The later tests start from this state without checking it again.
TEST_F(Dialog, Window) {
  PageWindow main(kPage);
  // The expectations sit in a callback. Without this flag the test would pass with none of them
  // run if the dialog did not come up.
  bool seen = false;
  Replace(main, [&](ReplaceDialog& w) {
    seen = true;
    EXPECT_EQ(w.objectName(), QStringLiteral("replaceDialog"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Замена тегов"));
    // There is no close button in the title bar, yet a close request can still arrive; the Exits
    // test sends one with close().
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    const std::pair<const char*, QString> captions[] = {
        {"acceptButton", "Сохранить изменения и выйти"},
        {"leaveButton", "Выход без сохранения изменений"},
        {"performButton", "Произвести замену"},
        {"viewTextButton", "Просмотр текста"},
        {"previewButton", "Просмотр результата"},
        {"selectButton", "Выбрать"},
        {"clearButton", "Очистить"}};
    for (const auto& [name, caption] : captions) EXPECT_EQ(Btn(w, name)->text(), caption);
    EXPECT_EQ(Radio(w, "elementMode")->text(), QStringLiteral("Замена элемента тега"));
    EXPECT_EQ(Radio(w, "fullTagMode")->text(), QStringLiteral("Замена полного тега"));
    EXPECT_EQ(Radio(w, "freeMode")->text(), QStringLiteral("Произвольная замена"));
    const std::pair<const char*, QString> labels[] = {{"searchLabel", "Найти"},
                                                      {"replaceLabel", "Заменить"},
                                                      {"findTagLabel", "Найти"},
                                                      {"replaceTagLabel", "Заменить"},
                                                      {"startTagCaption", "Начало тега"},
                                                      {"endTagCaption", "Окончание тега"},
                                                      {"startReplacementCaption", "Начало тега"},
                                                      {"endReplacementCaption", "Окончание тега"},
                                                      {"promptLabel", "Выберите тег"}};
    for (const auto& [name, caption] : labels) EXPECT_EQ(Child<QLabel>(w, name)->text(), caption);
    for (const char* box : {"elementGroup", "fullTagGroup"})
      EXPECT_EQ(Child<QGroupBox>(w, box)->title(), QStringLiteral("Замена элемента тега"));
    for (const char* frame : {"listFrame", "modeFrame", "buttonFrame"})
      EXPECT_NE(w.findChild<QWidget*>(QLatin1String(frame)), nullptr);
    auto* gauge = Child<QProgressBar>(w, "progressBar");
    EXPECT_EQ(gauge->orientation(), Qt::Vertical);
    // The gauge appears for a pass only, as the Perform test counts.
    EXPECT_FALSE(gauge->isVisible());

    // Element replacement, the first item selected.
    EXPECT_TRUE(Radio(w, "elementMode")->isChecked());
    EXPECT_EQ(w.listItems(), kAll);
    EXPECT_EQ(SelectedRow(w), 0);
    EXPECT_EQ(w.focusWidget(), List(w));
    EXPECT_EQ(List(w)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(EditBox(w, "searchEdit")->isEnabled());
    // Read-only and enabled are separate properties: this box is read-only already at opening,
    // while the loop below finds it disabled as well.
    EXPECT_TRUE(EditBox(w, "startTagEdit")->isReadOnly());
    for (const char* edit : kFullTagEdits) EXPECT_FALSE(EditBox(w, edit)->isEnabled()) << edit;
    EXPECT_EQ(w.workingCopy(), kPage);
    EXPECT_FALSE(w.hasChanges());
    // No answer is queued, because an unchanged copy is left without a question. The empty message
    // list after the dialog confirms it.
    Btn(w, "leaveButton")->click();
  });
  EXPECT_TRUE(seen);
  EXPECT_TRUE(MessageService::shown().empty());
}

// Two items, not one, open Select and Clear; two lines, not one, open the
// text view when they stay closed.
TEST_F(Dialog, OpeningRules) {
  // One page and the buttons it should open. The two flags differ for {"<B>", "x"}: one item keeps
  // Select and Clear closed, but two lines open the text view. {"<B>x</B>"} is a single line, yet
  // its two items open everything.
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
    PageWindow main(row.doc);
    Replace(main, [&](ReplaceDialog& w) {
      SCOPED_TRACE(row.doc.empty() ? std::string("(empty)") : row.doc.front());
      EXPECT_EQ(Btn(w, "selectButton")->isEnabled(), row.selectAndClear);
      EXPECT_EQ(Btn(w, "clearButton")->isEnabled(), row.selectAndClear);
      EXPECT_EQ(Btn(w, "viewTextButton")->isEnabled(), row.textView);
      EXPECT_EQ(Prompt(w), row.selectAndClear
                               ? QStringLiteral("Выберите тег")
                               : QStringLiteral("Возможна только произвольная замена"));
      // With at least two items the first row is selected at opening; otherwise nothing is, even
      // if the list holds one item.
      EXPECT_EQ(SelectedRow(w), row.selectAndClear ? 0 : -1);
      EXPECT_TRUE(Radio(w, "elementMode")->isChecked());
      // The state holds in every mode.
      Radio(w, "freeMode")->click();
      // The page decides these states, not the mode: free replacement leaves Select closed for a
      // page with one item.
      EXPECT_EQ(Btn(w, "selectButton")->isEnabled(), row.selectAndClear);
      EXPECT_EQ(Btn(w, "viewTextButton")->isEnabled(), row.textView);
      Btn(w, "leaveButton")->click();
    });
  }
}

// Each mode change refills the list, drops the selection, empties all six boxes and switches which
// boxes are enabled.
TEST_F(Dialog, ModesRefillTheList) {
  struct Row {
    const char* radio;
    Items items;
    QString prompt;
    bool searchBoxes;
  };
  // The order matters. The dialog opens in element replacement, so that mode comes last; put
  // first, its click would change nothing and the leftovers below would stay.
  const Row rows[] = {
      {"fullTagMode", kOpening, QStringLiteral("Выберите начало тега"), false},
      {"freeMode", kAll, QStringLiteral("Выберите тег из списка или введите с клавиатуры"), true},
      {"elementMode", kAll, QStringLiteral("Выберите тег"), true},
  };
  PageWindow main(kPage);
  Replace(main, [&](ReplaceDialog& w) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.radio);
      // setText works on disabled and read-only boxes too, so every box holds something that the
      // mode change has to remove.
      for (const char* edit : kEdits) EditBox(w, edit)->setText(QStringLiteral("left over"));
      // "<B>" is in the list of each mode the loop comes from, so there is a selection to lose.
      // The refilled list then has none, unlike the list at opening, where row 0 is selected.
      SelectItem(w, "<B>");
      Radio(w, row.radio)->click();
      EXPECT_EQ(w.listItems(), row.items);
      EXPECT_EQ(SelectedRow(w), -1);
      EXPECT_EQ(Prompt(w), row.prompt);
      for (const char* edit : kEdits) EXPECT_TRUE(Text(w, edit).isEmpty()) << edit;
      EXPECT_EQ(Child<QGroupBox>(w, "elementGroup")->isEnabled(), row.searchBoxes);
      EXPECT_EQ(EditBox(w, "searchEdit")->isEnabled(), row.searchBoxes);
      for (const char* edit : kFullTagEdits)
        EXPECT_EQ(EditBox(w, edit)->isEnabled(), !row.searchBoxes) << edit;
      // The group itself stays enabled in every mode; only the boxes inside it are switched.
      EXPECT_TRUE(Child<QGroupBox>(w, "fullTagGroup")->isEnabled());

      // Clicking the mode that is on changes nothing.
      SelectItem(w, row.items[1]);
      EditBox(w, "replaceEdit")->setText(QStringLiteral("kept"));
      Radio(w, row.radio)->click();
      EXPECT_TRUE(Radio(w, row.radio)->isChecked());
      EXPECT_EQ(SelectedRow(w), 1);
      EXPECT_EQ(Text(w, "replaceEdit"), QStringLiteral("kept"));
    }
    Btn(w, "leaveButton")->click();
  });
}

// Select copies the chosen item into both the search and the replacement box, so the user edits
// the replacement from the original tag.
TEST_F(Dialog, SelectInElementAndFreeReplacement) {
  PageWindow main(kPage);
  Replace(main, [](ReplaceDialog& w) {
    SelectItem(w, "<TABLE WIDTH=100>");
    Btn(w, "selectButton")->click();
    EXPECT_EQ(Text(w, "searchEdit"), QStringLiteral("<TABLE WIDTH=100>"));
    EXPECT_EQ(Text(w, "replaceEdit"), QStringLiteral("<TABLE WIDTH=100>"));
    Btn(w, "leaveButton")->click();
  });

  // One item only: Select does nothing in element replacement, but takes
  // it in free replacement, also through a double click while Select is
  // disabled.
  PageWindow single({"<B>"});
  Replace(single, [](ReplaceDialog& w) {
    ASSERT_EQ(w.listItems(), Items{"<B>"});
    SelectItem(w, "<B>");
    // Taken once and used for both double clicks: the list holds the same single item again after
    // the mode change.
    const QRect item = List(w)->visualRect(List(w)->model()->index(0, 0));
    // An item view receives its mouse events through the viewport, so the click goes there, in the
    // viewport's coordinates.
    QTest::mouseDClick(List(w)->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_TRUE(Text(w, "searchEdit").isEmpty());
    Radio(w, "freeMode")->click();
    SelectItem(w, "<B>");
    // Makes sure the second double click is what fills the boxes: the button is closed, so taking
    // an item by double click does not depend on its state.
    ASSERT_FALSE(Btn(w, "selectButton")->isEnabled());
    QTest::mouseDClick(List(w)->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(Text(w, "searchEdit"), QStringLiteral("<B>"));
    EXPECT_EQ(Text(w, "replaceEdit"), QStringLiteral("<B>"));
    Btn(w, "leaveButton")->click();
  });
}

// Full-tag replacement takes two Selects. The first stores the start tag, changes the list to
// closing tags and proposes one; the second stores the end tag and empties the list.
TEST_F(Dialog, FullTagStages) {
  struct Row {
    const char* start;     // "" selects nothing
    const char* proposed;  // "" proposes nothing
  };
  const Row rows[] = {
      {"<TABLE WIDTH=100>", "</TABLE>"},
      {"<B>", "</B>"},
      {"<I>", "</DIV>"},  // the first closing tag that contains the name
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    MessageService::clear();
    PageWindow main(kPage);
    Replace(main, [&](ReplaceDialog& w) {
      Radio(w, "fullTagMode")->click();
      // An empty start leaves the list without a selection, as the mode change has just cleared
      // it, so Select is pressed with nothing chosen.
      if (*row.start) SelectItem(w, row.start);
      Btn(w, "selectButton")->click();
      EXPECT_EQ(Text(w, "startTagEdit"), QString::fromLatin1(row.start));
      EXPECT_EQ(Text(w, "startReplacementEdit"), QString::fromLatin1(row.start));
      // The list moves on to the closing tags even when no start tag was taken.
      EXPECT_EQ(w.listItems(), kClosing);
      EXPECT_EQ(Prompt(w), QStringLiteral("Выберите окончание тега"));
      if (*row.proposed) {
        EXPECT_TRUE(MessageService::shown().empty());
        // Stops before the next line would turn a row of -1 into a huge index.
        ASSERT_GE(SelectedRow(w), 0);
        EXPECT_EQ(w.listItems()[static_cast<std::size_t>(SelectedRow(w))], row.proposed);
      } else {
        ASSERT_EQ(MessageService::shown().size(), 1u);
        const auto& box = MessageService::shown().front();
        EXPECT_EQ(box.kind, MessageService::Kind::Confirm);
        // The notice offers Cancel only, so there is nothing to decide, and no answer is queued
        // for it.
        EXPECT_EQ(box.text, QStringLiteral("Возможно тег не является состовным"));
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
        EXPECT_EQ(SelectedRow(w), -1);
        // Still stage 1: the next Select takes a start tag again.
        SelectItem(w, "</P>");
        // The list shows closing tags by now, so "</P>" lands in the start box and the end box
        // stays empty: what counts is the stage, not the kind of tag.
        Btn(w, "selectButton")->click();
        EXPECT_EQ(Text(w, "startTagEdit"), QStringLiteral("</P>"));
        EXPECT_TRUE(Text(w, "endTagEdit").isEmpty());
        Btn(w, "leaveButton")->click();
        // Leaves the callback only; the loop goes on with the checks after it skipped, since they
        // need a proposed tag.
        return;
      }
      // Stage 2: the end tag; the list is emptied and Select does nothing more.
      Btn(w, "selectButton")->click();
      EXPECT_EQ(Text(w, "endTagEdit"), QString::fromLatin1(row.proposed));
      EXPECT_EQ(Text(w, "endReplacementEdit"), QString::fromLatin1(row.proposed));
      EXPECT_TRUE(w.listItems().empty());
      EXPECT_EQ(Prompt(w), QStringLiteral("Выбраны все части тега"));
      // With an empty list there is nothing to take, so a third Select must leave both stored tags
      // alone.
      Btn(w, "selectButton")->click();
      EXPECT_EQ(Text(w, "startTagEdit"), QString::fromLatin1(row.start));
      EXPECT_EQ(Text(w, "endTagEdit"), QString::fromLatin1(row.proposed));
      Btn(w, "leaveButton")->click();
    });
  }
}

// Clear is pressed after both stages, when the mode is changed, the boxes are filled and the list
// is empty, so each part of the reset shows. The selection ends at none, not at row 0 as at
// opening.
TEST_F(Dialog, ClearReturnsToElementReplacement) {
  PageWindow main(kPage);
  Replace(main, [](ReplaceDialog& w) {
    Radio(w, "fullTagMode")->click();
    SelectItem(w, "<B>");
    Btn(w, "selectButton")->click();
    Btn(w, "selectButton")->click();
    ASSERT_TRUE(w.listItems().empty());
    Btn(w, "clearButton")->click();
    EXPECT_TRUE(Radio(w, "elementMode")->isChecked());
    EXPECT_EQ(w.listItems(), kAll);
    EXPECT_EQ(SelectedRow(w), -1);
    EXPECT_EQ(Prompt(w), QStringLiteral("Выберите тег"));
    for (const char* edit : kEdits) EXPECT_TRUE(Text(w, edit).isEmpty()) << edit;
    EXPECT_TRUE(EditBox(w, "searchEdit")->isEnabled());
    EXPECT_FALSE(EditBox(w, "startTagEdit")->isEnabled());
    Btn(w, "leaveButton")->click();
  });
}

// Perform: each mode's pass over the working copy, the two error boxes, and
// the gauge shown for the pass only.
TEST_F(Dialog, Perform) {
  // Fills the boxes, then names the copy after the pass. An empty message means the pass has to
  // run; otherwise the inputs are refused and the copy stays equal to kPage.
  struct Row {
    const char* name;
    std::function<void(ReplaceDialog&)> fill;
    Document expected;
    QString message;  // the error box, when the inputs are refused
  };
  const Row rows[] = {
      {"element replacement",
       [](ReplaceDialog& w) {
         // Only the exact tag is searched, so "</B>" remains and the line becomes "<P>Text
         // <STRONG>bold</B></P>".
         SelectItem(w, "<B>");
         Btn(w, "selectButton")->click();
         EditBox(w, "replaceEdit")->setText(QStringLiteral("<STRONG>"));
       },
       {"<P>Text <STRONG>bold</B></P>", kPage[1], kPage[2]},
       {}},
      {"free replacement, any case, blanks kept",
       [](ReplaceDialog& w) {
         Radio(w, "freeMode")->click();
         // "TEXT " with its blank matches "Text ", and the empty replacement deletes it: "<P>Text
         // <B>" becomes "<P><B>". If the search text were trimmed, the blank would be left behind.
         EditBox(w, "searchEdit")->setText(QStringLiteral("TEXT "));
         EditBox(w, "replaceEdit")->setText(QStringLiteral(""));
       },
       {"<P><B>bold</B></P>", kPage[1], kPage[2]},
       {}},
      {"full-tag replacement",
       [](ReplaceDialog& w) {
         Radio(w, "fullTagMode")->click();
         SelectItem(w, "<TABLE WIDTH=100>");
         // The first Select takes the start tag and gets "</TABLE>" proposed, the second takes the
         // proposal. Both replacement boxes then hold the original tags and are overwritten.
         Btn(w, "selectButton")->click();
         Btn(w, "selectButton")->click();
         EditBox(w, "startReplacementEdit")->setText(QStringLiteral("<DIV CLASS=t>"));
         EditBox(w, "endReplacementEdit")->setText(QStringLiteral("</DIV>"));
       },
       {kPage[0], kPage[1], "<DIV CLASS=t><TR><TD>x</TD></TR></DIV>"},
       {}},
      {"a blank search text",
       [](ReplaceDialog& w) {
         Radio(w, "freeMode")->click();
         // Blanks inside a search text count, but a text of nothing else is refused.
         EditBox(w, "searchEdit")->setText(QStringLiteral("  \t "));
       },
       kPage, QStringLiteral("Заполните поле - <найти>")},
      {"no search text in element replacement",
       [](ReplaceDialog& w) { EditBox(w, "searchEdit")->clear(); }, kPage,
       QStringLiteral("Заполните поле - <найти>")},
      {"full tag after stage 1 only",
       [](ReplaceDialog& w) {
         Radio(w, "fullTagMode")->click();
         SelectItem(w, "<B>");
         // After one Select the start tag is there and the end tag is empty, and full-tag
         // replacement needs both.
         Btn(w, "selectButton")->click();
       },
       kPage, QStringLiteral("Заполните поля - <начало тега> и <окончание тега>")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::clear();
    PageWindow main(kPage);
    Replace(main, [&](ReplaceDialog& w) {
      row.fill(w);
      auto* gauge = Child<QProgressBar>(w, "progressBar");
      // Created after the fill, so that only the pass is counted: one show for a pass that runs,
      // none for refused inputs.
      ShowCounter shown(gauge);
      Btn(w, "performButton")->click();
      EXPECT_EQ(w.workingCopy(), row.expected);
      EXPECT_EQ(w.hasChanges(), row.expected != kPage);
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
      EXPECT_EQ(main.doc(), kPage);
      // Rows whose inputs were refused have no changes, so the queued "no" may go unused. The
      // clear at the next round, or TearDown after the last one, removes it.
      LeaveDropping(w);
    });
    EXPECT_EQ(main.doc(), kPage);
    EXPECT_FALSE(main->session().IsModified());
  }
}

// A pass over no lines ends without an error box and without showing the gauge, unlike a refused
// search text, which brings up a box.
TEST_F(Dialog, PassOverAnEmptyCopy) {
  PageWindow main({});
  Replace(main, [](ReplaceDialog& w) {
    Radio(w, "freeMode")->click();
    EditBox(w, "searchEdit")->setText(QStringLiteral("<B>"));
    auto* gauge = Child<QProgressBar>(w, "progressBar");
    ShowCounter shown(gauge);
    Btn(w, "performButton")->click();
    EXPECT_TRUE(w.workingCopy().empty());
    EXPECT_EQ(shown.shows, 0);
    EXPECT_TRUE(MessageService::shown().empty());
    Btn(w, "acceptButton")->click();
  });
  EXPECT_TRUE(main.doc().empty());
  // Accepting the dialog opens the save button even when the copy that is handed over equals the
  // page.
  EXPECT_TRUE(main.button("saveButton")->isEnabled());
  // An equal copy is no change to the page.
  EXPECT_FALSE(main->session().IsModified());
}

// The edit boxes show the page's bytes as text and give the same bytes back;
// text the page's encoding cannot hold is refused with the characters named.
TEST_F(Dialog, EditBoxesKeepThePageBytes) {
  // Each hex escape is followed by a character that is no hex digit, since an escape takes in
  // every hex digit after it. Byte 0x98 has no character in windows-1251 and has to come through
  // the passes unharmed.
  const Document page = {"<P TITLE=\xCF\xF0\xE8>\x98</P>", "<B>\xCF</B>"};  // windows-1251
  PageWindow main(page);
  Replace(main, [](ReplaceDialog& w) {
    SelectItem(w, "<P TITLE=\xCF\xF0\xE8>");
    Btn(w, "selectButton")->click();
    EXPECT_EQ(Text(w, "searchEdit"), QStringLiteral("<P TITLE=При>"));
    EditBox(w, "replaceEdit")->setText(QStringLiteral("<P TITLE=Пока>"));
    Btn(w, "performButton")->click();
    // The typed text goes back into the page's encoding: "Пока" becomes CF EE EA E0, while 0x98 on
    // the same line is untouched.
    EXPECT_EQ(w.workingCopy()[0], "<P TITLE=\xCF\xEE\xEA\xE0>\x98</P>");

    Radio(w, "freeMode")->click();
    // The box shows such a byte as the character 0xF798, that is 0xF700 plus the byte, and a
    // search for it finds the byte again.
    EditBox(w, "searchEdit")->setText(QString(QChar(0xF798)));  // the undefined byte 0x98
    EditBox(w, "replaceEdit")->setText(QStringLiteral("ß and ü"));
    Btn(w, "performButton")->click();
    ASSERT_EQ(MessageService::shown().size(), 1u);
    EXPECT_EQ(MessageService::shown().front().kind, MessageService::Kind::Error);
    EXPECT_TRUE(MessageService::shown().front().text.contains(QStringLiteral("«ß»")));
    EXPECT_TRUE(MessageService::shown().front().text.contains(QStringLiteral("«ü»")));
    // The refusal comes before any replacement, so the copy is the same as after the first pass.
    EXPECT_EQ(w.workingCopy()[0], "<P TITLE=\xCF\xEE\xEA\xE0>\x98</P>");
    EditBox(w, "replaceEdit")->setText(QStringLiteral("x"));
    Btn(w, "performButton")->click();
    EXPECT_EQ(w.workingCopy()[0], "<P TITLE=\xCF\xEE\xEA\xE0>x</P>");
    Btn(w, "acceptButton")->click();
  });
  EXPECT_EQ(main.doc(), (Document{"<P TITLE=\xCF\xEE\xEA\xE0>x</P>", "<B>\xCF</B>"}));
}

// The boxes whose text comes from the list look read-only, keep the focus
// they are given and take no typing; the others take it.
TEST_F(Dialog, ReadOnlyBoxesLookItAndTakeNoTyping) {
  // Walks through all nine pairs of mode and box that can be used, checking look, focus and typing
  // for each.
  PageWindow main(kPage);
  Replace(main, [](ReplaceDialog& w) {
    w.activateWindow();
    // A widget has the keyboard focus only while its window is active, so hasFocus() below would
    // fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Row {
      const char* mode;
      const char* edit;
      bool readOnly;
    } const rows[] = {
        {"elementMode", "searchEdit", true},
        {"elementMode", "replaceEdit", false},
        {"freeMode", "searchEdit", false},
        {"freeMode", "replaceEdit", false},
        {"fullTagMode", "startTagEdit", true},
        {"fullTagMode", "endTagEdit", true},
        {"fullTagMode", "startReplacementEdit", false},
        {"fullTagMode", "endReplacementEdit", false},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.mode) + " " + row.edit);
      Radio(w, row.mode)->click();
      QLineEdit* edit = EditBox(w, row.edit);
      const QPalette& look = edit->palette();
      EXPECT_EQ(edit->isReadOnly(), row.readOnly);
      // Read-only boxes have the window's colour as their background, the others differ from it;
      // both directions are checked at once.
      EXPECT_EQ(look.color(QPalette::Base) == look.color(QPalette::Window), row.readOnly);
      edit->setFocus();
      EXPECT_TRUE(edit->hasFocus());
      QTest::keyClicks(edit, QStringLiteral("ab"));
      EXPECT_TRUE(edit->hasFocus());
      EXPECT_EQ(edit->text(), row.readOnly ? QString() : QStringLiteral("ab"));
      for (const char* other : kEdits) {
        // Compares the text, not the pointers, as the names come from two separate arrays.
        if (std::string_view(other) != row.edit) {
          EXPECT_TRUE(Text(w, other).isEmpty()) << other;
        }
      }
      // Rows of the same mode follow each other, and clicking a mode that is already on empties
      // nothing, so the typed text has to be removed here.
      edit->clear();
    }
    Btn(w, "leaveButton")->click();
  });
}

// A replacement tells its count without changing the dialog's size.
TEST_F(Dialog, KeepsItsSizeAfterAReplacement) {
  PageWindow main(kPage);
  Replace(main, [](ReplaceDialog& w) {
    // Lets pending layout work finish, so the size is measured once it has settled. The same is
    // done after the pass, before comparing.
    QApplication::processEvents();
    const QSize before = w.size();
    Radio(w, "freeMode")->click();
    EditBox(w, "searchEdit")->setText(QStringLiteral("T"));
    EditBox(w, "replaceEdit")->setText(QStringLiteral("t"));
    Btn(w, "performButton")->click();
    QApplication::processEvents();
    EXPECT_TRUE(Child<QLabel>(w, "statusLabel")->text().startsWith(QStringLiteral("Заменено: ")));
    EXPECT_EQ(w.size(), before);
    // The label is at least as wide as its text asks for, so the count is not cut off to keep the
    // window's size.
    EXPECT_GE(Child<QLabel>(w, "statusLabel")->width(),
              Child<QLabel>(w, "statusLabel")->sizeHint().width());
    Btn(w, "leaveButton")->click();
  });
}

// The text view of the working copy: its acceptance is the viewer's only,
// so leaving without the changes still leaves the main window's page alone.
TEST_F(Dialog, TextViewOfTheWorkingCopy) {
  // Both rounds perform a pass first and then edit in the viewer; only the round that presses the
  // accept button there may bring the edit into the working copy.
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    MessageService::clear();
    PageWindow main(kPage);
    Replace(main, [&](ReplaceDialog& w) {
      Radio(w, "freeMode")->click();
      EditBox(w, "searchEdit")->setText(QStringLiteral("Text"));
      EditBox(w, "replaceEdit")->setText(QStringLiteral("Word"));
      Btn(w, "performButton")->click();
      const Document replaced = w.workingCopy();

      // Armed before the click that opens the viewer, in the same way as Replace does for the
      // dialog.
      WhenShown<TextViewer>([&](TextViewer& viewer) {
        auto* memo = Child<QPlainTextEdit>(viewer, "textEdit");
        EXPECT_EQ(memo->toPlainText().section(u'\n', 0, 0),
                  QStringLiteral("<P>Word <B>bold</B></P>"));
        // The empty line in the middle is kept and the final line break adds no line, so the copy
        // gets three lines.
        memo->setPlainText(QStringLiteral("<U>u</U><b>b</b>\n\n<HTML><B>\n"));
        if (accept) Btn(viewer, "acceptButton")->click();
        Btn(viewer, "closeButton")->click();
      });
      Btn(w, "viewTextButton")->click();

      EXPECT_EQ(Text(w, "searchEdit"), QStringLiteral("Text"));
      EXPECT_TRUE(Radio(w, "freeMode")->isChecked());
      if (accept) {
        EXPECT_EQ(w.workingCopy(), (Document{"<U>u</U><b>b</b>", "", "<HTML><B>"}));
        // Rebuilt from the new text in order of appearance and not sorted: "<b>" is listed as
        // "<B>", the second "<B>" is not repeated, and "<HTML>" is left out.
        EXPECT_EQ(w.listItems(), (Items{"<U>", "</U>", "<B>", "</B>"}));
        EXPECT_EQ(SelectedRow(w), -1);
      } else {
        EXPECT_EQ(w.workingCopy(), replaced);
        EXPECT_EQ(w.listItems(), kAll);
      }
      // The page waits for the dialog.
      EXPECT_EQ(main.doc(), kPage);
      LeaveDropping(w);
    });
    // Asked in both rounds, since the pass before the viewer is a change by itself.
    EXPECT_EQ(ShownTexts(), std::vector<QString>{kLeaveQuestion});
    EXPECT_EQ(main.doc(), kPage);
    EXPECT_FALSE(main.button("saveButton")->isEnabled());
    EXPECT_FALSE(main->session().IsModified());
  }
}

TEST_F(Dialog, PreviewOfTheWorkingCopy) {
  PageWindow main(kPage);
  ASSERT_TRUE(QDir(QString::fromStdString(main->workDir() + "/temp")).exists());
  // The preview name is made from this box: outer blanks and the folder go and "~" is put in
  // front, so "  site/page.htm " gives "~page.htm".
  Child<QLineEdit>(main.window(), "fileNameEdit")->setText(QStringLiteral("  site/page.htm "));
  Document previewed;
  Replace(main, [&](ReplaceDialog& w) {
    Radio(w, "freeMode")->click();
    EditBox(w, "searchEdit")->setText(QStringLiteral("bold"));
    EditBox(w, "replaceEdit")->setText(QStringLiteral("strong"));
    Btn(w, "performButton")->click();
    // Kept outside the callback, because the file is compared after the dialog has been left.
    previewed = w.workingCopy();
    Btn(w, "previewButton")->click();
    EXPECT_EQ(w.workingCopy(), previewed);
    LeaveDropping(w);
  });
  const std::string path = main->workDir() + "/temp/~page.htm";
  // Exactly one request, and it names the copy in the temp folder instead of the page itself.
  ASSERT_EQ(tarmelin::ui::ShellService::requests(), std::vector<std::string>{path});
  // With the base that points at the page's folder.
  EXPECT_EQ(tarmelin::testing::ReadBytes(path),
            tarmelin::SerializeDocument(tarmelin::ui::WithBase(
                previewed, tarmelin::ui::FolderUrl(QString::fromStdString(main.folder())))));
  EXPECT_EQ(main.doc(), kPage);
  // The page on disk is not touched.
  EXPECT_EQ(tarmelin::testing::ReadBytes(main.path()), tarmelin::SerializeDocument(kPage));
}

// The ways out after performed replacements, and what the main window gets.
TEST_F(Dialog, Exits) {
  // A way out, whether it has to ask, and whether the main window receives the copy. Without a
  // queued answer the question counts as answered with yes.
  struct Row {
    const char* name;
    std::function<void(ReplaceDialog&)> leave;
    bool asked;
    bool taken;
  };
  // Builds a callback that holds its answer by value, since it runs long after this call has
  // returned.
  const auto leaveAnswering = [](QMessageBox::StandardButton answer) {
    return [answer](ReplaceDialog& w) {
      MessageService::setNextAnswer(answer);
      Btn(w, "leaveButton")->click();
    };
  };
  const Row rows[] = {
      {"Сохранить изменения и выйти", [](ReplaceDialog& w) { Btn(w, "acceptButton")->click(); },
       false, true},
      {"Выход без сохранения изменений, no", leaveAnswering(QMessageBox::No), true, false},
      {"Выход без сохранения изменений, yes", leaveAnswering(QMessageBox::Yes), true, true},
      {"Выход без сохранения изменений, the default answer",
       [](ReplaceDialog& w) { Btn(w, "leaveButton")->click(); }, true, true},
      {"the close request, no",
       [](ReplaceDialog& w) {
         MessageService::setNextAnswer(QMessageBox::No);
         w.close();
       },
       true, false},
      {"the close request, yes",
       [](ReplaceDialog& w) {
         MessageService::setNextAnswer(QMessageBox::Yes);
         w.close();
       },
       true, true},
      {"Escape, no",
       [](ReplaceDialog& w) {
         MessageService::setNextAnswer(QMessageBox::No);
         QTest::keyClick(&w, Qt::Key_Escape);
       },
       true, false},
  };
  const Document replaced = {"<P>Text <I>bold</I></P>", kPage[1], kPage[2]};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::clear();
    PageWindow main(kPage);
    Replace(main, [&](ReplaceDialog& w) {
      SelectItem(w, "<B>");
      Btn(w, "selectButton")->click();
      EditBox(w, "replaceEdit")->setText(QStringLiteral("<I>"));
      Btn(w, "performButton")->click();
      // The box takes no typing in element replacement, but setText still fills it, so the second
      // pass needs no Select. The line goes from "<I>bold</B>" to "<I>bold</I>".
      EditBox(w, "searchEdit")->setText(QStringLiteral("</B>"));
      EditBox(w, "replaceEdit")->setText(QStringLiteral("</I>"));
      Btn(w, "performButton")->click();
      ASSERT_EQ(w.workingCopy(), replaced);
      row.leave(w);
      EXPECT_FALSE(w.isVisible());
      // Keeps a failed way out from blocking the run: the dialog has to close before Replace can
      // return.
      if (w.isVisible()) {
        // Never left: leave for good, so the test goes on.
        MessageService::clear();
        MessageService::setNextAnswer(row.taken ? QMessageBox::Yes : QMessageBox::No);
        Btn(w, "leaveButton")->click();
      }
    });
    if (row.asked) {
      ASSERT_FALSE(MessageService::shown().empty());
      const auto& box = MessageService::shown().front();
      EXPECT_EQ(box.kind, MessageService::Kind::Confirm);
      EXPECT_EQ(box.text, kLeaveQuestion);
      EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    } else {
      EXPECT_TRUE(MessageService::shown().empty());
    }
    EXPECT_EQ(main.doc(), row.taken ? replaced : kPage);
    EXPECT_EQ(main.button("saveButton")->isEnabled(), row.taken);
    EXPECT_EQ(main->session().IsModified(), row.taken);
    if (row.taken) {
      // Fourteen items less "<B>" and "</B>". "<I>" and "</I>" were on the page before, so the
      // replacements add none and the count label shows 12.
      EXPECT_EQ(main->session().Inventory().Items(),
                (Items{"</DIV>", "</I>", "</P>", "</TABLE>", "</TD>", "</TR>", "<DIV>", "<I>",
                       "<P>", "<TABLE WIDTH=100>", "<TD>", "<TR>"}));
      EXPECT_EQ(main.label("tagCountLabel"), QStringLiteral("12"));
      EXPECT_EQ(main.label("lineCountLabel"), QStringLiteral("3"));
      // The two passes are what made the change.
      EXPECT_EQ(main->session().Log().size(), 2u);
    }
  }

  // Leaving with the save button and no pass hands over the equal copy.
  PageWindow main(kPage);
  Replace(main, [](ReplaceDialog& w) { Btn(w, "acceptButton")->click(); });
  EXPECT_EQ(main.doc(), kPage);
  EXPECT_TRUE(main.button("saveButton")->isEnabled());
}

// Cancel on the question stays in the dialog with every replacement kept;
// with nothing changed, leaving asks nothing.
TEST_F(Dialog, LeavingAsksOnlyAboutChangesAndCancelStays) {
  PageWindow main(kPage);
  Replace(main, [](ReplaceDialog& w) {
    Radio(w, "freeMode")->click();
    EditBox(w, "searchEdit")->setText(QStringLiteral("bold"));
    EditBox(w, "replaceEdit")->setText(QStringLiteral("strong"));
    Btn(w, "performButton")->click();
    const Document performed = w.workingCopy();
    ASSERT_TRUE(w.hasChanges());
    for (const char* how : {"leave", "close", "escape"}) {
      SCOPED_TRACE(how);
      // Empties the record of the last round, so that exactly one question is expected for each
      // way out.
      MessageService::clear();
      MessageService::setNextAnswer(QMessageBox::Cancel);
      if (std::string(how) == "leave")
        Btn(w, "leaveButton")->click();
      else if (std::string(how) == "close")
        w.close();
      else
        QTest::keyClick(&w, Qt::Key_Escape);
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(ShownTexts(), std::vector<QString>{kLeaveQuestion});
      EXPECT_EQ(w.workingCopy(), performed);
      EXPECT_EQ(Text(w, "searchEdit"), QStringLiteral("bold"));
    }
    MessageService::clear();  // an answer no box took
    LeaveDropping(w);
  });
  EXPECT_EQ(main.doc(), kPage);

  // A pass that found nothing, and a text view accepted unchanged, change
  // nothing: leaving asks nothing.
  MessageService::clear();
  Replace(main, [](ReplaceDialog& w) {
    Radio(w, "freeMode")->click();
    EditBox(w, "searchEdit")->setText(QStringLiteral("nowhere"));
    Btn(w, "performButton")->click();
    // Accepting unchanged text must not count as a change, and neither may the search above that
    // found nothing.
    WhenShown<TextViewer>([](TextViewer& viewer) {
      Btn(viewer, "acceptButton")->click();
      Btn(viewer, "closeButton")->click();
    });
    Btn(w, "viewTextButton")->click();
    EXPECT_FALSE(w.hasChanges());
    Btn(w, "leaveButton")->click();
    // Reached only when the dialog is still open, so that Replace can return and the checks after
    // it can report.
    if (w.isVisible()) LeaveDropping(w);
  });
  EXPECT_TRUE(MessageService::shown().empty());
  EXPECT_EQ(main.doc(), kPage);
}

// An accepted text view in the dialog is a change like any pass: leaving
// without saving asks, and "no" hands nothing to the page.
TEST_F(Dialog, AcceptedTextViewIsNotHandedOverByLeaving) {
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
    MessageService::clear();
    PageWindow main(kPage);
    const Document edited = {"<U>u</U>", kPage[1], kPage[2]};
    Replace(main, [&](ReplaceDialog& w) {
      WhenShown<TextViewer>([](TextViewer& viewer) {
        auto* memo = Child<QPlainTextEdit>(viewer, "textEdit");
        QTextCursor first(memo->document()->findBlockByNumber(0));
        first.select(QTextCursor::BlockUnderCursor);
        // Inserting replaces the selected first line, so the second and third lines stay as they
        // are in kPage.
        first.insertText(QStringLiteral("<U>u</U>"));
        Btn(viewer, "acceptButton")->click();
        Btn(viewer, "closeButton")->click();
      });
      Btn(w, "viewTextButton")->click();
      ASSERT_EQ(w.workingCopy(), edited);
      EXPECT_TRUE(w.hasChanges());
      MessageService::setNextAnswer(answer);
      Btn(w, "leaveButton")->click();
      if (w.isVisible()) LeaveDropping(w);
    });
    EXPECT_EQ(ShownTexts(), std::vector<QString>{kLeaveQuestion});
    // No pass was made here, so the difference between the two answers comes from the accepted
    // viewer text alone.
    EXPECT_EQ(main.doc(), answer == QMessageBox::Yes ? edited : kPage);
    EXPECT_EQ(main->session().IsModified(), answer == QMessageBox::Yes);
  }
}
