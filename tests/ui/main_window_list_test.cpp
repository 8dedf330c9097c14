// The main window's list: occurrences beside each entry, the filter, the
// order by count, and the encoding the bytes are shown in. None of them
// changes which entries a command handles or in which order.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "main_window_support.h"
#include "ui/TextCodec.h"
#include "ui/TextViewer.h"

using namespace mainwindowtest;
using tarmelin::ui::AllEncodings;
using tarmelin::ui::DecodeBytes;
using tarmelin::ui::Encoding;
using tarmelin::ui::FilterMatches;
using tarmelin::ui::TextViewer;

namespace {

TEST(FilterMatches, PartOrPatternOfTheEntry) {
  struct Row {
    const char* pattern;  // upper-cased, as the window passes it
    const char* entry;
    bool matches;
  };
  const Row rows[] = {
      {"", "<B>", true},
      {"FONT", "<FONT SIZE=2>", true},
      {"FONT", "</FONT>", true},
      {"SIZE=3", "<FONT SIZE=2>", false},
      {"<F*>", "<FONT SIZE=2>", true},
      {"F*", "<FONT>", false},  // a pattern stands for the whole entry
      {"*SIZE=?>", "<FONT SIZE=2>", true},
      {"*SIZE=?>", "<FONT SIZE=12>", false},
      {"<?>", "<B>", true},
      {"<?>", "<BR>", false},
      {"*", "", true},
      {"</*", "<B>", false},
      {"**B**", "<B>", true},
      {"<\xD4*", "<\xD4\xCE\xD2>", true},  // other bytes compare exactly
      {"<\xF4*", "<\xD4\xCE\xD2>", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(FilterMatches(row.pattern, row.entry), row.matches)
        << row.pattern << " / " << row.entry;
}

class TagList : public MainWindowTest {
 protected:
  QLineEdit* Filter() { return Get<QLineEdit>("filterEdit"); }
  QToolButton* ByCount() { return Get<QToolButton>("sortByCountButton"); }
  QComboBox* Encodings() { return Get<QComboBox>("encodingBox"); }

  std::vector<qulonglong> Counts() {
    std::vector<qulonglong> counts;
    auto* model = List()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      counts.push_back(model->index(row, 0).data(TagListModel::CountRole).toULongLong());
    return counts;
  }

  // Picks an encoding in the box as the user does ("Авто" is item 0).
  void PickEncoding(int item) {
    Encodings()->setCurrentIndex(item);
    emit Encodings()->activated(item);
  }
};

TEST_F(TagList, EachEntryShowsHowOftenItStandsInThePage) {
  Analyse(Page("<b>x</B><B>y\r\n<I><B>\r\n<HTML>"));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"</B>", "<B>", "<I>"}));
  EXPECT_EQ(Counts(), (std::vector<qulonglong>{1, 3, 1}));
  // A rebuild counts again from the changed page.
  Select({"<I>"});
  Button("deleteButton")->click();
  EXPECT_EQ(Counts(), (std::vector<qulonglong>{1, 3}));
}

