// The window program started where it cannot show its window.

#include <sys/resource.h>

#include <filesystem>

#include "tests/run_program.h"
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::EnvironmentChanges;
using testing::ProgramRun;

constexpr char kTerminalInstead[] =
    "`razi convert` and `razi finalize` do the same work from a terminal";

// While it lives, a program that aborts leaves no core file.
class NoCoreFiles {
 public:
  NoCoreFiles() {
    ::getrlimit(RLIMIT_CORE, &old_);
    rlimit none = old_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &old_); }
  NoCoreFiles(const NoCoreFiles&) = delete;
  NoCoreFiles& operator=(const NoCoreFiles&) = delete;

 private:
  rlimit old_{};
};

// The program is copied into the test's folder, which is then its program folder.
class WindowProgramTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::copy_file(ZEZOREDUZ_PATH, Path("zezoreduz"));
  }

  // Runs it without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, then
  // `changes`. Qt aborts when its platform fails: that leaves no core file.
  ProgramRun Run(const EnvironmentChanges& changes) {
    NoCoreFiles no_core_files;
    EnvironmentChanges environment = {{"DISPLAY", std::nullopt},
                                      {"WAYLAND_DISPLAY", std::nullopt},
                                      {"QT_QPA_PLATFORM", std::nullopt}};
    for (const auto& [name, value] : changes) environment[name] = value;
    return testing::RunProgram(Path("zezoreduz"), {}, environment);
  }
};

TEST_F(WindowProgramTest, WithoutADisplayItSaysSoAndPointsToRazi) {
  const struct {
    const char* name;
    EnvironmentChanges changes;
  } cases[] = {
      {"nothing set", {}},
      {"DISPLAY set but empty", {{"DISPLAY", ""}}},
      {"xcb asked for", {{"QT_QPA_PLATFORM", "xcb"}}},
      {"xcb with an option, in capitals", {{"QT_QPA_PLATFORM", "XCB:nograb"}}},
      {"wayland asked for", {{"QT_QPA_PLATFORM", "wayland"}}},
      {"a list of both", {{"QT_QPA_PLATFORM", "wayland;xcb"}}},
      // xcb looks at DISPLAY only.
      {"xcb with only a Wayland display", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = Run(c.changes);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, std::string("zezoreduz: no display to show the window on; ") +
                           kTerminalInstead + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Listing(), std::vector<std::string>{"zezoreduz"});
  }
}

TEST_F(WindowProgramTest, ADisplayThatCannotBeReachedIsNamed) {
  // No X server listens on display 65000.
  ProgramRun run = Run({{"DISPLAY", ":65000"}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, std::string("zezoreduz: could not connect to display :65000; ") +
                         kTerminalInstead + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Listing(), std::vector<std::string>{"zezoreduz"});
}

TEST_F(WindowProgramTest, APlatformThatNeedsNoDisplayIsLeftToQt) {
  // An unknown platform fails in Qt, which reports it in its own words: the
  // messages held while the platform started are not lost.
  ProgramRun run = Run({{"QT_QPA_PLATFORM", "nosuch"}});
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.err.find("Could not find the Qt platform plugin \"nosuch\""), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("zezoreduz:"), std::string::npos) << run.err;
  EXPECT_EQ(Listing(), std::vector<std::string>{"zezoreduz"});
}

}  // namespace
}  // namespace zezoreduz
