// razi burn, run as a user runs it, against a stand-in cdrdao; and the real
// cdrdao's reading of a disc's bytes, which needs no drive.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/run_program.h"
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;

ProgramRun Razi(const std::vector<std::string>& args) { return RunProgram(RAZI_PATH, args); }

// Takes `first` by value, so the caller's list stays as it was. The order matters:
// Joined({"--speed", "4"}, {disc_}) puts the options before the folder.
std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A file that cannot be opened gives empty text. A cdrdao.log that was never written therefore
// cannot match Recorded, which has at least the folder's line.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RaziBurnTest : public testing::TempFolderTest {
 protected:
  // The base class goes first, as Path builds on the folder it sets up. disc_ is only a name here;
  // `razi sample` makes the folder itself.
  void SetUp() override {
    TempFolderTest::SetUp();
    disc_ = Path("disc");
    testing::MakeFolder(Path("bin"));
    testing::MakeFolder(Path("empty"));
  }

  // A finished disc in `folder`. cdrdao refuses tracks shorter than four
  // seconds, so the track has ten.
  void MakeDisc(const std::string& folder) {
    // The three steps build on each other: without finalize there is no cue sheet, and the
    // inspection fails. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(Razi({"sample", folder, "--frames", "150"}).exit_status, 0);
    ASSERT_EQ(Razi({"convert", folder}).exit_status, 0);
    ASSERT_EQ(Razi({"finalize", folder}).exit_status, 0);
  }

  // What cdrdao 1.2.4 says on stderr to scanbus, with a writer and without.
  static constexpr char kOneWriter[] =
      "Cdrdao version 1.2.4 - (C) Andreas Mueller <andreas@daneb.de>\n"
      "/dev/sr0 : ACME    , CD-RW 52X       , 1.00\n";
  static constexpr char kNoWriter[] =
      "Cdrdao version 1.2.4 - (C) Andreas Mueller <andreas@daneb.de>\n"
      "ERROR: Unable to access sysfs filesystem at /sys/bus/scsi/devices\n";

  // A stand-in for cdrdao in bin/. To scanbus it answers `scanbus` on
  // stderr; otherwise it writes the folder it runs in and then each
  // argument, one a line, to cdrdao.log, says something on stdout and on
  // stderr, and ends with the shell command `ending`.
  void FakeCdrdao(const std::string& ending, const std::string& scanbus = kOneWriter) {
    const std::string script = Path("bin/cdrdao");
    // The scanbus branch exits before the log is written, so a log means cdrdao was asked for
    // something else. `>` starts the log afresh, leaving the last run only. `scanbus` and the
    // log's path stand inside single quotes in the script, so neither may contain one. The stream
    // is a temporary and closes at the end of this statement, so the script is complete before
    // anything runs it.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "if [ \"$1\" = scanbus ]; then printf '%s' '" << scanbus << "' >&2; exit 0; fi\n"
                          << "printf '%s\\n' \"$(pwd -P)\" \"$@\" > '" << Log() << "'\n"
                          << "echo 'cdrdao: writing'\n"
                          << "echo 'cdrdao: a warning' >&2\n"
                          << ending << "\n";
    // A file made by ofstream has no execute permission, and without it the script could not be
    // started as cdrdao.
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string Log() const { return Path("cdrdao.log"); }
  // A scanbus call does not count. The log outlives a run, so a test that checks several runs
  // removes it in between or checks once that none of them wrote it.
  bool CdrdaoRan() const { return fs::exists(Log()); }
  // What the stand-in recorded for a run in `folder` with `args`.
  static std::string Recorded(const std::string& folder, const std::vector<std::string>& args) {
    // canonical resolves symbolic links as `pwd -P` does in the script, so the two agree even when
    // the temporary folder is reached through a link. The folder must exist, or canonical throws.
    std::string text = fs::canonical(folder).string() + "\n";
    for (const std::string& arg : args) text += arg + "\n";
    return text;
  }

  // razi with only bin/ on PATH.
  ProgramRun Burn(const std::vector<std::string>& args) {
    // env replaces PATH for razi alone, so a real cdrdao installed on the machine is not picked
    // up. razi itself is started by its path and needs no PATH.
    return RunProgram("/usr/bin/env", Joined({"PATH=" + Path("bin"), RAZI_PATH, "burn"}, args));
  }
  // Takes stdout whatever the exit status, as tests also need the report of a disc that fails.
  // burn prints this same text before anything else.
  std::string Inspection(const std::string& folder) { return Razi({"inspect", folder}).out; }

  std::string disc_;
};

