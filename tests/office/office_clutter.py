#!/usr/bin/env python3
"""Measures the clutter a word processor leaves in an HTML page, and what a
cleaner did to a page: how much of that clutter went, whether the text a
browser shows and the text of every <pre> stayed, and whether every other
byte was kept.

Written from the HTML rules on its own (standard library only), so that it
checks tarmelin's tag reader instead of sharing its mistakes.

  office_clutter.py count PAGE            clutter found, by kind (JSON)
  office_clutter.py text PAGE             the visible text, then each <pre>
  office_clutter.py compare PAGE CLEANED  the report on one cleaned page (JSON)

A page is decoded by the charset its meta tag declares (one that declares
none as UTF-8 when it is valid UTF-8, else as windows-1252). The page is read as a browser reads it: a comment runs to the
first "-->", "<!" and "<?" open a bogus comment that runs to the first ">",
a quoted attribute value may hold ">", and the insides of <script>, <style>,
<title> and <textarea> are text up to their end tag.

Clutter, by kind; each is counted where a browser would see it, never inside
a hidden conditional comment (that comment is one item of its own kind):

  style-mso        a declaration whose property starts with "mso-" in a
                   style attribute: style='mso-bidi-font-weight:normal'
  class-office     a class name Mso*, SpellE or GramE; on a Google Docs page
                   (one whose <style> defines .c0{...}-like rules) also c<N>
  attr-lang        a lang attribute on any element but <html>
  attr-office-ns   an attribute in an office namespace (o:, v:, w:, x:, m:),
                   such as v:shapes or w:st, and an xmlns:NAME declaring a
                   Microsoft Office namespace
  element-office   a start or end tag of an office element: o:*, v:*, w:*,
                   x:*, m:*, st1:* (smart tags); an empty one is a spacer
  cc-hidden        a hidden conditional comment <!--[if ...]>...<![endif]-->
                   with everything inside it
  cc-revealed      a marker of a revealed conditional: <![if ...]>,
                   <![endif]>, <!--[if !mso]><!--> and <!--<![endif]-->
  xml-block        an <xml>...</xml> data island outside hidden comments
  link-office      <link rel=File-List|Edit-Time-Data|themeData|
                   colorSchemeMapping|dataStoreItem|Preview>
  css-mso          a declaration "mso-..." in a <style> block
  span-font-office a SPAN or FONT start tag with nothing left but office
                   styling once the kinds above are gone (its end tag goes
                   with it), such as <span lang=EN-US
                   style='mso-ansi-language:EN-US'> or a bare <span>
  split-tag        a start or end tag with a line break between its
                   attributes (a break inside a quoted value is the value's)
  empty-spacer     an element that holds nothing at all, not even a space,
                   nor anything but other such elements: <o:p></o:p>,
                   <span ...></span>, <b></b>; SPAN, FONT, B, I, U, EM,
                   STRONG and the office elements count; an element counted
                   here is not counted again as element-office or
                   span-font-office

The kinds overlap only where a tag that goes takes its attributes with it.
"""

import html
import json
import re
import sys

KINDS = [
    "style-mso",
    "class-office",
    "attr-lang",
    "attr-office-ns",
    "element-office",
    "cc-hidden",
    "cc-revealed",
    "xml-block",
    "link-office",
    "css-mso",
    "span-font-office",
    "split-tag",
    "empty-spacer",
]

