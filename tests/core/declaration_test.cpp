// Finding the code page a page declares for itself.
#include "core/page/declaration.h"

#include <gtest/gtest.h>

#include <string>

using tarmelin::CodePage;
using tarmelin::Declaration;
using tarmelin::DeclaredCodePage;
using tarmelin::Document;
using tarmelin::NextDeclaration;

TEST(Declaration, FormsOfTheMetaTag) {
  struct Row {
    std::string line;
    std::string name;  // "": no declaration
  };
  const Row rows[] = {
      {R"(<meta charset="windows-1251">)", "windows-1251"},
      {R"(<meta charset='koi8-r'>)", "koi8-r"},
      {"<meta charset=cp866>", "cp866"},
      {"<META CHARSET = \"UTF-8\" />", "UTF-8"},
      {R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)",
       "windows-1251"},
      {R"(<META HTTP-EQUIV=Content-Type CONTENT="text/html;charset=KOI8-R">)", "KOI8-R"},
      {R"(<meta content="text/html; charset=iso-8859-5" http-equiv="content-type">)", "iso-8859-5"},
      {"<meta\tcharset=utf-8>", "utf-8"},
      // Inside a line, after other tags, after a stray ">".
      {R"(<html><head><title>a > b</title><meta charset="cp1251"></head>)", "cp1251"},
      // Not a declaration: another tag, no name, no "=", a tag cut by the line's end.
      {R"(<metadata charset="cp1251">)", ""},
      {R"(<p charset="cp1251">)", ""},
      {R"(<meta charset="">)", ""},
      {R"(<meta name="charset" content="x">)", ""},
      {R"(<meta http-equiv="Content-Type")", ""},
      {R"(content="text/html; charset=windows-1251">)", ""},
      {"meta charset=cp1251", ""},
  };
  for (const Row& r : rows) {
    const std::optional<Declaration> d = NextDeclaration(r.line);
    EXPECT_EQ(d ? std::string(d->NameIn(r.line)) : std::string(), r.name) << r.line;
    if (d) {
      EXPECT_EQ(r.line[d->tagEnd - 1], '>') << r.line;
    }
  }
  // A declaration without a name does not hide the next one.
  const std::string two = R"(<meta charset=""><meta charset=koi8-r>)";
  ASSERT_TRUE(NextDeclaration(two));
  EXPECT_EQ(NextDeclaration(two)->NameIn(two), "koi8-r");
}

TEST(Declaration, HeadTag) {
  struct Row {
    std::string line;
    std::size_t end;
  };
  const Row rows[] = {
      {"<html><head><title>", 12},
      {"<HEAD lang=ru>x", 14},
      {"<Head>", 6},
      {"<header><head>", 14},
      {"<head", std::string::npos},
      {"</head>", std::string::npos},
      {"<headline>", std::string::npos},
  };
  for (const Row& r : rows) EXPECT_EQ(tarmelin::NextHeadEnd(r.line), r.end) << r.line;
}

TEST(Declaration, OfTheWholePage) {
  struct Row {
    Document doc;
    std::optional<CodePage> page;
  };
  const std::string filler(tarmelin::kDeclarationReach, 'x');
  const Row rows[] = {
      {{"<html>", "<head>", R"(<meta charset="KOI8-R">)", "<meta charset=cp866>"}, CodePage::Koi8R},
      {{"<p>no declaration</p>"}, std::nullopt},
      {{}, std::nullopt},
      // The first declaration decides, even one that names no code page of ours.
      {{"<meta charset=latin2>", "<meta charset=cp1251>"}, std::nullopt},
      // Past the head of a big page nothing is looked for.
      {{filler, "<meta charset=cp1251>"}, std::nullopt},
      {{filler.substr(1), "<meta charset=cp1251>"}, CodePage::Windows1251},
  };
  for (const Row& r : rows) EXPECT_EQ(DeclaredCodePage(r.doc), r.page);
  EXPECT_EQ(tarmelin::DeclaredCharset(rows[3].doc), "latin2");
}
