/*
 * Computes the tag inventory, the cleaned page and text replacements on plain strings, using a few
 * helpers that count positions from 1 and give 0 for "not found". Page bytes pass through
 * SplitLines into a Document. ScanLine then feeds each kept line through FindTags and AddTag into
 * an upper-cased inventory, whose entries DeleteSelectedTags and RemoveEmptyPairs can search for.
 * The caller owns the document and the inventory, and both are changed in place. Editing the
 * document does not touch the inventory, so RebuildInventory must run afterwards when the two have
 * to agree.
 */
#include "reference/reference.h"

namespace tarmelin::ref {

namespace {

// Signed, so that differences such as Len(s) - Len(sub) or p - 2 can drop below zero and still
// compare correctly instead of wrapping.
long long Len(const std::string& s) { return static_cast<long long>(s.size()); }

// Byte for byte, same length: no folding, no trimming.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// --- the shared 1-based helpers -------------------------------------------

std::size_t Pos(const std::string& sub, const std::string& s) {
  // An empty `sub` has to give 0: the loop would match it at 1, and DeleteSelectedTags, which
  // repeats until Pos gives 0, would never finish on an empty entry.
  if (sub.empty() || s.empty() || sub.size() > s.size()) return 0;
  for (long long i = 1; i <= Len(s) - Len(sub) + 1; ++i) {
    bool all = true;
    for (long long k = 0; k < Len(sub); ++k) {
      if (s[static_cast<std::size_t>(i - 1 + k)] != sub[static_cast<std::size_t>(k)]) {
        all = false;
        break;
      }
    }
    if (all) return static_cast<std::size_t>(i);
  }
  return 0;
}

std::string Copy(const std::string& s, long long start, long long count) {
  if (s.empty() || count < 0) return "";
  if (start < 1) start = 1;
  if (start > Len(s)) return "";
  std::string out;
  // A count beyond the end simply stops at the last byte, so callers pass Len(s) to mean "the
  // rest". Comparing i - start with count avoids a sum that a huge count could overflow.
  for (long long i = start; i <= Len(s) && i - start < count; ++i)
    out += s[static_cast<std::size_t>(i - 1)];
  return out;
}

void Delete(std::string& s, long long start, long long count) {
  if (start < 1 || start > Len(s) || count <= 0) return;
  std::string out;
  // Keeps what lies before the gap and after it: for "abcdef", start 2 and count 3, bytes 1, 5 and
  // 6 stay, giving "aef".
  for (long long i = 1; i <= Len(s); ++i)
    if (i < start || i - start >= count) out += s[static_cast<std::size_t>(i - 1)];
  s = out;
}

void Insert(const std::string& piece, std::string& s, long long start) {
  if (piece.empty()) return;
  if (start < 1) start = 1;
  if (start > Len(s)) start = Len(s) + 1;
  s = Copy(s, 1, start - 1) + piece + Copy(s, start, Len(s));
}

// Each byte maps to one byte, so a position found in the upper-cased copy is also valid in the
// original line. The rewriting functions depend on this.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Trim(const std::string& s) {
  long long first = 1;
  long long last = Len(s);
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and would
  // be trimmed as blanks.
  while (first <= last &&
         static_cast<unsigned char>(s[static_cast<std::size_t>(first - 1)]) <= 0x20)
    ++first;
  while (last >= first && static_cast<unsigned char>(s[static_cast<std::size_t>(last - 1)]) <= 0x20)
    --last;
  return Copy(s, first, last - first + 1);
}

bool IsBlank(const std::string& s) { return Trim(s).empty(); }

// --- tags and the inventory -----------------------------------------------

const std::vector<std::string>& ProtectedTags() {
  // Entries without ">" match as prefixes, so "<A" also protects "<AREA>" and "<ADDRESS>", while
  // "</A>" does not cover "</ADDRESS>".
  static const std::vector<std::string> entries = {
      "<META", "</META", "<HTML", "</HTML", "<TITLE", "</TITLE", "<BODY", "</BODY",
      "<HEAD", "</HEAD", "<A",    "</A>",   "<IMG",   "<MAP",    "</MAP"};
  return entries;
}

std::vector<std::string> FindTags(const std::string& line) {
  std::vector<std::string> tags;
  std::string rest = line;
  for (;;) {
    const long long p = static_cast<long long>(Pos("<", rest));
    if (p == 0) break;
    // The first ">" of the remainder, counted from its start, not from p.
    const long long q = static_cast<long long>(Pos(">", rest));
    // A ">" standing before the next "<" ends the scan of the whole line: "a > b <B>" has p = 7
    // and q = 3 and yields no tags.
    if (q == 0 || q < p) break;
    tags.push_back(Copy(rest, p, q - p + 1));
    rest = Copy(rest, q + 1, Len(rest) - q);
  }
  return tags;
}

bool IsProtectedTag(const std::string& tag) {
  const std::string upper = Upper(tag);
  for (const std::string& entry : ProtectedTags())
    if (Pos(entry, upper) > 0) return true;
  return false;
}

// "<FONT SIZE=2>" has its space at 6, so 4 bytes from position 2 give "FONT"; "<B>" has none and
// gives "B". Only a space separates, so a tab stays in the name.
std::string TagName(const std::string& tag) {
  const long long p = static_cast<long long>(Pos(" ", tag));
  if (p > 0) return Copy(tag, 2, p - 2);
  return Copy(tag, 2, Len(tag) - 2);
}

bool AddTag(const std::string& tag, std::vector<std::string>& inventory, bool sorted) {
  if (IsProtectedTag(tag)) return false;
  // Stored upper-cased, "<b>" and "<B>" share one entry, and the searches in upper-cased lines can
  // find it.
  const std::string upper = Upper(tag);
  for (std::size_t i = 0; i < inventory.size(); ++i)
    if (SameText(inventory[i], upper)) return false;
  if (!sorted) {
    inventory.push_back(upper);
    return true;
  }
  // Finds the first greater entry, which is the right place only if the vector is already in
  // order; do not mix sorted and unsorted calls on one inventory. Bytes decide, so "</B>" comes
  // before "<B>".
  std::size_t at = 0;
  while (at < inventory.size() && !(upper < inventory[at])) ++at;
  inventory.insert(inventory.begin() + static_cast<std::ptrdiff_t>(at), upper);
  return true;
}

std::size_t ScanLine(const std::string& line, std::vector<std::string>& inventory, bool sorted,
                     const std::function<void(std::size_t)>& onAdded) {
  std::size_t added = 0;
  for (const std::string& tag : FindTags(line)) {
    if (AddTag(tag, inventory, sorted)) {
      ++added;
      if (onAdded) onAdded(inventory.size());
    }
  }
  return added;
}

void RebuildInventory(const Document& doc, std::vector<std::string>& inventory, bool sorted) {
  inventory.clear();
  for (std::size_t k = 0; k < doc.size(); ++k) ScanLine(doc[k], inventory, sorted);
}

// --- the page --------------------------------------------------------------

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    // Bytes gathered before the 0x1A still become the last line below.
    if (c == '\x1A') break;
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
      ++i;
      // Only an LF directly after the CR is swallowed: "a\r\r\nb" gives "a", an empty line and
      // "b".
      if (i < bytes.size() && bytes[i] == '\n') ++i;
      continue;
    }
    line += c;
    ++i;
  }
  // The last line needs no terminator; after a final CR (LF) nothing is left.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void AnalyseBytes(const std::string& bytes, Document& doc, std::vector<std::string>& inventory,
                  const std::function<void(std::size_t)>& onLine,
                  const std::function<void(std::size_t)>& onTag) {
  inventory.clear();
  doc.clear();
  for (const std::string& line : SplitLines(bytes)) {
    if (IsBlank(line)) continue;
    doc.push_back(line);
    if (onLine) onLine(doc.size());
    ScanLine(line, inventory, true, onTag);
  }
}

