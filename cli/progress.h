// The progress bar of tarmelin-cli: one line on standard error, redrawn in
// place with "\r", shown only on a terminal and only once the work has taken
// longer than a moment, so scripts and quick runs see nothing of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace tarmelin::cli {

/// How a progress bar is drawn, and whether at all.
struct ProgressSetup {
  using Clock = std::chrono::steady_clock;

  bool enabled = false;    ///< draw at all (standard error is a terminal)
  std::size_t width = 80;  ///< columns of the terminal; the line keeps off the last one
  std::function<Clock::time_point()> clock;  ///< Clock::now when empty
  std::chrono::milliseconds delay{500};      ///< nothing is drawn before this
  std::chrono::milliseconds interval{100};   ///< least time between two redraws
  /// Redraw from a thread of its own every `interval`, so the bar comes up
  /// and moves on also while a long pass reports nothing.
  bool ticker = false;
};

/// The setup for the program's standard error: enabled when it is a terminal
/// (isatty), as wide as the terminal says, with the ticker.
ProgressSetup StderrProgress();

/// The progress line. The working thread tells it where the run stands; it
/// draws when due. Safe to use from several threads at once.
class ProgressBar {
 public:
  ProgressBar(std::ostream& out, ProgressSetup setup);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  /// Clears the line (Finish).
  ~ProgressBar();

  bool enabled() const noexcept { return setup_.enabled; }

  /// Page `index` (0-based) of `count` begins; its name is shown.
  void Page(std::size_t index, std::size_t count, std::string_view name);
  /// A stage of the page without a step number ("reading", "saving").
  void Stage(std::string_view label);
  /// Step `index` (0-based) of `count` begins (a count of 0: a stage).
  void Step(std::size_t index, std::size_t count, std::string_view label);
  /// Within the stage or step: `done` of `total` items.
  void Items(std::size_t done, std::size_t total);
  /// Within the stage: `count` lines so far, of a total not known.
  void Lines(std::size_t count);
  /// Pages done of `count`, when pages are cleaned at once: the line then
  /// shows only that.
  void PagesDone(std::size_t done, std::size_t count);

  /// Writes `text` (whole lines) with the bar taken off the screen first; the
  /// bar comes back with the next redraw.
  void Print(std::string_view text);
  /// Runs `write` (output to another stream on the same terminal) with the
  /// bar off the screen and held off until it returns.
  void Hidden(const std::function<void()>& write);

  /// Redraws when due (the ticker calls it).
  void Poll();
  /// Takes the bar off the screen for good.
  void Finish();

  /// The text the bar would show now, cut to the width.
  std::string Text() const;

 private:
  ProgressSetup::Clock::time_point Now() const;
  std::string TextLocked() const;
  void DrawIfDue(std::unique_lock<std::mutex>& lock);
  void EraseLocked();
  void Tick();

  std::ostream& out_;
  ProgressSetup setup_;
  ProgressSetup::Clock::time_point start_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
  bool stopping_ = false;
  bool finished_ = false;

  // where the run stands
  bool pagesMode_ = false;
  std::size_t pageIndex_ = 0, pageCount_ = 0;
  std::string pageName_;
  std::string stage_;                          // the step's or stage's label
  std::size_t stepIndex_ = 0, stepCount_ = 0;  // stepCount_ 0: a stage
  std::size_t done_ = 0, total_ = 0;
  bool linesOnly_ = false;  // done_ counts lines; no total

  // what is on the screen
  bool shown_ = false;
  std::size_t shownColumns_ = 0;
  std::string shownText_;
  ProgressSetup::Clock::time_point lastDraw_{};

  // the working thread's own filter on Items and Lines
  std::size_t lastPercent_ = static_cast<std::size_t>(-1);
  std::size_t calls_ = 0;
};

/// Columns the text takes on a UTF-8 terminal: one per character, one per
/// byte that is not part of a whole UTF-8 sequence.
std::size_t Columns(std::string_view text) noexcept;

}  // namespace tarmelin::cli
