// The system's iconv as the yardstick of the code page tests: the same
// bytes through `iconv -f FROM -t TO`, run as its own process.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/codepages.h"
#include "support/files.h"

namespace tarmelin::testing {

/// True when an iconv program can be run.
inline bool HaveIconv() { return std::system("iconv --version >/dev/null 2>&1") == 0; }

/// iconv's name for a code page.
inline std::string_view IconvName(CodePage page) {
  switch (page) {
    case CodePage::Utf8:
      return "UTF-8";
    case CodePage::Windows1251:
      return "CP1251";
    case CodePage::Koi8R:
      return "KOI8-R";
    case CodePage::Cp866:
      return "CP866";
    case CodePage::Iso8859_5:
      return "ISO-8859-5";
    case CodePage::Windows1252:
      return "CP1252";
  }
  return {};
}

/// What `iconv -f from -t to` makes of the bytes (with `dropInvalid`, as
/// `iconv -c`, which leaves out what it cannot convert); nothing when iconv
/// fails.
inline std::optional<std::string> Iconv(CodePage from, CodePage to, std::string_view bytes,
                                        bool dropInvalid = false) {
  const TempDir dir;
  WriteBytes(dir / "in", bytes);
  const std::string command = "iconv " + std::string(dropInvalid ? "-c " : "") + "-f " +
                              std::string(IconvName(from)) + " -t " + std::string(IconvName(to)) +
                              " '" + (dir / "in") + "' >'" + (dir / "out") + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  if (status != 0 && !dropInvalid) return std::nullopt;
  return ReadBytes(dir / "out");
}

}  // namespace tarmelin::testing