RAW_TEXT = {"script", "style", "title", "textarea"}
OFFICE_PREFIXES = {"o", "v", "w", "x", "m"}
OFFICE_LINKS = {
    "file-list",
    "edit-time-data",
    "themedata",
    "colorschememapping",
    "datastoreitem",
    "preview",
}
OFFICE_NAMESPACES = (
    "urn:schemas-microsoft-com:",
    "http://schemas.microsoft.com/office/",
    "uuid:c2f41010-65b3-11d1-a29f-00aa00c14882",
)
SPACER_NAMES = {"span", "font", "b", "i", "u", "em", "strong"}
BLOCKS = {
    "address", "article", "aside", "blockquote", "br", "caption", "center",
    "dd", "dir", "div", "dl", "dt", "fieldset", "figure", "footer", "form",
    "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "main", "menu",
    "nav", "ol", "p", "pre", "section", "table", "tbody", "td", "tfoot",
    "th", "thead", "tr", "ul",
}
ATTR = re.compile(
    r"""([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]*)))?""", re.S
)
NAME = re.compile(r"[A-Za-z][^\s/>]*")
CHARSET = re.compile(rb"""charset\s*=\s*["']?([A-Za-z0-9_.:-]+)""", re.I)
BLANKS = re.compile(r"[ \t\n\r\f]+")


class Token:
    """One piece of a page: kind is text, start, end, comment, hidden,
    revealed or bogus; start and stop are offsets into the page's text."""

    __slots__ = ("kind", "start", "stop", "name", "attrs", "closed")

    def __init__(self, kind, start, stop, name="", attrs=None, closed=False):
        self.kind = kind
        self.start = start
        self.stop = stop
        self.name = name
        self.attrs = attrs or []
        self.closed = closed


def _tag_end(text, i):
    """Where the tag that starts at i ends (after its '>'), quotes honoured."""
    n = len(text)
    j = i + 1
    quote = None
    while j < n:
        c = text[j]
        if quote:
            if c == quote:
                quote = None
        elif c in "\"'":
            # A quote opens a value only after '=' (with blanks between).
            k = j - 1
            while k > i and text[k] in " \t\r\n\f":
                k -= 1
            if text[k] == "=":
                quote = c
        elif c == ">":
            return j + 1
        j += 1
    return n


def _tag_breaks(text, tok):
    """Offsets of the line breaks in a tag that lie between its attributes,
    not inside a quoted value."""
    breaks = []
    quote = None
    for k in range(tok.start, tok.stop):
        c = text[k]
        if quote:
            if c == quote:
                quote = None
        elif c in "\"'":
            j = k - 1
            while j > tok.start and text[j] in " \t\r\n\f":
                j -= 1
            if text[j] == "=":
                quote = c
        elif c in "\r\n":
            breaks.append(k)
    return breaks


def _attributes(inside):
    attrs = []
    for m in ATTR.finditer(inside):
        value = m.group(2)
        if value is None:
            value = m.group(3)
        if value is None:
            value = m.group(4)
        attrs.append((m.group(1).lower(), html.unescape(value or "")))
    return attrs


def tokenize(text):
    """The page as a list of Tokens, in order, covering every character."""
    tokens = []
    n = len(text)
    i = 0
    text_start = 0

    def flush(upto):
        if upto > text_start:
            tokens.append(Token("text", text_start, upto))

    while i < n:
        lt = text.find("<", i)
        if lt < 0:
            break
        nxt = text[lt + 1 : lt + 2]
        if text.startswith("<!--", lt):
            stop = text.find("-->", lt + 4)
            stop = n if stop < 0 else stop + 3
            body = text[lt + 4 : stop - 3]
            if re.fullmatch(r"\[if [^\]]*\]><!", body) or body == "<![endif]":
                kind = "revealed"
            elif body.startswith("[if ") and body.endswith("<![endif]"):
                kind = "hidden"
            else:
                kind = "comment"
            flush(lt)
            tokens.append(Token(kind, lt, stop))
        elif nxt in ("!", "?"):
            stop = text.find(">", lt)
            stop = n if stop < 0 else stop + 1
            body = text[lt:stop]
            kind = "revealed" if re.fullmatch(r"<!\[(if [^\]]*|endif)\]>", body) else "bogus"
            flush(lt)
            tokens.append(Token(kind, lt, stop))
        elif nxt == "/" and NAME.match(text, lt + 2):
            name = NAME.match(text, lt + 2).group(0).lower()
            stop = _tag_end(text, lt)
            flush(lt)
            tokens.append(Token("end", lt, stop, name))
        elif NAME.match(text, lt + 1):
            m = NAME.match(text, lt + 1)
            name = m.group(0).lower()
            stop = _tag_end(text, lt)
            inside = text[m.end() : stop - 1]
            flush(lt)
            tok = Token("start", lt, stop, name, _attributes(inside),
                        inside.rstrip().endswith("/"))
            tokens.append(tok)
            if name in RAW_TEXT:
                close = re.compile(r"</" + re.escape(name) + r"[\s/>]", re.I)
                m2 = close.search(text, stop)
                end_at = m2.start() if m2 else n
                if end_at > stop:
                    tokens.append(Token("text", stop, end_at))
                text_start = end_at
                i = end_at
                continue
        else:
            i = lt + 1
            continue
        text_start = tokens[-1].stop
        i = text_start
    flush(n)
    return tokens