TEST_F(RaziBurnTest, DryRunPrintsTheReportAndTheCommandAndRunsNothing) {
  MakeDisc(disc_);
  FakeCdrdao("exit 0");
  const std::string report = Inspection(disc_);
  // The expected output below is built on this report, so a disc that fails the inspection must
  // stop the test here.
  ASSERT_NE(report.find(disc_ + ": ok\n"), std::string::npos) << report;
  struct Case {
    std::vector<std::string> options;
    std::string cdrdao;  // the command after "cd DISC && "
  };
  // cdrdao's arguments come in a fixed order, --swap, --device, --speed, --simulate, then the
  // sheet, whatever order the user chose: `--speed 8 --device /dev/sr0` comes out with the device
  // first. Both `--speed 8` and `--speed=52` are accepted.
  const Case cases[] = {
      {{}, "cdrdao write --swap RAZI.cue"},
      {{"--simulate"}, "cdrdao write --swap --simulate RAZI.cue"},
      {{"--speed", "8", "--device", "/dev/sr0"}, "cdrdao write --swap --device /dev/sr0 --speed 8 RAZI.cue"},
      {{"--simulate", "--device=ATA:0,0,0", "--speed=52"},
       "cdrdao write --swap --device ATA:0,0,0 --speed 52 --simulate RAZI.cue"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Burn(Joined(c.options, {"--dry-run", disc_}));
    EXPECT_EQ(run.exit_status, 0) << c.cdrdao << "\n" << run.err;
    EXPECT_EQ(run.out, report + "cd " + disc_ + " && " + c.cdrdao + "\n");
    EXPECT_EQ(run.err, "");
  }

  // With no FOLDER, the current folder.
  ProgramRun here =
      RunProgram("/bin/sh", {"-c", "cd \"$1\" && exec /usr/bin/env PATH=\"$2\" \"$3\" burn --dry-run", "sh",
                             disc_, Path("bin"), RAZI_PATH});
  EXPECT_EQ(here.exit_status, 0) << here.err;
  // Though no folder was named, the report and the cd command show its full path, exactly as when
  // disc_ is given.
  EXPECT_EQ(here.out, report + "cd " + disc_ + " && cdrdao write --swap RAZI.cue\n");

  // The inspection accepts a sheet stored under another case; cdrdao must get its real name.
  fs::rename(disc_ + "/RAZI.cue", disc_ + "/razi.cue");
  ProgramRun other_case = Burn({"--dry-run", disc_});
  EXPECT_EQ(other_case.exit_status, 0) << other_case.out;
  // Only the end is compared, as `report` was taken while the sheet still had its old name.
  EXPECT_TRUE(other_case.out.ends_with("cd " + disc_ + " && cdrdao write --swap razi.cue\n"))
      << other_case.out;
  // Nothing in this test removes the log, so this one check covers all the dry runs above.
  EXPECT_FALSE(CdrdaoRan());
}

TEST_F(RaziBurnTest, DryRunLineQuotesForTheShellAndRunsWhenPasted) {
  // The space and the apostrophe each need quoting in a shell.
  const std::string odd = Path("my disc's");
  MakeDisc(odd);
  FakeCdrdao("exit 0");
  ProgramRun run = Burn({"--dry-run", "--device", "/dev/my sr0", odd});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // An apostrophe cannot stand inside single quotes, so the quotes are closed, an escaped one is
  // put in, and they are opened again: my disc's becomes my disc'\''s between the outer quotes.
  // Words without special characters stay bare.
  const std::string line =
      "cd '" + folder_ + "/my disc'\\''s' && cdrdao write --swap --device '/dev/my sr0' RAZI.cue";
  EXPECT_EQ(run.out, Inspection(odd) + line + "\n");
  // The log must be absent now, so that what is read below can only come from the pasted line.
  ASSERT_FALSE(CdrdaoRan());

  ProgramRun pasted = RunProgram("/usr/bin/env", {"PATH=" + Path("bin"), "/bin/sh", "-c", line});
  EXPECT_EQ(pasted.exit_status, 0) << pasted.err;
  EXPECT_EQ(Slurp(Log()), Recorded(odd, {"write", "--swap", "--device", "/dev/my sr0", "RAZI.cue"}));
}

TEST_F(RaziBurnTest, BurnRunsCdrdaoInTheFolderWithEachArgumentApart) {
  MakeDisc(disc_);
  FakeCdrdao("exit 0");
  const std::string report = Inspection(disc_);
  const std::string odd_device = Path("sr0; touch gotcha");
  // A device given as a path must exist, or razi stops before it runs cdrdao; an empty file is
  // enough here. A bus address such as ATA:1,0,0 gets no such check.
  testing::WriteFile(odd_device, {});
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> cdrdao_args;
    std::string command_line;  // as razi shows it
    std::string done;
  };
  const std::string burned = "Disc burned: " + disc_ + "/RAZI.cue\n";
  const Case cases[] = {
      {{}, {"write", "--swap", "RAZI.cue"}, "cdrdao write --swap RAZI.cue", burned},
      {{"--simulate", "--speed", "4"},
       {"write", "--swap", "--speed", "4", "--simulate", "RAZI.cue"},
       "cdrdao write --swap --speed 4 --simulate RAZI.cue",
       "Burn simulated: " + disc_ + "/RAZI.cue (cdrdao succeeded; nothing was burned)\n"},
      // No shell sees the device: its ";" ends nothing and runs nothing.
      {{"--device", odd_device},
       {"write", "--swap", "--device", odd_device, "RAZI.cue"},
       "cdrdao write --swap --device '" + odd_device + "' RAZI.cue",
       burned},
      // A bus address is cdrdao's to find.
      {{"--device", "ATA:1,0,0"},
       {"write", "--swap", "--device", "ATA:1,0,0", "RAZI.cue"},
       "cdrdao write --swap --device ATA:1,0,0 RAZI.cue",
       burned},
  };
  for (const Case& c : cases) {
    // Each case must read its own record, not the one before. Removing a log that does not exist
    // yet is no error.
    fs::remove(Log());
    ProgramRun run = Burn(Joined(c.options, {disc_}));
    EXPECT_EQ(run.exit_status, 0) << c.command_line << "\n" << run.err;
    // The first line of the record proves that cdrdao ran inside the disc's folder, where the bare
    // name RAZI.cue is found.
    EXPECT_EQ(Slurp(Log()), Recorded(disc_, c.cdrdao_args));
    // razi's lines and cdrdao's in the order they were written.
    EXPECT_EQ(run.out, report + "Running: cd " + disc_ + " && " + c.command_line + "\n" +
                           "cdrdao: writing\n" + c.done);
    // cdrdao's stderr comes through unchanged, and razi adds nothing of its own on success.
    EXPECT_EQ(run.err, "cdrdao: a warning\n");
  }
  // Had a shell split the device's name at the semicolon, `touch gotcha` would have left its file
  // in the folder where cdrdao runs.
  EXPECT_FALSE(fs::exists(disc_ + "/gotcha"));
  EXPECT_FALSE(fs::exists(Path("gotcha")));
  EXPECT_FALSE(fs::exists(Path("sr0; touch gotcha/gotcha")));

  // cdrdao is found on a PATH relative to where razi started, though it runs elsewhere.
  fs::remove(Log());
  // PATH=bin means bin/ under the starting folder. Looked up only after the change to disc/, it
  // would mean disc/bin, and cdrdao would not be found.
  ProgramRun relative =
      RunProgram("/bin/sh", {"-c", "cd \"$1\" && PATH=bin exec \"$2\" burn disc", "sh", folder_, RAZI_PATH});
  EXPECT_EQ(relative.exit_status, 0) << relative.err;
  EXPECT_EQ(Slurp(Log()), Recorded(disc_, {"write", "--swap", "RAZI.cue"}));
}