void RemoveBlankLines(Document& doc) {
  std::size_t i = 0;
  while (i < doc.size()) {
    if (IsBlank(doc[i]))
      doc.erase(doc.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

std::string Serialize(const Document& doc) {
  std::string out;
  for (const std::string& line : doc) out += line + "\r\n";
  return out;
}

// --- rewriting ---------------------------------------------------------------

void DeleteSelectedTags(Document& doc, const std::vector<std::string>& entries,
                        const std::vector<bool>& selected, bool paragraphToBreak,
                        const Progress& progress) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Reported before the selection is checked, so skipped entries count as progress too.
    if (progress) progress(i);
    if (i >= selected.size() || !selected[i]) continue;
    const std::string& entry = entries[i];
    for (std::size_t j = 0; j < doc.size(); ++j) {
      std::string line = doc[j];
      // The entry itself is not upper-cased, so one holding lower-case letters never matches.
      long long p = static_cast<long long>(Pos(entry, Upper(line)));
      while (p > 0) {
        if (paragraphToBreak && SameText(entry, "</P>")) {
          Delete(line, p, 4);
          Insert("<BR>", line, p);
        } else {
          Delete(line, p, Len(entry));
        }
        doc[j] = line;
        // Searching from the start again also catches a tag formed by the deletion: "<<B>B>"
        // becomes "<B>", then "".
        p = static_cast<long long>(Pos(entry, Upper(line)));
      }
    }
  }
}

std::string EmptyPair(const std::string& entry) { return entry + "</" + TagName(entry) + ">"; }

std::size_t RemoveEmptyPairs(Document& doc, const std::vector<std::string>& entries,
                             const Progress& progress) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (progress) progress(i);
    if (SameText(Copy(entries[i], 1, 2), "</")) continue;
    const std::string pair = EmptyPair(entries[i]);
    // Repeating the search unwraps nested pairs of one entry: "<B><B></B></B>" counts 2. Across
    // entries order matters: with "<B>" before "<I>", "<B><I></I></B>" ends as "<B></B>".
    for (std::size_t j = 0; j < doc.size(); ++j) {
      std::string line = doc[j];
      long long p = static_cast<long long>(Pos(pair, Upper(line)));
      while (p > 0) {
        Delete(line, p, Len(pair));
        p = static_cast<long long>(Pos(pair, Upper(line)));
        ++count;
      }
      doc[j] = line;
    }
  }
  return count;
}

