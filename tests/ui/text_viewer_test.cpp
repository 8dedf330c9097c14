// The text viewer: what it gives back when it closes, the main window's view
// cycle, the question before typed edits are dropped, and the lossless way
// lines go into the memo and back.
#include "ui/TextViewer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <optional>
#include <random>

#include "dialog_support.h"
#include "ui/LineMemo.h"
#include "ui/MemoCodec.h"
#include "ui/TextCodec.h"

using namespace dialogtest;
using tarmelin::ui::AllEncodings;
using tarmelin::ui::DetectEncoding;
using tarmelin::ui::DocumentToMemo;
using tarmelin::ui::Encoding;
using tarmelin::ui::EncodingName;
using tarmelin::ui::kLongLineChars;
using tarmelin::ui::kSegmentChars;
using tarmelin::ui::MemoToDocument;
using tarmelin::ui::TextViewer;

namespace {

const QString kEditsQuestion = QStringLiteral("Текст изменён. Принять изменения?");

QPlainTextEdit* Memo(const TextViewer& w) { return Child<QPlainTextEdit>(w, "textEdit"); }
void Click(const TextViewer& w, const char* button) { Child<QPushButton>(w, button)->click(); }
void Accept(const TextViewer& w) { Click(w, "acceptButton"); }
void Close(const TextViewer& w) { Click(w, "closeButton"); }

// Replaces the whole text as the user does: everything selected, then the
// new text put in its place (an edit of the text, unlike loading it).
void Type(const TextViewer& w, const QString& text) {
  QTextCursor cursor(Memo(w)->document());
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
}

// Shows `doc` in a viewer with `act` working it; what the viewer gives back.
std::optional<Document> View(const Document& doc, std::function<void(TextViewer&)> act,
                             Encoding enc = Encoding::Utf8) {
  WhenShown<TextViewer>(std::move(act));
  return TextViewer::View(nullptr, enc, doc);
}

// The main window's "Просмотр исходного текста" with `act` working the viewer.
void ViewFromMain(PageWindow& main, std::function<void(TextViewer&)> act) {
  WhenShown<TextViewer>(std::move(act));
  main.button("viewTextButton")->click();
}

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override { MessageService::clear(); }
  void TearDown() override { MessageService::clear(); }
};

}  // namespace

