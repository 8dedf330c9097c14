/*
 * Builds synthetic HTML pages for the benchmarks, the same bytes each time for a given kind, size
 * and seed. Generate makes one random source and one output buffer and hands both to the builder
 * of the wanted kind, which puts text into the buffer; the buffer passes it on to the caller's
 * sink in large pieces. MakePage and WritePage are two such sinks, a string and a file. Because
 * every choice draws from the one random sequence, adding, dropping or reordering a draw changes
 * everything generated after it.
 */
#include "bench/pagegen.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/text/errors.h"

namespace tarmelin::pagegen {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// The third field names what a page's size counts: bytes, tags or lines. Info falls back to the
// first entry for a kind it does not find, and a new kind needs both an entry here and a case in
// Generate.
constexpr std::array<KindInfo, 6> kKinds = {{
    {PageKind::OldStyle, "old-style", "bytes",
     "an old editor's page (CR LF, windows-1251 words, mixed-case tags, empty pairs, blank lines)"},
    {PageKind::OneLine, "one-line", "tags", "all tags on one line, with empty pairs"},
    {PageKind::Unclosed, "unclosed", "lines", "each line holds a <B>; no </B> anywhere"},
    {PageKind::Distinct, "distinct", "tags", "every opening tag different from all others"},
    {PageKind::LongLine, "long-line", "bytes", "one line of words without a tag"},
    {PageKind::Interacting, "interacting", "tags",
     "distinct tags on one line, with <<B> and <B> and nested empty pairs among them"},
}};

// splitmix64: small, fast and the same everywhere, unlike the standard
// distributions, whose results differ between libraries.
class Rng {
 public:
  // Any seed will do, zero included, since Next adds an odd constant to the state before mixing
  // it.
  explicit Rng(std::uint64_t seed) noexcept : state_(seed) {}

  std::uint64_t Next() noexcept {
    // The state only steps by a fixed constant, wrapping at 64 bits; the shifts and
    // multiplications below scramble a copy of it, so the sequence itself depends on nothing but
    // the seed.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  /// 0 .. n-1.
  std::uint32_t Below(std::uint32_t n) noexcept {
    // Scales the upper 32 bits of a draw to the range by a 64-bit multiplication instead of a
    // remainder. With n = 100 and upper bits 0x80000000 the product shifted down is 50. For n = 0
    // the result is 0, and a draw is still used up.
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }

  /// lo .. hi, both included.
  std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) noexcept {
    // Needs lo <= hi; otherwise the unsigned subtraction wraps round.
    return lo + Below(hi - lo + 1);
  }

  // True in p cases out of 100: Below gives 0 to 99, so 0 is never true and 100 always is.
  bool Percent(std::uint32_t p) noexcept { return Below(100) < p; }

  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& items) noexcept {
    // Each position is equally likely, so a text listed twice in an array comes up twice as often.
    return items[Below(static_cast<std::uint32_t>(N))];
  }

 private:
  std::uint64_t state_;
};

