// The code pages a page may be written in: each single-byte code page as a
// table of the characters its bytes stand for, the way back from a character
// to its byte, the names pages and users give them, and UTF-8 read and
// written.
//
// The bytes 0x00..0x7F are ASCII in every code page here; the tables only
// differ in the upper half. A byte a code page leaves undefined stands for no
// character (windows-1251 0x98; windows-1252 0x81, 0x8D, 0x8F, 0x90, 0x9D).
// The tables are those `iconv` uses for the same names (held against it by
// the tests). Nothing here throws.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarmelin {

enum class CodePage { Utf8, Windows1251, Koi8R, Cp866, Iso8859_5, Windows1252 };

/// Every code page, in the order of the enumeration.
inline constexpr std::array<CodePage, 6> AllCodePages = {
    CodePage::Utf8,  CodePage::Windows1251, CodePage::Koi8R,
    CodePage::Cp866, CodePage::Iso8859_5,   CodePage::Windows1252};

/// The code page's usual name: "UTF-8", "windows-1251", "KOI8-R", "CP866",
/// "ISO-8859-5", "windows-1252".
std::string_view CodePageName(CodePage page) noexcept;

/// The name a page's declaration is given for it, as browsers list it:
/// "utf-8", "windows-1251", "koi8-r", "ibm866", "iso-8859-5", "windows-1252".
std::string_view DeclaredName(CodePage page) noexcept;

/// The code page a name stands for, letters in either case: "cp1251",
/// "Windows-1251", "koi8r", "IBM866", "iso_8859-5", "latin1" (read as
/// windows-1252, as browsers read it); nothing for any other name.
std::optional<CodePage> CodePageNamed(std::string_view name) noexcept;

/// The names CodePageNamed knows, for messages: "utf-8, windows-1251 (cp1251),
/// koi8-r, cp866 (ibm866), iso-8859-5, windows-1252 (cp1252, latin1)".
std::string_view KnownCodePageNames() noexcept;

/// What a byte stands for where the code page defines no character.
inline constexpr char32_t kNoChar = 0xFFFFFFFF;

/// The character a byte stands for in a single-byte code page, kNoChar where
/// it defines none; in UTF-8 the bytes below 0x80 stand for themselves and
/// the others for no character on their own.
char32_t ByteChar(CodePage page, unsigned char byte) noexcept;

/// The byte that stands for `c` in a single-byte code page, or -1 when it
/// holds no such character; for UTF-8, `c` itself below 0x80 and -1 above.
int CharByte(CodePage page, char32_t c) noexcept;

/// Length of the well-formed UTF-8 sequence at `p` (p < end, *p >= 0x80),
/// with its code point in `cp`; 0 when the bytes there are not one: an
/// overlong form, a surrogate, a code point above U+10FFFF, a lone
/// continuation byte, a sequence cut short.
inline std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end,
                              char32_t& cp) noexcept {
  const unsigned char b0 = p[0];
  const auto avail = static_cast<std::size_t>(end - p);
  auto tail = [](unsigned char b) noexcept { return (b & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (avail < 2 || !tail(p[1])) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3) return 0;
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (p[1] < lo || p[1] > hi || !tail(p[2])) return 0;
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4) return 0;
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    if (p[1] < lo || p[1] > hi || !tail(p[2]) || !tail(p[3])) return 0;
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

/// Length of the longest well-formed UTF-8 start of the bytes: their size
/// when all of them are UTF-8, ValidUtf8Prefix("ab\xD0") gives 2.
std::size_t ValidUtf8Prefix(std::string_view bytes) noexcept;

/// True when the bytes are well-formed UTF-8 (pure ASCII included).
inline bool IsValidUtf8(std::string_view bytes) noexcept {
  return ValidUtf8Prefix(bytes) == bytes.size();
}

/// Writes the UTF-8 bytes of `cp` (not a surrogate, at most U+10FFFF) at
/// `out`, which has room for 4; gives how many.
inline std::size_t EncodeUtf8(char32_t cp, char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

/// Appends the UTF-8 bytes of `cp` to `out`.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tarmelin