TEST_F(RaziBurnTest, BurnSaysHowCdrdaoFailed) {
  MakeDisc(disc_);
  struct Case {
    std::string ending;
    std::string error;
  };
  const Case cases[] = {
      {"exit 3", "cdrdao failed with exit status 3"},
      {"kill -TERM $$", "cdrdao was ended by signal 15 (Terminated)"},
      // Ctrl-C reaches razi too; razi stays to say how cdrdao ended.
      {"kill -INT $PPID; exit 5", "cdrdao failed with exit status 5"},
  };
  for (const Case& c : cases) {
    FakeCdrdao(c.ending);
    ProgramRun run = Burn({disc_});
    // razi's own status is 1 for each kind of failure; cdrdao's 3 or 5 appears only in the
    // message.
    EXPECT_EQ(run.exit_status, 1) << c.ending;
    EXPECT_EQ(run.err, "cdrdao: a warning\nrazi: error: " + c.error + " (see its messages above)\n");
    // cdrdao's line is the last on stdout, so no "Disc burned" follows a failure.
    EXPECT_TRUE(run.out.ends_with("cdrdao: writing\n")) << run.out;
  }
}

TEST_F(RaziBurnTest, RefusesADiscThatFailsTheInspection) {
  // A working cdrdao is at hand, so a run that does not happen is down to razi's refusal.
  FakeCdrdao("exit 0");
  struct Case {
    int frames;
    bool finalized;
    std::string fault;  // the first of the report, in razi's error line
  };
  // The first disc is long enough and lacks only its sheet. The second is complete but one frame
  // short: 52 frames where 53 are the least.
  const Case cases[] = {
      {150, false, "there is no cue sheet RAZI.cue: finalize the disc first"},
      {52, true,
       "track 01  0.BIN: its 52 frames last 3.93 seconds with the closing run, and a track on a CD "
       "must last at least 4 seconds, 53 frames: a burner refuses a shorter one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case builds its disc from nothing, so no sheet or track of the previous one is left. On
    // the first pass there is nothing to remove.
    fs::remove_all(disc_);
    ASSERT_EQ(Razi({"sample", disc_, "--frames", std::to_string(c.frames)}).exit_status, 0);
    ASSERT_EQ(Razi({"convert", disc_}).exit_status, 0);
    if (c.finalized) {
      ASSERT_EQ(Razi({"finalize", disc_}).exit_status, 0);
    }
    const std::string report = Inspection(disc_);
    ASSERT_TRUE(report.ends_with(disc_ + ": not ok\n")) << report;
    // A dry run is refused just as a real one is: the report alone on stdout, with no command
    // after it.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--dry-run"}}) {
      ProgramRun run = Burn(Joined(options, {disc_}));
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, report);
      EXPECT_EQ(run.err, "razi: error: the disc in " + disc_ + " is not ready to burn: " + c.fault + "\n");
    }
  }
  EXPECT_FALSE(CdrdaoRan());
}

