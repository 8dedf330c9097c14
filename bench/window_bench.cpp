// What the window takes where the command line cannot tell: the analysis of
// a page in the main window, and the text viewer on a long line.
//
//   tarmelin-window-bench analyse PAGE   the main window analyses PAGE
//   tarmelin-window-bench viewer PAGE    the viewer opens PAGE's lines and
//                                        draws them, the user accepts them,
//                                        the viewer closes
//
// Each prints the seconds the step took inside the process (the toolkit's
// start-up left out); the peak memory is the whole process's, for
// /usr/bin/time to read. It runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise. Exit status 0, 1 when the step failed
// (the page could not be read, the viewer gave back other lines), 2 for bad
// usage.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "core/page/reading.h"
#include "ui/MainWindow.h"
#include "ui/MessageService.h"
#include "ui/TextViewer.h"

namespace {

int Usage() {
  std::fputs("usage: tarmelin-window-bench analyse|viewer PAGE\n", stderr);
  return 2;
}

int Analyse(const char* page) {
  tarmelin::ui::MainWindow window;
  window.setFileName(QString::fromLocal8Bit(page));
  QElapsedTimer timer;
  timer.start();
  window.analyse();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (!window.session().HasPage()) {
    std::fprintf(stderr, "tarmelin-window-bench: %s could not be read\n", page);
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}

int View(const char* page) {
  const tarmelin::Document doc =
      tarmelin::ReadPageValue(page, tarmelin::LineEnds::Cr, nullptr, {}, false).lines;
  QElapsedTimer timer;
  timer.start();
  tarmelin::ui::TextViewer viewer(nullptr, tarmelin::ui::Encoding::Windows1251);
  viewer.loadLines(doc);
  viewer.show();
  while (viewer.loading()) QCoreApplication::processEvents();
  // What the user sees is drawn, the lines on screen laid out for it.
  viewer.grab();
  viewer.findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
  viewer.close();
  const std::optional<tarmelin::Document> back = viewer.acceptedLines();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (!back || *back != doc) {
    std::fputs("tarmelin-window-bench: the viewer gave back other lines\n", stderr);
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Every box is answered at once; the bench measures the work, not a user.
  tarmelin::ui::MessageService::setTestMode(true);
  try {
    if (std::strcmp(argv[1], "analyse") == 0) return Analyse(argv[2]);
    if (std::strcmp(argv[1], "viewer") == 0) return View(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarmelin-window-bench: %s\n", e.what());
    return 1;
  }
  return Usage();
}
