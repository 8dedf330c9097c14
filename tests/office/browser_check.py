#!/usr/bin/env python3
"""Holds office_clutter's visible text and <pre> text to what headless
Chromium shows, on the pages given. Run by hand (Debian package chromium);
no test calls it.

  tests/office/browser_check.py PAGE...

For each page it prints whether the text agrees, leaving whitespace out
("text"), with whitespace collapsed ("spaces"), and whether each <pre>
agrees, with the first differences when the text does not. Known
differences: text a script writes, text a table's parser moves out of the
table, a bare <xml> data island (which Chromium shows and Word's browser
hid) and the text of a <textarea> (innerText leaves it out).
"""

import difflib
import html
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_clutter  # noqa: E402

# The page is loaded in a frame of a page of ours, which writes the frame's
# innerText and <pre> texts where --dump-dom shows them.
FRAME = """<!doctype html><html><body><pre id=out></pre><iframe id=f></iframe>
<script>
const f = document.getElementById('f');
f.onload = () => {
  const d = f.contentDocument;
  document.getElementById('out').textContent = JSON.stringify(
      [d.body ? d.body.innerText : '', Array.from(d.querySelectorAll('pre')).map(p => p.textContent)]);
};
f.src = location.hash.slice(1);
</script></body></html>
"""
WS = re.compile(r"[ \t\n\r\f]+")


def chromium_text(frame, page):
    run = subprocess.run(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
         "--virtual-time-budget=3000", "--dump-dom", "file://%s#file://%s" % (frame, page)],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    m = re.search(r'<pre id="out">(.*?)</pre>', run.stdout.decode(), re.S)
    return json.loads(html.unescape(m.group(1))) if m else ["", []]


def main(pages):
    with tempfile.TemporaryDirectory() as tmp:
        frame = os.path.join(tmp, "frame.html")
        with open(frame, "w") as f:
            f.write(FRAME)
        for page in pages:
            page = os.path.abspath(page)
            with open(page, "rb") as f:
                text = office_clutter.decode(f.read())
            body, pres = chromium_text(frame, page)
            mine = office_clutter.visible_text(text)
            theirs = WS.sub(" ", body).strip(" ")
            a, b = WS.sub("", mine), WS.sub("", theirs)
            pre_same = office_clutter.pre_texts(text) == [p.replace("\r\n", "\n") for p in pres]
            print("%-32s text %s  spaces %s  pre %s" % (
                os.path.basename(page), "same" if a == b else "DIFF",
                "same" if mine == theirs else "diff", "same" if pre_same else "DIFF"))
            if a != b:
                ops = difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()
                print("    ours/chromium:", [(a[i1:i2][:60], b[j1:j2][:60])
                                            for op, i1, i2, j1, j2 in ops if op != "equal"][:5])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]) if len(sys.argv) > 1 else 2)
