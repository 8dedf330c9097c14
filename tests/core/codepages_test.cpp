// The code pages' tables, held against iconv, and the names they go by.
#include "core/text/codepages.h"

#include <gtest/gtest.h>

#include "support/iconv.h"

using tarmelin::AllCodePages;
using tarmelin::ByteChar;
using tarmelin::CharByte;
using tarmelin::CodePage;
using tarmelin::CodePageName;
using tarmelin::CodePageNamed;
using tarmelin::kNoChar;

namespace {

// The one character of a UTF-8 text, kNoChar for an empty one.
char32_t OnlyChar(std::string_view utf8) {
  if (utf8.empty()) return kNoChar;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  char32_t cp = p[0];
  std::size_t n = 1;
  if (p[0] >= 0x80) n = tarmelin::DecodeUtf8(p, p + utf8.size(), cp);
  return n == utf8.size() ? cp : 0xFFFFFFFE;  // more than one: no table gives that
}

}  // namespace

// Every byte of every single-byte code page stands for the character iconv
// gives it, or for none where iconv refuses it; and each character goes back
// to its byte.
TEST(CodePages, EveryByteAsIconvReadsIt) {
  if (!tarmelin::testing::HaveIconv()) GTEST_SKIP() << "no iconv to compare with";
  for (CodePage page : AllCodePages) {
    if (page == CodePage::Utf8) continue;
    // Each byte on a line of its own; what iconv cannot read leaves the line
    // empty. LF itself is the separator, so it is checked alone.
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
      if (b == '\n') continue;
      bytes += static_cast<char>(b);
      bytes += '\n';
    }
    const auto utf8 = tarmelin::testing::Iconv(page, CodePage::Utf8, bytes, true);
    ASSERT_TRUE(utf8.has_value());
    std::size_t at = 0;
    for (int b = 0; b < 256; ++b) {
      if (b == '\n') continue;
      const std::size_t end = utf8->find('\n', at);
      ASSERT_NE(end, std::string::npos) << CodePageName(page) << " byte " << b;
      const char32_t expected = OnlyChar(std::string_view(*utf8).substr(at, end - at));
      at = end + 1;
      const auto byte = static_cast<unsigned char>(b);
      EXPECT_EQ(ByteChar(page, byte), expected) << CodePageName(page) << " byte " << std::hex << b;
      if (expected != kNoChar) {
        EXPECT_EQ(CharByte(page, expected), b) << CodePageName(page);
      }
    }
    EXPECT_EQ(at, utf8->size()) << CodePageName(page);
    EXPECT_EQ(tarmelin::testing::Iconv(page, CodePage::Utf8, "\n"), "\n");
    EXPECT_EQ(ByteChar(page, '\n'), U'\n');
  }
}

TEST(CodePages, CharactersACodePageCannotHold) {
  struct Row {
    CodePage page;
    char32_t c;
    int byte;
  };
  const Row rows[] = {
      {CodePage::Windows1251, U'é', -1},   {CodePage::Windows1251, 0x98, -1},
      {CodePage::Windows1251, U'Я', 0xDF}, {CodePage::Windows1252, U'Я', -1},
      {CodePage::Windows1252, U'€', 0x80}, {CodePage::Iso8859_5, 0x98, 0x98},
      {CodePage::Koi8R, U'€', -1},         {CodePage::Cp866, U'\U0001F600', -1},
      {CodePage::Cp866, 0x10410, -1},  // Я one plane up: no table may wrap
      {CodePage::Utf8, U'A', 'A'},         {CodePage::Utf8, U'Я', -1},
      {CodePage::Windows1251, U'\0', 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(CharByte(r.page, r.c), r.byte) << CodePageName(r.page) << " U+" << std::hex << +r.c;
}

TEST(CodePages, Names) {
  struct Row {
    std::string_view name;
    std::optional<CodePage> page;
  };
  const Row rows[] = {
      {"windows-1251", CodePage::Windows1251},
      {"CP1251", CodePage::Windows1251},
      {"Windows-1251", CodePage::Windows1251},
      {"x-cp1251", CodePage::Windows1251},
      {"KOI8-R", CodePage::Koi8R},
      {"koi8r", CodePage::Koi8R},
      {"cp866", CodePage::Cp866},
      {"IBM866", CodePage::Cp866},
      {"iso-8859-5", CodePage::Iso8859_5},
      {"ISO_8859-5", CodePage::Iso8859_5},
      {"windows-1252", CodePage::Windows1252},
      {"latin1", CodePage::Windows1252},
      {"UTF-8", CodePage::Utf8},
      {"utf8", CodePage::Utf8},
      {"", std::nullopt},
      {"latin2", std::nullopt},
      {"cp1251 ", std::nullopt},
      {"windows-12510", std::nullopt},
      {std::string_view("cp\0"
                        "1251",
                        7),
       std::nullopt},
      {"a-name-longer-than-any-code-page-has", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(CodePageNamed(r.name), r.page) << r.name;
  // Each code page is known by the names it is shown and declared with.
  for (CodePage page : AllCodePages) {
    EXPECT_EQ(CodePageNamed(CodePageName(page)), page);
    EXPECT_EQ(CodePageNamed(tarmelin::DeclaredName(page)), page);
  }
}
