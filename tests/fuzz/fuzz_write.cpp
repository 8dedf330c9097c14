// Writing documents out, on arbitrary lines (CR, NUL and 0x1A included, as
// edits and replacements can leave them): the bytes against the reference,
// the file written, the save with its backup, the preview copy and its
// name. Writes come back short or interrupted at places the input chooses,
// and the file must still be whole.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/files/files_testing.h"
#include "core/page/document.h"
#include "fuzz_support.h"
#include "reference/reference.h"

namespace tarmelin::fuzz {
namespace {

namespace fs = std::filesystem;

// A scratch folder for the whole run, emptied before each input and removed
// at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarmelin-fuzz-write-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Scratch() {
  static const ScratchFolder folder;
  return folder.path();
}

void Empty(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How the injected write call misbehaves in this run.
std::size_t gMostPerCall = 0;  // 0: as much as asked
unsigned gInterruptEvery = 1;  // every n-th call is interrupted; 1: never
unsigned gCalls = 0;

ssize_t MisbehavingWrite(int fd, const void* data, std::size_t size) {
  ++gCalls;
  if (gInterruptEvery > 1 && gCalls % gInterruptEvery == 0) {
    errno = EINTR;
    return -1;
  }
  if (gMostPerCall != 0 && size > gMostPerCall) size = gMostPerCall;
  return ::write(fd, data, size);
}

// Lines split at LF only, so that they may hold CR and 0x1A.
Document LinesOf(const std::string& bytes) {
  Document doc;
  std::size_t from = 0;
  for (std::size_t at; (at = bytes.find('\n', from)) != std::string::npos; from = at + 1)
    doc.push_back(bytes.substr(from, at - from));
  if (from < bytes.size()) doc.push_back(bytes.substr(from));
  return doc;
}

}  // namespace
}  // namespace tarmelin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarmelin;
  using fuzz::Escape;
  const fuzz::Input in(data, size);
  fuzz::Reader reader(in.bytes());
  const bool pageExists = reader.Flag();
  const bool backupExists = reader.Flag();
  fuzz::gMostPerCall = reader.Byte() % 8;
  fuzz::gInterruptEvery = reader.Byte() % 4 + 1;  // 1: never
  fuzz::gCalls = 0;
  const std::string oldPage = reader.Text(64);
  const std::string nameText = reader.Text(32);
  const Document doc = fuzz::LinesOf(reader.Rest());

  const std::string want = ref::Serialize(testing::Strings(doc));
  in.Same("SerializeDocument", SerializeDocument(doc, LineEnds::Cr), want);
  in.Same("SerializedSize", SerializedSize(doc, LineEnds::Cr), want.size());
  Document kept = doc;
  ref::Document wantKept = testing::Strings(doc);
  RemoveBlankLines(kept);
  ref::RemoveBlankLines(wantKept);
  in.Same("RemoveBlankLines", kept, wantKept);
  in.Same("PreviewPath of " + Escape(nameText), PreviewPath("/tools", nameText),
          ref::PreviewPath("/tools", nameText));
  in.Same("BackupName of " + Escape(nameText), BackupName(nameText), nameText + "_bak");

  const std::string& dir = fuzz::Scratch();
  fuzz::Empty(dir);
  testing::SetWriteFunction(fuzz::MisbehavingWrite);

  const std::string out = dir + "/out.htm";
  fuzz::Put(out, "something longer that was there before\r\n");
  WriteDocument(doc, out, {}, LineEnds::Cr);
  in.Same("WriteDocument bytes", fuzz::Read(out), want);

  // The save: the page (if any) is kept as the backup only when no backup
  // exists yet, the new bytes replace it whole, nothing else is left.
  fuzz::Empty(dir);
  const std::string page = dir + "/page.htm";
  const std::string backup = page + "_bak";
  const std::string otherBackup = "a backup from earlier\r\n";
  std::vector<std::string> names;
  if (pageExists) {
    fuzz::Put(page, oldPage);
  }
  if (backupExists) fuzz::Put(backup, otherBackup);
  SaveWithBackup(doc, page, {}, LineEnds::Cr);
  in.Same("saved page", fuzz::Read(page), want);
  if (backupExists) {
    in.Same("existing backup", fuzz::Read(backup), otherBackup);
  } else if (pageExists) {
    in.Same("backup of the first save", fuzz::Read(backup), oldPage);
  }
  names.push_back("page.htm");
  if (pageExists || backupExists) names.push_back("page.htm_bak");
  in.Same("folder after saving", fuzz::Names(dir), names);

  // A second save keeps the backup the first one left, or, when the first
  // one made the page, keeps that page as the backup.
  const std::string backupBefore = (pageExists || backupExists) ? fuzz::Read(backup) : want;
  Document second = doc;
  second.push_back(oldPage);
  SaveWithBackup(second, page, {}, LineEnds::Cr);
  in.Same("page after the second save", fuzz::Read(page), ref::Serialize(testing::Strings(second)));
  in.Same("backup after the second save", fuzz::Read(backup), backupBefore);
  in.Same("folder after the second save", fuzz::Names(dir),
          std::vector<std::string>{"page.htm", "page.htm_bak"});

  // The preview copy, under a name the input chooses (a NUL would end the
  // name early for the system, so such names are only checked as texts).
  if (nameText.find('\0') == std::string::npos) {
    fuzz::Empty(dir);
    EnsureTempFolder(dir);
    const std::string path = WritePreview(doc, dir, nameText);
    in.Same("WritePreview path", path, ref::PreviewPath(dir, nameText));
    in.Same("WritePreview bytes", fuzz::Read(path), want);
  }
  testing::SetWriteFunction(nullptr);
  return 0;
}
