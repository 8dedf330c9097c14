#include "core/session/history.h"

#include <utility>

#include "core/page/diff.h"

namespace tarmelin {

History::History(std::size_t budgetBytes) : budget_(budgetBytes) {}

History::Stage History::Compare(const Document& before, const Document& after, std::size_t& bytes) {
  Stage stage;
  auto keep = [&](std::size_t oldStart, std::size_t oldCount, std::size_t newStart,
                  std::size_t newCount) {
    Piece piece;
    piece.start = newStart;
    piece.count = newCount;
    piece.other.append(before, oldStart, oldCount);
    for (const std::string_view line : piece.other) bytes += line.size() + sizeof(std::string);
    stage.push_back(std::move(piece));
  };
  const std::size_t n = before.size(), m = after.size();
  if (n == m) {
    // Lines rewritten in place (the common case): compare them pairwise.
    for (std::size_t i = 0; i < n;) {
      if (before[i] == after[i]) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < n && before[j] != after[j]) ++j;
      keep(i, j - i, i, j - i);
      i = j;
    }
    return stage;
  }
  // Lines only removed (blank lines dropped) or only added: one walk tells.
  const Document& longer = n > m ? before : after;
  const Document& shorter = n > m ? after : before;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // (start in longer, count)
  std::size_t j = 0;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    if (j < shorter.size() && longer[i] == shorter[j]) {
      ++j;
    } else if (!runs.empty() && runs.back().first + runs.back().second == i) {
      ++runs.back().second;
    } else {
      runs.emplace_back(i, 1);
    }
  }
  if (j == shorter.size()) {
    std::size_t shift = 0;  // lines of the longer side passed over so far
    for (const auto& [start, count] : runs) {
      if (n > m) {
        keep(start, count, start - shift, 0);
      } else {
        keep(start - shift, 0, start, count);
      }
      shift += count;
    }
    return stage;
  }
  for (const Hunk& h : DiffLines(before, after))
    keep(h.oldStart, h.oldCount, h.newStart, h.newCount);
  return stage;
}

bool History::Record(const Document& before, const Document& after, std::string label) {
  Step step;
  step.id = next_++;
  step.label = std::move(label);
  Stage stage = Compare(before, after, step.bytes);
  if (stage.empty()) {
    open_ = false;
    return false;
  }
  step.stages.push_back(std::move(stage));
  for (std::size_t k = undo_; k < steps_.size(); ++k) bytes_ -= steps_[k].bytes;
  steps_.resize(undo_);
  bytes_ += step.bytes;
  steps_.push_back(std::move(step));
  undo_ = steps_.size();
  open_ = true;
  Trim();
  return true;
}

bool History::Extend(const Document& before, const Document& after, std::string label) {
  if (!open_ || undo_ == 0 || undo_ != steps_.size())
    return Record(before, after, std::move(label));
  std::size_t bytes = 0;
  Stage stage = Compare(before, after, bytes);
  if (stage.empty()) return false;
  Step& step = steps_.back();
  step.stages.push_back(std::move(stage));
  step.id = next_++;  // the step leads to another document now
  step.bytes += bytes;
  bytes_ += bytes;
  Trim();
  return true;
}

void History::Apply(Document& doc, Stage& stage, std::size_t& bytes) {
  // Rebuild the document in one walk: replacing piece by piece in place
  // would move the tail of the page once per piece. The lines are shared,
  // not copied, and the document and the step change only once everything
  // is built, so running out of memory leaves both as they were.
  std::size_t total = doc.size();
  for (const Piece& p : stage) total = total - p.count + p.other.size();
  Document result;
  result.reserve(total);
  std::vector<Document> replaced(stage.size());
  std::vector<std::size_t> starts(stage.size());

  std::size_t from = 0;
  for (std::size_t k = 0; k < stage.size(); ++k) {
    const Piece& p = stage[k];
    result.append(doc, from, p.start - from);
    starts[k] = result.size();
    replaced[k].append(doc, p.start, p.count);
    from = p.start + p.count;
    result.append(p.other, 0, p.other.size());
  }
  result.append(doc, from, doc.size() - from);
  for (std::size_t k = 0; k < stage.size(); ++k) {
    Piece& p = stage[k];
    p.start = starts[k];
    p.count = p.other.size();
    p.other = std::move(replaced[k]);
  }
  doc = std::move(result);
  for (const Piece& p : stage)
    for (const std::string_view line : p.other) bytes += line.size() + sizeof(std::string);
}

const std::string& History::UndoLabel() const {
  static const std::string none;
  return undo_ > 0 ? steps_[undo_ - 1].label : none;
}

const std::string& History::RedoLabel() const {
  static const std::string none;
  return undo_ < steps_.size() ? steps_[undo_].label : none;
}

bool History::Undo(Document& doc) {
  if (undo_ == 0) return false;
  Step& step = steps_[undo_ - 1];
  bytes_ -= step.bytes;
  step.bytes = 0;
  for (std::size_t k = step.stages.size(); k-- > 0;) Apply(doc, step.stages[k], step.bytes);
  bytes_ += step.bytes;
  --undo_;
  open_ = false;
  return true;
}

bool History::Redo(Document& doc) {
  if (undo_ >= steps_.size()) return false;
  Step& step = steps_[undo_];
  bytes_ -= step.bytes;
  step.bytes = 0;
  for (Stage& stage : step.stages) Apply(doc, stage, step.bytes);
  bytes_ += step.bytes;
  ++undo_;
  open_ = false;
  Trim();
  return true;
}

void History::Clear() noexcept {
  base_ = next_++;
  open_ = false;
  steps_.clear();
  undo_ = 0;
  bytes_ = 0;
}

void History::Trim() {
  // The oldest steps go first; the step just made is always kept.
  std::size_t drop = 0;
  while (bytes_ > budget_ && drop + 1 < undo_) bytes_ -= steps_[drop++].bytes;
  if (drop == 0) return;
  base_ = steps_[drop - 1].id;
  steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(drop));
  undo_ -= drop;
}

}  // namespace tarmelin
