#include "core/run/clean.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include "core/files/output.h"
#include "core/run/streaming.h"
#include "core/steps/pieces.h"
#include "core/text/errors.h"

namespace tarmelin {

namespace {

// A regular file stands at `path` (through links).
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path as a run compares outputs: "//" and "/./" taken as "/", a
// leading "./" dropped.
std::string Normalized(std::string_view path) {
  std::string out;
  std::size_t at = 0;
  if (!path.empty() && path.front() == '/') out.push_back('/');
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += name;
    }
    at = slash + 1;
  }
  return out;
}

// IoError unless `path` is another file than the one the page was read from.
void RefuseThePageItself(const std::string& path, const std::string& page,
                         const std::optional<FileIdentity>& read) {
  const std::optional<FileIdentity> there = IdentityOf(path);
  const bool same = there && (read ? there->device == read->device && there->inode == read->inode
                                   : SameFile(path, page));
  if (same) throw IoError(path, "this is the page itself; use --save to write it back");
}

// Hands the document's bytes, then the tail, to the sink.
void ProduceDocument(const Document& doc, LineEnds ends, std::string_view tail,
                     const BytesSink& sink) {
  doc.ForEachPiece(LineTerminator(ends), [&sink](const char* data, std::size_t size) {
    sink(std::string_view(data, size));
    return true;
  });
  if (!tail.empty()) sink(tail);
}

void Stage(const CleanHooks& hooks, std::string_view stage) {
  if (hooks.onStage) hooks.onStage(stage);
}

// Where a page cleaned into a file of its own goes: the file -o names, or
// the page's place under the output folder; never the page itself, and
// claimed in the run (IoError otherwise). A new file renamed over the
// output, so a full disk leaves the file that was there as it was. A new
// -o OUT made from a page that is still there is not synced, as in an
// output tree: readers and signals still see the whole file only, and a
// crash loses nothing the page cannot give again. A file OUT replaces, and
// what came through standard input (a page with no file of its own), may
// be nowhere else: synced. A tree's files are never synced (a sync per
// page would make a run over a site several times slower), and its
// folders are made.
struct OutputFile {
  std::string path;
  CommitOptions options;
};
OutputFile ClaimOutputFile(const Target& target, const std::string& page,
                           const std::optional<FileIdentity>& identity, bool pageOnDisk) {
  const bool tree = target.kind == TargetKind::Tree;
  OutputFile out;
  out.path = tree ? TreePath(target.path, page) : target.path;
  if (out.path.empty()) throw IoError(page, "cannot go under the output folder");
  // A folder that holds the pages themselves would have them replaced
  // without a backup: that is what --save is for.
  RefuseThePageItself(out.path, page, identity);
  if (target.run != nullptr) target.run->Claim(page, out.path);
  out.options.sync = !tree && (!pageOnDisk || IsRegularFile(out.path));
  out.options.makeFolders = tree;
  return out;
}

// Bytes handed on in runs of at least a buffer's worth: a line that could
// not stay in the page's bytes comes apart from its line end.
class BufferedSink {
 public:
  explicit BufferedSink(const BytesSink& out) : out_(out) { buffer_.reserve(kBuffer); }
  void operator()(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBuffer) Flush();
    if (bytes.size() >= kBuffer)
      out_(bytes);
    else
      buffer_.append(bytes);
  }
  void Flush() {
    if (!buffer_.empty()) out_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBuffer = std::size_t{64} << 10;
  const BytesSink& out_;
  std::string buffer_;
};

