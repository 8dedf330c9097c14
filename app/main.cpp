// tarmelin [PAGE]: the desktop program. A page named on the command line is
// put into the file name box; the analysis starts when the user asks for it.
#include <malloc.h>

#include <QCommandLineParser>
#include <QLocale>
#include <QStringList>

#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/Translations.h"

int main(int argc, char** argv) {
  // Big pages are read and rewritten on all cores, each allocating millions
  // of lines: growing the heaps in large steps keeps the threads from
  // queueing on the kernel's memory map lock.
  mallopt(M_TOP_PAD, 64 << 20);
  tarmelin::ui::Application app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarmelin"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TARMELIN_VERSION));
  // Before any window or text is made, so all of them come translated. A
  // translation that cannot be loaded leaves the texts as written.
  tarmelin::ui::InstallTranslations(app,
                                    tarmelin::ui::ChooseLanguage(QLocale::system().uiLanguages()));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QCoreApplication::translate("main", "Тармелин: чистка HTML-страниц от лишних тегов."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("page"),
                               QCoreApplication::translate("main", "Файл страницы."),
                               QStringLiteral("[PAGE]"));
  parser.process(app);

  tarmelin::ui::MainWindow window;
  const QStringList pages = parser.positionalArguments();
  if (!pages.isEmpty()) window.setFileName(pages.first());
  window.show();
  return app.exec();
}