TEST_F(Viewer, Window) {
  bool seen = false;
  View({"<P>one</P>", "<B>two</B>"}, [&](TextViewer& w) {
    seen = true;
    EXPECT_EQ(w.objectName(), QStringLiteral("textViewer"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Просмотр текста"));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowTitleHint);
    EXPECT_EQ(Child<QPushButton>(w, "closeButton")->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(Child<QPushButton>(w, "acceptButton")->text(), QStringLiteral("Сохранить изменения"));
    auto* wrap = Child<QCheckBox>(w, "wrapCheck");
    EXPECT_EQ(wrap->text(), QStringLiteral("Включить обрыв текста"));
    EXPECT_FALSE(wrap->isChecked());
    EXPECT_NE(w.findChild<QWidget*>(QStringLiteral("textFrame")), nullptr);
    EXPECT_NE(w.findChild<QWidget*>(QStringLiteral("buttonFrame")), nullptr);
    EXPECT_NE(w.findChild<QLabel*>(QStringLiteral("statusLabel")), nullptr);
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(w.focusWidget(), Memo(w));
    EXPECT_EQ(Memo(w)->toPlainText(), QStringLiteral("<P>one</P>\n<B>two</B>\n"));
    EXPECT_FALSE(w.accepted());
    // Esc is no way out: no button is the cancel button.
    QTest::keyClick(Memo(w), Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    Close(w);
  });
  EXPECT_TRUE(seen);
}

// What the viewer gives back as it closes.
TEST_F(Viewer, ViewCycle) {
  struct Row {
    const char* name;
    Document doc;
    std::function<void(TextViewer&)> act;
    std::optional<Document> expected;  // none: nothing taken
  };
  const Row rows[] = {
      {"closing and dropping the typed edits",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) {
         Type(w, QStringLiteral("<I>x</I>\n"));
         MessageService::setNextAnswer(QMessageBox::No);
         Close(w);
       },
       std::nullopt},
      {"the close request is Закрыть",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) {
         Type(w, QStringLiteral("<I>x</I>\n"));
         MessageService::setNextAnswer(QMessageBox::No);
         w.close();
       },
       std::nullopt},
      {"closing unedited takes nothing",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) { Close(w); },
       std::nullopt},
      {"accepting keeps the viewer open; unedited lines come back",
       {"<P>a</P>", "  <B>b</B>  ", "<U>c"},
       [](TextViewer& w) {
         Accept(w);
         EXPECT_TRUE(w.isVisible());
         EXPECT_TRUE(w.accepted());
         Accept(w);  // twice is once
         Close(w);
       },
       Document{"<P>a</P>", "  <B>b</B>  ", "<U>c"}},
      {"edits after accepting are taken too, without a question",
       {"<P>a</P>"},
       [](TextViewer& w) {
         Accept(w);
         Type(w, QStringLiteral("<I>new</I>\n\n<S>x</S>"));
         Close(w);
       },
       Document{"<I>new</I>", "", "<S>x</S>"}},
      {"an accepted empty text empties the page",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) {
         Type(w, QString());
         Accept(w);
         Close(w);
       },
       Document{}},
      {"a lone LF stays inside its line",
       {"<B>a\nb</B>", "x\ry"},
       [](TextViewer& w) {
         EXPECT_EQ(Memo(w)->document()->blockCount(), 3);  // two lines and the empty end
         EXPECT_EQ(Memo(w)->toPlainText(), QStringLiteral("<B>a␊b</B>\nx␍y\n"));
         Accept(w);
         Close(w);
       },
       Document{"<B>a\nb</B>", "x\ry"}},
      {"a typed ␊ is a lone LF",
       {"<P>a</P>"},
       [](TextViewer& w) {
         Type(w, QStringLiteral("<P>a␊b</P>\n"));
         Accept(w);
         w.close();
       },
       Document{"<P>a\nb</P>"}},
      {"protected tags only",
       {"<P>a</P>"},
       [](TextViewer& w) {
         Type(w, QStringLiteral("<HTML><BODY>\n</BODY></HTML>\n"));
         Accept(w);
         Close(w);
       },
       Document{"<HTML><BODY>", "</BODY></HTML>"}},
      {"an empty page opens an empty memo",
       {},
       [](TextViewer& w) {
         EXPECT_TRUE(Memo(w)->toPlainText().isEmpty());
         Accept(w);
         Close(w);
       },
       Document{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::clear();
    const std::optional<Document> taken = View(row.doc, row.act);
    EXPECT_EQ(taken.has_value(), row.expected.has_value());
    if (taken && row.expected) {
      EXPECT_EQ(*taken, *row.expected);
    }
  }
}

// What the main window does with what the viewer gave back.
TEST_F(Viewer, MainWindowTakesWhatWasAccepted) {
  struct Row {
    const char* name;
    Document page;
    std::function<void(TextViewer&)> act;
    Document expected;
    bool changed;  // the document differs from the page on disk
  };
  const Row rows[] = {
      {"closing without accepting changes nothing",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) {
         Type(w, QStringLiteral("<I>x</I>\n"));
         MessageService::setNextAnswer(QMessageBox::No);
         Close(w);
       },
       {"<P>a</P>", "<B>b</B>"},
       false},
      {"the same text accepted is no change",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) {
         Accept(w);
         Close(w);
       },
       {"<P>a</P>", "<B>b</B>"},
       false},
      {"an edited text accepted replaces the document",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) {
         Type(w, QStringLiteral("<U>u</U>\n\n<I>i</I><S>\n"));
         Accept(w);
         Close(w);
       },
       {"<U>u</U>", "", "<I>i</I><S>"},
       true},
      {"an accepted empty text empties the document",
       {"<P>a</P>", "<B>b</B>"},
       [](TextViewer& w) {
         Type(w, QString());
         Accept(w);
         Close(w);
       },
       {},
       true},
      {"protected tags only leave an empty list",
       {"<P>a</P>"},
       [](TextViewer& w) {
         Type(w, QStringLiteral("<HTML><BODY>\n"));
         Accept(w);
         Close(w);
       },
       {"<HTML><BODY>"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::clear();
    PageWindow main(row.page);
    const QString tags = main.label("tagCountLabel");
    const QString lines = main.label("lineCountLabel");
    const std::vector<std::string> items = main->session().Inventory().Items();
    ViewFromMain(main, row.act);
    EXPECT_EQ(main.doc(), row.expected);
    // A changed page is savable and the counters tell the truth; otherwise
    // nothing changes.
    EXPECT_EQ(main->session().IsModified(), row.changed);
    EXPECT_EQ(main.button("saveButton")->isEnabled(), row.changed);
    if (row.changed) {
      tarmelin::TagInventory inventory;
      tarmelin::BuildInventory(row.expected, inventory);
      EXPECT_EQ(main->session().Inventory().Items(), inventory.Items());
      EXPECT_EQ(main.label("lineCountLabel"), QString::number(row.expected.size()));
      EXPECT_EQ(main.label("tagCountLabel"), QString::number(inventory.Count()));
    } else {
      EXPECT_EQ(main->session().Inventory().Items(), items);
      EXPECT_EQ(main.label("tagCountLabel"), tags);
      EXPECT_EQ(main.label("lineCountLabel"), lines);
    }
    // The page on disk is never touched by the viewer.
    EXPECT_EQ(tarmelin::testing::ReadBytes(main.path()), tarmelin::SerializeDocument(row.page));
  }
}

// Typed edits that "Сохранить изменения" has not taken are not dropped
// without a question, whichever way the viewer is closed.
TEST_F(Viewer, ClosingWithEditsNotTakenAsks) {
  struct Row {
    const char* name;
    bool closeBox;  // the window's close instead of "Закрыть"
    QMessageBox::StandardButton answer;
    std::optional<Document> expected;  // none: nothing taken
  };
  const Document page = {"<P>a</P>", "<B>b</B>"};
  const Document typed = {"<P>a</P>", "<B>b</B>", "<I>typed</I>"};
  const Row rows[] = {
      {"Закрыть, yes takes them", false, QMessageBox::Yes, typed},
      {"Закрыть, no drops them", false, QMessageBox::No, std::nullopt},
      {"close box, yes takes them", true, QMessageBox::Yes, typed},
      {"close box, no drops them", true, QMessageBox::No, std::nullopt},
      // Enter on the question: its default button takes them.
      {"the default answer takes them", false, QMessageBox::NoButton, typed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::clear();
    const std::optional<Document> taken = View(page, [&](TextViewer& w) {
      // Typed at the end of the text, key by key.
      QTextCursor end(Memo(w)->document());
      end.movePosition(QTextCursor::End);
      Memo(w)->setTextCursor(end);
      QTest::keyClicks(Memo(w), QStringLiteral("<I>typed</I>"));
      if (row.answer != QMessageBox::NoButton) MessageService::setNextAnswer(row.answer);
      if (row.closeBox)
        w.close();
      else
        Close(w);
      EXPECT_FALSE(w.isVisible());
      if (w.isVisible()) w.reject();
    });
    ASSERT_EQ(MessageService::shown().size(), 1u);
    const auto& box = MessageService::shown().front();
    EXPECT_EQ(box.kind, MessageService::Kind::Confirm);
    EXPECT_EQ(box.title, QStringLiteral("Confirm"));
    EXPECT_EQ(box.text, kEditsQuestion);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(taken.has_value(), row.expected.has_value());
    if (taken && row.expected) {
      EXPECT_EQ(*taken, *row.expected);
    }
  }

  // Cancel stays in the viewer with the typing still there.
  MessageService::clear();
  const std::optional<Document> taken = View(page, [](TextViewer& w) {
    QTextCursor end(Memo(w)->document());
    end.movePosition(QTextCursor::End);
    Memo(w)->setTextCursor(end);
    QTest::keyClicks(Memo(w), QStringLiteral("<I>typed</I>"));
    for (const bool closeBox : {false, true}) {
      MessageService::setNextAnswer(QMessageBox::Cancel);
      if (closeBox)
        w.close();
      else
        Close(w);
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(Memo(w)->toPlainText().endsWith(QStringLiteral("<I>typed</I>")));
    }
    EXPECT_EQ(ShownTexts(), (std::vector<QString>{kEditsQuestion, kEditsQuestion}));
    // Then taken on the next close.
    MessageService::setNextAnswer(QMessageBox::Yes);
    Close(w);
    if (w.isVisible()) w.reject();
  });
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, typed);

  // No typing, or typing taken back with undo: nothing to ask about.
  for (const bool undone : {false, true}) {
    SCOPED_TRACE(undone);
    MessageService::clear();
    const std::optional<Document> none = View(page, [undone](TextViewer& w) {
      if (undone) {
        QTest::keyClicks(Memo(w), QStringLiteral("xyz"));
        for (int i = 0; i < 3; ++i) Memo(w)->undo();
        ASSERT_EQ(Memo(w)->toPlainText(), QStringLiteral("<P>a</P>\n<B>b</B>\n"));
      }
      Close(w);
      if (w.isVisible()) w.reject();
    });
    EXPECT_TRUE(MessageService::shown().empty());
    EXPECT_FALSE(none.has_value());
  }
}

// The same question from the main window: the answer decides what becomes
// of the document, and the page on disk is never touched.
TEST_F(Viewer, TypedEditsKeptOrDroppedInTheMainWindow) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    MessageService::clear();
    PageWindow main({"<B>x</B>"});
    ViewFromMain(main, [keep](TextViewer& w) {
      QTextCursor end(Memo(w)->document());
      end.movePosition(QTextCursor::End);
      Memo(w)->setTextCursor(end);
      QTest::keyClicks(Memo(w), QStringLiteral("<I>y</I>"));
      MessageService::setNextAnswer(keep ? QMessageBox::Yes : QMessageBox::No);
      Close(w);
      if (w.isVisible()) w.reject();
    });
    EXPECT_EQ(ShownTexts(), std::vector<QString>{kEditsQuestion});
    EXPECT_EQ(main.doc(), (keep ? Document{"<B>x</B>", "<I>y</I>"} : Document{"<B>x</B>"}));
    EXPECT_EQ(main->session().IsModified(), keep);
    EXPECT_EQ(main.button("saveButton")->isEnabled(), keep);
    EXPECT_EQ(tarmelin::testing::ReadBytes(main.path()), "<B>x</B>\r\n");
  }
}