// Gathers the page into pieces of about a megabyte for the sink and counts
// what went out.
class Out {
 public:
  // Only a reference to the sink is kept, so the sink must outlive this object. The extra quarter
  // leaves room for the piece that carries the buffer past the chunk size, usually without a
  // reallocation.
  explicit Out(const Sink& sink) : sink_(sink) { buf_.reserve(kChunk + kChunk / 4); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  void Put(std::string_view s) {
    buf_ += s;
    // Counts at once, before the sink has seen the bytes; OldStyle relies on this to work out how
    // much room is left.
    written_ += s.size();
    // The check comes after the append, so a piece is never split and a chunk may be longer than
    // kChunk.
    if (buf_.size() >= kChunk) Flush();
  }

  std::uint64_t Written() const noexcept { return written_; }

  // There is no flush on destruction: whatever is still buffered at the end reaches the sink only
  // because Generate calls this last.
  void Flush() {
    if (buf_.empty()) return;
    // The sink gets a view of the buffer, which is cleared right after, so it must copy or write
    // the bytes before it returns.
    sink_(buf_);
    buf_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  const Sink& sink_;
  std::string buf_;
  std::uint64_t written_ = 0;
};

void AppendNumber(std::string& s, std::uint64_t n) {
  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room and its
  // error code can be ignored.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;
  s.append(digits, end);
}

// A word of the page's language in windows-1251: lower-case letters are the
// bytes 0xE0-0xFF, capitals 0xC0-0xDF.
void AppendWord(std::string& s, Rng& rng) {
  const std::uint32_t len = rng.Between(2, 10);
  const bool capital = rng.Percent(12);
  for (std::uint32_t i = 0; i < len; ++i) {
    // Only the first letter can be a capital. Either base plus 0 to 31 stays inside its own block
    // of 32 letters.
    const std::uint32_t base = (i == 0 && capital) ? 0xC0 : 0xE0;
    s.push_back(static_cast<char>(base + rng.Below(32)));
  }
}

// Letters only, exactly `n` bytes: fills a page up to its requested size.
void AppendLetters(std::string& s, Rng& rng, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) s.push_back(static_cast<char>(0xE0 + rng.Below(32)));
}

// --- old-style pages ---------------------------------------------------------

constexpr std::array<std::string_view, 3> kBoldOpen = {"<b>", "<B>", "<B>"};
// Repeated entries act as weights: the capital form comes up two times in three. Opening and
// closing tags are picked independently, so a pair may differ in case.
constexpr std::array<std::string_view, 3> kBoldClose = {"</b>", "</B>", "</B>"};
constexpr std::array<std::string_view, 3> kItalicOpen = {"<i>", "<I>", "<I>"};
constexpr std::array<std::string_view, 3> kItalicClose = {"</i>", "</I>", "</I>"};
constexpr std::array<std::string_view, 4> kFontClose = {"</FONT>", "</FONT>", "</font>", "</Font>"};
constexpr std::array<std::string_view, 4> kSpanOpen = {"<span class=x>", "<SPAN CLASS=x>",
                                                       "<span class=y>", "<span class=MsoNormal>"};
constexpr std::array<std::string_view, 2> kSpanClose = {"</span>", "</SPAN>"};
constexpr std::array<std::string_view, 6> kColours = {"FF0000", "000080", "008000",
                                                      "800000", "ffffff", "336699"};
// Covers the ways a pair can be empty: plain, with attributes, with the two tags in different
// case, nested, and with just a space inside.
constexpr std::array<std::string_view, 8> kEmptyPairs = {"<B></B>",
                                                         "<FONT SIZE=2></FONT>",
                                                         "<i></I>",
                                                         "<span class=x></span>",
                                                         "<B><I></I></B>",
                                                         "<P></P>",
                                                         "<font face=\"Arial\" size=2></font>",
                                                         "<b> </b>"};
constexpr std::array<std::string_view, 5> kParagraphOpen = {
    "<P>", "<p>", "<P>", "<P ALIGN=JUSTIFY>", "<p class=MsoNormal>"};
constexpr std::array<std::string_view, 2> kParagraphClose = {"</P>", "</p>"};
// Half of the blank lines have no bytes at all, the others hold only spaces or a tab.
constexpr std::array<std::string_view, 4> kBlank = {"", "", "   ", " \t "};

void FontOpen(std::string& s, Rng& rng) {
  switch (rng.Below(8)) {
    case 0:
      s += "<font face=\"Arial\" size=2>";
      break;
    case 1:
      s += "<FONT SIZE=2>";
      break;
    case 2:
      s += "<Font Size=2>";
      break;
    case 3:
      s += "<FONT FACE=\"Arial, Helvetica\" SIZE=-1>";
      break;
    case 4:
      s += "<font size=";
      AppendNumber(s, rng.Between(1, 7));
      s += '>';
      break;
    case 5:
      s += "<FONT COLOR=\"#";
      s += rng.Pick(kColours);
      s += "\">";
      break;
    case 6:
      s += "<FONT face=\"Times New Roman\" SIZE=3>";
      break;
    default:
      // One time in ten of this branch the tag has two spaces before SIZE, giving a spelling that
      // differs from the usual one only in white space.
      s += rng.Percent(10) ? "<FONT  SIZE=2>" : "<FONT SIZE=2>";
      break;
  }
}

void CellOpen(std::string& s, Rng& rng) {
  // Drawn before the switch although two of the branches do not use it. Moving it into the others
  // would shift the random sequence and so change the pages. The width is a multiple of 5 from 5
  // to 200.
  const std::uint64_t width = 5 * rng.Between(1, 40);
  switch (rng.Below(4)) {
    case 0:
      s += "<TD WIDTH=";
      break;
    case 1:
      s += "<td width=";
      break;
    case 2:
      s += "<TD VALIGN=top WIDTH=\"";
      AppendNumber(s, rng.Between(1, 100));
      s += "%\">";
      return;
    default:
      s += "<TD>";
      return;
  }
  // Reached only by the two branches that left their tag open after WIDTH=; the others have closed
  // theirs and returned.
  AppendNumber(s, width);
  s += '>';
}

// Running text with inline markup; with `wrap` the text is broken into lines
// of about 75 bytes, between words, as the old editors did.
void InlineText(std::string& s, Rng& rng, std::uint32_t words, bool wrap) {
  // Finds where the current line began, so that tags the caller has already put on it count
  // towards the line's length.
  const std::size_t nl = s.rfind('\n');
  std::size_t lineStart = nl == std::string::npos ? 0 : nl + 1;
  for (std::uint32_t i = 0; i < words; ++i) {
    if (i > 0) {
      // Tested between items only, so an item is never broken and a line may pass the limit by its
      // length: at 72 bytes one more item is still added, at 73 the line ends.
      if (wrap && s.size() - lineStart > 72) {
        s += kCrLf;
        lineStart = s.size();
      } else {
        s += ' ';
      }
    }
    // One draw from 0 to 99 picks the item through rising limits: 8 in 100 are bold, 5 italic, 4
    // FONT, 3 SPAN, 2 empty pairs, and so on, leaving 74 plain words.
    const std::uint32_t r = rng.Below(100);
    if (r < 8) {
      s += rng.Pick(kBoldOpen);
      AppendWord(s, rng);
      s += rng.Pick(kBoldClose);
    } else if (r < 13) {
      s += rng.Pick(kItalicOpen);
      AppendWord(s, rng);
      s += rng.Pick(kItalicClose);
    } else if (r < 17) {
      FontOpen(s, rng);
      AppendWord(s, rng);
      s += ' ';
      AppendWord(s, rng);
      s += rng.Pick(kFontClose);
    } else if (r < 20) {
      s += rng.Pick(kSpanOpen);
      AppendWord(s, rng);
      s += rng.Pick(kSpanClose);
    } else if (r < 22) {
      s += rng.Pick(kEmptyPairs);
      AppendWord(s, rng);
    } else if (r < 24) {
      s += "&nbsp;";
    } else if (r < 26) {
      s += rng.Percent(50) ? "<BR>" : "<br>";
      AppendWord(s, rng);
    } else {
      AppendWord(s, rng);
    }
    const std::uint32_t p = rng.Below(100);
    if (p < 6)
      s += ',';
    else if (p < 9)
      s += '.';
  }
}

std::uint32_t ParagraphWords(Rng& rng) {
  // now and then a whole long paragraph sits on one line
  return rng.Percent(6) ? rng.Between(150, 600) : rng.Between(5, 40);
}

// One or more complete lines of an old-style page, each ending in CR LF.
void OldStyleLines(std::string& s, Rng& rng) {
  // The shares follow from the limits: 45 in 100 are paragraphs, 15 table rows, 5 links, 3 images,
  // 7 runs of empty pairs, 11 blank lines, 4 paragraphs with only a hard space, 5 headings and 5
  // short tags.
  const std::uint32_t kind = rng.Below(100);
  if (kind < 45) {
    // Values 30 to 44 give wrapped paragraphs, 0 to 29 paragraphs on one line.
    const bool wrap = kind >= 30;
    s += rng.Pick(kParagraphOpen);
    const bool font = rng.Percent(60);
    if (font) FontOpen(s, rng);
    InlineText(s, rng, wrap ? rng.Between(20, 120) : ParagraphWords(rng), wrap);
    if (font) s += rng.Pick(kFontClose);
    // One paragraph in five is left without its closing tag.
    if (rng.Percent(80)) s += rng.Pick(kParagraphClose);
  } else if (kind < 60) {
    if (rng.Percent(10)) {
      s += "<TABLE BORDER=0 CELLPADDING=2 CELLSPACING=0 WIDTH=\"100%\">";
      s += kCrLf;
    }
    s += rng.Percent(50) ? "<TR>" : "<tr>";
    const std::uint32_t cells = rng.Between(1, 4);
    for (std::uint32_t c = 0; c < cells; ++c) {
      CellOpen(s, rng);
      FontOpen(s, rng);
      InlineText(s, rng, rng.Between(1, 6), false);
      s += rng.Pick(kFontClose);
      s += rng.Percent(50) ? "</TD>" : "</td>";
    }
    s += rng.Percent(50) ? "</TR>" : "</tr>";
    if (rng.Percent(10)) {
      s += kCrLf;
      s += "</TABLE>";
    }
  } else if (kind < 65) {
    if (rng.Percent(70)) {
      s += "<A HREF=\"page";
      AppendNumber(s, rng.Below(500));
      s += ".htm\">";
    } else {
      s += "<a href=\"http://www.example.ru/news/";
      AppendNumber(s, rng.Below(5000));
      s += ".html\">";
    }
    s += "<FONT SIZE=2>";
    InlineText(s, rng, rng.Between(1, 5), false);
    s += "</FONT></A><BR>";
  } else if (kind < 68) {
    s += "<IMG SRC=\"images/pic";
    AppendNumber(s, rng.Below(300));
    s += ".gif\" WIDTH=";
    AppendNumber(s, rng.Between(10, 600));
    s += " HEIGHT=";
    AppendNumber(s, rng.Between(10, 400));
    s += " BORDER=0 ALT=\"";
    AppendWord(s, rng);
    s += "\">";
  } else if (kind < 75) {
    const std::uint32_t pairs = rng.Between(1, 4);
    for (std::uint32_t i = 0; i < pairs; ++i) s += rng.Pick(kEmptyPairs);
  } else if (kind < 86) {
    s += rng.Pick(kBlank);
  } else if (kind < 90) {
    s += rng.Percent(50) ? "<P>&nbsp;</P>" : "<p>&nbsp;</p>";
  } else if (kind < 95) {
    s += rng.Percent(50) ? "<H2>" : "<h3 align=center>";
    FontOpen(s, rng);
    InlineText(s, rng, rng.Between(2, 8), false);
    s += rng.Pick(kFontClose);
    s += rng.Percent(50) ? "</H2>" : "</h3>";
  } else {
    constexpr std::array<std::string_view, 5> kShort = {"<HR>", "<hr size=1 noshade>", "<BR>",
                                                        "<CENTER>", "</CENTER>"};
    s += rng.Pick(kShort);
  }
  s += kCrLf;
}

void OldStyle(std::uint64_t bytes, Rng& rng, Out& out) {
  std::string head =
      "<HTML>\r\n<HEAD>\r\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">\r\n"
      "<TITLE>";
  AppendWord(head, rng);
  head += ' ';
  AppendWord(head, rng);
  head += "</TITLE>\r\n</HEAD>\r\n<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\">\r\n";
  constexpr std::string_view kFoot = "</BODY>\r\n</HTML>\r\n";

  // A size too small for head and foot gives their joined text cut off at that size, so even then
  // the byte count is exact.
  if (bytes < head.size() + kFoot.size()) {
    out.Put(std::string_view(head + std::string(kFoot)).substr(0, bytes));
    return;
  }
  out.Put(head);
  std::string lines;
  for (;;) {
    lines.clear();
    OldStyleLines(lines, rng);
    // Lines that would leave no room for the foot are thrown away and end the loop. Written plus
    // the foot therefore never exceeds the size, and the subtraction below cannot wrap.
    if (out.Written() + lines.size() + kFoot.size() > bytes) break;
    out.Put(lines);
  }
  // Fill up to the exact size with one line of letters before the end.
  const std::uint64_t rest = bytes - out.Written() - kFoot.size();
  lines.clear();
  // With 10 bytes left this makes 8 letters and a CR LF, with 2 an empty line; a single byte
  // cannot hold a line end and becomes a space.
  if (rest >= kCrLf.size()) {
    AppendLetters(lines, rng, rest - kCrLf.size());
    lines += kCrLf;
  } else {
    lines.append(rest, ' ');  // goes in front of "</BODY>"
  }
  out.Put(lines);
  out.Put(kFoot);
}

// --- pathological pages ------------------------------------------------------

void OneLine(std::uint64_t tags, Rng& rng, Out& out) {
  std::string piece;
  std::uint64_t made = 0;
  while (made < tags) {
    piece.clear();
    // Tags in this piece, opening and closing ones both counted; it must agree with the text each
    // case adds, or the page would miss its requested number.
    std::uint64_t count = 0;
    switch (rng.Below(10)) {
      case 0:
        piece += rng.Pick(kBoldOpen);
        AppendWord(piece, rng);
        piece += rng.Pick(kBoldClose);
        count = 2;
        break;
      case 1:
        piece += "<FONT SIZE=2>";
        AppendWord(piece, rng);
        piece += rng.Pick(kFontClose);
        count = 2;
        break;
      case 2:
        piece += "<I></I>";
        count = 2;
        break;
      case 3:
        piece += "<P>";
        count = 1;
        break;
      case 4:
        piece += "</p>";
        count = 1;
        break;
      case 5:
        piece += "<span class=x>";
        AppendWord(piece, rng);
        piece += "</span>";
        count = 2;
        break;
      case 6:
        piece += "<B><I></I></B>";
        count = 4;
        break;
      case 7:
        piece += "<TD WIDTH=5>";
        AppendWord(piece, rng);
        count = 1;
        break;
      case 8:
        piece += "<A HREF=\"x.htm\">";
        AppendWord(piece, rng);
        piece += "</A>";
        count = 2;
        break;
      default:
        AppendWord(piece, rng);
        piece += "<BR>";
        count = 1;
        break;
    }
    // Swaps a piece that would overshoot for a single BR, so the total is exact. With 9 of 10 tags
    // made, a piece of 4 would give 13, so one BR goes out instead.
    if (made + count > tags) {
      piece = "<BR>";
      count = 1;
    }
    out.Put(piece);
    made += count;
  }
  out.Put(kCrLf);
}

void Unclosed(std::uint64_t lines, Rng& rng, Out& out) {
  std::string line;
  for (std::uint64_t k = 0; k < lines; ++k) {
    line.clear();
    line += rng.Percent(50) ? "<B>" : "<b>";
    const std::uint32_t words = rng.Between(3, 12);
    for (std::uint32_t w = 0; w < words; ++w) {
      line += ' ';
      const std::uint32_t r = rng.Below(10);
      if (r == 0) {
        line += "<I>";
        AppendWord(line, rng);
        line += "</I>";
      } else if (r == 1) {
        line += "<FONT SIZE=2>";
        AppendWord(line, rng);
        line += "</FONT>";
      } else {
        AppendWord(line, rng);
      }
    }
    line += kCrLf;
    out.Put(line);
  }
}

void Distinct(std::uint64_t tags, Rng& rng, Out& out) {
  std::string line;
  // The inner loop advances i, up to eight tags a line. The size counts opening tags only, and the
  // number i written into each one is what makes it distinct.
  for (std::uint64_t i = 0; i < tags;) {
    line.clear();
    for (int onLine = 0; onLine < 8 && i < tags; ++onLine, ++i) {
      if (onLine > 0) line += ' ';
      // Letter case changes with every group of three tags: 0 to 2 are lower case, 3 to 5 upper
      // case. The closing tags keep one spelling.
      const bool upper = (i / 3) % 2 == 1;
      switch (i % 3) {
        case 0:
          line += upper ? "<FONT ID=" : "<font id=";
          AppendNumber(line, i);
          line += '>';
          if ((i / 3) % 4 != 0) AppendWord(line, rng);  // every fourth one is an empty pair
          line += "</FONT>";
          break;
        case 1:
          line += upper ? "<TD WIDTH=" : "<td width=";
          AppendNumber(line, i);
          line += '>';
          AppendWord(line, rng);
          line += "</td>";
          break;
        default:
          line += upper ? "<SPAN CLASS=c" : "<span class=c";
          AppendNumber(line, i);
          line += '>';
          AppendWord(line, rng);
          line += "</SPAN>";
          break;
      }
    }
    line += kCrLf;
    out.Put(line);
  }
}

// One line of distinct SPAN tags, every other one an empty pair, and among
// them the places where entries interact: "<<B>", where the entries "<<B>"
// and "<B>" end at one place, "<B><I></I></B>", whose outer pair is only
// empty once the inner one is gone, and at the end "<<B>B>", where deleting
// "<B>" forms another (its stray ">" would hide every later tag).
void Interacting(std::uint64_t tags, Rng& rng, Out& out) {
  std::string line;
  for (std::uint64_t i = 0; i < tags; ++i) {
    // Even thousands (0, 2000) get the overlapping entries, odd ones (1000, 3000) the nested pair,
    // so a page needs more than 1000 tags to hold both. These extras are not counted in the size.
    if (i % 1000 == 0) line += (i / 1000) % 2 == 0 ? "<<B> <B> " : "<B><I></I></B> ";
    // Case changes every two tags and the word below every one, so both spellings occur with and
    // without text.
    line += (i / 2) % 2 == 0 ? "<span class=c" : "<SPAN CLASS=c";
    AppendNumber(line, i);
    line += '>';
    if (i % 2 == 1) AppendWord(line, rng);
    line += "</SPAN> ";
    // Handing over text at 64 KiB keeps this string small although the page is a single line.
    if (line.size() >= (1 << 16)) {
      out.Put(line);
      line.clear();
    }
  }
  line += "<<B>B>";
  line += kCrLf;
  out.Put(line);
}

void LongLine(std::uint64_t bytes, Rng& rng, Out& out) {
  // No room for a line end: the page is one letter, or nothing for size 0.
  if (bytes < kCrLf.size()) {
    std::string s;
    AppendLetters(s, rng, bytes);
    out.Put(s);
    return;
  }
  const std::uint64_t body = bytes - kCrLf.size();
  // A "<" with no ">" after it anywhere: still no tag.
  std::string text = "1 < 2 ";
  if (text.size() > body) text.clear();
  // Counts the bytes of the line so far, including those already handed over, so it must not be
  // reset when text is cleared.
  std::uint64_t made = text.size();
  std::string word;
  for (;;) {
    word.clear();
    const std::uint32_t r = rng.Below(100);
    if (r < 3)
      word += "&nbsp;";
    else
      AppendWord(word, rng);
    word += r >= 3 && r < 8 ? ", " : " ";
    // The word that does not fit is dropped and letters fill the gap. With a body of 98 bytes, 90
    // made and a word of 11, the line is completed by 8 letters. A word with its separator is at
    // most 12 bytes, so the gap is at most 11.
    if (made + word.size() > body) break;
    text += word;
    made += word.size();
    if (text.size() >= (1 << 16)) {
      out.Put(text);
      text.clear();
    }
  }
  AppendLetters(text, rng, body - made);
  text += kCrLf;
  out.Put(text);
}

}  // namespace