def declared_charset(data):
    """The charset a page's meta tag declares, as a Python codec, or None."""
    m = CHARSET.search(data[:4096])
    if not m:
        return None
    name = m.group(1).decode("ascii").lower()
    aliases = {"us-ascii": "ascii", "utf8": "utf-8", "unicode": "utf-8"}
    name = aliases.get(name, name)
    try:
        "".encode(name)
    except LookupError:
        return None
    return name


def decode(data):
    """The page's text by its declared charset; a page that declares none is
    taken as UTF-8 when it is valid UTF-8 and as windows-1252 otherwise, as
    a browser's sniffing would."""
    charset = declared_charset(data)
    if charset is None:
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            charset = "windows-1252"
    return data.decode(charset, errors="replace")


def _style_decls(value):
    for part in value.split(";"):
        if ":" in part:
            yield part.split(":", 1)[0].strip().lower()


def is_google_docs(text):
    """Google Docs names its styles c0, c1, ... and says so in its rules."""
    return re.search(r"\.c\d+\{", text) is not None and (
        "lst-kix" in text or "ol{margin:0;padding:0}" in text
    )


def _office_class(name, google):
    return (
        name.startswith("Mso")
        or name in ("SpellE", "GramE")
        or (google and re.fullmatch(r"c\d+", name) is not None)
    )


def _office_ns_attr(name, value):
    prefix, _, rest = name.partition(":")
    if rest and prefix in OFFICE_PREFIXES:
        return True
    return prefix == "xmlns" and bool(rest) and value.lower().startswith(OFFICE_NAMESPACES)


def _office_element(name):
    prefix, _, rest = name.partition(":")
    return bool(rest) and (prefix in OFFICE_PREFIXES or re.fullmatch(r"st\d+", prefix) is not None)


def _attr_clutter(tok, google):
    """Counts of the attribute kinds on a start tag, and whether anything
    that is not clutter is left on it."""
    counts = {"style-mso": 0, "class-office": 0, "attr-lang": 0, "attr-office-ns": 0}
    sizes = dict.fromkeys(counts, 0)
    left = False
    for name, value in tok.attrs:
        if name == "style":
            decls = [d for d in value.split(";") if d.strip()]
            mso = [d for d in decls if next(_style_decls(d), "").startswith("mso-")]
            counts["style-mso"] += len(mso)
            sizes["style-mso"] += sum(len(d) + 1 for d in mso)
            left = left or len(mso) < len(decls)
        elif name == "class":
            names = value.split()
            office = [c for c in names if _office_class(c, google)]
            counts["class-office"] += len(office)
            sizes["class-office"] += sum(len(c) + 1 for c in office)
            left = left or len(office) < len(names)
        elif (name == "lang" and tok.name != "html") or _office_ns_attr(name, value):
            kind = "attr-lang" if name == "lang" else "attr-office-ns"
            counts[kind] += 1
            sizes[kind] += len(name) + len(value) + 4
        else:
            left = True
    return counts, sizes, left