TEST_F(Viewer, WrappingIsForDisplayOnly) {
  const std::string longLine =
      "<P>" + std::string(5000, 'w') + " " + std::string(5000, 'x') + "</P>";
  const std::optional<Document> taken = View({longLine, "<B>b</B>"}, [](TextViewer& w) {
    auto* wrap = Child<QCheckBox>(w, "wrapCheck");
    wrap->click();
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    wrap->click();
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::NoWrap);
    wrap->click();
    Accept(w);
    // Accepting turns wrapping off, so that what is taken are the lines.
    EXPECT_EQ(Memo(w)->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(wrap->isChecked());
    wrap->click();
    Close(w);
  });
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (Document{longLine, "<B>b</B>"}));
}

// Text the page's encoding cannot hold is refused with the characters
// named; the viewer stays open and nothing is taken.
TEST_F(Viewer, RefusesTextThePageCannotHold) {
  const Document page = {"<P>\xCF\xF0\xE8</P>"};  // "При" in windows-1251
  ASSERT_EQ(DetectEncoding(page), Encoding::Windows1251);
  const std::optional<Document> taken = View(
      page,
      [](TextViewer& w) {
        EXPECT_EQ(Memo(w)->toPlainText(), QStringLiteral("<P>При</P>\n"));
        Type(w, QStringLiteral("<P>При ü</P>\n"));
        Accept(w);
        ASSERT_EQ(MessageService::shown().size(), 1u);
        const auto& box = MessageService::shown().front();
        EXPECT_EQ(box.kind, MessageService::Kind::Error);
        EXPECT_TRUE(box.text.contains(QStringLiteral("«ü»"))) << box.text.toStdString();
        EXPECT_FALSE(w.accepted());
        EXPECT_TRUE(w.isVisible());

        // Accepted, then made unencodable: closing is refused until it is fixed.
        Type(w, QStringLiteral("<P>Пока</P>\n"));
        Accept(w);
        EXPECT_TRUE(w.accepted());
        Type(w, QStringLiteral("<P>Пока €uro ß</P>\n"));
        Close(w);
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(MessageService::shown().size(), 2u);
        EXPECT_TRUE(MessageService::shown().back().text.contains(QStringLiteral("«ß»")));
        EXPECT_FALSE(MessageService::shown().back().text.contains(QStringLiteral("«€»")));
        Type(w, QStringLiteral("<P>Пока €</P>\n"));
        Close(w);
      },
      Encoding::Windows1251);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (Document{"<P>\xCF\xEE\xEA\xE0 \x88</P>"}));
}