TEST_F(TagList, FilterNarrowsTheShownEntries) {
  Analyse(Page("<FONT SIZE=2>a</FONT><B>b</B><font size=3>\r\n<I>"));
  struct Row {
    const char* typed;
    std::vector<std::string> shown;
  };
  const Row rows[] = {
      {"font", {"</FONT>", "<FONT SIZE=2>", "<FONT SIZE=3>"}},
      {"<font*", {"<FONT SIZE=2>", "<FONT SIZE=3>"}},
      {"*=?>", {"<FONT SIZE=2>", "<FONT SIZE=3>"}},
      {"</*", {"</B>", "</FONT>"}},
      {"<?>", {"<B>", "<I>"}},
      {"xyz", {}},
      {"", {"</B>", "</FONT>", "<B>", "<FONT SIZE=2>", "<FONT SIZE=3>", "<I>"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    Filter()->setText(QString::fromLatin1(row.typed));
    EXPECT_EQ(Shown(), row.shown);
  }
  // The inventory itself is not narrowed.
  EXPECT_EQ(window_->session().Inventory().Count(), 6u);
  EXPECT_EQ(Tags(), "6");
}

TEST_F(TagList, SelectAllSelectsOnlyTheShownAndDeleteActsOnThem) {
  Analyse(Page("<FONT SIZE=2>a</FONT><B>b</B>\r\n<font size=3>c"));
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  Filter()->setText(QStringLiteral("<font"));
  ASSERT_EQ(Shown(), (std::vector<std::string>{"<FONT SIZE=2>", "<FONT SIZE=3>"}));
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedShown(), Shown());
  EXPECT_EQ(window_->selectedEntries().size(), 2u);
  EXPECT_TRUE(Button("deleteButton")->isEnabled());
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_EQ(Doc(), (Document{"a</FONT><B>b</B>", "c"}));
  // The filter stays and applies to the rebuilt list.
  EXPECT_TRUE(Shown().empty());
  Filter()->clear();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"</B>", "</FONT>", "<B>"}));
}

TEST_F(TagList, EntriesTheFilterHidesAreNoLongerSelected) {
  Analyse(Page("<B>x</B><I>y</I>"));
  Select({"<B>", "<I>", "</I>"});
  Filter()->setText(QStringLiteral("i"));
  EXPECT_EQ(SelectedShown(), (std::vector<std::string>{"</I>", "<I>"}));
  // Widening the filter again brings back no selection it took away.
  Filter()->clear();
  EXPECT_EQ(SelectedShown(), (std::vector<std::string>{"</I>", "<I>"}));
  Button("deleteButton")->click();
  EXPECT_EQ(Doc(), (Document{"<B>x</B>y"}));

  // Hiding the whole selection leaves nothing to delete.
  Select({"<B>"});
  Filter()->setText(QStringLiteral("</"));
  EXPECT_TRUE(window_->selectedEntries().empty());
  EXPECT_FALSE(Button("deleteButton")->isEnabled());
}

TEST_F(TagList, OrderByCountKeepsTheCommandsInInventoryOrder) {
  // "<I>" is met most, yet "<B>" comes first in the inventory: deleting both
  // handles "<B>" first, so the "<B>" formed by deleting "<I>" stays.
  // ("<<I>" is an entry of its own: a tag ends at the first ">".)
  Analyse(Page("<<I>B>\r\n<I><I><B>z"));
  ASSERT_EQ(Shown(), (std::vector<std::string>{"<<I>", "<B>", "<I>"}));
  ByCount()->click();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"<I>", "<<I>", "<B>"}));
  EXPECT_EQ(Counts(), (std::vector<qulonglong>{2, 1, 1}));
  Select({"<I>", "<B>"});
  Button("deleteButton")->click();
  EXPECT_EQ(Doc(), (Document{"<B>", "z"}));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"<B>"}));

  // The order stays for the next page; ties keep the inventory's order, and
  // the toggle goes back to it. (The change above is dropped when asked.)
  MessageService::setNextAnswer(QMessageBox::No);
  Analyse(Page("<U><I><U><B>", "next.htm"));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"<U>", "<B>", "<I>"}));
  EXPECT_EQ(Counts(), (std::vector<qulonglong>{2, 1, 1}));
  ByCount()->click();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"<B>", "<I>", "<U>"}));
}

TEST_F(TagList, FilterAndOrderTogetherMapRowsToTheRightEntries) {
  Analyse(Page("<P>a</P><P>b</P><P>c</P><B>d</B><B>\r\n<I>"));
  ByCount()->click();
  Filter()->setText(QStringLiteral("<*>"));
  ASSERT_EQ(Shown(), (std::vector<std::string>{"</P>", "<P>", "<B>", "</B>", "<I>"}));
  // One of each kind of row: the shown order is not the inventory's.
  Select({"<P>", "<I>"});
  EXPECT_EQ(window_->selectedEntries(),
            (std::vector<std::size_t>{window_->session().Inventory().IndexOf("<I>"),
                                      window_->session().Inventory().IndexOf("<P>")}));
  Button("deleteButton")->click();
  EXPECT_EQ(Doc(), (Document{"a</P>b</P>c</P><B>d</B><B>"}));
}