def _empty_spacers(tokens):
    """Indexes of the start and end tags of empty spacer elements."""
    seq = [
        k for k, t in enumerate(tokens)
        if t.kind in ("start", "end", "text", "comment", "hidden", "revealed", "bogus")
    ]
    found = set()
    i = 0
    while i < len(seq) - 1:
        a, b = tokens[seq[i]], tokens[seq[i + 1]]
        if (
            a.kind == "start" and not a.closed and b.kind == "end" and a.name == b.name
            and (a.name in SPACER_NAMES or _office_element(a.name))
        ):
            found.update((seq[i], seq[i + 1]))
            del seq[i : i + 2]
            i = max(i - 1, 0)
        else:
            i += 1
    return found


def count(text, google=None, sizes=None):
    """Clutter in a decoded page, by kind. A dict passed as sizes gets, by
    kind, about how many characters that clutter takes (an attribute with
    its blank and quotes, a tag, a comment with all it holds)."""
    if google is None:
        google = is_google_docs(text)
    tokens = tokenize(text)
    counts = dict.fromkeys(KINDS, 0)
    if sizes is None:
        sizes = {}
    for kind in KINDS:
        sizes.setdefault(kind, 0)

    def add(kind, size, n=1):
        counts[kind] += n
        sizes[kind] += size

    spacers = _empty_spacers(tokens)
    in_style = False
    in_xml = 0
    xml_start = 0
    for k, tok in enumerate(tokens):
        length = tok.stop - tok.start
        if tok.kind == "hidden":
            add("cc-hidden", length)
            continue
        if tok.kind == "revealed":
            add("cc-revealed", length)
            continue
        if tok.kind == "text":
            if in_style:
                css = re.sub(r"/\*.*?\*/", "", text[tok.start : tok.stop], flags=re.S)
                for body in re.findall(r"\{([^{}]*)\}", css):
                    for decl in body.split(";"):
                        if next(_style_decls(decl), "").startswith("mso-"):
                            add("css-mso", len(decl.strip()) + 1)
            continue
        if tok.kind not in ("start", "end"):
            continue
        if in_xml and tok.name != "xml":
            # A data island goes as one block, whatever it holds.
            continue
        breaks = _tag_breaks(text, tok)
        if breaks:
            add("split-tag", len(breaks))
        if tok.name == "style":
            in_style = tok.kind == "start"
        if tok.name == "xml":
            if tok.kind == "start":
                if in_xml == 0:
                    xml_start = tok.start
                in_xml += 1
            elif in_xml:
                in_xml -= 1
                if in_xml == 0:
                    add("xml-block", tok.stop - xml_start)
        if k in spacers:
            add("empty-spacer", length, 1 if tok.kind == "start" else 0)
        elif _office_element(tok.name):
            add("element-office", length)
        if tok.kind != "start":
            continue
        attrs, attr_sizes, left = _attr_clutter(tok, google)
        for kind, n in attrs.items():
            add(kind, attr_sizes[kind], n)
        if tok.name == "link" and dict(tok.attrs).get("rel", "").lower() in OFFICE_LINKS:
            add("link-office", length)
        if tok.name in ("span", "font") and k not in spacers and not left:
            add("span-font-office", length + len(tok.name) + 3)
    if in_xml:
        add("xml-block", len(text) - xml_start)
    return counts


