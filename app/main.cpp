// tarmelin [PAGE]: the desktop program. A page named on the command line is
// put into the file name box; the analysis starts when the user asks for it.
#include <malloc.h>

#include <QCommandLineParser>
#include <QLineEdit>
#include <QStringList>

#include "ui/Application.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  // Big pages are read and rewritten on all cores, each allocating millions
  // of lines: growing the heaps in large steps keeps the threads from
  // queueing on the kernel's memory map lock.
  mallopt(M_TOP_PAD, 64 << 20);
  tarmelin::ui::Application app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarmelin"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TARMELIN_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Тармелин: чистка HTML-страниц от лишних тегов."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("page"), QStringLiteral("Файл страницы."),
                               QStringLiteral("[PAGE]"));
  parser.process(app);

  tarmelin::ui::TForm1 form;
  const QStringList pages = parser.positionalArguments();
  if (!pages.isEmpty()) form.EFileName->setText(pages.first());
  form.show();
  return app.exec();
}
