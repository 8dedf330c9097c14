/*
 * Turns stat results into identities and compares them: both name lookups go through IdentityOf,
 * which shares its field copy with callers that already hold a stat result.
 */
#include "core/page/page.h"

#include <sys/stat.h>

namespace tarmelin {

FileIdentity IdentityOfStatus(const struct stat& st) noexcept {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.changedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.changedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return id;
}

bool SameState(const FileIdentity& now, const FileIdentity& then, bool changed) noexcept {
  // With equal sizes and modification times but change times one nanosecond apart, this gives
  // false where the comparison below gives true.
  if (changed) return now == then;
  return now.device == then.device && now.inode == then.inode && now.size == then.size &&
         now.modifiedSeconds == then.modifiedSeconds &&
         now.modifiedNanoseconds == then.modifiedNanoseconds;
}

std::optional<FileIdentity> IdentityOf(const std::string& fileName) {
  // c_str() would end at an inner NUL, so "a.htm\0x" would be looked up as "a.htm".
  if (fileName.empty() || fileName.find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return std::nullopt;
  return IdentityOfStatus(st);
}

bool SameFile(const std::string& a, const std::string& b) {
  // Equal names match even when no such file exists.
  if (a == b) return true;
  const std::optional<FileIdentity> x = IdentityOf(a);
  const std::optional<FileIdentity> y = IdentityOf(b);
  // Two different names that both fail the lookup do not match.
  return x && y && x->device == y->device && x->inode == y->inode;
}

}  // namespace tarmelin
