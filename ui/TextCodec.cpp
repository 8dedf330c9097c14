/*
 * Converts page bytes to text for the widgets and typed text back to bytes, and picks the encoding
 * a page is shown in. Decoding takes one of two paths: UTF-8 is walked character by character,
 * while the single-byte encodings go through tables built once. Both paths show bytes that have no
 * usable character as marker characters. Encoding recognises these markers before it consults the
 * encoding, so the marker ranges used in the two directions must stay in step. All encoding entry
 * points share one loop and collect what cannot be encoded in a list, which RefusalMessage turns
 * into text for the user.
 */
#include "ui/TextCodec.h"

#include <QChar>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

#include "core/page/declaration.h"

namespace tarmelin::ui {
namespace {

constexpr char16_t RawByte(unsigned char b) noexcept {
  return static_cast<char16_t>(kRawByteBase + b);
}

// Characters that must not reach the text widgets as themselves: they would
// read back as a marker's byte, as a line break, or not at all. Their bytes
// are shown one by one instead.
constexpr bool ShownAsBytes(char32_t c) noexcept {
  // A page character inside a marker range has to be split as well: U+F785, stored as EF 9E 85,
  // would otherwise be encoded back as the single byte 85.
  return (c >= 0x80 && c <= 0x9F)       // C1 controls (NEL breaks lines)
         || c == 0x2028 || c == 0x2029  // line and paragraph separators
         || (c >= kControlPictureBase && c <= kControlPictureBase + 0x1F)  // our markers
         || c == kDeletePicture                                            //
         || (c >= RawByte(0x80) && c <= RawByte(0xFF))                     //
         || c == 0xFDD0 || c == 0xFDD1  // frame marks of the text document
         || c == 0xFFFC;                // object replacement
}

// What each byte below 0x80 is shown as: itself, or its control picture.
constexpr std::array<char16_t, 128> MakeLowHalf() {
  std::array<char16_t, 128> t{};
  for (int b = 0; b < 128; ++b) t[b] = static_cast<char16_t>(b);
  // TAB keeps its own character; LF (0x0A) becomes U+240A, so decoding never puts a real line
  // break into the text.
  for (int b = 0; b < 0x20; ++b)
    if (b != '\t') t[b] = static_cast<char16_t>(kControlPictureBase + b);
  t[0x7F] = kDeletePicture;
  return t;
}
constexpr std::array<char16_t, 128> kLowHalf = MakeLowHalf();

// The display of every byte in a single-byte encoding.
struct ByteTable {
  std::array<char16_t, 256> show{};
};

ByteTable MakeByteTable(Encoding enc) {
  ByteTable t;
  for (int b = 0; b < 128; ++b) t.show[b] = kLowHalf[b];
  for (int b = 0x80; b < 0x100; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char32_t c = tarmelin::ByteChar(enc, byte);
    // The test for kNoChar comes before the narrowing to 16 bits, so an undefined byte falls back
    // to its marker.
    t.show[byte] =
        (c == tarmelin::kNoChar || ShownAsBytes(c)) ? RawByte(byte) : static_cast<char16_t>(c);
  }
  return t;
}

const ByteTable& ByteTableOf(Encoding enc) {
  // Built on first use and kept. The order must follow the enumeration, with UTF-8 as value 0 and
  // these five as 1 to 5, because the index below is the value less one. UTF-8 must not be passed
  // here: it would index -1.
  static const std::array<ByteTable, 5> tables = {
      MakeByteTable(Encoding::Windows1251), MakeByteTable(Encoding::Koi8R),
      MakeByteTable(Encoding::Cp866), MakeByteTable(Encoding::Iso8859_5),
      MakeByteTable(Encoding::Windows1252)};
  return tables[static_cast<int>(enc) - 1];
}

void AppendDecodedUtf8(QString& out, std::string_view bytes) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      out.append(QChar(kLowHalf[b]));
      ++p;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = tarmelin::DecodeUtf8(p, end, cp);
    // Malformed input uses up one byte only, so decoding resumes at the very next byte and a valid
    // character after a stray byte is still shown.
    if (n == 0) {
      out.append(QChar(RawByte(b)));
      ++p;
    } else if (ShownAsBytes(cp)) {
      // For example U+2028, stored as E2 80 A8, is shown as U+F7E2 U+F780 U+F7A8.
      for (std::size_t i = 0; i < n; ++i) out.append(QChar(RawByte(p[i])));
      p += n;
    } else {
      if (cp > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
      } else {
        out.append(QChar(static_cast<char16_t>(cp)));
      }
      p += n;
    }
  }
}

void AppendDecodedSingleByte(QString& out, std::string_view bytes, const ByteTable& table) {
  // Each byte gives exactly one UTF-16 unit, so the string is grown once and filled in place after
  // the text already there.
  const qsizetype start = out.size();
  out.resize(start + static_cast<qsizetype>(bytes.size()));
  QChar* dst = out.data() + start;
  for (const char c : bytes) *dst++ = QChar(table.show[static_cast<unsigned char>(c)]);
}

// Enough distinct characters to tell the user what is wrong; a pasted book
// in another script need not be listed in full.
constexpr std::size_t kRefusedKept = 100;

void Refuse(char32_t c, std::vector<char32_t>& refused) {
  // A full list drops further characters but is never empty after a refusal, so testing for
  // emptiness still tells whether the text was encoded whole. The cap also bounds the linear
  // search.
  if (refused.size() < kRefusedKept &&
      std::find(refused.begin(), refused.end(), c) == refused.end())
    refused.push_back(c);
}