// Lines with bytes of every kind come back from the viewer as they were.
TEST_F(Viewer, UneditedLinesComeBackByteForByte) {
  const Document docs[] = {
      {std::string("nul\0byte", 8), "\x01\x02\x1F\x7F", "\t<B>\tx</B>\t", "cr\rlf\ncrlf\r\n"},
      {"\xCF\xF0\xE8\x98", "\xFF\xFE", "\xE2\x90\x8A shown as windows-1251"},
      {"\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x90\x8A \xE2\x80\xA8 \xEF\x9E\x80 \xC2\x85 \xEF\xBF\xBC"},
      {"", "", ""},
      {std::string(1 << 20, 'a') + "<B>" + std::string(1 << 20, '\n') + "</B>"},
  };
  for (const Document& doc : docs) {
    // Shown as the main window shows it: in the encoding its bytes look like.
    const Encoding enc = DetectEncoding(doc);
    const std::optional<Document> taken = View(
        doc,
        [](TextViewer& w) {
          Accept(w);
          Close(w);
        },
        enc);
    ASSERT_TRUE(taken.has_value()) << EncodingName(enc).toStdString();
    EXPECT_TRUE(*taken == doc) << EncodingName(enc).toStdString();
  }
}

// A large page is shown at once and filled in while the viewer is open;
// whenever the user accepts, the whole page is what comes back.
TEST_F(Viewer, LargePageIsFilledInWhileShown) {
  Document page;
  for (int i = 0; i < 60000; ++i)
    page.push_back("<TR><TD>" + std::to_string(i) + "</TD></TR> \xCF\xF0");
  for (const bool waitForTheRest : {false, true}) {
    const std::optional<Document> taken = View(
        page,
        [&](TextViewer& w) {
          EXPECT_TRUE(w.loading());
          EXPECT_TRUE(Memo(w)->isReadOnly());  // typing now would mix with the rest
          if (waitForTheRest) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w.loading(); }, 60000));
            EXPECT_FALSE(Memo(w)->isReadOnly());
            EXPECT_EQ(Memo(w)->document()->blockCount(), 60001);
            QTextCursor end(Memo(w)->document());
            end.movePosition(QTextCursor::End);
            end.insertText(QStringLiteral("<I>added</I>"));
          }
          Accept(w);
          Close(w);
        },
        DetectEncoding(page));
    Document expected = page;
    if (waitForTheRest) expected.push_back("<I>added</I>");
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(*taken == expected) << waitForTheRest;
  }
}