std::span<const KindInfo> Kinds() noexcept { return kKinds; }

// The match is exact, case included; an unknown name gives no value.
std::optional<PageKind> KindFromName(std::string_view name) noexcept {
  for (const KindInfo& k : kKinds)
    if (k.name == name) return k.kind;
  return std::nullopt;
}

const KindInfo& Info(PageKind kind) noexcept {
  for (const KindInfo& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[0];
}

// Reads a count such as 20M, 1.5k or .5k (500), rounding to a whole number. Zero is accepted; an
// empty text, a suffix alone, a sign or trailing characters give no value. The arithmetic is in
// double, so counts above 2^53 may be rounded.
std::optional<std::uint64_t> ParseCount(std::string_view text) noexcept {
  double multiplier = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        multiplier = 1e3;
        break;
      case 'm':
      case 'M':
        multiplier = 1e6;
        break;
      case 'g':
      case 'G':
        multiplier = 1e9;
        break;
      default:
        break;
    }
    if (multiplier != 1) text.remove_suffix(1);
  }
  // Checked by hand because from_chars would also take a minus sign, "inf" or "nan".
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Fixed format stops at an exponent, so 1e3 leaves "e3" unread and is refused here.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  value = std::round(value * multiplier);
  // The upper limit keeps the value inside the 64-bit range, outside which the cast would be
  // undefined.
  if (!std::isfinite(value) || value < 0 || value > 9.0e18) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

