// tarmelin-convert-bench to-utf8 FROM|auto PAGE OUT
// tarmelin-convert-bench from-utf8 TO PAGE OUT
//
// The core's conversion of a whole page file, for bench/compare to time
// against iconv: the page is read twice through one buffer, as a streamed
// clean reads it (the first pass settles the plan, the second converts each
// line as it comes and writes it out), so neither the page nor its
// conversion is ever held whole. Lines are cut by the default reading rules
// (CR, an LF after it belonging to it) and written with CR LF; blank lines
// are kept, and the tail from 0x1A on is copied as it is, so that the output
// is iconv's but for the declarations.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/reading.h"
#include "core/steps/convert.h"
#include "core/text/errors.h"
#include "core/text/handle.h"

namespace {

using tarmelin::ConvertError;

constexpr std::size_t kBuffer = std::size_t{1} << 20;

// Calls line(text) for each line of the file by the reading rules, then
// tail(bytes) for each piece of the bytes from the first 0x1A on; stops
// reading where line() gives false.
template <typename Line, typename Tail>
void ForEachLine(const std::string& name, Line&& line, Tail&& tail) {
  const tarmelin::FileHandle opened(tarmelin::OpenPage(name));
  const int fd = opened.get();
  std::vector<char> buffer(kBuffer);
  std::string carried;  // the start of a line the buffer's end cut
  bool afterCr = false;
  bool inTail = false;
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t got = tarmelin::ReadAt(fd, name, buffer.data(), buffer.size(), at);
    if (got == 0) break;
    at += got;
    std::string_view rest(buffer.data(), got);
    if (inTail) {
      tail(rest);
      continue;
    }
    if (afterCr && rest.front() == tarmelin::kLF) rest.remove_prefix(1);
    afterCr = false;
    // The text ends at the first 0x1A; the bytes from there on are the tail.
    const std::size_t end = rest.find(tarmelin::kEndOfText);
    std::string_view text = rest.substr(0, end);
    while (!text.empty()) {
      const std::size_t stop = text.find(tarmelin::kCR);
      if (stop == std::string_view::npos) {
        carried.append(text);
        break;
      }
      std::string_view piece = text.substr(0, stop);
      if (!carried.empty()) {
        carried.append(piece);
        piece = carried;
      }
      if (!line(piece)) return;
      carried.clear();
      text.remove_prefix(stop + 1);
      if (!text.empty() && text.front() == tarmelin::kLF) text.remove_prefix(1);
      if (text.empty() && end == std::string_view::npos) afterCr = rest.back() == tarmelin::kCR;
    }
    if (end != std::string_view::npos) {
      if (!carried.empty() && !line(std::string_view(carried))) return;
      carried.clear();
      inTail = true;
      tail(rest.substr(end));
    }
  }
  if (!carried.empty()) line(std::string_view(carried));
}

class Writer {
 public:
  explicit Writer(const std::string& name) : name_(name) {
    fd_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd_.get() < 0) throw tarmelin::IoError::FromErrno(name, errno);
    out.reserve(kBuffer + kBuffer / 2);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::string out;

  void FlushIfFull() {
    if (out.size() >= kBuffer) Flush();
  }
  void Flush() {
    std::string_view rest = out;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw tarmelin::IoError::FromErrno(name_, errno);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    out.clear();
  }
  void Close() {
    Flush();
    if (::close(fd_.release()) != 0) throw tarmelin::IoError::FromErrno(name_, errno);
  }

 private:
  std::string name_;
  tarmelin::FileHandle fd_;
};

int Usage() {
  std::cerr << "usage: tarmelin-convert-bench to-utf8 FROM|auto PAGE OUT\n"
               "       tarmelin-convert-bench from-utf8 TO PAGE OUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  const std::string_view direction = argv[1];
  const std::string page = argv[3];
  const std::string outName = argv[4];
  const bool toUtf8 = direction == "to-utf8";
  if (!toUtf8 && direction != "from-utf8") return Usage();
  const tarmelin::CodePageArgument named =
      toUtf8 ? tarmelin::ParseToUtf8From(argv[2]) : tarmelin::ParseFromUtf8To(argv[2]);
  if (!named.ok()) {
    std::cerr << "tarmelin-convert-bench: " << named.problem << '\n';
    return 2;
  }
  std::size_t lineNumber = 0;
  try {
    tarmelin::ToUtf8Plan plan;
    if (toUtf8) {
      tarmelin::ToUtf8Planner planner({named.page, false});
      // The pass ends as soon as nothing further can change the plan.
      ForEachLine(
          page,
          [&](std::string_view line) {
            planner.Feed(line);
            return !planner.Settled();
          },
          [](std::string_view) {});
      plan = planner.Finish();
    }
    Writer writer(outName);
    ForEachLine(
        page,
        [&](std::string_view line) {
          ++lineNumber;
          if (toUtf8)
            tarmelin::AppendLineToUtf8(writer.out, line, plan, lineNumber == 1);
          else
            tarmelin::AppendLineFromUtf8(writer.out, line, *named.page);
          writer.out += "\r\n";
          writer.FlushIfFull();
          return true;
        },
        [&](std::string_view tail) {
          writer.out.append(tail);
          writer.FlushIfFull();
        });
    writer.Close();
  } catch (const ConvertError& e) {
    std::cerr << "tarmelin-convert-bench: " << page << ": "
              << (e.line() == 0 && e.column() != 0 ? e.AtLine(lineNumber).what() : e.what())
              << '\n';
    ::unlink(outName.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tarmelin-convert-bench: " << e.what() << '\n';
    ::unlink(outName.c_str());
    return 1;
  }
  return 0;
}
