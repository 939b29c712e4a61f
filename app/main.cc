// ZEZoreduz: the window, opened on the folder that holds the program.

#include <QApplication>
#include <cstdio>
#include <optional>

#include "app/display.h"
#include "system/console.h"
#include "system/files.h"
#include "ui/converter_window.h"
#include "workspace/workspace.h"

int main(int argc, char** argv) {
  zezoreduz::KeepStandardStreamsOpen();
  // Without a display Qt would abort with advice to reinstall; say what is
  // missing instead, and what does the work without a window.
  const std::string no_display = zezoreduz::NoDisplayMessage();
  if (!no_display.empty()) {
    std::fprintf(stderr, "%s\n", no_display.c_str());
    return 1;
  }

  // The program reads no command line: Qt sees only the program's name, so
  // that options such as -platform or -style among the arguments change nothing.
  char fallback_name[] = "zezoreduz";
  char* qt_argv[] = {argc > 0 ? argv[0] : fallback_name, nullptr};
  int qt_argc = 1;
  std::optional<zezoreduz::PlatformStartWatch> watch(std::in_place);
  QApplication application(qt_argc, qt_argv);
  watch.reset();

  std::string folder = zezoreduz::ProgramFolder();
  if (folder.empty()) folder = QCoreApplication::applicationDirPath().toStdString();
  zezoreduz::ConverterWindow window(folder);
  // Queued, so that the program ends only after the operation that asked has
  // returned and closed its files.
  QObject::connect(&window, &zezoreduz::ConverterWindow::endRequested, &application,
                   &QCoreApplication::exit, Qt::QueuedConnection);
  window.show();
  return application.exec();
}
