#include "ui/TextCodec.h"

#include <QChar>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/text/tags.h"
#include "core/text/text.h"

namespace tarmelin::ui {
namespace {

// The upper halves (bytes 0x80..0xFF) of the single-byte encodings; 0 marks a
// byte the encoding leaves undefined. The lower halves are ASCII.
using HighHalf = std::array<char16_t, 128>;

constexpr HighHalf kWindows1251 = {
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    // 0x90
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    // 0xC0
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    // 0xD0
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    // 0xE0
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    // 0xF0
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
};

constexpr HighHalf kKoi8R = {
    // 0x80
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  //
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  //
    // 0x90
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  //
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  //
    // 0xA0
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  //
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  //
    // 0xB0
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  //
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  //
    // 0xC0: ю а б ц д е ф г х и й к л м н о
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  //
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  //
    // 0xD0: п я р с т у ж в ь ы з ш э щ ч ъ
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  //
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  //
    // 0xE0: Ю А Б Ц Д Е Ф Г Х И Й К Л М Н О
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  //
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  //
    // 0xF0: П Я Р С Т У Ж В Ь Ы З Ш Э Щ Ч Ъ
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  //
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  //
};

constexpr HighHalf kCp866 = {
    // 0x80
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    // 0x90
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    // 0xA0
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    // 0xF0
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  //
};

constexpr HighHalf kIso8859_5 = {
    // 0x80: the C1 controls
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,  //
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,  //
    // 0x90
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,  //
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,  //
    // 0xA0
    0x00A0, 0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407,  //
    0x0408, 0x0409, 0x040A, 0x040B, 0x040C, 0x00AD, 0x040E, 0x040F,  //
    // 0xB0
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    // 0xC0
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    // 0xD0
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    // 0xE0
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    // 0xF0
    0x2116, 0x0451, 0x0452, 0x0453, 0x0454, 0x0455, 0x0456, 0x0457,  //
    0x0458, 0x0459, 0x045A, 0x045B, 0x045C, 0x00A7, 0x045E, 0x045F,  //
};

constexpr HighHalf kWindows1252 = {
    // 0x80
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  //
    // 0x90
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  //
    // 0xA0
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  //
    // 0xB0
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  //
    // 0xC0
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  //
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  //
    // 0xD0
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  //
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  //
    // 0xE0
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  //
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  //
    // 0xF0
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  //
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  //
};

const HighHalf* HighHalfOf(Encoding enc) noexcept {
  switch (enc) {
    case Encoding::Windows1251:
      return &kWindows1251;
    case Encoding::Koi8R:
      return &kKoi8R;
    case Encoding::Cp866:
      return &kCp866;
    case Encoding::Iso8859_5:
      return &kIso8859_5;
    case Encoding::Windows1252:
      return &kWindows1252;
    case Encoding::Utf8:
      break;
  }
  return nullptr;
}

constexpr char16_t RawByte(unsigned char b) noexcept {
  return static_cast<char16_t>(kRawByteBase + b);
}

// Characters that must not reach the text widgets as themselves: they would
// read back as a marker's byte, as a line break, or not at all. Their bytes
// are shown one by one instead.
constexpr bool ShownAsBytes(char32_t c) noexcept {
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

ByteTable MakeByteTable(const HighHalf& high) {
  ByteTable t;
  for (int b = 0; b < 128; ++b) t.show[b] = kLowHalf[b];
  for (int b = 0; b < 128; ++b) {
    const char16_t c = high[b];
    const auto byte = static_cast<unsigned char>(b + 0x80);
    t.show[byte] = (c == 0 || ShownAsBytes(c)) ? RawByte(byte) : c;
  }
  return t;
}

const ByteTable& ByteTableOf(Encoding enc) {
  static const std::array<ByteTable, 5> tables = {
      MakeByteTable(kWindows1251), MakeByteTable(kKoi8R), MakeByteTable(kCp866),
      MakeByteTable(kIso8859_5), MakeByteTable(kWindows1252)};
  return tables[static_cast<int>(enc) - 1];
}

// The byte of every BMP character in a single-byte encoding, for its upper
// half only (0: the encoding has no byte for it).
using ReverseTable = std::array<unsigned char, 0x10000>;

const ReverseTable& ReverseTableOf(Encoding enc) {
  static const std::array<std::unique_ptr<ReverseTable>, 5> tables = [] {
    std::array<std::unique_ptr<ReverseTable>, 5> all;
    for (int i = 0; i < 5; ++i) {
      all[i] = std::make_unique<ReverseTable>();
      all[i]->fill(0);
      const HighHalf& high = *HighHalfOf(static_cast<Encoding>(i + 1));
      for (int b = 0; b < 128; ++b)
        if (high[b] != 0) (*all[i])[high[b]] = static_cast<unsigned char>(b + 0x80);
    }
    return all;
  }();
  return *tables[static_cast<int>(enc) - 1];
}

constexpr bool IsContinuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (p < end, *p >= 0x80), with
// its code point; 0 when the bytes there are not one.
std::size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, char32_t& cp) noexcept {
  const unsigned char b0 = p[0];
  const std::size_t avail = static_cast<std::size_t>(end - p);
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (avail < 2 || !IsContinuation(p[1])) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3) return 0;
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (p[1] < lo || p[1] > hi || !IsContinuation(p[2])) return 0;
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4) return 0;
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    if (p[1] < lo || p[1] > hi || !IsContinuation(p[2]) || !IsContinuation(p[3])) return 0;
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// True when the 8 bytes at p are all ASCII.
inline bool AsciiWord(const unsigned char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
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
    const std::size_t n = Utf8Sequence(p, end, cp);
    if (n == 0) {
      out.append(QChar(RawByte(b)));
      ++p;
    } else if (ShownAsBytes(cp)) {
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
  const qsizetype start = out.size();
  out.resize(start + static_cast<qsizetype>(bytes.size()));
  QChar* dst = out.data() + start;
  for (const char c : bytes) *dst++ = QChar(table.show[static_cast<unsigned char>(c)]);
}

// Enough distinct characters to tell the user what is wrong; a pasted book
// in another script need not be listed in full.
constexpr std::size_t kRefusedKept = 100;

void Refuse(char32_t c, std::vector<char32_t>& refused) {
  if (refused.size() < kRefusedKept &&
      std::find(refused.begin(), refused.end(), c) == refused.end())
    refused.push_back(c);
}

template <typename Put>
void PutUtf8(char32_t cp, Put&& put) {
  if (cp < 0x800) {
    put(static_cast<char>(0xC0 | (cp >> 6)));
  } else if (cp < 0x10000) {
    put(static_cast<char>(0xE0 | (cp >> 12)));
    put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  } else {
    put(static_cast<char>(0xF0 | (cp >> 18)));
    put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  put(static_cast<char>(0x80 | (cp & 0x3F)));
}

// Encodes `text`, handing each byte to `put`; characters `enc` cannot hold
// go to `refused`, once each.
template <typename Put>
void EncodeInto(QStringView text, Encoding enc, std::vector<char32_t>& refused, Put&& put) {
  const ReverseTable* reverse = enc == Encoding::Utf8 ? nullptr : &ReverseTableOf(enc);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      put(static_cast<char>(c));
      continue;
    }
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
    const bool pair =
        QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode());
    const char32_t cp = pair ? QChar::surrogateToUcs4(c, text[i + 1].unicode()) : c;
    if (pair) ++i;
    if (reverse != nullptr) {
      const unsigned char b = pair ? 0 : (*reverse)[c];
      if (b != 0)
        put(static_cast<char>(b));
      else
        Refuse(cp, refused);
    } else if (QChar::isSurrogate(cp)) {
      Refuse(cp, refused);  // half a character: nothing to write
    } else {
      PutUtf8(cp, put);
    }
  }
}

}  // namespace