// The shortest track that inspect passes is the shortest that cdrdao takes,
// as it checks a disc's cue sheet before writing (which needs no drive).
TEST_F(RaziBurnTest, CdrdaoTakesTheShortestTrackThatInspectPassesAndNoShorter) {
  // `command -v` ends with a status other than 0 when the name is not on PATH. The search uses the
  // test's own PATH, as this test wants the real cdrdao.
  if (RunProgram("/bin/sh", {"-c", "command -v cdrdao"}).exit_status != 0) {
    GTEST_SKIP() << "cdrdao is not installed";
  }
  for (int frames : {52, 53}) {
    SCOPED_TRACE(frames);
    fs::remove_all(disc_);
    ASSERT_EQ(Razi({"sample", disc_, "--frames", std::to_string(frames)}).exit_status, 0);
    ASSERT_EQ(Razi({"convert", disc_}).exit_status, 0);
    ASSERT_EQ(Razi({"finalize", disc_}).exit_status, 0);
    const bool passed = Razi({"inspect", disc_}).exit_status == 0;
    // stderr is joined to stdout, so the complaint is found in toc.out whichever stream cdrdao
    // uses.
    ProgramRun toc = RunProgram("/bin/sh", {"-c", "cd \"$1\" && cdrdao show-toc RAZI.cue 2>&1", "sh", disc_});
    // Only the complaint about length counts as a refusal; the exit status is not looked at.
    const bool taken = toc.out.find("shorter than 4 seconds") == std::string::npos;
    // The first check pins the limit itself, 52 failing and 53 passing; the next one pins that
    // cdrdao draws the line at the same place.
    EXPECT_EQ(passed, frames >= 53);
    EXPECT_EQ(taken, passed) << toc.out;
  }
  // The filler: 4 seconds of whole samples, 703,252 bytes, and no fewer. It is
  // made by hand here, as the filler rule gives lengths of whole kilobytes.
  for (std::int64_t length : {std::int64_t{703248}, std::int64_t{703252}}) {
    SCOPED_TRACE(length);
    // The loop above ends with the 53-frame disc, so the first track is long enough and only the
    // filler's length varies. A CD sector holds 2352 bytes of audio and 75 make a second: 703248
    // bytes are 299 whole sectors, short of 4 seconds, and one more sample of 4 bytes begins the
    // 300th.
    ASSERT_EQ(::truncate((disc_ + "/1.BIN").c_str(), static_cast<off_t>(length)), 0);
    ProgramRun toc = RunProgram("/bin/sh", {"-c", "cd \"$1\" && cdrdao show-toc RAZI.cue 2>&1", "sh", disc_});
    EXPECT_EQ(toc.out.find("shorter than 4 seconds") == std::string::npos, length == 703252) << toc.out;
  }
}

