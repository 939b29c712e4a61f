// Times the window's conversion against `razi convert` on one generated
// workspace: a real ConverterWindow on the current display (run it under
// Xvfb, see run-window-bench), clicked, with its captions painted as the user
// sees them; only its messages are recorded instead of shown.
//
//   window_bench [--frames N] [--runs R] [--folder DIR]

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWindow>
#include <cstring>

#include "bench/bench_util.h"
#include "samples/sample.h"
#include "ui/converter_window.h"

namespace fs = std::filesystem;

namespace {

class SilentPresenter final : public zezoreduz::MessagePresenter {
 public:
  void Present(QWidget*, const QString&, const QString&, const QString&) override {}
};

// One conversion by a new window, from the click to the operation's return.
double WindowConversion(const std::string& folder) {
  zezoreduz::ConverterWindow window(folder);
  window.setMessagePresenter(std::make_unique<SilentPresenter>());
  window.show();
  while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QCoreApplication::processEvents();
  QElapsedTimer timer;
  timer.start();
  window.findChild<QPushButton*>("Convert")->click();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [frames, runs, folder] = bench::ParseOptions(argc, argv, "zezoreduz-window-bench");
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  const std::string razi = (bench::BinFolder() / "razi").string();

  fs::remove_all(folder);
  std::string err;
  if (!zezoreduz::WriteSample(folder, frames, &err)) {
    std::fprintf(stderr, "window_bench: %s\n", err.c_str());
    return 1;
  }
  const fs::path track = fs::path(folder) / "0.BIN";
  std::vector<double> window_times, razi_times;
  for (int i = -1; i < runs; ++i) {  // run -1 warms the cache
    fs::remove(track);
    double window_time = WindowConversion(folder);
    fs::remove(track);
    double razi_time = bench::Time({razi, "convert", folder}).seconds;
    if (i < 0) continue;
    window_times.push_back(window_time);
    razi_times.push_back(razi_time);
  }
  fs::remove_all(folder);

  double window_median = bench::Median(window_times), razi_median = bench::Median(razi_times);
  std::printf("frames              %d (%d runs each, platform %s)\n", frames, runs,
              qPrintable(QGuiApplication::platformName()));
  std::printf("window conversion   median %.1f ms, best %.1f ms\n", window_median * 1e3,
              bench::Best(window_times) * 1e3);
  std::printf("razi convert        median %.1f ms, best %.1f ms\n", razi_median * 1e3,
              bench::Best(razi_times) * 1e3);
  std::printf("ratio               %.3f (goal: at most 1.1)\n", window_median / razi_median);
  return 0;
}