// A page cleaned by markup steps into a file of its own (-o, or under an
// output folder) goes there as its pieces come out of the steps, while the
// pieces after them run. What WriteCleaned checks first is checked before
// the steps; the file is committed as it is after a whole-page write.
CleanReport CleanIntoFileAsSettled(Page& page, const CleanJob& job, const Target& target,
                                   const CleanHooks& hooks) {
  const OutputFile out =
      ClaimOutputFile(target, page.name, page.identity, page.identity.has_value());
  if (job.writeEnds) page.ends = *job.writeEnds;
  const auto produce = [&](const BytesSink& sink) {
    BufferedSink bytes(sink);
    const BytesSink buffered = [&bytes](std::string_view b) { bytes(b); };
    const SettledLines settled{LineTerminator(page.ends), buffered};
    if (RunStepsInPieces(page.lines, job.steps, hooks.steps, kMarkupPieceBytes, 0,
                         kMarkupCutLookahead, &settled)) {
      Stage(hooks, "writing");
      bytes(page.tail);
    } else {
      // A page of one piece: the lines go once the steps are done.
      RunSteps(page.lines, job.steps, job.paragraphToBreak, hooks.onEmptyPairs, nullptr,
               hooks.steps);
      Stage(hooks, "writing");
      ProduceDocument(page.lines, page.ends, page.tail, buffered);
    }
    bytes.Flush();
  };
  CommitAsMade(produce, out.path, out.options);
  if (target.run != nullptr) target.run->Written(out.path);
  CleanReport report;
  report.written = true;
  report.writtenTo = out.path;
  return report;
}

// The whole-page work on a page as read: the steps, then the target.
CleanReport CleanWhole(Page page, TagInventory& inventory, const CleanJob& job,
                       const Target& target, const CleanHooks& hooks) {
  if ((target.kind == TargetKind::File || target.kind == TargetKind::Tree) &&
      AllMarkupSteps(job.steps))
    return CleanIntoFileAsSettled(page, job, target, hooks);
  RunSteps(page.lines, job.steps, job.paragraphToBreak, hooks.onEmptyPairs, &inventory,
           hooks.steps);
  // The lines hold no terminator: writing them with other line ends changes
  // only the bytes after each, and a save still sees whether that changes
  // the file.
  if (job.writeEnds) page.ends = *job.writeEnds;
  // Lines the steps rewrote where they stood leave gaps behind them, and
  // the write would take the page line by line.
  page.lines.pack(LineTerminator(page.ends));
  return WriteCleaned(page, page.lines, target, hooks);
}

// Whether the page can be cleaned as it is read, never held whole: a page
// file, written to a file or under an output folder, by steps that go line
// by line. A save compares the cleaned page with the file and may keep it as
// a backup, a diff shows every line, and standard output gets a page whole
// or nothing: a page that fails half-way must not leave half of it there.
bool Streams(const CleanJob& job, const Target& target, const CleanHooks& hooks) noexcept {
  const bool toFile = target.kind == TargetKind::File || target.kind == TargetKind::Tree;
  // Whoever wants each step's count gets the steps run on the whole page.
  const bool counted = hooks.steps != nullptr && hooks.steps->onDone;
  return toFile && !job.keepBlank && !counted && StreamableSteps(job.steps);
}

CleanReport CleanStreamed(const std::string& fileName, const CleanJob& job, const Target& target,
                          const CleanHooks& hooks) {
  // The page is opened and its tags listed before anything is written or
  // any folder made; then it is read again, cleaned and written at once.
  const StreamedPage streamed(fileName, job.steps, job.paragraphToBreak, job.ends);
  const std::optional<FileIdentity> read = IdentityOf(fileName);
  const auto produce = [&streamed, &job](const BytesSink& sink) {
    streamed.WriteTo(sink, job.writeEnds);
  };
  Stage(hooks, "writing");
  // A streamed page is always a file of its own.
  const OutputFile out = ClaimOutputFile(target, fileName, read, true);
  CommitAsMade(produce, out.path, out.options);
  if (target.run != nullptr) target.run->Written(out.path);
  CleanReport report;
  report.streamed = true;
  report.writtenTo = out.path;
  report.written = true;
  return report;
}

}  // namespace

RunFiles::RunFiles(std::span<const std::string> pages) {
  for (const std::string& page : pages) {
    if (page == kStdio) continue;
    // By name too: a page that is not there yet may be made by the run.
    pageNames_.insert(Normalized(page));
    if (const std::optional<FileIdentity> id = IdentityOf(page))
      pages_.insert({id->device, id->inode});
  }
}

void RunFiles::Claim(const std::string& page, const std::string& target) {
  const std::optional<FileIdentity> there = IdentityOf(target);
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string name = Normalized(target);
  if ((there && pages_.count({there->device, there->inode}) != 0) || pageNames_.count(name) != 0)
    throw IoError(page, "its output " + target + " is one of the pages being cleaned; not written");
  if (!claimed_.insert(name).second ||
      (there && written_.count({there->device, there->inode}) != 0))
    throw IoError(page, "its output " + target + " is another page's output; not written");
}