TEST_F(RaziBurnTest, RefusesWrongUsageBeforeAnything) {
  MakeDisc(disc_);
  FakeCdrdao("exit 0");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 0 and 53 lie just outside the range. "1.5" and "8x" start with a usable digit, so the whole
  // text has to be read as a number, not just its beginning.
  const Case cases[] = {
      {{"--speed", "0", disc_}, "--speed takes a whole number from 1 to 52, not \"0\""},
      {{"--speed", "53", disc_}, "--speed takes a whole number from 1 to 52, not \"53\""},
      {{"--speed=1.5", disc_}, "--speed takes a whole number from 1 to 52, not \"1.5\""},
      {{"--speed", "8x", disc_}, "--speed takes a whole number from 1 to 52, not \"8x\""},
      {{"--speed", "-4", disc_}, "--speed takes a whole number from 1 to 52, not \"-4\""},
      // A device cdrdao would read as one of its options.
      {{"--device", "--eject", disc_},
       "--device takes a CD writer such as /dev/sr0 or ATA:0,0,0, not \"--eject\""},
      {{"--device=", disc_}, "--device takes a CD writer such as /dev/sr0 or ATA:0,0,0, not \"\""},
      {{disc_, "--device"}, "--device needs a value (DEV)"},
      {{"--fast", disc_}, "unknown option --fast"},
      {{disc_, disc_}, "give at most one FOLDER"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Burn(c.args);
    // Status 2 is for a wrong command line, 1 for work that could not be done, as with the missing
    // folder below.
    EXPECT_EQ(run.exit_status, 2) << c.message;
    // Even the report is absent, so the arguments are judged before the disc is inspected.
    EXPECT_EQ(run.out, "") << c.message;
    // RAZI_PATH is joined to its neighbours by the compiler, which works only while the macro is a
    // string literal.
    EXPECT_EQ(run.err, "razi: " + c.message + "; see '" RAZI_PATH " help burn'\n");
  }
  ProgramRun missing = Burn({Path("missing")});
  EXPECT_EQ(missing.exit_status, 1) << "a wrong path stops the work; it is no usage error";
  EXPECT_EQ(missing.err, "razi: error: cannot use " + Path("missing") +
                             " as the program folder: No such file or directory\n");
  EXPECT_FALSE(CdrdaoRan());
}

// Whether this machine shows a CD drive, which the tests without one need
// not to.
bool MachineHasACdDrive() {
  for (const char* folder : {"/sys/class/block", "/dev"}) {
    // With an error_code, a folder that cannot be opened gives an empty loop where the plain
    // constructor would throw.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().filename().string().starts_with("sr")) return true;
    }
  }
  return false;
}

