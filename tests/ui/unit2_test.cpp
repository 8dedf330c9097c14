// The text viewer: the view cycle of the main window, driven through the
// viewer's controls, and the lossless way lines go into the memo and back.
#include "ui/Unit2.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <random>

#include "ui/MemoCodec.h"
#include "ui2_support.h"

using namespace ui2test;
using tarmelin::ui::AllEncodings;
using tarmelin::ui::DocumentToMemo;
using tarmelin::ui::Encoding;
using tarmelin::ui::EncodingName;
using tarmelin::ui::Form1;
using tarmelin::ui::Form2;
using tarmelin::ui::MemoToDocument;
using tarmelin::ui::RunTextView;
using tarmelin::ui::TForm1;
using tarmelin::ui::TForm2;

namespace {

QPlainTextEdit* Memo(const TForm2& w) { return Child<QPlainTextEdit>(w, "Memo1"); }
void Click(const TForm2& w, const char* button) { Child<QPushButton>(w, button)->click(); }
// Button2 accepts the text and leaves the viewer open; Button1 closes it. A test that wants its
// edits taken has to press both.
void Accept(const TForm2& w) { Click(w, "Button2"); }
void Close(const TForm2& w) { Click(w, "Button1"); }

// Runs the main window's view cycle with `act` working the viewer.
void View(TForm1& main, std::function<void(TForm2&)> act) {
  // The work is registered before the cycle starts, because RunTextView comes back only after the
  // viewer has closed. For the same reason `act` must close the viewer itself.
  WhenShown<TForm2>(std::move(act));
  RunTextView(main);
}

QString Label(const TForm1& main, const char* name) { return Child<QLabel>(main, name)->text(); }

class Viewer : public ::testing::Test {
 protected:
  // The boxes are kept in the service and not in the window, so boxes of an earlier test would
  // upset the counts here.
  void SetUp() override { MessageService::clear(); }
};

}  // namespace