void RunFiles::Written(const std::string& target) {
  const std::optional<FileIdentity> there = IdentityOf(target);
  if (!there) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  written_.insert({there->device, there->inode});
}

std::string TreePath(const std::string& dir, const std::string& page) {
  if (page == kStdio) return {};
  const std::size_t start = page.find_first_not_of('/');
  if (start == std::string::npos) return {};
  const std::string_view name = std::string_view(page).substr(start);
  for (std::size_t pos = 0; pos <= name.size();) {
    std::size_t slash = name.find('/', pos);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(pos, slash - pos) == "..") return {};
    pos = slash + 1;
  }
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

CleanReport CleanPageInto(const std::string& fileName, const CleanJob& job, const Target& target,
                          const CleanHooks& hooks) {
  if (Streams(job, target, hooks)) return CleanStreamed(fileName, job, target, hooks);
  TagInventory inventory(InventoryOrder::Sorted);
  // Only a diff needs the page's bytes beside its lines; without them the
  // lines are the document's alone, which may rewrite them where they stand.
  // Markup steps read the page as HTML, never its list of tags.
  TagInventory* const listed = AllMarkupSteps(job.steps) ? nullptr : &inventory;
  Page page = ReadPageValue(fileName, job.ends, listed, hooks.reading,
                            target.kind == TargetKind::Diff, job.keepBlank);
  return CleanWhole(std::move(page), inventory, job, target, hooks);
}

CleanReport CleanReadPageInto(Page page, const CleanJob& job, const Target& target,
                              const CleanHooks& hooks) {
  TagInventory inventory(InventoryOrder::Sorted);
  if (!AllMarkupSteps(job.steps)) BuildInventory(page.lines, inventory);
  if (target.kind != TargetKind::Diff) page.bytes = {};
  return CleanWhole(std::move(page), inventory, job, target, hooks);
}

CleanReport WriteCleaned(const Page& page, const Document& cleaned, const Target& target,
                         const CleanHooks& hooks) {
  CleanReport report;
  switch (target.kind) {
    case TargetKind::InPlace: {
      Stage(hooks, "saving");
      const std::string& path = target.path.empty() ? page.name : target.path;
      // A page the steps left as it is keeps its inode and its time, and no
      // backup is made of it: the bytes decide, blank lines and line ends
      // included.
      if (FileHoldsDocument(path, cleaned, page.ends, page.tail)) return report;
      CommitOptions options;
      options.backup = true;
      if (target.checkUnchanged && path == page.name) options.unchangedSince = page.identity;
      report.save = CommitDocument(cleaned, page.tail, page.ends, path, options);
      report.changed = true;
      report.written = true;
      report.writtenTo = path;
      return report;
    }
    case TargetKind::File:
    case TargetKind::Tree: {
      Stage(hooks, "writing");
      const OutputFile out =
          ClaimOutputFile(target, page.name, page.identity, page.identity.has_value());
      CommitDocument(cleaned, page.tail, page.ends, out.path, out.options);
      if (target.run != nullptr) target.run->Written(out.path);
      report.written = true;
      report.writtenTo = out.path;
      return report;
    }
    case TargetKind::Stdout:
      Stage(hooks, "writing");
      target.emitter(
          [&](const BytesSink& sink) { ProduceDocument(cleaned, page.ends, page.tail, sink); });
      report.written = true;
      return report;
    case TargetKind::Diff: {
      Stage(hooks, "comparing");
      // The whole file on both sides: the tail, kept by a save, is in the
      // cleaned bytes too.
      const std::string diff =
          target.diff(page.bytes.view(), SerializeDocument(cleaned, page.ends) + page.tail);
      report.changed = !diff.empty();
      target.emitter([&diff](const BytesSink& sink) {
        if (!diff.empty()) sink(diff);
      });
      report.written = true;
      return report;
    }
    case TargetKind::Preview:
      report.writtenTo = WritePreview(cleaned, target.path, page.name);
      report.written = true;
      return report;
  }
  return report;
}

}  // namespace tarmelin
