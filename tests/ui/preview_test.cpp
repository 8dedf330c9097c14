// The preview: the copy's base, which points the browser at the page's own
// folder, and which program opens the copy (the user's browser, never this
// one).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "core/page/document.h"
#include "support/files.h"
#include "ui/PreviewCopy.h"
#include "ui/ShellService.h"

namespace {

using tarmelin::Document;
using tarmelin::ui::FolderUrl;
using tarmelin::ui::ShellService;
using tarmelin::ui::WithBase;

TEST(PreviewCopy, FolderUrlIsAnEncodedFileAddressEndingInASlash) {
  EXPECT_EQ(FolderUrl(QStringLiteral("/site/my pages")), "file:///site/my%20pages/");
  EXPECT_EQ(FolderUrl(QStringLiteral("/site/")), "file:///site/");
  EXPECT_EQ(FolderUrl(QStringLiteral("/a&b/страницы")),
            "file:///a&amp;b/%D1%81%D1%82%D1%80%D0%B0%D0%BD%D0%B8%D1%86%D1%8B/");
}

TEST(PreviewCopy, TheBaseGoesRightAfterTheHeadOrAtTheTop) {
  const std::string base = "<base href=\"file:///s/\">";
  struct Row {
    Document page;
    Document copy;
  } const rows[] = {
      {{"<html><head><title>t</title>", "</head>"},
       {"<html><head>" + base + "<title>t</title>", "</head>"}},
      {{"<HTML>", "<Head lang=ru>", "<img src=a.png>"},
       {"<HTML>", "<Head lang=ru>" + base, "<img src=a.png>"}},
      // a HEADER is no HEAD; no head at all: at the top
      {{"<header>x</header>", "<p>"}, {base + "<header>x</header>", "<p>"}},
      {{"<p>no head"}, {base + "<p>no head"}},
      {{}, {base}},
      // a head tag that goes on past its line
      {{"<head", "lang=ru>"}, {base + "<head", "lang=ru>"}},
      // the page's own base stands
      {{"<head><BASE HREF=\"http://example.org/\">"},
       {"<head><BASE HREF=\"http://example.org/\">"}},
  };
  for (const Row& row : rows) {
    const Document copy = WithBase(row.page, "file:///s/");
    EXPECT_TRUE(copy == row.copy) << (row.page.empty() ? "" : std::string(row.page[0]));
  }
}

// A folder of desktop entries and mime lists, and a PATH of stand-in
// programs, as the lookup sees them.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    for (const char* sub : {"/bin", "/config", "/data", "/data/applications"})
      ASSERT_EQ(::mkdir((root_ + sub).c_str(), 0755), 0);
    env_.insert(QStringLiteral("PATH"), QString::fromStdString(root_ + "/bin"));
    env_.insert(QStringLiteral("HOME"), QString::fromStdString(root_));
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(root_ + "/config"));
    env_.insert(QStringLiteral("XDG_CONFIG_DIRS"), QString::fromStdString(root_ + "/none"));
    env_.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(root_ + "/data"));
    env_.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(root_ + "/none"));
  }

  std::string Program(const std::string& name) {
    const std::string path = root_ + "/bin/" + name;
    tarmelin::testing::WriteBytes(path, "#!/bin/sh\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  }
  void Entry(const std::string& id, const std::string& exec) {
    tarmelin::testing::WriteBytes(root_ + "/data/applications/" + id,
                                  "[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
  }
  void Defaults(const std::string& lines) {
    tarmelin::testing::WriteBytes(root_ + "/config/mimeapps.list",
                                  "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
                                  "[Default Applications]\n" +
                                      lines);
  }
  QStringList Command() {
    return ShellService::BrowserCommand(QStringLiteral("file:///t/~p.htm"), env_,
                                        QString::fromStdString(self_));
  }
  static QStringList Q(std::initializer_list<std::string> args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    return list;
  }

  QTemporaryDir dir_;
  std::string root_;
  std::string self_ = "/opt/elsewhere/tarmelin";
  QProcessEnvironment env_;
};

TEST_F(Browser, TheDesktopsDefaultForWebLinksNeverThisProgram) {
  const std::string web = Program("webview");
  Program("tarmelin");
  Entry("tarmelin.desktop", "tarmelin %f");
  Entry("webview.desktop", "webview --new-tab %u");
  // This program first, as an HTML handler may be: it is passed over.
  Defaults(
      "text/html=tarmelin.desktop;\nx-scheme-handler/http=tarmelin.desktop;webview.desktop;\n");
  EXPECT_EQ(Command(), Q({web, "--new-tab", "file:///t/~p.htm"}));
  // A file field code takes the path; with none the address goes last.
  Entry("webview.desktop", "\"webview\" --file %F %i");
  EXPECT_EQ(Command(), Q({web, "--file", "/t/~p.htm"}));
  Entry("webview.desktop", "webview");
  EXPECT_EQ(Command(), Q({web, "file:///t/~p.htm"}));
}

TEST_F(Browser, BrowserVariableFirstThenTheUsualNames) {
  const std::string usual = Program("x-www-browser");
  EXPECT_EQ(Command(), Q({usual, "file:///t/~p.htm"}));
  const std::string chosen = Program("mybrowser");
  env_.insert(QStringLiteral("BROWSER"), QStringLiteral("missing:mybrowser --open=%s"));
  EXPECT_EQ(Command(), Q({chosen, "--open=file:///t/~p.htm"}));
  // This program is no browser, under any name.
  self_ = chosen;
  EXPECT_EQ(Command(), Q({usual, "file:///t/~p.htm"}));
}

TEST_F(Browser, NoneAtAll) {
  // Only this program, and an entry whose program is missing.
  Program("tarmelin");
  Entry("gone.desktop", "gone %u");
  Defaults("x-scheme-handler/http=gone.desktop;\ntext/html=tarmelin.desktop;\n");
  env_.insert(QStringLiteral("BROWSER"), QStringLiteral("tarmelin"));
  EXPECT_TRUE(Command().isEmpty());
}

}  // namespace
