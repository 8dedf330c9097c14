// One way a page is cleaned and written, for the command line, the folder
// run and the open page of the window alike.
//
// A page is read into one value (page.h), its steps run, and the result goes
// to a target: back over the page with the one-time backup, to a file, under
// an output folder, to standard output, as a diff, or to the preview copy.
// When every step works line by line and the target takes bytes as they are
// made (a file, an output folder), the page is cleaned as it is read and
// never held whole; the bytes are the same either way. Every file written
// goes through the one commit of files.h.
//
// Errors: IoError naming the file that could not be read or written, and
// ConvertError (convert.h) for a page a conversion step cannot convert;
// nothing else throws but std::bad_alloc. A page that fails leaves its
// target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/files/files.h"
#include "core/page/page.h"
#include "core/page/reading.h"
#include "core/steps/steps.h"

namespace tarmelin {

/// The page name that stands for standard input (and, as an output, for
/// standard output).
inline constexpr std::string_view kStdio = "-";

/// What is done to a page: the steps (which must outlive the job), how its
/// lines are cut (Auto: as the page shows), and how they end when written
/// (nothing: as they were cut; Lf or Cr, the CR LF mode, otherwise).
struct CleanJob {
  CleanJob(std::span<const Step> steps, bool paragraphToBreak, LineEnds ends) noexcept
      : steps(steps), paragraphToBreak(paragraphToBreak), ends(ends) {}
  std::span<const Step> steps;
  bool paragraphToBreak;
  LineEnds ends;
  /// The page's blank lines are kept: read as lines, and never streamed,
  /// since the streamed path drops them.
  bool keepBlank = false;
  std::optional<LineEnds> writeEnds;
};

/// Where a cleaned page goes.
enum class TargetKind {
  InPlace,  ///< back over the page, the first save keeping a backup
  File,     ///< a file of its own (-o OUT)
  Tree,     ///< under an output folder, at the page's own path below it
  Stdout,   ///< the bytes, handed to the target's emitter
  Diff,     ///< a diff of the page against its cleaned bytes, handed to the emitter
  Preview,  ///< the preview copy of the working folder (files.h WritePreview)
};

/// The pages of one run and the outputs it has written: no output of the
/// run may replace one of its own pages, nor the output of another page.
/// Shared by the workers of a run.
class RunFiles {
 public:
  /// The files `pages` name now (those that can be looked at).
  explicit RunFiles(std::span<const std::string> pages);
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  /// Takes `target` for `page`, or throws IoError about `page`: when it is
  /// one of the run's pages, or was taken or written for another page.
  void Claim(const std::string& page, const std::string& target);
  /// Notes the file now standing at `target`, written by this run.
  void Written(const std::string& target);

 private:
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;
  std::mutex mutex_;
  std::set<FileKey> pages_;
  std::set<std::string> pageNames_;
  std::set<FileKey> written_;
  std::set<std::string> claimed_;
};

/// Takes the bytes of one page at once (standard output, a diff): called
/// once with a function that hands every byte to the sink it is given.
using Emitter = std::function<void(const ProduceBytes& bytes)>;

/// Makes the diff of a page's bytes against its cleaned bytes ("" when they
/// are equal).
using DiffMaker = std::function<std::string(std::string_view before, std::string_view after)>;

struct Target {
  TargetKind kind = TargetKind::InPlace;
  /// File: the output file; Tree: the output folder; Preview: the working
  /// folder; InPlace: the page itself when it is saved under another name
  /// (empty: the page's own name).
  std::string path;
  /// Stdout and Diff: where the bytes go.
  Emitter emitter;
  /// Diff: how the diff is made.
  DiffMaker diff;
  /// InPlace: the page must still be the file that was read just before it
  /// is replaced (a page changed meanwhile is not written).
  bool checkUnchanged = true;
  /// File and Tree: the run's pages and outputs, when several pages go out.
  RunFiles* run = nullptr;
};

/// What cleaning a page into a target came to.
struct CleanReport {
  /// InPlace and Diff: the cleaned bytes differ from the page's.
  bool changed = false;
  /// Bytes went to the target (a page left as it was is not saved).
  bool written = false;
  /// InPlace: whether a backup was made, or why not.
  SaveResult save;
  /// The file written: the output file, the page's file under the output
  /// folder, the preview copy.
  std::string writtenTo;
  /// The page was cleaned as it was read, never held whole.
  bool streamed = false;
};

/// What the pipeline tells while it works.
struct CleanHooks {
  AnalyseProgress reading;
  const StepsProgress* steps = nullptr;
  /// "writing", "saving" or "comparing", once the page is read and cleaned.
  std::function<void(std::string_view stage)> onStage;
  /// After an empty-pairs step, with how many it removed.
  std::function<void(std::size_t removed)> onEmptyPairs;
};

/// Where the page `page` goes under the output folder `dir`: its path
/// joined below the folder, leading slashes dropped; "" for a page that
/// cannot go there (standard input "-", an empty name, a ".." part):
/// TreePath("out", "/site/a.htm") gives "out/site/a.htm".
std::string TreePath(const std::string& dir, const std::string& page);

/// Reads the page file `fileName`, cleans it with `job` and puts it into
/// `target`: streamed when StreamableSteps(job.steps) and the target is a
/// file or an output folder, whole otherwise.
CleanReport CleanPageInto(const std::string& fileName, const CleanJob& job, const Target& target,
                          const CleanHooks& hooks);

/// The same for a page read elsewhere (standard input): `page` as
/// PageOfBytes gives it, with its bytes kept for a diff.
CleanReport CleanReadPageInto(Page page, const CleanJob& job, const Target& target,
                              const CleanHooks& hooks);

/// Puts `cleaned`, a document made from `page` (by steps or by hand), into
/// `target`; the last part of every whole-page clean, and the window's save.
/// In place, a page whose bytes would not change is not written.
CleanReport WriteCleaned(const Page& page, const Document& cleaned, const Target& target,
                         const CleanHooks& hooks);

}  // namespace tarmelin