// A line too long to be laid out as one block is shown in segments; the
// page's lines come back from them byte for byte, in every encoding.
TEST_F(Viewer, LongLinesComeBackByteForByte) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string noise;  // every byte, LF and CR inside the line too
  while (noise.size() < 3 * kLongLineChars) noise.push_back(static_cast<char>(byte(rng)));
  std::string emoji;  // no space to cut at: a cut must not split a character
  while (emoji.size() < 5 * kLongLineChars) emoji += "\xF0\x9F\x98\x80";
  std::string words;
  while (words.size() < 2 * kLongLineChars) words += "<A HREF=x>word</A> ";
  const std::string justOver(kLongLineChars + 1, 'x');
  for (Encoding enc : AllEncodings) {
    SCOPED_TRACE(EncodingName(enc).toStdString());
    const Document page = {"<P>a</P>", noise, "", emoji, words, justOver, "<B>b</B>"};
    const std::optional<Document> taken = View(
        page,
        [](TextViewer& w) {
          ASSERT_TRUE(QTest::qWaitFor([&] { return !w.loading(); }, 60000));
          QTextDocument* text = Memo(w)->document();
          EXPECT_GT(text->blockCount(), 8 + 5 * kLongLineChars / kSegmentChars);
          for (QTextBlock b = text->begin(); b.isValid(); b = b.next()) {
            EXPECT_LE(b.length() - 1, kLongLineChars);
            if (!b.text().isEmpty()) {
              ASSERT_FALSE(b.text().back().isHighSurrogate());
            }
          }
          EXPECT_EQ(text->findBlockByNumber(0).text(), QStringLiteral("<P>a</P>"));
          Accept(w);
          Close(w);
        },
        enc);
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(*taken == page);
  }
}