// Encodes `text`, handing each byte to `put`; characters `enc` cannot hold
// go to `refused`, once each.
template <typename Put>
void EncodeInto(QStringView text, Encoding enc, std::vector<char32_t>& refused, Put&& put) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      put(static_cast<char>(c));
      continue;
    }
    // U+240A gives back 0x0A. U+2409 typed by the user becomes a TAB too, although decoding never
    // produces it.
    if (c >= kControlPictureBase && c < kControlPictureBase + 0x20) {
      put(static_cast<char>(c - kControlPictureBase));
      continue;
    }
    if (c == kDeletePicture) {
      put('\x7F');
      continue;
    }
    if (c >= RawByte(0x80) && c <= RawByte(0xFF)) {
      put(static_cast<char>(c - kRawByteBase));
      continue;
    }
    // A surrogate pair is taken as one character and its second half skipped, so it is refused
    // once as a whole and not as two halves.
    const bool pair =
        QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode());
    const char32_t cp = pair ? QChar::surrogateToUcs4(c, text[i + 1].unicode()) : c;
    if (pair) ++i;
    if (enc != Encoding::Utf8) {
      // A pair lies above U+FFFF, which none of the single-byte encodings reaches, so it is
      // refused without a lookup.
      const int b = pair ? -1 : tarmelin::CharByte(enc, c);
      if (b >= 0)
        put(static_cast<char>(b));
      else
        Refuse(cp, refused);
    } else if (QChar::isSurrogate(cp)) {
      Refuse(cp, refused);  // half a character: nothing to write
    } else {
      char bytes[4];
      const std::size_t n = tarmelin::EncodeUtf8(cp, bytes);
      for (std::size_t k = 0; k < n; ++k) put(bytes[k]);
    }
  }
}

}  // namespace

QString EncodingName(Encoding enc) { return QString::fromLatin1(tarmelin::CodePageName(enc)); }

Encoding DetectEncoding(const tarmelin::Document& doc) {
  // Stops at the first malformed line; a document without lines counts as UTF-8.
  for (const std::string_view line : doc)
    if (!IsValidUtf8(line)) return Encoding::Windows1251;
  return Encoding::Utf8;
}

std::optional<Encoding> DeclaredEncoding(const tarmelin::Document& doc) {
  return tarmelin::DeclaredCodePage(doc);
}

Encoding PageEncoding(const tarmelin::Document& doc) {
  // The declaration wins without a look at the bytes, even when they are not valid in the declared
  // encoding.
  if (const std::optional<Encoding> declared = DeclaredEncoding(doc)) return *declared;
  return DetectEncoding(doc);
}

char16_t HighByteChar(Encoding enc, unsigned char byte) noexcept {
  if (byte < 0x80) return 0;
  // Gives the encoding's own character, without the marker substitution that the display tables
  // apply.
  const char32_t c = tarmelin::ByteChar(enc, byte);
  return c == tarmelin::kNoChar ? 0 : static_cast<char16_t>(c);
}

void AppendDecoded(QString& out, std::string_view bytes, Encoding enc) {
  if (enc == Encoding::Utf8)
    AppendDecodedUtf8(out, bytes);
  else
    AppendDecodedSingleByte(out, bytes, ByteTableOf(enc));
}

QString DecodeBytes(std::string_view bytes, Encoding enc) {
  QString out;
  // Enough for every encoding: no byte yields more than one UTF-16 unit, and a four-byte UTF-8
  // character yields two.
  out.reserve(static_cast<qsizetype>(bytes.size()));
  AppendDecoded(out, bytes, enc);
  return out;
}

void AppendEncoded(std::string& out, QStringView text, Encoding enc,
                   std::vector<char32_t>& refused) {
  // With the same `refused` passed to several calls, the once-each rule and the limit of a hundred
  // hold across all of them.
  EncodeInto(text, enc, refused, [&out](char b) { out.push_back(b); });
}

std::vector<char32_t> Unencodable(QStringView text, Encoding enc) {
  std::vector<char32_t> refused;
  // The same loop with a sink that drops the bytes, so its verdict cannot differ from
  // EncodeText's.
  EncodeInto(text, enc, refused, [](char) {});
  return refused;
}

Encoded EncodeText(QStringView text, Encoding enc) {
  Encoded result;
  // Only a starting size: in UTF-8 a Cyrillic letter is one unit of text but two bytes, and the
  // string then grows.
  result.bytes.reserve(static_cast<std::size_t>(text.size()));
  AppendEncoded(result.bytes, text, enc, result.refused);
  return result;
}

QString RefusalMessage(const std::vector<char32_t>& refused, Encoding enc) {
  constexpr std::size_t kShown = 10;
  QStringList items;
  for (std::size_t i = 0; i < refused.size() && i < kShown; ++i) {
    const char32_t c = refused[i];
    // Padded to at least four hex digits: 0x44F gives U+044F, 0x1F600 gives U+1F600.
    const QString code =
        QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
    // Half a surrogate pair is no character that could be displayed, so it is listed by its code
    // alone.
    const bool whole = !(c >= 0xD800 && c <= 0xDFFF);
    items << (whole ? QStringLiteral("«%1» (%2)").arg(QString::fromUcs4(&c, 1), code) : code);
  }
  QString list = items.join(QStringLiteral(", "));
  if (refused.size() > kShown)
    list += QCoreApplication::translate("tarmelin::ui::TextCodec", " и другие");
  return QCoreApplication::translate("tarmelin::ui::TextCodec",
                                     "Кодировка страницы (%1) не может сохранить символы: %2. "
                                     "Текст не принят; уберите или замените эти символы.")
      .arg(EncodingName(enc), list);
}

}  // namespace tarmelin::ui
