// A page as read: its name, its lines, the bytes from its first 0x1A on, the
// mode its lines were cut by, and which file it was when it was read.
//
// Every way a page is cleaned starts from this value: the command line, the
// folder run and the open page of the window read it with ReadPageValue
// (reading.h), and a save back over the page checks against its identity
// that the file is still the one that was read.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/page/document.h"

namespace tarmelin {

/// What tells one state of a file from another: the file itself (device and
/// inode), its size, and its modification and change times, to the
/// nanosecond. A change in place that keeps the size and puts the
/// modification time back still moves the change time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file `st` describes.
FileIdentity IdentityOfStatus(const struct stat& st) noexcept;

/// True when `now` is the state `then` describes; the change time is left
/// out without `changed` (one's own second name of a file moves it).
bool SameState(const FileIdentity& now, const FileIdentity& then, bool changed) noexcept;

/// The identity of the file `fileName` names, links followed; none when no
/// file of that name can be looked at.
std::optional<FileIdentity> IdentityOf(const std::string& fileName);

/// True when both names lead to one existing file (links followed), or are
/// the same text: "a.htm" and "./a.htm" name one page.
bool SameFile(const std::string& a, const std::string& b);

/// One page as read.
struct Page {
  /// The name it was read under, exactly as given ("-" for standard input).
  std::string name;
  /// Its non-blank lines; every line, blank ones too, when `keepBlank`.
  Document lines;
  /// The page was read with its blank lines kept: a clean of it must keep
  /// them too, so it is never cleaned by a path that drops them.
  bool keepBlank = false;
  /// Its bytes from the first 0x1A on, which no step touches and every
  /// writer puts back after the lines.
  std::string tail;
  /// The mode the lines were cut by, Auto settled to Cr or Lf: the one they
  /// are written back with.
  LineEnds ends = LineEnds::Cr;
  /// The file it was read from, taken from the very descriptor read; none
  /// for standard input.
  std::optional<FileIdentity> identity;
  /// Every byte as read, when the reader asked to keep them (a diff shows
  /// the page as it stands); otherwise empty, and the lines own the bytes.
  SharedBytes bytes;
};

}  // namespace tarmelin