// What typing, deleting, Enter, copying and undo inside a long line give
// back: what the user made of the line, and at a join no byte more or less.
TEST_F(Viewer, EditsInALongLine) {
  std::string line;
  for (int i = 0; line.size() < 2 * kLongLineChars; ++i)
    line.append("w").append(std::to_string(i)).append(" ");
  const Document page = {"<P>a</P>", line, "<B>b</B>"};
  using Edit = QPlainTextEdit;
  // The first join of the long line: the end of its first segment (in
  // characters, the bytes of this ASCII line), and the memo position
  // where the next segment starts.
  auto join = [](Edit* memo) {
    const QTextBlock first = memo->document()->findBlockByNumber(1);
    return std::pair<int, int>{first.length() - 1, first.next().position()};
  };
  auto place = [](Edit* memo, int position) {
    QTextCursor cursor(memo->document());
    cursor.setPosition(position);
    memo->setTextCursor(cursor);
  };
  // The line with `text` put in at `at`.
  auto inserted = [&](std::size_t at, std::string_view text) {
    std::string edited = line.substr(0, at);
    edited.append(text).append(line, at);
    return edited;
  };
  const int lineStart = static_cast<int>(page[0].size()) + 1;
  std::size_t secondLength = 0;  // of the line's second segment
  struct Row {
    const char* name;
    std::function<void(Edit*, int end, int next)> edit;
    std::function<Document(std::size_t cut)> expected;
  };
  auto withLine = [&](std::vector<std::string> lines) {
    Document doc = {page[0]};
    for (const std::string& line : lines) doc.push_back(line);
    doc.push_back(page[2]);
    return doc;
  };
  const Row rows[] = {
      {"typed at the end of a segment",
       [&](Edit* m, int end, int) {
         place(m, lineStart + end);
         QTest::keyClicks(m, "XY");
       },
       [&](std::size_t cut) { return withLine({inserted(cut, "XY")}); }},
      {"typed at the start of the next",
       [&](Edit* m, int, int next) {
         place(m, next);
         QTest::keyClicks(m, "XY");
       },
       [&](std::size_t cut) { return withLine({inserted(cut, "XY")}); }},
      {"Backspace at the start of a segment takes the join, no byte",
       [&](Edit* m, int, int next) {
         place(m, next);
         const int blocks = m->document()->blockCount();
         QTest::keyClick(m, Qt::Key_Backspace);
         EXPECT_EQ(m->document()->blockCount(), blocks - 1);
       },
       [&](std::size_t) { return page; }},
      {"Delete at the end of a segment, then again",
       [&](Edit* m, int end, int) {
         place(m, lineStart + end);
         QTest::keyClick(m, Qt::Key_Delete);
         QTest::keyClick(m, Qt::Key_Delete);
       },
       [&](std::size_t cut) { return withLine({std::string(line).erase(cut, 1)}); }},
      {"Enter inside a segment splits the line",
       [&](Edit* m, int end, int) {
         place(m, lineStart + end - 2);
         QTest::keyClick(m, Qt::Key_Return);
       },
       [&](std::size_t cut) {
         return withLine({line.substr(0, cut - 2), line.substr(cut - 2)});
       }},
      {"Enter at the start of a segment splits the line at the join",
       [&](Edit* m, int, int next) {
         place(m, next);
         QTest::keyClick(m, Qt::Key_Enter);
       },
       [&](std::size_t cut) {
         return withLine({line.substr(0, cut), line.substr(cut)});
       }},
      {"Enter in a later segment, and typing after it",
       [&](Edit* m, int, int next) {
         place(m, m->document()->findBlock(next).next().position() + 1);
         QTest::keyClick(m, Qt::Key_Return);
         QTest::keyClicks(m, "Z");
       },
       [&](std::size_t cut) {
         const std::size_t at = cut + secondLength + 1;
         return withLine({line.substr(0, at), std::string("Z").append(line, at)});
       }},
      {"a selection over a join typed over",
       [&](Edit* m, int end, int next) {
         QTextCursor cursor(m->document());
         cursor.setPosition(lineStart + end - 3);
         cursor.setPosition(next + 3, QTextCursor::KeepAnchor);
         m->setTextCursor(cursor);
         QTest::keyClicks(m, "Q");
       },
       [&](std::size_t cut) {
         return withLine({line.substr(0, cut - 3) + "Q" + line.substr(cut + 3)});
       }},
      {"a copy over a join is one piece of the line",
       [&](Edit* m, int end, int next) {
         QTextCursor cursor(m->document());
         cursor.setPosition(lineStart + end - 3);
         cursor.setPosition(next + 3, QTextCursor::KeepAnchor);
         m->setTextCursor(cursor);
         m->copy();
         cursor.movePosition(QTextCursor::End);
         m->setTextCursor(cursor);
         m->paste();
       },
       [&](std::size_t cut) {
         Document doc = page;
         doc.push_back(line.substr(cut - 3, 6));
         return doc;
       }},
      {"undo takes back edits at a join, the join too",
       [&](Edit* m, int end, int next) {
         place(m, next);
         QTest::keyClick(m, Qt::Key_Backspace);
         QTest::keyClick(m, Qt::Key_Return);
         QTest::keyClicks(m, "typed");
         while (m->document()->isUndoAvailable()) m->undo();
         ASSERT_EQ(m->document()->findBlockByNumber(1).length() - 1, end);
         // Typed at the join once more: the restored join still joins.
         place(m, next);
         QTest::keyClicks(m, "R");
       },
       [&](std::size_t cut) { return withLine({inserted(cut, "R")}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::clear();
    std::size_t cut = 0;
    const std::optional<Document> taken = View(page, [&](TextViewer& w) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !w.loading(); }, 60000));
      const auto [end, next] = join(Memo(w));
      cut = static_cast<std::size_t>(end);
      ASSERT_GT(cut, 0u);
      ASSERT_LT(cut, line.size());
      secondLength = static_cast<std::size_t>(Memo(w)->document()->findBlock(next).length() - 1);
      row.edit(Memo(w), end, next);
      Accept(w);
      Close(w);
    });
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(*taken == row.expected(cut));
  }
}