def visible_text(text):
    """The text a browser shows of the page's body, whitespace collapsed and
    block boundaries made a space; head, scripts, styles, data islands and
    comments are not shown. (browser_check.py holds this to Chromium: they
    agree but for script output, a bare data island, which Chromium shows
    and the browser Word wrote for hid, and a textarea's text.)"""
    parts = []
    skip = None
    in_head = False
    for tok in tokenize(text):
        if tok.kind in ("start", "end"):
            name = tok.name
            if name == "head":
                in_head = tok.kind == "start"
            elif name == "body" and tok.kind == "start":
                in_head = False
            if skip:
                if tok.kind == "end" and name == skip:
                    skip = None
                continue
            if tok.kind == "start" and name in ("script", "style", "title", "xml"):
                skip = name
            if name in BLOCKS:
                parts.append(" ")
        elif tok.kind == "text" and not skip and not in_head:
            parts.append(html.unescape(text[tok.start : tok.stop]))
    return BLANKS.sub(" ", "".join(parts)).strip(" ")


def pre_texts(text):
    """The text inside each <pre>, exactly as a browser keeps it."""
    texts = []
    current = None
    for tok in tokenize(text):
        if tok.kind == "start" and tok.name == "pre":
            current = []
        elif tok.kind == "end" and tok.name == "pre" and current is not None:
            value = "".join(current).replace("\r\n", "\n").replace("\r", "\n")
            texts.append(value[1:] if value.startswith("\n") else value)
            current = None
        elif tok.kind == "text" and current is not None:
            current.append(html.unescape(text[tok.start : tok.stop]))
    return texts


def _inside_tags(data):
    """For each byte of the page, whether it is a line break inside a tag
    and outside its attribute values."""
    text = data.decode("latin-1")
    mask = bytearray(len(data))
    for tok in tokenize(text):
        if tok.kind in ("start", "end"):
            for k in _tag_breaks(text, tok):
                mask[k] = 1
    return mask


def bytes_kept(original, cleaned):
    """Whether cleaned is original with some runs of bytes removed and some
    line breaks inside tags, with the blanks around them, made one space.
    Gives (True, None) or (False, offset in cleaned where it fails)."""
    inside = _inside_tags(original)
    i = 0
    n = len(original)
    for j, c in enumerate(cleaned):
        # A space the page has where it stands is the page's own, not a join.
        if c == 0x20 and (i >= n or original[i] != 0x20):
            k = i
            while k < n and original[k] in b" \t":
                k += 1
            if k < n and original[k] in b"\r\n" and inside[k]:
                # The joined line break: blanks, CR LF or LF, blanks.
                k += 2 if original[k : k + 2] == b"\r\n" else 1
                while k < n and original[k] in b" \t":
                    k += 1
                i = k
                continue
        i = original.find(bytes((c,)), i)
        if i < 0:
            return False, j
        i += 1
    return True, None


def compare(original, cleaned, google=None):
    """The report on one cleaned page: clutter before and after by kind, and
    the checks that must hold."""
    before_text = decode(original)
    after_text = decode(cleaned)
    if google is None:
        google = is_google_docs(before_text)
    kept, where = bytes_kept(original, cleaned)
    before_sizes, after_sizes = {}, {}
    return {
        "before": count(before_text, google, before_sizes),
        "after": count(after_text, google, after_sizes),
        "before_chars": before_sizes,
        "after_chars": after_sizes,
        "visible_text_same": visible_text(before_text) == visible_text(after_text),
        "pre_same": pre_texts(before_text) == pre_texts(after_text),
        "bytes_kept": kept,
        "bytes_fail_at": where,
        "charset_kept": declared_charset(original) is None
        or declared_charset(cleaned) == declared_charset(original),
    }


def removed_share(before, after):
    """The share of clutter gone, 1.0 when there was none."""
    return 1.0 if before == 0 else max(0.0, 1.0 - after / before)


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    if len(argv) == 3 and argv[1] == "count":
        print(json.dumps(count(decode(_read(argv[2]))), indent=1))
    elif len(argv) == 3 and argv[1] == "text":
        text = decode(_read(argv[2]))
        print(visible_text(text))
        for pre in pre_texts(text):
            print("--- pre\n" + pre)
    elif len(argv) == 4 and argv[1] == "compare":
        print(json.dumps(compare(_read(argv[2]), _read(argv[3])), indent=1))
    else:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
