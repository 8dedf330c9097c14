#!/usr/bin/env python3
"""The office clutter measure, held to small pages whose answer is known."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_clutter as oc  # noqa: E402


def counted(page, google=False):
    return {k: v for k, v in oc.count(page, google).items() if v}


class CountTest(unittest.TestCase):
    def test_kinds(self):
        rows = [
            ("<p style='mso-bidi-font-weight:normal;color:red'>a</p>", {"style-mso": 1}),
            ('<p class="MsoNormal SpellE x">a</p>', {"class-office": 2}),
            ('<p class="c1 c22">a</p>', {}),
            ("<html lang=ru><p lang=EN-US>a</p>", {"attr-lang": 1}),
            ('<img v:shapes="_x0000_s1" src=a>', {"attr-office-ns": 1}),
            ('<html xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:my="urn:x">',
             {"attr-office-ns": 1}),
            ("<p><o:p>&nbsp;</o:p><st1:place>Oslo</st1:place></p>", {"element-office": 4}),
            ("<!--[if gte mso 9]><xml><o:Pages>1</o:Pages></xml><![endif]-->", {"cc-hidden": 1}),
            ("<![if !vml]><img src=a><![endif]>", {"cc-revealed": 2}),
            ("<!--[if !mso]><!--><p>a</p><!--<![endif]-->", {"cc-revealed": 2}),
            ("<!-- a note --><p>a</p>", {}),
            ("<xml><w:WordDocument><w:View>Print</w:View></w:WordDocument></xml>", {"xml-block": 1}),
            ("<link rel=File-List href=a><link rel=stylesheet href=b>", {"link-office": 1}),
            ("<style>p.MsoNormal {mso-style-parent:\"\"; margin:0}\n@page {mso-paper-source:0}</style>",
             {"css-mso": 2}),
            ("<span lang=EN-US style='mso-ansi-language:EN-US'>a</span>",
             {"attr-lang": 1, "style-mso": 1, "span-font-office": 1}),
            ("<span style='color:red'>a</span><font face=Arial>b</font>", {}),
            ("<span>a</span>", {"span-font-office": 1}),
            ("<p\nclass=x>a</p>", {"split-tag": 1}),
            ("<input value='a\nb'>", {}),
            ("<p><b><span style='color:red'></span></b><o:p></o:p></p>", {"empty-spacer": 3}),
            ("<span> </span><a name=x></a><p></p>", {"span-font-office": 1}),
        ]
        for page, want in rows:
            with self.subTest(page=page):
                self.assertEqual(counted(page), want)

    def test_google_docs_classes_count_only_on_google_docs_pages(self):
        page = '<p class="c1 c22 title">a</p>'
        self.assertEqual(counted(page, google=True), {"class-office": 2})
        self.assertTrue(oc.is_google_docs("<style>ol{margin:0;padding:0}.c0{color:red}</style>"))
        self.assertFalse(oc.is_google_docs("<style>.c0{color:red}</style>"))

    def test_nothing_inside_a_hidden_comment_counts_but_the_comment(self):
        page = ("<!--[if gte mso 10]><style>p {mso-x:1}</style><span lang=x></span>"
                "<![endif]-->")
        self.assertEqual(counted(page), {"cc-hidden": 1})

    def test_a_quoted_gt_does_not_end_a_tag(self):
        page = "<p title='a > b' lang=x>c</p>"
        self.assertEqual(counted(page), {"attr-lang": 1})
        self.assertEqual(oc.visible_text(page), "c")


class TextTest(unittest.TestCase):
    def test_visible_text(self):
        rows = [
            ("<head><title>T</title><style>p{}</style></head><body><p>a</p><p>b</p>", "a b"),
            ("<p>a<!--[if gte mso 9]>hidden<![endif]-->b</p>", "ab"),
            ("<p><![if !supportEmptyParas]>&nbsp;<![endif]>x</p>", "\xa0x"),
            ("<p>&#8220;q&#8221; &amp; &lt;t&gt;</p>", "\u201cq\u201d & <t>"),
            ("<p>a\n   b</p><script>no</script><xml>Print</xml>", "a b"),
            ("<p>a > b</p>", "a > b"),
            ("<p>x<o:p></o:p>y<span\nstyle='mso-x:1'>z</span></p>", "xyz"),
        ]
        for page, want in rows:
            with self.subTest(page=page):
                self.assertEqual(oc.visible_text(page), want)

    def test_pre_text_is_kept_exactly(self):
        page = "<pre>\r\nline 1\r\n\r\n  <b>line</b> &lt;3&gt;</pre><p>x</p><pre></pre>"
        self.assertEqual(oc.pre_texts(page), ["line 1\n\n  line <3>", ""])

    def test_charset(self):
        rows = [
            (b'<meta http-equiv=Content-Type content="text/html; charset=windows-1251">', "windows-1251"),
            (b'<meta charset="UTF-8">', "utf-8"),
            (b"<META CONTENT='text/html; charset=us-ascii'>", "ascii"),
            (b"<p>none</p>", None),
        ]
        for data, want in rows:
            with self.subTest(data=data):
                self.assertEqual(oc.declared_charset(data), want)
        self.assertEqual(oc.decode("<meta charset=windows-1251>\xc4\xe0".encode("latin-1"))[-2:], "Да")


class BytesKeptTest(unittest.TestCase):
    def test_removals_and_joined_breaks_are_allowed(self):
        rows = [
            (b"<p><o:p></o:p>a</p>", b"<p>a</p>"),
            (b"<span\r\n  lang=x style='a'>b</span>", b"<span style='a'>b</span>"),
            (b"<p  \n  class=x>a</p>", b"<p class=x>a</p>"),
            (b"a\n\nb", b"a\nb"),
            (b"<p \nclass=x>a</p>\n", b"<p \nclass=x>a</p>\n"),
        ]
        for original, cleaned in rows:
            with self.subTest(original=original):
                self.assertEqual(oc.bytes_kept(original, cleaned), (True, None))

    def test_added_or_changed_bytes_are_found(self):
        rows = [
            (b"<p>a</p>", b"<p>a</p>\r\n", 8),
            (b"<p>a</p>", b"<P>a</p>", 1),
            (b"a\nb", b"a b", 1),
            (b"<input value='a\nb'>", b"<input value='a b'>", 15),
        ]
        for original, cleaned, where in rows:
            with self.subTest(original=original, cleaned=cleaned):
                self.assertEqual(oc.bytes_kept(original, cleaned), (False, where))


class CompareTest(unittest.TestCase):
    def test_a_dropped_charset_and_a_lost_pre_line_are_reported(self):
        original = b"<meta charset=utf-8><pre>a\n\nb</pre><span lang=x>c</span>"
        cleaned = b"<pre>a\nb</pre>c"
        report = oc.compare(original, cleaned)
        self.assertFalse(report["charset_kept"])
        self.assertFalse(report["pre_same"])
        self.assertTrue(report["visible_text_same"])
        self.assertTrue(report["bytes_kept"])
        self.assertEqual(report["before"]["attr-lang"], 1)
        self.assertEqual(report["after"]["attr-lang"], 0)


if __name__ == "__main__":
    unittest.main()
