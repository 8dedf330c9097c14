/*
 * Spells bytes for one line of output. NeedsEscapes and AppendEscaped apply the same test, in
 * opposite forms, so a change to the set of escaped bytes belongs in both.
 */
#include "cli/escape.h"

namespace tarmelin::cli {

bool NeedsEscapes(std::string_view entry) noexcept {
  for (const char ch : entry) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '\\') return true;
  }
  return false;
}

void AppendEscaped(std::string& out, std::string_view entry) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : entry) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 without this cast and
    // UTF-8 text would be escaped.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f && c != '\\') {
      out += ch;
      continue;
    }
    out += '\\';
    switch (c) {
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += 'x';
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
  }
}

std::string EscapeEntry(std::string_view entry) {
  std::string out;
  out.reserve(entry.size());
  AppendEscaped(out, entry);
  return out;
}

}  // namespace tarmelin::cli
