/*
 * Keeps one status line current on a terminal while pages are worked on. Reports such as Page,
 * Step and Items store their state under mutex_ and call DrawIfDue, which checks the timing, has
 * TextLocked compose the line and writes it over the previous one. A ticker thread calls DrawIfDue
 * too, so a report that came too soon to be drawn can still appear later. Print and Hidden blank
 * the line before other output, and Finish joins the thread before the last erase.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <vector>

#include "cli/escape.h"

namespace tarmelin::cli {

namespace {

constexpr std::size_t kBarWidth = 20;
// A long name is cut from the front; this much of it stays while there is
// still the bar to give up instead.
constexpr std::size_t kNameKept = 16;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Length of the UTF-8 sequence at `i`, or 1 for a byte that does not begin a
// whole one.
std::size_t SequenceAt(std::string_view text, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A sequence cut short by the end of the text counts as single bytes; the result is at least 1,
  // so loops that step by it move on.
  if (i + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (next < 0x80 || next > 0xBF) return 1;
  }
  return length;
}

// Byte offsets where each column's character begins, and the end.
std::vector<std::size_t> Boundaries(std::string_view text) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); i += SequenceAt(text, i)) at.push_back(i);
  at.push_back(text.size());
  return at;
}

// The first `columns` columns of the text.
std::string Head(std::string_view text, std::size_t columns) {
  const std::vector<std::size_t> at = Boundaries(text);
  // There is one offset more than there are characters: "né!" gives 0, 1, 3, 4, so two columns end
  // at byte 3 and keep "né".
  if (columns + 1 >= at.size()) return std::string(text);
  return std::string(text.substr(0, at[columns]));
}

// The last `columns` columns of the text.
std::string Tail(std::string_view text, std::size_t columns) {
  const std::vector<std::size_t> at = Boundaries(text);
  if (columns + 1 >= at.size()) return std::string(text);
  return std::string(text.substr(at[at.size() - 1 - columns]));
}

// Needs total above 0 and done no larger than total, or the division fails or the count of blanks
// wraps. 1 of 3 gives 6 marks and 14 blanks.
std::string Bar(std::size_t done, std::size_t total) {
  const std::size_t filled = done * kBarWidth / total;
  std::string bar;
  bar.reserve(kBarWidth + 2);
  bar += '[';
  bar.append(filled, '#');
  bar.append(kBarWidth - filled, ' ');
  bar += ']';
  return bar;
}

// Padded to four columns, the width of "100%", so the line keeps its length as the share grows: 1
// of 3 gives " 33%".
std::string Percent(std::size_t done, std::size_t total) {
  std::string text = std::to_string(done * 100 / total) + "%";
  return std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text;
}

std::string Fraction(std::size_t index, std::size_t count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

}  // namespace

std::size_t Columns(std::string_view text) noexcept {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); i += SequenceAt(text, i)) ++columns;
  return columns;
}

ProgressSetup StderrProgress() {
  ProgressSetup setup;
  setup.enabled = ::isatty(STDERR_FILENO) == 1;
  struct winsize size {};
  // A terminal that reports 0 columns leaves the default width in place.
  if (setup.enabled && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    setup.width = size.ws_col;
  }
  setup.ticker = true;
  return setup;
}

ProgressBar::ProgressBar(std::ostream& out, ProgressSetup setup)
    : out_(out), setup_(std::move(setup)) {
  // Set before the thread starts, because Tick reads it through DrawIfDue. An interval of 0 gets
  // no thread, since its wait would return at once and spin.
  start_ = Now();
  if (setup_.enabled && setup_.ticker && setup_.interval.count() > 0) {
    try {
      ticker_ = std::thread([this] { Tick(); });
    } catch (const std::system_error&) {
      // No room for another thread: the bar moves only when the work reports.
    }
  }
}

ProgressBar::~ProgressBar() { Finish(); }

ProgressSetup::Clock::time_point ProgressBar::Now() const {
  return setup_.clock ? setup_.clock() : ProgressSetup::Clock::now();
}

void ProgressBar::Page(std::size_t index, std::size_t count, std::string_view name) {
  if (!enabled()) return;
  std::unique_lock lock(mutex_);
  pagesMode_ = false;
  pageIndex_ = index;
  pageCount_ = count;
  // Escaped before it is stored, so a control byte in a name cannot move the cursor and upset the
  // column count.
  pageName_ = EscapeEntry(name);
  stage_.clear();
  stepCount_ = 0;
  done_ = total_ = 0;
  linesOnly_ = false;
  // No percentage equals kNone, so the first Items call of a page or step gets past the early
  // return.
  lastPercent_ = kNone;
  calls_ = 0;
  DrawIfDue(lock);
}

void ProgressBar::Stage(std::string_view label) { Step(0, 0, label); }

void ProgressBar::Step(std::size_t index, std::size_t count, std::string_view label) {
  if (!enabled()) return;
  std::unique_lock lock(mutex_);
  stage_ = label;
  stepIndex_ = index;
  stepCount_ = count;
  done_ = total_ = 0;
  linesOnly_ = false;
  lastPercent_ = kNone;
  calls_ = 0;
  DrawIfDue(lock);
}

void ProgressBar::Items(std::size_t done, std::size_t total) {
  if (!enabled()) return;
  // Called for every line of a pass: take the lock only when the share
  // shown changes, or now and then.
  const std::size_t percent = total == 0 ? 0 : std::min(done, total) * 100 / total;
  // Drawing reads neither of these two fields, so they are tested before locking. With a total of
  // 1,000,000 a percent spans 10,000 lines, and the call count lets a report through in between.
  if (percent == lastPercent_ && ++calls_ % 4096 != 0) return;
  lastPercent_ = percent;
  std::unique_lock lock(mutex_);
  done_ = done;
  total_ = total;
  linesOnly_ = false;
  DrawIfDue(lock);
}

void ProgressBar::Lines(std::size_t count) {
  if (!enabled()) return;
  // Counting after the test lets the first call after a reset through, then one in 4096.
  if (calls_++ % 4096 != 0) return;
  std::unique_lock lock(mutex_);
  done_ = count;
  total_ = 0;
  linesOnly_ = true;
  DrawIfDue(lock);
}

void ProgressBar::PagesDone(std::size_t done, std::size_t count) {
  if (!enabled()) return;
  std::unique_lock lock(mutex_);
  // done_ and total_ now count pages instead of lines; this mode lasts until the next Page.
  pagesMode_ = true;
  done_ = done;
  total_ = count;
  linesOnly_ = false;
  DrawIfDue(lock);
}

void ProgressBar::Print(std::string_view text) {
  std::lock_guard lock(mutex_);
  EraseLocked();
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
}

// The mutex is held while write runs, so write must not call back into this bar: it would lock the
// same mutex again.
void ProgressBar::Hidden(const std::function<void()>& write) {
  std::lock_guard lock(mutex_);
  EraseLocked();
  write();
}

void ProgressBar::Poll() {
  if (!enabled()) return;
  std::unique_lock lock(mutex_);
  DrawIfDue(lock);
}

void ProgressBar::Finish() {
  {
    // Set under the lock so that Tick cannot miss it between its test and its wait. The lock is
    // released before the join, because Tick needs it to wake up and leave. A second call finds
    // nothing to join or erase.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  std::lock_guard lock(mutex_);
  EraseLocked();
  finished_ = true;
}

std::string ProgressBar::Text() const {
  std::lock_guard lock(mutex_);
  return TextLocked();
}

std::string ProgressBar::TextLocked() const {
  // The last column stays free: a full line could wrap, and "\r" would then return only to the
  // start of its second row.
  const std::size_t room = setup_.width > 0 ? setup_.width - 1 : 0;
  if (pagesMode_) {
    std::string text = "pages done " + Fraction(done_, total_);
    if (total_ > 0) {
      const std::string bar = " " + Bar(done_, total_);
      // The 5 is the space and four columns of the percentage. "pages done 3/12" takes 15 and the
      // bar 23, so the bar needs room for 43.
      if (text.size() + bar.size() + 5 <= room) text += bar;
      text += " " + Percent(done_, total_);
    }
    return Head(text, room);
  }

  if (pageCount_ == 0) return {};  // no page begun yet
  const std::string head = "page " + Fraction(pageIndex_ + 1, pageCount_) + " ";
  std::string label;
  if (!stage_.empty()) {
    label = ": ";
    if (stepCount_ > 0) label += "step " + Fraction(stepIndex_ + 1, stepCount_) + " ";
    label += stage_;
  }
  std::string bar;
  std::string meter;
  if (linesOnly_) {
    meter = " (" + std::to_string(done_) + " lines)";
  } else if (total_ > 0) {
    bar = " " + Bar(std::min(done_, total_), total_);
    meter = " " + Percent(std::min(done_, total_), total_);
  }

  // A narrow terminal gives up the bar first, then the front of the name.
  const std::size_t nameColumns = Columns(pageName_);
  const std::size_t fixed = head.size() + label.size() + meter.size();
  // With 14 fixed columns, a 40-column name and the 23-column bar, the test sums 14 + 16 + 23 =
  // 53. Room for 59 keeps the bar and leaves the name 22, "..." and its last 19; room for 49 drops
  // the bar and leaves 35.
  if (fixed + std::min(nameColumns, kNameKept) + bar.size() > room) bar.clear();
  const std::size_t left = room > fixed + bar.size() ? room - fixed - bar.size() : 0;
  std::string name = pageName_;
  if (nameColumns > left) name = left >= 4 ? "..." + Tail(pageName_, left - 3) : std::string();
  return Head(head + name + label + bar + meter, room);
}

void ProgressBar::DrawIfDue(std::unique_lock<std::mutex>&) {
  if (!enabled() || finished_) return;
  const auto now = Now();
  if (now - start_ < setup_.delay) return;
  // Only a line on screen has to wait out the interval, so after Print or Hidden the bar returns
  // at the next call.
  if (shown_ && now - lastDraw_ < setup_.interval) return;
  std::string text = TextLocked();
  if (text.empty() || (shown_ && text == shownText_)) return;
  const std::size_t columns = Columns(text);
  std::string line = "\r" + text;
  // Blanks cover the rest of a longer old line: going from 40 columns to 35 adds 5.
  if (shown_ && shownColumns_ > columns) line.append(shownColumns_ - columns, ' ');
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
  shown_ = true;
  // what lay beyond the new text is blank now
  shownColumns_ = columns;
  shownText_ = std::move(text);
  lastDraw_ = now;
}

void ProgressBar::EraseLocked() {
  if (!shown_) return;
  std::string line;
  line.reserve(shownColumns_ + 2);
  line += '\r';
  line.append(shownColumns_, ' ');
  // The second return leaves the cursor at the start of the blank line, where the next output
  // begins.
  line += '\r';
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
  shown_ = false;
  shownColumns_ = 0;
  shownText_.clear();
}

void ProgressBar::Tick() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The wait releases the mutex, so reports can go on meanwhile. An early wake-up does no harm,
    // as DrawIfDue checks the time itself.
    wake_.wait_for(lock, setup_.interval);
    if (stopping_) break;
    try {
      DrawIfDue(lock);
    } catch (const std::bad_alloc&) {
      return;  // out of memory: the bar stops; the work reports it
    }
  }
}

}  // namespace tarmelin::cli