// A long line pasted is shown in segments too, and comes back whole.
TEST_F(Viewer, PastedLongLineIsShownInSegments) {
  std::string pasted;
  for (int i = 0; pasted.size() < 3 * kLongLineChars; ++i)
    pasted.append("p").append(std::to_string(i)).append(">");
  const std::optional<Document> taken = View({"<P>a</P>"}, [&](TextViewer& w) {
    QTextCursor end(Memo(w)->document());
    end.movePosition(QTextCursor::End);
    Memo(w)->setTextCursor(end);
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(pasted + "\nnext"));
    QApplication::clipboard()->setMimeData(data);
    Memo(w)->paste();
    EXPECT_GT(Memo(w)->document()->blockCount(), 3 * kLongLineChars / kSegmentChars);
    // Enter in a pasted segment splits the line there.
    QTextCursor cursor(Memo(w)->document());
    cursor.setPosition(Memo(w)->document()->findBlockByNumber(2).position() + 1);
    Memo(w)->setTextCursor(cursor);
    QTest::keyClick(Memo(w), Qt::Key_Return);
    Accept(w);
    Close(w);
  });
  ASSERT_TRUE(taken.has_value());
  ASSERT_EQ(taken->size(), 4u);
  EXPECT_EQ((*taken)[0], "<P>a</P>");
  EXPECT_EQ(std::string((*taken)[1]).append((*taken)[2]), pasted);
  EXPECT_GT((*taken)[1].size(), 0u);
  EXPECT_EQ((*taken)[3], "next");
}

// Copied and pasted text keeps its no-break spaces (bytes A0 in
// windows-1251), over one line and over several.
TEST_F(Viewer, CopyKeepsNoBreakSpaces) {
  const Document page = {
      "a\xA0<B>b</B>\xA0"
      "c",
      "d\xA0"
      "e"};
  const std::optional<Document> taken = View(
      page,
      [&](TextViewer& w) {
        QTextCursor cursor(Memo(w)->document());
        cursor.select(QTextCursor::Document);
        Memo(w)->setTextCursor(cursor);
        Memo(w)->copy();
        cursor.movePosition(QTextCursor::End);
        Memo(w)->setTextCursor(cursor);
        Memo(w)->paste();
        Accept(w);
        Close(w);
      },
      Encoding::Windows1251);
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(*taken == (Document{page[0], page[1], page[0], page[1]}));
}

// F3 finds a tag in a long line, also one cut by a join, before and after
// the text is edited.
TEST_F(Viewer, FindsATagAcrossAJoin) {
  // No space or tag end near the first cut: it falls at kSegmentChars,
  // between "<" and "B>".
  const std::string line =
      std::string(kSegmentChars - 1, 'a') + "<B>" + std::string(2 * kLongLineChars, 'a') + "<b>end";
  const Document page = {"<P>a</P>", line};
  View(page, [&](TextViewer& w) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.loading(); }, 60000));
    const QString seam = QStringLiteral("<") + QChar(QChar::ParagraphSeparator) + "B>";
    ASSERT_TRUE(w.findTag("<B>"));
    EXPECT_EQ(Memo(w)->textCursor().selectedText(), seam);
    EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(), QStringLiteral("«<B>»: строка 2"));
    ASSERT_TRUE(w.findNext());
    EXPECT_EQ(Memo(w)->textCursor().selectedText(), QStringLiteral("<b>"));
    // Edited: the lines are read from the memo.
    QTextCursor cursor(Memo(w)->document());
    cursor.movePosition(QTextCursor::End);
    Memo(w)->setTextCursor(cursor);
    QTest::keyClicks(Memo(w), "<B>");
    cursor.movePosition(QTextCursor::Start);
    Memo(w)->setTextCursor(cursor);
    const std::pair<QString, QString> found[] = {
        {seam, QStringLiteral("«<B>»: строка 2")},
        {QStringLiteral("<b>"), QStringLiteral("«<B>»: строка 2")},
        {QStringLiteral("<B>"), QStringLiteral("«<B>»: строка 3")},
        {seam, QStringLiteral("Дальше «<B>» нет, поиск продолжен с начала текста")},
    };
    for (const auto& [selected, status] : found) {
      ASSERT_TRUE(w.findNext());
      EXPECT_EQ(Memo(w)->textCursor().selectedText(), selected);
      EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(), status);
    }
    MessageService::setNextAnswer(QMessageBox::No);
    Close(w);
  });
}

