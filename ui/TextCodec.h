// How page bytes are shown as text, and how typed text goes back to bytes.
//
// Commands always work on the bytes; this is only for display and editing.
// The mapping is lossless: every byte string decodes to a text that encodes
// back to the very same bytes, in every encoding.
//
// - TAB and the printable ASCII bytes stand for themselves.
// - The other C0 control bytes are shown as Control Pictures (U+2400 + byte,
//   so a lone LF inside a line is "␊"), DEL as "␡" (U+2421).
// - A byte the encoding does not define, a byte of malformed UTF-8, and the
//   bytes of a character that would be taken for one of the markers above or
//   that the text widgets treat specially (line and paragraph separators, C1
//   controls) are shown as private-use characters U+F780..U+F7FF, one per
//   byte (U+F700 + byte).
//
// Encoding a text maps those marker characters back to their bytes and every
// other character through the encoding; a character the encoding cannot hold
// is refused, never replaced.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/text/codepages.h"

namespace tarmelin::ui {

/// The encodings are the core's code pages, with the core's tables
/// (core/text/codepages.h).
using Encoding = tarmelin::CodePage;

/// Every encoding, in the order of the enumeration.
inline constexpr const auto& AllEncodings = tarmelin::AllCodePages;

/// The encoding's usual name ("UTF-8", "windows-1251", ...).
QString EncodingName(Encoding enc);

/// UTF-8 when every line is valid UTF-8 (pure ASCII included), windows-1251
/// otherwise.
Encoding DetectEncoding(const tarmelin::Document& doc);

/// The encoding the page declares for itself, when it is one of ours: the
/// first `<meta charset=…>`, or `<meta http-equiv=… content="…; charset=…">`,
/// letters in either case ("windows-1251", "cp1251", "koi8-r", "utf-8", …),
/// as the conversion to UTF-8 reads it (core/page/declaration.h).
std::optional<Encoding> DeclaredEncoding(const tarmelin::Document& doc);

/// How a page is shown on "Авто": as it declares itself, else as its bytes
/// suggest (DetectEncoding).
Encoding PageEncoding(const tarmelin::Document& doc);

/// Bytes shown as text in `enc` (for lists, edit boxes and the viewer);
/// EncodeText gives the bytes back.
QString DecodeBytes(std::string_view bytes, Encoding enc);

/// Appends the decoded bytes to `out` (DecodeBytes without a new string).
void AppendDecoded(QString& out, std::string_view bytes, Encoding enc);

/// True when the bytes are well-formed UTF-8: no overlong forms, no
/// surrogates, nothing above U+10FFFF.
using tarmelin::IsValidUtf8;

/// The character a byte 0x80..0xFF stands for in a single-byte encoding;
/// 0 where the encoding leaves the byte undefined, and always for UTF-8.
char16_t HighByteChar(Encoding enc, unsigned char byte) noexcept;

/// The first Control Picture: U+2400 + byte for the bytes 0x00..0x1F.
inline constexpr char16_t kControlPictureBase = 0x2400;
/// The picture of DEL (0x7F).
inline constexpr char16_t kDeletePicture = 0x2421;
/// A byte 0x80..0xFF shown as itself: U+F700 + byte.
inline constexpr char16_t kRawByteBase = 0xF700;

/// Text turned back into bytes.
struct Encoded {
  std::string bytes;
  /// The characters the encoding cannot hold, each once, in order of first
  /// occurrence (the first hundred of them); empty when the whole text was
  /// encoded.
  std::vector<char32_t> refused;
  bool ok() const noexcept { return refused.empty(); }
};

/// The bytes of a text in `enc`: marker characters give back their bytes,
/// every other character is encoded, or refused when `enc` cannot hold it.
Encoded EncodeText(QStringView text, Encoding enc);

/// Appends the bytes of `text` to `out`; characters `enc` cannot hold are
/// added to `refused` (once each) and leave no byte.
void AppendEncoded(std::string& out, QStringView text, Encoding enc,
                   std::vector<char32_t>& refused);

/// The characters of `text` that `enc` cannot hold (as EncodeText refuses
/// them), without building the bytes.
std::vector<char32_t> Unencodable(QStringView text, Encoding enc);

/// The message that refuses a text: which characters the page's encoding
/// cannot hold (the first few of them, each with its code).
QString RefusalMessage(const std::vector<char32_t>& refused, Encoding enc);

}  // namespace tarmelin::ui
