// Small helpers every test program may share: a scratch folder, raw file
// bytes, and a readable spelling of byte strings for failure messages.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarmelin::testing {

/// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarmelin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  /// The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

/// `n` bytes from a fixed seed: any byte, or only those of `alphabet`.
inline std::string RandomBytes(std::size_t n, std::uint32_t seed, std::string_view alphabet = {}) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) {
    const std::uint32_t r = rng();
    c = alphabet.empty() ? static_cast<char>(r & 0xFF) : alphabet[r % alphabet.size()];
  }
  return s;
}

/// The bytes with CR, LF, 0x1A, quotes and every non-ASCII byte spelled out;
/// long texts are cut in the middle.
inline std::string Escape(std::string_view s) {
  if (s.size() > 200) {
    return Escape(s.substr(0, 90)) + " ... (" + std::to_string(s.size()) + " bytes) ... " +
           Escape(s.substr(s.size() - 90));
  }
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

/// A list of byte strings, each escaped: {"a", "<B>\r"}.
template <typename List>
std::string EscapeList(const List& items) {
  std::string out = "{";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += Escape(item);
  }
  return out + "}";
}

/// Lines as plain strings (a document, for the reference's functions).
template <typename List>
std::vector<std::string> Strings(const List& lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

}  // namespace tarmelin::testing