QString EncodingName(Encoding enc) {
  switch (enc) {
    case Encoding::Utf8:
      return QStringLiteral("UTF-8");
    case Encoding::Windows1251:
      return QStringLiteral("windows-1251");
    case Encoding::Koi8R:
      return QStringLiteral("KOI8-R");
    case Encoding::Cp866:
      return QStringLiteral("CP866");
    case Encoding::Iso8859_5:
      return QStringLiteral("ISO-8859-5");
    case Encoding::Windows1252:
      return QStringLiteral("windows-1252");
  }
  return {};
}

bool IsValidUtf8(std::string_view bytes) noexcept {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8 && AsciiWord(p)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = Utf8Sequence(p, end, cp);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

Encoding DetectEncoding(const tarmelin::Document& doc) {
  for (const std::string_view line : doc)
    if (!IsValidUtf8(line)) return Encoding::Windows1251;
  return Encoding::Utf8;
}

namespace {

// The encoding a charset name stands for, when it is one of ours.
std::optional<Encoding> EncodingNamed(std::string_view name) {
  struct Alias {
    std::string_view name;
    Encoding enc;
  };
  static constexpr Alias kAliases[] = {
      {"UTF-8", Encoding::Utf8},
      {"UTF8", Encoding::Utf8},
      {"WINDOWS-1251", Encoding::Windows1251},
      {"CP1251", Encoding::Windows1251},
      {"X-CP1251", Encoding::Windows1251},
      {"WIN-1251", Encoding::Windows1251},
      {"KOI8-R", Encoding::Koi8R},
      {"KOI8R", Encoding::Koi8R},
      {"CP866", Encoding::Cp866},
      {"IBM866", Encoding::Cp866},
      {"866", Encoding::Cp866},
      {"ISO-8859-5", Encoding::Iso8859_5},
      {"ISO8859-5", Encoding::Iso8859_5},
      {"WINDOWS-1252", Encoding::Windows1252},
      {"CP1252", Encoding::Windows1252},
      {"ISO-8859-1", Encoding::Windows1252},
      {"LATIN1", Encoding::Windows1252},
      {"US-ASCII", Encoding::Utf8},
  };
  const std::string upper = tarmelin::UpperCase(name);
  for (const Alias& alias : kAliases)
    if (upper == alias.name) return alias.enc;
  return std::nullopt;
}

// The charset a <META ...> tag names, "" when none.
std::string_view CharsetOf(std::string_view upperTag, std::string_view tag) {
  const std::size_t at = upperTag.find("CHARSET");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 7;
  auto skip = [&] {
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '"' || tag[i] == '\''))
      ++i;
  };
  skip();
  if (i >= tag.size() || tag[i] != '=') return {};
  ++i;
  skip();
  const std::size_t from = i;
  while (i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '-' ||
                            tag[i] == '_' || tag[i] == ':'))
    ++i;
  return tag.substr(from, i - from);
}

}  // namespace