// --- replacement -------------------------------------------------------------

std::string ReplaceAll(const std::string& search, const std::string& replacement,
                       const std::string& line) {
  if (line.empty()) return "";
  const long long p = static_cast<long long>(Pos(Upper(search), Upper(line)));
  if (p == 0) return line;
  std::string s = line;
  Delete(s, p, Len(search));
  // The rest is taken before the replacement goes in, so inserted text is never searched again and
  // replacing "b" with "bb" ends. For "abc", p = 2, the rest is "c" and the head "abb", giving
  // "abbc".
  const std::string rest = Copy(s, p, Len(s));
  Insert(replacement, s, p);
  const std::string head = Copy(s, 1, p + Len(replacement) - 1);
  return head + ReplaceAll(search, replacement, rest);
}

void ReplaceInDocument(Document& doc, const std::string& search, const std::string& replacement,
                       const Progress& progress) {
  const std::size_t n = doc.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (progress) progress(k);
    if (Pos(Upper(search), Upper(doc[k])) > 0) doc[k] = ReplaceAll(search, replacement, doc[k]);
  }
}

void ReplaceFullTag(Document& doc, const std::string& startTag, const std::string& endTag,
                    const std::string& startReplacement, const std::string& endReplacement,
                    const Progress& progress) {
  long long k = 0;
  // The signed comparison makes an empty document give -1, so the loop does not start.
  while (k <= static_cast<long long>(doc.size()) - 1) {
    const auto line = static_cast<std::size_t>(k);
    if (progress) progress(line);
    const std::string l = doc[line];
    const long long p = static_cast<long long>(Pos(Upper(startTag), Upper(l)));
    if (p == 0) {
      ++k;
      continue;
    }
    std::string m = l;
    Delete(m, p, Len(startTag));
    Insert(startReplacement, m, p);
    // Starts after the inserted text, so an end tag inside the replacement or before the start tag
    // is not taken. In "x<B>y</B>" with "<STRONG>" put in at 2, t starts at 10 as "y</B>".
    std::string t = Copy(m, p + Len(startReplacement), Len(m));
    const long long q = static_cast<long long>(Pos(Upper(endTag), Upper(t)));
    if (q > 0) {
      Delete(t, q, Len(endTag));
      Insert(endReplacement, t, q);
      doc[line] = Copy(m, 1, p + Len(startReplacement) - 1) + t;
    } else {
      doc[line] = m;
      // Stops at the first line holding the end tag and changes one occurrence there; if none has
      // it, only the start tag is replaced. The outer loop later visits that line in its changed
      // form.
      for (std::size_t j = line + 1; j < doc.size(); ++j) {
        std::string next = doc[j];
        const long long r = static_cast<long long>(Pos(Upper(endTag), Upper(next)));
        if (r > 0) {
          Delete(next, r, Len(endTag));
          Insert(endReplacement, next, r);
          doc[j] = next;
          break;
        }
      }
    }
    ++k;
  }
}

// --- names of files ----------------------------------------------------------

std::string FileNamePart(const std::string& path) {
  // With no "/" `last` stays 0 and the whole path is copied; a path ending in "/" gives "".
  long long last = 0;
  for (long long i = 1; i <= Len(path); ++i)
    if (path[static_cast<std::size_t>(i - 1)] == '/') last = i;
  return Copy(path, last + 1, Len(path) - last);
}

std::string PreviewPath(const std::string& workDir, const std::string& fileNameText) {
  // Trimming comes first, so " docs/a.htm " under "/w" gives "/w/temp/~a.htm" without the trailing
  // space.
  return workDir + "/temp/~" + FileNamePart(Trim(fileNameText));
}

}  // namespace tarmelin::ref
