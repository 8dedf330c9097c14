// The document's lines: copies that share bytes never see each other's
// changes, a line rewritten where it stands leaves its neighbours alone, and
// the pieces a document is written from are exactly its bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;

// The pieces ForEachPiece hands out, joined.
std::string Pieces(const Document& doc, LineEnds ends) {
  std::string out;
  doc.ForEachPiece(LineTerminator(ends), [&](const char* data, std::size_t size) {
    out.append(data, size);
    return true;
  });
  return out;
}

bool InBytes(const Document& doc, std::size_t i) {
  for (const SharedBytes& s : doc.shared())
    if (!doc[i].empty() && s.Holds(doc[i].data())) return true;
  return false;
}

TEST(DocumentLinesTest, CopiesShareTheBytesAndKeepTheirOwnChanges) {
  const SharedBytes bytes = SharedBytes::Copy("<B>one</B>\r\ntwo\r\nthree\r\n");
  Document a = PageOfBytes("", bytes, LineEnds::Cr, nullptr, false).lines;
  ASSERT_EQ(a, (Document{"<B>one</B>", "two", "three"}));
  EXPECT_TRUE(InBytes(a, 0));

  // Someone else holds the bytes: setting writes elsewhere.
  Document b = a;
  b.set(0, "one");
  b.set(2, "a longer third line");
  EXPECT_EQ(a, (Document{"<B>one</B>", "two", "three"}));
  EXPECT_EQ(b, (Document{"one", "two", "a longer third line"}));
  EXPECT_FALSE(InBytes(b, 0));
  EXPECT_EQ(bytes.view(), "<B>one</B>\r\ntwo\r\nthree\r\n");

  // A line b set is shared again by a copy of b, and stays when b changes.
  Document c = b;
  b.set(2, "x");
  EXPECT_EQ(c[2], "a longer third line");
  EXPECT_EQ(b[2], "x");
}

TEST(DocumentLinesTest, ALineRewrittenInPlaceLeavesTheRestAsItWas) {
  Document doc =
      PageOfBytes("", SharedBytes::Copy("<B>one</B>\r\ntwo\r\nthree"), LineEnds::Cr, nullptr, false)
          .lines;
  const char* first = doc[0].data();
  doc.set(0, doc[0].substr(3, 3));  // a view of the line itself
  EXPECT_TRUE(InBytes(doc, 0)) << "no one else holds the bytes: rewritten where it stood";
  EXPECT_GE(doc[0].data(), first);
  doc.set(1, "TWO");
  doc.set(2, "three and more");  // longer: bytes of its own
  EXPECT_EQ(doc, (Document{"one", "TWO", "three and more"}));
  EXPECT_EQ(Pieces(doc, LineEnds::Cr), "one\r\nTWO\r\nthree and more\r\n");

  // A line appended from the document itself is a copy, not a second view
  // of the same place.
  doc.append(doc, 1, 1);
  doc.set(1, "2");
  EXPECT_EQ(doc, (Document{"one", "2", "three and more", "TWO"}));
}

// Whatever was set, dropped or kept, the pieces are the bytes
// SerializeDocument gives, for pages with every kind of line end.
TEST(DocumentLinesTest, PiecesAreTheSerializedBytes) {
  std::mt19937 rng(7);
  const std::string parts[] = {"<B>", "x", "\r\n", "\r", "\n", " ", "", "\r\n\r\n", "</B>"};
  for (int round = 0; round < 2000; ++round) {
    std::string page;
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) page += parts[rng() % 9];
    for (const LineEnds mode : {LineEnds::Cr, LineEnds::Lf}) {
      SharedBytes bytes = SharedBytes::Copy(page);
      Document doc = PageOfBytes("", bytes, mode, nullptr, false).lines;
      if (rng() % 2 == 0) bytes = {};  // then lines may be rewritten in place
      for (std::size_t i = 0; i < doc.size(); ++i) {
        switch (rng() % 4) {
          case 0:
            doc.set(i, doc[i].substr(0, doc[i].size() / 2));
            break;
          case 1:
            doc.set(i, std::string(doc[i]) + "y");
            break;
          case 2:
            doc.set(i, "");
            break;
          default:
            break;
        }
      }
      if (rng() % 3 == 0) RemoveBlankLines(doc);
      for (const LineEnds out : {LineEnds::Cr, LineEnds::Lf})
        ASSERT_EQ(Pieces(doc, out), SerializeDocument(doc, out)) << Escape(page);
      // Packed for one kind of line end, the lines read the same and are
      // written the same with either.
      const std::vector<std::string> before(doc.begin(), doc.end());
      doc.pack(LineTerminator(rng() % 2 == 0 ? LineEnds::Cr : LineEnds::Lf));
      ASSERT_EQ(std::vector<std::string>(doc.begin(), doc.end()), before) << Escape(page);
      for (const LineEnds out : {LineEnds::Cr, LineEnds::Lf})
        ASSERT_EQ(Pieces(doc, out), SerializeDocument(doc, out)) << Escape(page);
    }
  }
}