// Ctrl+F goes to the find box; Enter and F3 find the next occurrence in the
// text as shown, Shift+F3 the one before, in either letter case, going round
// at either end.
TEST_F(Viewer, FindsTextBothWaysAndGoesRound) {
  View({"<P>Beta</P>", "alpha beta", "BETA"}, [](TextViewer& w) {
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* find = Child<QLineEdit>(w, "findEdit");
    QTest::keyClick(Memo(w), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find->hasFocus());
    QTest::keyClicks(find, QStringLiteral("beta"));
    struct Row {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      const char* selected;
      const char* status;
    } const rows[] = {
        {Qt::Key_Return, Qt::NoModifier, "Beta", "«beta»: строка 1"},
        {Qt::Key_F3, Qt::NoModifier, "beta", "«beta»: строка 2"},
        {Qt::Key_F3, Qt::NoModifier, "BETA", "«beta»: строка 3"},
        {Qt::Key_F3, Qt::NoModifier, "Beta", "«beta»: строка 1 (снова с начала)"},
        {Qt::Key_F3, Qt::ShiftModifier, "BETA", "«beta»: строка 3 (снова с конца)"},
        {Qt::Key_F3, Qt::ShiftModifier, "beta", "«beta»: строка 2"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.status);
      QTest::keyClick(QApplication::focusWidget(), row.key, row.modifiers);
      EXPECT_EQ(Memo(w)->textCursor().selectedText(), QString::fromUtf8(row.selected));
      EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(), QString::fromUtf8(row.status));
    }
    find->setFocus();
    find->selectAll();
    QTest::keyClicks(find, QStringLiteral("<p>"));
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(),
              QStringLiteral("«<p>»: строка 1 (снова с начала)"));
    QTest::keyClick(find, Qt::Key_F3);
    EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(),
              QStringLiteral("«<p>»: строка 1 (единственное)"));
    find->selectAll();
    QTest::keyClicks(find, QStringLiteral("gamma"));
    QTest::keyClick(find, Qt::Key_F3);
    EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(),
              QStringLiteral("«gamma» в тексте не найдено"));
    EXPECT_EQ(Memo(w)->textCursor().selectedText(), QStringLiteral("<P>"));
    Close(w);
  });
}

// Opened on a tag, F3 goes on with the tag until other text is typed into
// the find box, which shows the tag.
TEST_F(Viewer, FThreeFollowsTheTagUntilTextIsTyped) {
  View({"<b>x</b>", "<B>b", "b"}, [](TextViewer& w) {
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(w.findTag("<B>"));
    auto* find = Child<QLineEdit>(w, "findEdit");
    EXPECT_EQ(find->text(), QStringLiteral("<B>"));
    QTest::keyClick(Memo(w), Qt::Key_F3);
    EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(), QStringLiteral("«<B>»: строка 2"));
    find->setFocus();
    find->selectAll();
    QTest::keyClicks(find, QStringLiteral("b"));
    // After the tag, in the text as shown: the "b" right behind "<B>".
    QTest::keyClick(find, Qt::Key_F3);
    EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(), QStringLiteral("«b»: строка 2"));
    QTest::keyClick(find, Qt::Key_F3);
    EXPECT_EQ(Child<QLabel>(w, "statusLabel")->text(), QStringLiteral("«b»: строка 3"));
    Close(w);
  });
}

TEST_F(Viewer, SaysWhenItsEditWasTaken) {
  View({"<P>one</P>"}, [](TextViewer& w) {
    auto* status = Child<QLabel>(w, "statusLabel");
    EXPECT_TRUE(status->text().isEmpty());
    // What the line says does not change the viewer's size.
    QApplication::processEvents();
    const QSize size = w.size();
    Type(w, QStringLiteral("<P>two</P>\n"));
    Accept(w);
    EXPECT_EQ(status->text(), QStringLiteral("Изменения приняты"));
    EXPECT_EQ(status->toolTip(),
              QStringLiteral("Изменения приняты: они перейдут в документ, когда окно закроется"));
    QApplication::processEvents();
    EXPECT_EQ(w.size(), size);
    EXPECT_TRUE(w.isVisible());
    Close(w);
  });
}

// The memo mapping alone, through a real memo, on many random documents in
// every encoding.
TEST(MemoCodec, RandomDocumentsRoundTripThroughTheMemo) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> byte(0, 255), lines(0, 6), length(0, 30), pick(0, 9);
  const std::string pieces[] = {
      "\n",           "\r",           std::string(1, '\0'), "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x90\x8A", "\xEF\xB7\x90", "\xC2\xA0",           "\xD0\x96",     "\t"};
  QPlainTextEdit memo;
  for (Encoding enc : AllEncodings) {
    for (int round = 0; round < 300; ++round) {
      std::vector<std::string> made(static_cast<std::size_t>(lines(rng)));
      for (std::string& line : made) {
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
          if (pick(rng) < 3)
            line += pieces[pick(rng)];
          else
            line.push_back(static_cast<char>(byte(rng)));
        }
      }
      const Document doc = made;
      memo.setPlainText(DocumentToMemo(doc, enc));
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
    const QString text(reinterpret_cast<const QChar*>(r.text.data()),
                       static_cast<qsizetype>(r.text.size()));
    EXPECT_EQ(MemoToDocument(text, Encoding::Utf8).lines, r.lines);
  }
}
