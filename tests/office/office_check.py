#!/usr/bin/env python3
"""Cleans word-processor pages with a recipe and checks what came out.

  office_check.py --cli TARMELIN_CLI --recipe RECIPE [--report-only] PAGE...

A PAGE that is a folder stands for the *.htm pages in it. Each page is cleaned with `TARMELIN_CLI clean --recipe RECIPE --eol auto`.
The run passes when, over all pages, at least 99 % of the clutter items are
gone and at least 95 % of each kind (see office_clutter.py for the kinds), and on every
page the visible text, the text of every <pre> and every byte outside the
clutter stayed as they were. --report-only prints the figures and exits 0.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_clutter  # noqa: E402

OVERALL_GOAL = 0.99
KIND_GOAL = 0.95


class Outcome:
    """What one tool did to one page: the report, or why there is none."""

    def __init__(self, page, report=None, failure=None):
        self.page = page
        self.report = report
        self.failure = failure


def expand(paths):
    """The pages named, a folder standing for its *.htm pages in name order."""
    pages = []
    for path in paths:
        if os.path.isdir(path):
            pages += sorted(os.path.join(path, n) for n in os.listdir(path) if n.endswith(".htm"))
        else:
            pages.append(path)
    return pages


def measure(pages, clean):
    """Runs clean(page_path, out_path) -> error text or None on each page."""
    outcomes = []
    with tempfile.TemporaryDirectory() as tmp:
        for n, page in enumerate(pages):
            out = os.path.join(tmp, "%d.htm" % n)
            error = clean(page, out)
            if error is None and not os.path.exists(out):
                error = "no output"
            if error is not None:
                outcomes.append(Outcome(page, failure=error))
                continue
            with open(page, "rb") as f:
                original = f.read()
            with open(out, "rb") as f:
                cleaned = f.read()
            report = office_clutter.compare(original, cleaned)
            allow_last_line_end(original, cleaned, report)
            outcomes.append(Outcome(page, report))
    return outcomes


def allow_last_line_end(original, cleaned, report):
    """A writer that ends every line it writes, the last one too, gives a page
    whose last line had no line end one at the very end: the byte check lets
    that one line end (CR LF, LF or CR) pass, and nothing else."""
    if report["bytes_kept"] or original.endswith((b"\r", b"\n")):
        return
    for end in (b"\r\n", b"\n", b"\r"):
        if cleaned.endswith(end):
            kept, where = office_clutter.bytes_kept(original, cleaned[: -len(end)])
            report["bytes_kept"], report["bytes_fail_at"] = kept, where
            return


def totals(outcomes, unit=""):
    """Clutter before and after by kind, over the pages that came out, in
    items or (unit "_chars") in characters."""
    before = dict.fromkeys(office_clutter.KINDS, 0)
    after = dict.fromkeys(office_clutter.KINDS, 0)
    for o in outcomes:
        if o.report:
            for kind in office_clutter.KINDS:
                before[kind] += o.report["before" + unit][kind]
                after[kind] += o.report["after" + unit][kind]
    return before, after


def print_report(title, outcomes, out=sys.stdout):
    before, after = totals(outcomes)
    chars_before, chars_after = totals(outcomes, "_chars")
    share = office_clutter.removed_share
    out.write("%s\n" % title)
    out.write("  %-18s %8s %8s %8s %10s %10s %8s\n"
              % ("clutter", "items", "left", "removed", "characters", "left", "removed"))
    rows = [(kind, before[kind], after[kind], chars_before[kind], chars_after[kind])
            for kind in office_clutter.KINDS if before[kind]]
    rows.append(("overall", sum(before.values()), sum(after.values()),
                 sum(chars_before.values()), sum(chars_after.values())))
    for kind, b, a, cb, ca in rows:
        out.write("  %-18s %8d %8d %7.1f%% %10d %10d %7.1f%%\n"
                  % (kind, b, a, 100 * share(b, a), cb, ca, 100 * share(cb, ca)))
    checks = [
        ("visible text changed", "visible_text_same"),
        ("<pre> text changed", "pre_same"),
        ("other bytes not kept", "bytes_kept"),
        ("charset declaration dropped", "charset_kept"),
    ]
    done = [o for o in outcomes if o.report]
    for label, key in checks:
        bad = [os.path.basename(o.page) for o in done if not o.report[key]]
        out.write("  pages whose %s: %d of %d%s\n"
                  % (label, len(bad), len(done), (" (" + ", ".join(bad) + ")") if bad else ""))
    gave_up = [o for o in outcomes if not o.report]
    out.write("  pages given up on: %d%s\n"
              % (len(gave_up), "".join("\n    %s: %s" % (os.path.basename(o.page), o.failure)
                                      for o in gave_up)))


def failures(outcomes):
    """What stands between this run and the goals, one line each."""
    before, after = totals(outcomes)
    share = office_clutter.removed_share
    found = []
    overall = share(sum(before.values()), sum(after.values()))
    if overall < OVERALL_GOAL:
        found.append("%.1f%% of the clutter removed, %.0f%% wanted" % (100 * overall, 100 * OVERALL_GOAL))
    for kind in office_clutter.KINDS:
        if before[kind] and share(before[kind], after[kind]) < KIND_GOAL:
            found.append("%s: %.1f%% removed, %.0f%% wanted"
                         % (kind, 100 * share(before[kind], after[kind]), 100 * KIND_GOAL))
    for o in outcomes:
        name = os.path.basename(o.page)
        if not o.report:
            found.append("%s: %s" % (name, o.failure))
            continue
        if not o.report["visible_text_same"]:
            found.append("%s: the visible text changed" % name)
        if not o.report["pre_same"]:
            found.append("%s: the text of a <pre> changed" % name)
        if not o.report["bytes_kept"]:
            found.append("%s: a byte outside the clutter changed (cleaned page, offset %d)"
                         % (name, o.report["bytes_fail_at"]))
    return found


def tarmelin_cleaner(cli, recipe):
    def clean(page, out):
        run = subprocess.run(
            [cli, "clean", "--recipe", recipe, "--eol", "auto", "-o", out, page],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0:
            return "exit status %d: %s" % (run.returncode, run.stderr.decode(errors="replace").strip())
        return None
    return clean


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--recipe", required=True)
    parser.add_argument("--report-only", action="store_true")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args(argv[1:])
    outcomes = measure(expand(args.pages), tarmelin_cleaner(args.cli, args.recipe))
    print_report("tarmelin-cli clean --recipe %s --eol auto" % os.path.basename(args.recipe), outcomes)
    if args.report_only:
        return 0
    found = failures(outcomes)
    for line in found:
        sys.stderr.write("FAIL " + line + "\n")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