TEST_F(TagList, EncodingChangesWhatIsShownNeverTheBytes) {
  // "<p title=тест>" in windows-1251, a lone LF, and plain ASCII.
  const std::string page = "<p title=\xF2\xE5\xF1\xF2>x\r\n<B>\ny</B>\r\n";
  const std::string path = Page(page);
  Analyse(path);
  const Document analysed = Doc();
  ASSERT_EQ(window_->displayEncoding(), Encoding::Windows1251);
  EXPECT_EQ(Encodings()->currentIndex(), 0);
  EXPECT_EQ(Encodings()->itemText(0), QStringLiteral("Авто (windows-1251)"));

  const std::string item = "<P TITLE=\xF2\xE5\xF1\xF2>";
  ASSERT_EQ(Encodings()->count(), 1 + static_cast<int>(AllEncodings.size()));
  for (std::size_t k = 0; k < AllEncodings.size(); ++k) {
    SCOPED_TRACE(k);
    PickEncoding(static_cast<int>(k) + 1);
    EXPECT_EQ(window_->displayEncoding(), AllEncodings[k]);
    EXPECT_EQ(window_->chosenEncoding(), AllEncodings[k]);
    const std::vector<std::string> shown = Shown();
    const int row = static_cast<int>(std::find(shown.begin(), shown.end(), item) - shown.begin());
    EXPECT_EQ(List()->model()->index(row, 0).data().toString(), DecodeBytes(item, AllEncodings[k]));
    // The viewer shows the bytes in the chosen encoding and, accepted
    // unedited, gives them back unchanged.
    WhenShown<TextViewer>([](TextViewer& w) {
      Child<QPushButton>(w, "acceptButton")->click();
      Child<QPushButton>(w, "closeButton")->click();
    });
    Button("viewTextButton")->click();
    EXPECT_EQ(Doc(), analysed);
    // The same bytes taken back are no change.
    EXPECT_FALSE(window_->session().IsModified());
    EXPECT_FALSE(Button("saveButton")->isEnabled());
  }
  PickEncoding(0);
  EXPECT_EQ(window_->displayEncoding(), Encoding::Windows1251);
  EXPECT_FALSE(window_->chosenEncoding().has_value());

  // Saving after all that writes the very bytes of the analysed lines (the
  // command itself: with nothing changed its button is off).
  window_->save();
  EXPECT_EQ(ReadBytes(path), "<p title=\xF2\xE5\xF1\xF2>x\r\n<B>\ny</B>\r\n");
}

TEST_F(TagList, FilterTextIsTakenInTheShownEncoding) {
  // "<ФОНТ>" and "<фонт>" in KOI8-R bytes: Cyrillic letters are not folded.
  Analyse(Page("<\xE6\xEF\xEE\xF4>a<\xC6\xCF\xCE\xD4>b<B>"));
  window_->chooseEncoding(Encoding::Koi8R);
  Filter()->setText(QStringLiteral("<Ф"));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"<\xE6\xEF\xEE\xF4>"}));
  // In windows-1251 the same bytes are other letters.
  window_->chooseEncoding(Encoding::Windows1251);
  EXPECT_TRUE(Shown().empty());
  // A character the encoding cannot hold stands in no entry: the rest of
  // the text alone would match them all.
  window_->chooseEncoding(Encoding::Koi8R);
  Filter()->setText(QStringLiteral("<€"));
  EXPECT_TRUE(Shown().empty());
  Filter()->setText(QStringLiteral("<"));
  EXPECT_EQ(Shown().size(), 3u);
}

}  // namespace