TEST_F(Viewer, Window) {
  auto main = MainWindow({"<P>one</P>", "<B>two</B>"});
  // The expectations sit inside the callback. If it never ran they would be skipped silently and
  // the test would pass, hence the flag.
  bool seen = false;
  View(*main, [&](TForm2& w) {
    seen = true;
    // Form2 points to the viewer while it is open and is null again after the cycle.
    EXPECT_EQ(Form2, &w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Просмотр текста"));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowTitleHint);
    EXPECT_EQ(Child<QPushButton>(w, "Button1")->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(Child<QPushButton>(w, "Button2")->text(), QStringLiteral("Сохранить изменения"));
    auto* wrap = Child<QCheckBox>(w, "CheckBox1");
    EXPECT_EQ(wrap->text(), QStringLiteral("Включить обрыв текста"));
    EXPECT_FALSE(wrap->isChecked());
    EXPECT_NE(w.findChild<QWidget*>(QStringLiteral("Bevel1")), nullptr);
    EXPECT_NE(w.findChild<QWidget*>(QStringLiteral("Bevel2")), nullptr);
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(w.focusWidget(), Memo(w));
    // A line feed follows each line, the last one included, so the memo has one empty block more
    // than the document has lines.
    EXPECT_EQ(Memo(w)->toPlainText(), QStringLiteral("<P>one</P>\n<B>two</B>\n"));
    // Esc is no way out: no button is the cancel button.
    QTest::keyClick(Memo(w), Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    Close(w);
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(Form2, nullptr);
}

// The view cycle: what is taken back, and what the main window shows then.
TEST_F(Viewer, ViewCycle) {
  // `act` plays the user, `taken` tells whether the main window should accept the result, and
  // `expected` is the document afterwards. When nothing is taken, `expected` repeats `doc`.
  struct Row {
    const char* name;
    Document doc;
    std::function<void(TForm2&)> act;
    bool taken;
    Document expected;
  };
  // The rows capture this helper by reference, so it has to stay in scope until the loop below has
  // run them.
  auto setText = [](TForm2& w, const QString& text) { Memo(w)->setPlainText(text); };
  const Row rows[] = {
      {"closing without accepting drops the edits",
       {"<P>a</P>", "<B>b</B>"},
       [&](TForm2& w) {
         setText(w, QStringLiteral("<I>x</I>\n"));
         Close(w);
       },
       false,
       {"<P>a</P>", "<B>b</B>"}},
      {"the close request is Закрыть",
       {"<P>a</P>", "<B>b</B>"},
       [&](TForm2& w) {
         setText(w, QStringLiteral("<I>x</I>\n"));
         w.close();
       },
       false,
       {"<P>a</P>", "<B>b</B>"}},
      {"accepting keeps the viewer open; unedited lines come back",
       {"<P>a</P>", "  <B>b</B>  ", "<U>c"},
       [&](TForm2& w) {
         Accept(w);
         EXPECT_TRUE(w.isVisible());
         Accept(w);  // twice is once
         Close(w);
       },
       true,
       {"<P>a</P>", "  <B>b</B>  ", "<U>c"}},
      {"edits after accepting are taken too",
       {"<P>a</P>"},
       [&](TForm2& w) {
         Accept(w);
         // The last line has no line feed and still counts, and the empty line in the middle is
         // kept: three lines come back.
         setText(w, QStringLiteral("<I>new</I>\n\n<S>x</S>"));
         Close(w);
       },
       true,
       {"<I>new</I>", "", "<S>x</S>"}},
      {"an accepted empty text empties the page",
       {"<P>a</P>", "<B>b</B>"},
       [&](TForm2& w) {
         // An empty memo means a document with no lines, not one with a single empty line.
         setText(w, QString());
         Accept(w);
         Close(w);
       },
       true,
       {}},
      {"a lone LF stays inside its line",
       {"<B>a\nb</B>", "x\ry"},
       [&](TForm2& w) {
         EXPECT_EQ(Memo(w)->document()->blockCount(), 3);  // two lines and the empty end
         EXPECT_EQ(Memo(w)->toPlainText(), QStringLiteral("<B>a␊b</B>\nx␍y\n"));
         Accept(w);
         Close(w);
       },
       true,
       {"<B>a\nb</B>", "x\ry"}},
      {"a typed ␊ is a lone LF",
       {"<P>a</P>"},
       [&](TForm2& w) {
         setText(w, QStringLiteral("<P>a␊b</P>\n"));
         Accept(w);
         w.close();
       },
       true,
       {"<P>a\nb</P>"}},
      {"protected tags only",
       {"<P>a</P>"},
       [&](TForm2& w) {
         setText(w, QStringLiteral("<HTML><BODY>\n</BODY></HTML>\n"));
         Accept(w);
         Close(w);
       },
       true,
       {"<HTML><BODY>", "</BODY></HTML>"}},
      {"an empty page opens an empty memo",
       {},
       [&](TForm2& w) {
         EXPECT_TRUE(Memo(w)->toPlainText().isEmpty());
         Accept(w);
         Close(w);
       },
       true,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto main = MainWindow(row.doc);
    // The captions are read before the view, since an unaccepted view must leave exactly these
    // texts in place.
    const QString tags = Label(*main, "Label4");
    const QString lines = Label(*main, "Label5");
    View(*main, row.act);
    EXPECT_EQ(main->DocLines, row.expected);
    // Accepted is 1 and not a number of presses: the row that accepts twice expects 1 as well.
    EXPECT_EQ(main->Accepted, row.taken ? 1 : 0);
    // An accepted view makes the changed page savable and the counters
    // tell the truth; otherwise nothing changes.
    EXPECT_EQ(Child<QPushButton>(*main, "Button3")->isEnabled(), row.taken);
    if (row.taken) {
      // Label5 shows the number of lines and Label4 the number of tags. Both have to follow the
      // document taken over, even if it has become empty.
      EXPECT_EQ(Label(*main, "Label5"), QString::number(row.expected.size()));
      EXPECT_EQ(Label(*main, "Label4"), QString::number(main->Inventory().Count()));
    } else {
      EXPECT_EQ(Label(*main, "Label4"), tags);
      EXPECT_EQ(Label(*main, "Label5"), lines);
    }
  }
  // HTML and BODY tags are not counted among the tags, so the inventory stays at 0 after the page
  // was taken back and counted again.
  auto main = MainWindow({"<HTML><BODY>"});
  View(*main, [](TForm2& w) {
    Accept(w);
    Close(w);
  });
  EXPECT_EQ(main->Inventory().Count(), 0u);
}

TEST_F(Viewer, WrappingIsForDisplayOnly) {
  // The line has 10008 characters and a single blank where it can be broken. If a display break
  // were taken for a line end, more than two lines would come back.
  const std::string longLine =
      "<P>" + std::string(5000, 'w') + " " + std::string(5000, 'x') + "</P>";
  auto main = MainWindow({longLine, "<B>b</B>"});
  View(*main, [](TForm2& w) {
    auto* wrap = Child<QCheckBox>(w, "CheckBox1");
    wrap->click();
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    wrap->click();
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::NoWrap);
    wrap->click();
    Accept(w);
    // Accepting turns wrapping off, so that what is taken are the lines.
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(wrap->isChecked());
    // Wrapping is switched on once more after accepting, so the text is also taken correctly when
    // the viewer closes with wrapping on.
    wrap->click();
    Close(w);
  });
  EXPECT_EQ(main->DocLines, (Document{longLine, "<B>b</B>"}));
}

// Text the page's encoding cannot hold is refused with the characters
// named; the viewer stays open and nothing is taken.
TEST_F(Viewer, RefusesTextThePageCannotHold) {
  const Document page = {"<P>\xCF\xF0\xE8</P>"};  // "При" in windows-1251
  auto main = MainWindow(page);
  // The bytes and the refusals below hold for windows-1251 only, so the test stops here if the
  // page was recognised as something else.
  ASSERT_EQ(main->DisplayEncoding(), Encoding::Windows1251);
  View(*main, [](TForm2& w) {
    EXPECT_EQ(Memo(w)->toPlainText(), QStringLiteral("<P>При</P>\n"));
    Memo(w)->setPlainText(QStringLiteral("<P>При ü</P>\n"));
    Accept(w);
    ASSERT_EQ(MessageService::shown().size(), 1u);
    const auto& box = MessageService::shown().front();
    EXPECT_EQ(box.kind, MessageService::Kind::Error);
    EXPECT_TRUE(box.text.contains(QStringLiteral("«ü»"))) << box.text.toStdString();
    // A refused text must not count as accepted, so the main window's mark is still 0 while the
    // viewer stays open.
    EXPECT_EQ(Form1->Accepted, 0);
    EXPECT_TRUE(w.isVisible());

    // Accepted, then made unencodable: closing is refused until it is fixed.
    Memo(w)->setPlainText(QStringLiteral("<P>Пока</P>\n"));
    Accept(w);
    EXPECT_EQ(Form1->Accepted, 1);
    // The euro sign exists in windows-1251 and ß does not. The box must name ß alone; naming "€"
    // would send the user after the wrong character.
    Memo(w)->setPlainText(QStringLiteral("<P>Пока €uro ß</P>\n"));
    Close(w);
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(MessageService::shown().size(), 2u);
    EXPECT_TRUE(MessageService::shown().back().text.contains(QStringLiteral("«ß»")));
    EXPECT_FALSE(MessageService::shown().back().text.contains(QStringLiteral("«€»")));
    // Fixing the text is enough: the earlier acceptance still stands, so closing works without
    // pressing accept again and takes the text as it is now.
    Memo(w)->setPlainText(QStringLiteral("<P>Пока €</P>\n"));
    Close(w);
  });
  // "Пока" is CF EE EA E0 and the euro sign is the single byte 88.
  EXPECT_EQ(main->DocLines, (Document{"<P>\xCF\xEE\xEA\xE0 \x88</P>"}));
}

// Lines with bytes of every kind come back from the viewer as they were.
TEST_F(Viewer, UneditedLinesComeBackByteForByte) {
  // The length is given for the first line because a plain literal would end at its NUL. The bytes
  // E2 90 8A appear twice: read as windows-1251 they are three characters, read as UTF-8 they are
  // a real ␊, and in neither case may they come back as a line feed. The third page also holds
  // characters such as U+2028 that a text widget could take for a break, and the last one a line
  // with about a million line feeds.
  const Document docs[] = {
      {std::string("nul\0byte", 8), "\x01\x02\x1F\x7F", "\t<B>\tx</B>\t", "cr\rlf\ncrlf\r\n"},
      {"\xCF\xF0\xE8\x98", "\xFF\xFE", "\xE2\x90\x8A shown as windows-1251"},
      {"\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x90\x8A \xE2\x80\xA8 \xEF\x9E\x80 \xC2\x85 \xEF\xBF\xBC"},
      {"", "", ""},
      {std::string(1 << 20, 'a') + "<B>" + std::string(1 << 20, '\n') + "</B>"},
  };
  for (const Document& doc : docs) {
    auto main = MainWindow(doc);
    View(*main, [](TForm2& w) {
      Accept(w);
      Close(w);
    });
    // The documents are compared inside EXPECT_TRUE so that a failure prints the encoding and not
    // megabytes of text.
    EXPECT_TRUE(main->DocLines == doc) << EncodingName(main->DisplayEncoding()).toStdString();
  }
}

// A large page is shown at once and filled in while the viewer is open;
// whenever the user accepts, the whole page is what comes back.
TEST_F(Viewer, LargePageIsFilledInWhileShown) {
  Document page;
  for (int i = 0; i < 60000; ++i)
    page.push_back("<TR><TD>" + std::to_string(i) + "</TD></TR> \xCF\xF0");
  // One pass accepts while the page is still being filled in, the other waits for the end and then
  // edits.
  for (const bool waitForTheRest : {false, true}) {
    auto main = MainWindow(page);
    View(*main, [&](TForm2& w) {
      // The callback has to get in before the filling has finished; otherwise the pass that does
      // not wait would no longer test an early acceptance.
      EXPECT_TRUE(w.Loading());
      EXPECT_TRUE(Memo(w)->isReadOnly());  // typing now would mix with the rest
      if (waitForTheRest) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Loading(); }, 60000));
        EXPECT_FALSE(Memo(w)->isReadOnly());
        // 60000 lines and the empty block at the end.
        EXPECT_EQ(Memo(w)->document()->blockCount(), 60001);
        // The last block is empty, so text inserted there becomes a line of its own and does not
        // lengthen the last table row.
        QTextCursor end(Memo(w)->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("<I>added</I>"));
      }
      // In the first pass part of the page may not be in the memo yet. Taking over just what the
      // memo holds would cut the page short.
      Accept(w);
      Close(w);
    });
    Document expected = page;
    if (waitForTheRest) expected.push_back("<I>added</I>");
    EXPECT_TRUE(main->DocLines == expected) << waitForTheRest;
  }
}

// The memo mapping alone, through a real memo, on many random documents in
// every encoding.
TEST(MemoCodec, RandomDocumentsRoundTripThroughTheMemo) {
  // The fixed seed repeats the same documents on each run, so the round number in a failure
  // message is enough to find the case again.
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> byte(0, 255), lines(0, 6), length(0, 30), pick(0, 9);
  // There are ten pieces because pick yields 0 to 9 and serves as the index; the two have to
  // change together. Plain random bytes would rarely form these sequences: breaks, NUL, the ␊
  // sign, a no-break space, and U+FDD0, which Qt's text documents use internally as a frame mark.
  const std::string pieces[] = {
      "\n",           "\r",           std::string(1, '\0'), "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x90\x8A", "\xEF\xB7\x90", "\xC2\xA0",           "\xD0\x96",     "\t"};
  QPlainTextEdit memo;
  for (Encoding enc : AllEncodings) {
    for (int round = 0; round < 300; ++round) {
      Document doc(static_cast<std::size_t>(lines(rng)));
      for (std::string& line : doc) {
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
          // pick is drawn twice: the first draw chooses a piece in three of ten cases, the second
          // chooses which one. The other steps add one random byte, so invalid UTF-8 occurs as
          // well.
          if (pick(rng) < 3)
            line += pieces[pick(rng)];
          else
            line.push_back(static_cast<char>(byte(rng)));
        }
      }
      memo.setPlainText(DocumentToMemo(doc, enc));
      // toRawText hands out the characters as stored. toPlainText would turn no-break spaces into
      // blanks and separators into line feeds, and the page's own characters could not be told
      // from the memo's breaks.
      const auto back = MemoToDocument(memo.document()->toRawText(), enc);
      ASSERT_TRUE(back.ok());
      ASSERT_TRUE(back.lines == doc) << EncodingName(enc).toStdString() << " round " << round;
    }
  }
}

TEST(MemoCodec, LinesOfTheMemo) {
  struct Row {
    std::u16string text;
    Document lines;
  };
  // A break ends a line and does not start one: "a" and "a\n" are both one line, "\n" is one empty
  // line, and the empty text has none.
  const Row rows[] = {
      {u"", {}},
      {u"\n", {""}},
      {u"a", {"a"}},
      {u"a\n", {"a"}},
      {u"a\n\n", {"a", ""}},
      {u"\na", {"", "a"}},
      {u"a\u2029b\u2028c", {"a", "b", "c"}},  // paragraphs, and Shift+Enter's break
  };
  for (const Row& r : rows) {
    // The length is passed along with the pointer, so the text does not depend on a terminating
    // zero.
    const QString text(reinterpret_cast<const QChar*>(r.text.data()),
                       static_cast<qsizetype>(r.text.size()));
    EXPECT_EQ(MemoToDocument(text, Encoding::Utf8).lines, r.lines);
  }
}