std::optional<Encoding> DeclaredEncoding(const tarmelin::Document& doc) {
  // The declaration stands near the top: the head of a big page is enough.
  constexpr std::size_t kLooked = 1 << 16;
  std::size_t looked = 0;
  for (const std::string_view line : doc) {
    std::optional<Encoding> found;
    bool named = false;
    tarmelin::ForEachTag(line, [&](std::string_view tag) {
      if (named) return;
      const std::string upper = tarmelin::UpperCase(tag);
      if (!upper.starts_with("<META")) return;
      const std::string_view charset = CharsetOf(upper, tag);
      if (charset.empty()) return;
      named = true;
      found = EncodingNamed(charset);
    });
    if (named) return found;
    looked += line.size();
    if (looked >= kLooked) break;
  }
  return std::nullopt;
}

Encoding PageEncoding(const tarmelin::Document& doc) {
  if (const std::optional<Encoding> declared = DeclaredEncoding(doc)) return *declared;
  return DetectEncoding(doc);
}

char16_t HighByteChar(Encoding enc, unsigned char byte) noexcept {
  const HighHalf* high = HighHalfOf(enc);
  if (high == nullptr || byte < 0x80) return 0;
  return (*high)[byte - 0x80];
}

void AppendDecoded(QString& out, std::string_view bytes, Encoding enc) {
  if (enc == Encoding::Utf8)
    AppendDecodedUtf8(out, bytes);
  else
    AppendDecodedSingleByte(out, bytes, ByteTableOf(enc));
}

QString DecodeBytes(std::string_view bytes, Encoding enc) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  AppendDecoded(out, bytes, enc);
  return out;
}

void AppendEncoded(std::string& out, QStringView text, Encoding enc,
                   std::vector<char32_t>& refused) {
  EncodeInto(text, enc, refused, [&out](char b) { out.push_back(b); });
}

std::vector<char32_t> Unencodable(QStringView text, Encoding enc) {
  std::vector<char32_t> refused;
  EncodeInto(text, enc, refused, [](char) {});
  return refused;
}

Encoded EncodeText(QStringView text, Encoding enc) {
  Encoded result;
  result.bytes.reserve(static_cast<std::size_t>(text.size()));
  AppendEncoded(result.bytes, text, enc, result.refused);
  return result;
}

QString RefusalMessage(const std::vector<char32_t>& refused, Encoding enc) {
  constexpr std::size_t kShown = 10;
  QStringList items;
  for (std::size_t i = 0; i < refused.size() && i < kShown; ++i) {
    const char32_t c = refused[i];
    const QString code =
        QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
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