// A page big enough to be packed on several threads at once: every block's
// lines read the same after, and the page is written the same.
TEST(DocumentLinesTest, ABigPageIsPackedOnSeveralThreads) {
  std::mt19937 rng(11);
  std::string page;
  for (int i = 0; i < 300000; ++i)
    page += std::string(rng() % 9, 'a' + static_cast<char>(i % 26)) + "\r\n";
  Document doc = PageOfBytes("", SharedBytes::Copy(page), LineEnds::Cr, nullptr, false, true).lines;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (rng() % 3 == 0) doc.set(i, doc[i].substr(0, doc[i].size() / 2));
    if (rng() % 7 == 0) doc.set(i, std::string(doc[i]) + "!");
  }
  const std::string written = SerializeDocument(doc, LineEnds::Lf);
  const std::vector<std::string> before(doc.begin(), doc.end());
  doc.pack("\n");
  EXPECT_EQ(std::vector<std::string>(doc.begin(), doc.end()), before);
  EXPECT_EQ(Pieces(doc, LineEnds::Lf), written);
}

// Lines shortened where they stood, a line of its own and a blank line:
// packed, the page is written in one piece from its own bytes; a page
// someone else sees is left where it is.
TEST(DocumentLinesTest, APackedPageIsWrittenInOnePiece) {
  const auto pieces = [](const Document& doc) {
    std::size_t n = 0;
    doc.ForEachPiece("\n", [&n](const char*, std::size_t) { return ++n > 0; });
    return n;
  };
  for (const bool seen : {false, true}) {
    SharedBytes bytes = SharedBytes::Copy("<B>one</B>\r\n\r\ntwo\r\nthree\r\nfour");
    Document doc = PageOfBytes("", bytes, LineEnds::Cr, nullptr, false, true).lines;
    if (!seen) bytes = {};
    doc.set(0, "one");
    doc.set(2, "2");
    doc.set(3, "three!");
    doc.pack("\n");
    EXPECT_EQ(doc, (Document{"one", "", "2", "three!", "four"}));
    EXPECT_EQ(Pieces(doc, LineEnds::Lf), "one\n\n2\nthree!\nfour\n");
    if (seen) {
      EXPECT_EQ(bytes.view(), "<B>one</B>\r\n\r\ntwo\r\nthree\r\nfour");
    } else {
      EXPECT_EQ(pieces(doc), 1u);
    }
  }
}

// Lines of a big page set on several threads at once, some sharing one
// block: what each thread set is there, the copy is untouched.
TEST(DocumentLinesTest, LinesAreSetOnSeveralThreadsAtOnce) {
  Document doc(4 * 50000, "<FONT>shared</FONT>");
  const Document copy = doc;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&doc, t] {
      for (std::size_t i = t * 50000; i < (t + 1) * 50000; ++i)
        doc.set(i, i % 2 == 0 ? std::string_view("shared") : std::string_view("another line"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < doc.size(); ++i) {
    ASSERT_EQ(doc[i], i % 2 == 0 ? "shared" : "another line") << i;
    ASSERT_EQ(copy[i], "<FONT>shared</FONT>") << i;
  }
}

}  // namespace
}  // namespace tarmelin