// The whole of stderr, newline included, for a burn that names no device. A named device that does
// not exist gets a message of its own.
constexpr char kNoWriterFound[] =
    "razi: error: no CD writer was found: cdrdao scanbus lists none, and the system has no CD drive "
    "(/dev/sr0, /dev/sr1, ...); check that the writer is plugged in and switched on, and that lsblk "
    "shows it as a drive of TYPE rom (a virtual machine or a container must be given the drive), or "
    "name the writer with --device DEV\n";

// Without a writer razi says so plainly before cdrdao runs; --dry-run needs
// none.
TEST_F(RaziBurnTest, WithoutAWriterSaysSoAndWhatToCheck) {
  // The expected messages say that the system has no CD drive, which would be untrue on such a
  // machine.
  if (MachineHasACdDrive()) GTEST_SKIP() << "this machine has a CD drive";
  MakeDisc(disc_);
  FakeCdrdao("exit 0", kNoWriter);
  const std::string report = Inspection(disc_);
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  // --simulate burns nothing but needs a writer all the same. A named device is reported with the
  // system's reason for that path.
  const Case cases[] = {
      {{}, kNoWriterFound},
      {{"--simulate", "--speed", "4"}, kNoWriterFound},
      {{"--device", "/dev/sr1"},
       "razi: error: there is no CD writer /dev/sr1: No such file or directory; the system has no CD "
       "drive at all: check that the writer is plugged in and switched on, and that lsblk shows it as a "
       "drive of TYPE rom (a virtual machine or a container must be given the drive)\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Burn(Joined(c.options, {disc_}));
    EXPECT_EQ(run.exit_status, 1) << run.err;
    // The inspection comes before the search for a writer, so its report is printed, but no
    // "Running:" line follows.
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(CdrdaoRan());
  ProgramRun dry_run = Burn({"--dry-run", "--simulate", disc_});
  EXPECT_EQ(dry_run.exit_status, 0) << dry_run.err;
  EXPECT_EQ(dry_run.out, report + "cd " + disc_ + " && cdrdao write --swap --simulate RAZI.cue\n");
  EXPECT_FALSE(CdrdaoRan());

  // The real cdrdao's scan, where it is installed, finds none here either.
  if (RunProgram("/bin/sh", {"-c", "command -v cdrdao"}).exit_status == 0) {
    ProgramRun real = RunProgram("/usr/bin/env", {"PATH=/usr/bin:/bin", RAZI_PATH, "burn", "--simulate", disc_});
    EXPECT_EQ(real.exit_status, 1);
    EXPECT_EQ(real.err, kNoWriterFound);
  }
}

TEST_F(RaziBurnTest, WithoutCdrdaoNamesThePackage) {
  MakeDisc(disc_);
  // env and razi are both started by path, so the empty folder hides only cdrdao.
  ProgramRun run = RunProgram("/usr/bin/env", {"PATH=" + Path("empty"), RAZI_PATH, "burn", disc_});
  EXPECT_EQ(run.exit_status, 1);
  // The report is still printed in full before razi says what it needs.
  EXPECT_EQ(run.out, Inspection(disc_));
  EXPECT_EQ(run.err,
            "razi: error: razi burn needs cdrdao to write the disc; install the Debian package "
            "cdrdao (sudo apt-get install cdrdao)\n");
}

// The first `count` samples cdrdao would send to the writer, as (left, right).
std::vector<std::pair<int, int>> ShownSamples(const std::string& folder, const std::string& options,
                                              int count) {
  // `options` goes into the shell text unquoted, so it may be empty or hold several words; the
  // folder travels as $1 and needs no quoting. The pipeline's status is that of head, so a failing
  // cdrdao shows only as too few samples, and callers must check the size.
  ProgramRun run = RunProgram("/bin/sh", {"-c",
                                          "cd \"$1\" && cdrdao show-data " + options +
                                              " RAZI.cue 2>/dev/null | head -n " + std::to_string(count),
                                          "sh", folder});
  std::vector<std::pair<int, int>> samples;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    long index = 0;
    int left = 0, right = 0;
    // Lines that do not have the form "index: left right" are passed over.
    if (std::sscanf(line.c_str(), "%ld: %d %d", &index, &left, &right) != 3) continue;
    // The indexes must run 0, 1, 2 and so on. A gap ends the list, so it comes out short and no
    // sample is compared with the wrong bytes.
    if (index != static_cast<long>(samples.size())) break;
    samples.emplace_back(left, right);
  }
  return samples;
}

// Reads two bytes at `at`, both of which must exist, as a signed sample. The bytes 225, 128 are
// 0x80E1, or -32543, with the low byte first, and 0xE180, or -7808, with the high byte first.
int Sample16(const Bytes& bytes, std::size_t at, bool little_endian) {
  int low = bytes[at + (little_endian ? 0 : 1)], high = bytes[at + (little_endian ? 1 : 0)];
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

TEST_F(RaziBurnTest, CdrdaoWithSwapSendsTheTrackBytesInFileOrder) {
  if (RunProgram("/bin/sh", {"-c", "command -v cdrdao"}).exit_status != 0) {
    GTEST_SKIP() << "cdrdao is not installed";
  }
  MakeDisc(disc_);
  const Bytes track = ReadFile(disc_ + "/0.BIN");
  // The figures below rest on these bytes. The left sample is 225, 225 and reads the same in
  // either order; only the right one, 225, 128, tells the orders apart.
  ASSERT_EQ(std::vector<int>(track.begin(), track.begin() + 4), (std::vector<int>{225, 225, 225, 128}));
  constexpr int kCount = 2000;

  auto swapped = ShownSamples(disc_, "--swap", kCount);
  // Without this, an empty or short list would pass the loop below with little or nothing
  // compared.
  ASSERT_EQ(swapped.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(swapped[0], std::make_pair(-7711, -32543));  // 0x80E1: silence on top of a marker
  for (std::size_t k = 0; k < swapped.size(); ++k) {
    // A stereo sample takes four bytes, left then right: sample 1 is bytes 4 and 5, then 6 and 7.
    ASSERT_EQ(swapped[k], std::make_pair(Sample16(track, 4 * k, true), Sample16(track, 4 * k + 2, true)))
        << "sample " << k;
  }

  // Without --swap every sample has its bytes the other way round.
  auto plain = ShownSamples(disc_, "", kCount);
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(kCount));
  EXPECT_NE(plain[0].second, 225);
  for (std::size_t k = 0; k < plain.size(); ++k) {
    // The same bytes are read high byte first, so the first right sample is now -7808 where it was
    // -32543.
    ASSERT_EQ(plain[k], std::make_pair(Sample16(track, 4 * k, false), Sample16(track, 4 * k + 2, false)))
        << "sample " << k;
  }
}

TEST_F(RaziBurnTest, TracksStoredInLowerCaseAreNamedSoCdrdaoFindsThem) {
  if (RunProgram("/bin/sh", {"-c", "command -v cdrdao"}).exit_status != 0) {
    GTEST_SKIP() << "cdrdao is not installed";
  }
  MakeDisc(disc_);
  // The filler track and the sheet go, so finalize has to make both again from the renamed track.
  std::filesystem::remove(disc_ + "/1.BIN");
  std::filesystem::remove(disc_ + "/RAZI.cue");
  std::filesystem::rename(disc_ + "/0.BIN", disc_ + "/0.bin");  // as copied from elsewhere
  // The new sheet must say 0.bin as the file is stored: where file names are case-sensitive,
  // cdrdao would not find 0.BIN.
  ASSERT_EQ(Razi({"finalize", disc_}).exit_status, 0);
  ProgramRun toc = RunProgram("/bin/sh", {"-c", "cd \"$1\" && cdrdao show-toc RAZI.cue", "sh", disc_});
  EXPECT_EQ(toc.exit_status, 0) << toc.err;
  // The second track is the filler that finalize made again, so cdrdao has read the sheet beyond
  // the renamed track.
  EXPECT_NE(toc.out.find("TRACK  2"), std::string::npos) << toc.out;
}

}  // namespace
}  // namespace zezoreduz