void Generate(PageKind kind, std::uint64_t size, std::uint64_t seed, const Sink& sink) {
  Rng rng(seed);
  Out out(sink);
  switch (kind) {
    case PageKind::OldStyle:
      OldStyle(size, rng, out);
      break;
    case PageKind::OneLine:
      OneLine(size, rng, out);
      break;
    case PageKind::Unclosed:
      Unclosed(size, rng, out);
      break;
    case PageKind::Distinct:
      Distinct(size, rng, out);
      break;
    case PageKind::LongLine:
      LongLine(size, rng, out);
      break;
    case PageKind::Interacting:
      Interacting(size, rng, out);
      break;
  }
  out.Flush();
}

std::string MakePage(PageKind kind, std::uint64_t size, std::uint64_t seed) {
  std::string page;
  // For these two kinds the size is the exact byte count; for the others it counts tags or lines
  // and says too little about the length.
  if (kind == PageKind::OldStyle || kind == PageKind::LongLine) page.reserve(size);
  Generate(kind, size, seed, [&page](std::string_view piece) { page += piece; });
  return page;
}

std::uint64_t WritePage(PageKind kind, std::uint64_t size, std::uint64_t seed,
                        const std::string& path) {
  // Closes the file when an exception leaves the function; the normal path closes it by hand to
  // see the result.
  struct Closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw IoError::FromErrno(path, errno);
  std::uint64_t written = 0;
  Generate(kind, size, seed, [&](std::string_view piece) {
    // A short write throws out through Generate and ends the page there; the partly written file
    // stays on disk.
    if (std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size())
      throw IoError::FromErrno(path, errno);
    written += piece.size();
  });
  // Buffered bytes may reach the disk only now, so a full disk can first show up here. The pointer
  // is released first so that the file is not closed twice.
  if (std::fclose(file.release()) != 0) throw IoError::FromErrno(path, errno);
  return written;
}

}  // namespace tarmelin::pagegen
