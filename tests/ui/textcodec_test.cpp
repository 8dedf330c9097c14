// The text codec: the byte tables, UTF-8 checking, and the lossless
// bytes -> text -> bytes mapping the viewer and the edit boxes rely on.
#include "ui/TextCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using tarmelin::ui::AllEncodings;
using tarmelin::ui::DecodeBytes;
using tarmelin::ui::DetectEncoding;
using tarmelin::ui::EncodeText;
using tarmelin::ui::Encoding;
using tarmelin::ui::EncodingName;
using tarmelin::ui::HighByteChar;
using tarmelin::ui::IsValidUtf8;

namespace {

QString Chars(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

// A few well-known positions of each table, and the undefined ones.
TEST(TextCodec, HighHalfTables) {
  struct Row {
    Encoding enc;
    int byte;
    char16_t expected;  // 0: undefined
  };
  const Row rows[] = {
      {Encoding::Windows1251, 0xC0, u'А'}, {Encoding::Windows1251, 0xFF, u'я'},
      {Encoding::Windows1251, 0xA8, u'Ё'}, {Encoding::Windows1251, 0xB8, u'ё'},
      {Encoding::Windows1251, 0x88, u'€'}, {Encoding::Windows1251, 0xB9, u'№'},
      {Encoding::Windows1251, 0x98, 0},    {Encoding::Koi8R, 0xC1, u'а'},
      {Encoding::Koi8R, 0xC0, u'ю'},       {Encoding::Koi8R, 0xFF, u'Ъ'},
      {Encoding::Koi8R, 0xB3, u'Ё'},       {Encoding::Koi8R, 0x9A, 0x00A0},
      {Encoding::Cp866, 0x80, u'А'},       {Encoding::Cp866, 0xAF, u'п'},
      {Encoding::Cp866, 0xE0, u'р'},       {Encoding::Cp866, 0xF1, u'ё'},
      {Encoding::Cp866, 0xC4, u'─'},       {Encoding::Iso8859_5, 0xB0, u'А'},
      {Encoding::Iso8859_5, 0xF0, u'№'},   {Encoding::Iso8859_5, 0xFD, u'§'},
      {Encoding::Iso8859_5, 0x85, 0x0085}, {Encoding::Windows1252, 0x80, u'€'},
      {Encoding::Windows1252, 0xE9, u'é'}, {Encoding::Windows1252, 0x9F, u'Ÿ'},
      {Encoding::Windows1252, 0x81, 0},    {Encoding::Windows1252, 0x8D, 0},
      {Encoding::Windows1252, 0x8F, 0},    {Encoding::Windows1252, 0x90, 0},
      {Encoding::Windows1252, 0x9D, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(HighByteChar(r.enc, static_cast<unsigned char>(r.byte)), r.expected)
        << EncodingName(r.enc).toStdString() << " byte " << std::hex << r.byte;

  // Each table gives every character it defines to one byte only, so the
  // encoding back is unambiguous.
  for (Encoding enc : AllEncodings) {
    if (enc == Encoding::Utf8) continue;
    int defined = 0;
    for (int b = 0x80; b < 0x100; ++b) {
      const char16_t c = HighByteChar(enc, static_cast<unsigned char>(b));
      if (c == 0) continue;
      ++defined;
      for (int o = b + 1; o < 0x100; ++o)
        EXPECT_NE(c, HighByteChar(enc, static_cast<unsigned char>(o)))
            << EncodingName(enc).toStdString();
    }
    const int expectedDefined = enc == Encoding::Windows1251   ? 127
                                : enc == Encoding::Windows1252 ? 123
                                                               : 128;
    EXPECT_EQ(defined, expectedDefined) << EncodingName(enc).toStdString();
  }
}

TEST(TextCodec, Utf8Validity) {
  struct Row {
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"", true},
      {"plain <B>ascii</B> text, longer than one word", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8", true},   // При
      {"\xE2\x82\xAC", true},               // €
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xE0\x80\xAF", false},              // overlong
      {"\xED\xA0\x80", false},              // a surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xD0", false},                      // cut short
      {"abcdefgh\xD0", false},              // cut short after a fast block
      {"\x80", false},                      // a lone continuation
      {"\xCF\xF0\xE8\xE2\xE5\xF2", false},  // "Привет" in windows-1251
      {std::string("a\0b", 3), true},
  };
  for (const Row& r : rows) EXPECT_EQ(IsValidUtf8(r.bytes), r.valid) << r.bytes;
}

TEST(TextCodec, DetectEncoding) {
  EXPECT_EQ(DetectEncoding({}), Encoding::Utf8);
  EXPECT_EQ(DetectEncoding({"<HTML>", "<P>text</P>"}), Encoding::Utf8);
  EXPECT_EQ(DetectEncoding({"<P>\xD0\x9F\xD1\x80\xD0\xB8</P>"}), Encoding::Utf8);
  // One line that is not UTF-8 decides for the whole page.
  EXPECT_EQ(DetectEncoding({"<P>\xD0\x9F</P>", "<P>\xCF\xF0\xE8</P>"}), Encoding::Windows1251);
}

TEST(TextCodec, ShownText) {
  struct Row {
    Encoding enc;
    std::string bytes;
    std::u16string shown;
  };
  const Row rows[] = {
      {Encoding::Utf8, "<P>\xD0\x9F\xD1\x80\xD0\xB8</P>", u"<P>При</P>"},
      {Encoding::Windows1251, "<P>\xCF\xF0\xE8</P>", u"<P>При</P>"},
      {Encoding::Koi8R, "\xF0\xD2\xC9", u"При"},
      {Encoding::Cp866, "\x8F\xE0\xA8", u"При"},
      {Encoding::Iso8859_5, "\xBF\xE0\xD8", u"При"},
      {Encoding::Windows1252, "caf\xE9", u"café"},
      // Tabs stay; other control bytes become their pictures.
      {Encoding::Utf8, "a\tb\nc\rd", u"a\tb␊c␍d"},
      {Encoding::Windows1251, std::string("x\0y\x7F", 4), u"x␀y␡"},
      // Bytes that are not text in the encoding show as themselves.
      {Encoding::Utf8, "\xCF\xF0", u"\uF7CF\uF7F0"},
      {Encoding::Windows1251, "\x98", u"\uF798"},
      {Encoding::Windows1252, "\x81", u"\uF781"},
      // A real "␊" in a UTF-8 page is not taken for the LF marker.
      {Encoding::Utf8, "\xE2\x90\x8A", u"\uF7E2\uF790\uF78A"},
      // Nor is a real line separator taken for a line break.
      {Encoding::Utf8, "\xE2\x80\xA8", u"\uF7E2\uF780\uF7A8"},
      {Encoding::Utf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DecodeBytes(r.bytes, r.enc), Chars(r.shown))
        << EncodingName(r.enc).toStdString() << ": " << r.bytes;
    const auto back = EncodeText(Chars(r.shown), r.enc);
    EXPECT_TRUE(back.ok());
    EXPECT_EQ(back.bytes, r.bytes);
  }
}

// Any bytes, in any encoding, come back as they were.
TEST(TextCodec, RandomBytesRoundTrip) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 64);
  for (Encoding enc : AllEncodings) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    ASSERT_EQ(EncodeText(DecodeBytes(all, enc), enc).bytes, all) << EncodingName(enc).toStdString();
    for (int i = 0; i < 2000; ++i) {
      std::string s;
      const int n = length(rng);
      for (int k = 0; k < n; ++k) {
        // Mix in well-formed UTF-8 pieces, so that decoding meets real characters too.
        if (enc == Encoding::Utf8 && byte(rng) < 40)
          s += "\xD0\x96\xE2\x90\x8A\xF0\x9F\x98\x80" + (byte(rng) % 9);
        else
          s.push_back(static_cast<char>(byte(rng)));
      }
      const auto back = EncodeText(DecodeBytes(s, enc), enc);
      ASSERT_TRUE(back.ok());
      ASSERT_EQ(back.bytes, s) << EncodingName(enc).toStdString();
    }
  }
}

TEST(TextCodec, RefusesWhatTheEncodingCannotHold) {
  struct Row {
    Encoding enc;
    std::u16string text;
    std::vector<char32_t> refused;
  };
  const Row rows[] = {
      {Encoding::Windows1251, u"<P>é ü é</P>", {U'é', U'ü'}},
      {Encoding::Koi8R, u"Привет €", {U'€'}},
      {Encoding::Cp866, u"Привет", {}},
      {Encoding::Windows1252, u"Привет", {U'П', U'р', U'и', U'в', U'е', U'т'}},
      {Encoding::Windows1251, u"\U0001F600", {U'\U0001F600'}},
      {Encoding::Utf8,
       u"a\xD800"
       u"b",
       {0xD800}},  // half a character
      {Encoding::Utf8, u"любой текст €", {}},
  };
  for (const Row& r : rows) {
    const auto result = EncodeText(Chars(r.text), r.enc);
    EXPECT_EQ(result.refused, r.refused) << EncodingName(r.enc).toStdString();
  }
  const QString message = tarmelin::ui::RefusalMessage({U'é', U'ü'}, Encoding::Windows1251);
  EXPECT_TRUE(message.contains(QStringLiteral("windows-1251")));
  EXPECT_TRUE(message.contains(QStringLiteral("«é» (U+00E9)")));
  EXPECT_TRUE(message.contains(QStringLiteral("«ü» (U+00FC)")));
}
