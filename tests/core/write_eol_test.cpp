// --write-eol: the page's lines written with the line ends the user names,
// whatever mode read them.
#include "core/page/eol.h"

#include <gtest/gtest.h>

#include "core/files/files.h"
#include "core/page/reading.h"
#include "support/files.h"

using tarmelin::LineEnds;
using tarmelin::ParseWriteEol;

TEST(WriteEol, Names) {
  EXPECT_EQ(ParseWriteEol("lf"), LineEnds::Lf);
  EXPECT_EQ(ParseWriteEol("LF"), LineEnds::Lf);
  EXPECT_EQ(ParseWriteEol("crlf"), LineEnds::Cr);
  EXPECT_EQ(ParseWriteEol("CrLf"), LineEnds::Cr);
  for (std::string_view bad : {"", "cr", "auto", "lf ", "crlff", "\n"})
    EXPECT_EQ(ParseWriteEol(bad), std::nullopt) << bad;
}

// A page read by each mode and written with each line end: only the bytes
// after each line change, the tail is written as it was.
TEST(WriteEol, BytesWritten) {
  struct Row {
    std::string page;
    LineEnds read;
    std::string eol;
    std::string written;
  };
  const Row rows[] = {
      {"<P>a\r\n<P>b\r\n\x1A"
       "tail\r\n",
       LineEnds::Cr, "lf",
       "<P>a\n<P>b\n\x1A"
       "tail\r\n"},
      {"<P>a\n<P>b", LineEnds::Lf, "crlf", "<P>a\r\n<P>b\r\n"},
      {"<P>a\n<P>b\n", LineEnds::Auto, "crlf", "<P>a\r\n<P>b\r\n"},
      {"<P>a\r\n<P>b\r", LineEnds::Auto, "lf", "<P>a\n<P>b\n"},
      {"<P>a\r\n", LineEnds::Lf, "lf", "<P>a\n"},
  };
  const tarmelin::testing::TempDir dir;
  for (const Row& r : rows) {
    tarmelin::testing::WriteBytes(dir / "page.htm", r.page);
    const tarmelin::Page read =
        tarmelin::ReadPageValue(dir / "page.htm", r.read, nullptr, {}, false);
    const std::optional<LineEnds> ends = ParseWriteEol(r.eol);
    ASSERT_TRUE(ends);
    tarmelin::CommitOptions unsynced;
    unsynced.sync = false;
    tarmelin::CommitDocument(read.lines, read.tail, *ends, dir / "out.htm", unsynced);
    EXPECT_EQ(tarmelin::testing::ReadBytes(dir / "out.htm"), r.written)
        << tarmelin::testing::Escape(r.page) << " written with " << r.eol;
  }
}
