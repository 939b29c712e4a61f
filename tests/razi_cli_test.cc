// The razi command as a user runs it: arguments, output, exit status.

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "disc/disc_folder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"
#include "track/track_encoder.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunOnTerminal;
using testing::RunProgram;

ProgramRun Razi(const std::vector<std::string>& args) { return RunProgram(RAZI_PATH, args); }

class RaziTest : public testing::TempFolderTest {};

TEST_F(RaziTest, SampleThenConvertWritesTheTrackQuietlyWhenNotOnATerminal) {
  ProgramRun sample = Razi({"sample", folder_, "--frames", "60"});
  ASSERT_EQ(sample.exit_status, 0) << sample.err;
  EXPECT_EQ(sample.out, "Sample workspace written: " + folder_ + "/Files (60 frames, 70 images and "
                        "audio.wav)\n");
  EXPECT_EQ(ReadFile(Path("Files/0.bmp")).size(), 19254u);
  EXPECT_TRUE(std::filesystem::exists(Path("Files/69.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("Files/70.bmp")));
  EXPECT_EQ(ReadFile(Path("Files/audio.wav")).size(), 44u + 2940 * 60);

  ProgramRun convert = Razi({"convert", folder_});
  EXPECT_EQ(convert.exit_status, 0);
  EXPECT_EQ(convert.out, "RAZI track complete!\n"
                         "Total file size of all tracks created so far is: 768KB\n"
                         "Track written: " + folder_ + "/0.BIN (60 frames, 0:04.00 at 15 frames a second)\n");
  EXPECT_EQ(convert.err, "");
  EXPECT_EQ(ReadFile(Path("0.BIN")).size(), 11760u * 60 + 81620);
}

// Started by another program without standard streams, razi's files must
// not take their numbers and get its messages written into them.
TEST_F(RaziTest, StartedWithoutStandardStreamsItWritesTheSameFiles) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "53"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  const std::vector<std::uint8_t> track = ReadFile(Path("0.BIN"));
  ASSERT_TRUE(std::filesystem::remove(Path("0.BIN")));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", folder_}, {"finalize", folder_}}) {
    std::vector<std::string> closed = {"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", RAZI_PATH};
    closed.insert(closed.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram("/bin/sh", closed).exit_status, 0) << args[0];
  }
  EXPECT_EQ(ReadFile(Path("0.BIN")), track);
  ProgramRun inspect = Razi({"inspect", folder_});
  EXPECT_EQ(inspect.exit_status, 0) << inspect.out << inspect.err;
}

TEST_F(RaziTest, ConvertThatStopsPrintsTheMessageOnStderrAndExitsOne) {
  ProgramRun run = Razi({"convert", folder_});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "razi: error: BMP files not found! I couldn't find .bmp files in " + folder_ +
                         "/Files/ please read user guide and try again.\n");
  EXPECT_TRUE(Listing().empty());
}

TEST_F(RaziTest, ConvertShowsProgressOnATerminal) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "30"}).exit_status, 0);
  ProgramRun run = RunOnTerminal(RAZI_PATH, {"convert", folder_});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("\rCounting frame images: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\rWriting frames ["), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\033[KRAZI track complete!"), std::string::npos)
      << "the progress line is cleared before the message";
}

TEST_F(RaziTest, FinalizeWritesTheSheetWithThePregapUnlessTurnedOff) {
  testing::WriteFile(Path("0.BIN"), testing::TrackOf(1));
  ProgramRun run = Razi({"finalize", folder_});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "RAZI ready to be written by CDRWIN!\n"
                     "Exit this program and use CDRWIN to burn.\n"
                     "Cue sheet written: " + folder_ + "/RAZI.cue\n"
                     "Burn it on Linux with: razi burn " + folder_ + "\n");
  auto bytes = testing::ReadFile(Path("RAZI.cue"));
  std::string sheet(bytes.begin(), bytes.end());
  EXPECT_NE(sheet.find("PREGAP 00:02:00\r\n"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(Path("1.BIN")), 315000000u - 91000);

  std::filesystem::remove(Path("1.BIN"));
  ASSERT_EQ(Razi({"finalize", "--no-pregap", folder_}).exit_status, 0);
  bytes = testing::ReadFile(Path("RAZI.cue"));
  sheet.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(sheet.find("PREGAP"), std::string::npos);
}

TEST_F(RaziTest, FinalizeWithoutTracksExitsOne) {
  ProgramRun run = Razi({"finalize", folder_});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "razi: error: BIN file not found! I couldn't find a .bin file in " + folder_ +
                         " please read user guide and try again.\n");
  EXPECT_TRUE(Listing().empty());
}

TEST_F(RaziTest, SampleNeverWritesIntoAFilesFolderInUse) {
  testing::MakeFolder(Path("Files"));
  testing::WriteFile(Path("Files/0.bmp"), {1, 2, 3});
  ProgramRun run = Razi({"sample", folder_});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "razi: error: " + folder_ +
                         "/Files already holds files; choose a new folder for the sample\n");
  EXPECT_EQ(ReadFile(Path("Files/0.bmp")), (testing::Bytes{1, 2, 3}));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Files/", "Files/0.bmp"}));
}

// Every command fails the same way: one line on stderr naming what and why,
// exit 1 for what stopped the work (a wrong path among it), exit 2 only for a
// command line that cannot be used, and nothing written.
TEST_F(RaziTest, EveryCommandFailsWithOneLineAndTheRightStatus) {
  testing::WriteFile(Path("file"), {1});
  const std::string missing = Path("missing");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  std::vector<Case> cases = {
      {{}, 2, "razi: no command given; see 'razi help'"},
      {{"unknown-command"}, 2, "razi: unknown command unknown-command; see 'razi help'"},
      {{"help", "nothing"}, 2, "razi: unknown command nothing; see 'razi help'"},
      {{"convert", "--verbose", folder_}, 2, "razi: unknown option --verbose; see 'razi help convert'"},
      {{"convert", folder_, folder_}, 2, "razi: give at most one FOLDER; see 'razi help convert'"},
      {{"finalize", "--pregap", folder_}, 2, "razi: unknown option --pregap; see 'razi help finalize'"},
      {{"finalize", "--no-pregap=1", folder_}, 2,
       "razi: --no-pregap takes no value; see 'razi help finalize'"},
      {{"sample"}, 2, "razi: give one FOLDER; see 'razi help sample'"},
      {{"sample", folder_, "--frames", "many"}, 2,
       "razi: --frames takes a number from 0 to 99990, not many; see 'razi help sample'"},
      {{"sample", folder_, "--frames"}, 2, "razi: --frames needs a value (N); see 'razi help sample'"},
      {{"preview", "--every", "0", "a", "b"}, 2,
       "razi: --every takes a number from 1 to 99990, not 0; see 'razi help preview'"},
      {{"prepare", "--fit", "zoom", "a", "b"}, 2,
       "razi: --fit takes pad, crop or stretch, not zoom; see 'razi help prepare'"},
      {{"inspect"}, 2, "razi: give a track file or a program folder; see 'razi help inspect'"},
      {{"extract", "a"}, 2, "razi: give a TRACK and an OUTDIR; see 'razi help extract'"},
      {{"new"}, 2, "razi: give one FOLDER; see 'razi help new'"},
      {{"burn", "--speed", "fast"}, 2,
       "razi: --speed takes a whole number from 1 to 52, not \"fast\"; see 'razi help burn'"},
      // A path that cannot be used stops the work: exit 1.
      {{"convert", missing}, 1,
       "razi: error: cannot use " + missing + " as the program folder: No such file or directory"},
      {{"finalize", Path("file")}, 1, "razi: error: " + Path("file") + " is not a folder: it is a regular file"},
      {{"burn", "--dry-run", missing}, 1,
       "razi: error: cannot use " + missing + " as the program folder: No such file or directory"},
      {{"sample", missing + "/deep"}, 1,
       "razi: error: cannot make " + missing + "/deep: " + missing + " does not exist"},
      {{"extract", missing, Path("out")}, 1,
       "razi: error: " + missing + " is not a well-formed track: cannot open it: No such file or directory"},
      {{"preview", missing, Path("out.png")}, 1,
       "razi: error: " + missing + " is not a well-formed track: cannot open it: No such file or directory"},
      {{"inspect", missing}, 1, "razi: error: " + missing + ": cannot open it: No such file or directory"},
  };
#ifdef ZEZOREDUZ_PATH  // without the window program razi new has nothing to copy
  cases.push_back({{"new", missing + "/deep"}, 1,
                   "razi: error: cannot make " + missing + "/deep: " + missing + " does not exist"});
#endif
  const std::vector<std::string> before = Listing();
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    ProgramRun run = Razi(c.args);
    EXPECT_EQ(run.exit_status, c.status) << shown;
    EXPECT_EQ(run.err, c.err + "\n") << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
  EXPECT_EQ(Listing(), before) << "nothing is written";
}

TEST_F(RaziTest, HelpForTheToolAndEachCommand) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"help"}, {"help", "convert"}, {"convert", "--help"}, {"sample", "-h"},
           {"finalize", "--help"}, {"help", "burn"}, {"burn", "--help"}}) {
    ProgramRun run = Razi(args);
    EXPECT_EQ(run.exit_status, 0) << args[0];
    EXPECT_EQ(run.out.rfind("Usage: razi", 0), 0u) << args[0];
  }
  EXPECT_NE(Razi({"help", "convert"}).out.find("Usage: razi convert [FOLDER]"), std::string::npos);
}

TEST_F(RaziTest, VersionIsTheProjects) {
  for (const char* flag : {"--version", "-V"}) {
    ProgramRun run = Razi({flag});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, std::string("razi ") + ZEZOREDUZ_VERSION + "\n");
  }
}

TEST_F(RaziTest, NewMakesAProgramFolderWithTheWindowProgramAndAnEmptyFilesFolder) {
  ProgramRun run = Razi({"new", Path("disc")});
#ifdef ZEZOREDUZ_PATH
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("disc/zezoreduz")), ReadFile(ZEZOREDUZ_PATH));
  EXPECT_EQ(::access(Path("disc/zezoreduz").c_str(), X_OK), 0) << "the copy is a program";
  EXPECT_EQ(Listing(), (std::vector<std::string>{"disc/", "disc/Files/", "disc/zezoreduz"}));
  EXPECT_EQ(run.out.rfind("Program folder made: " + Path("disc") + "\n", 0), 0u) << run.out;

  // Only an empty folder is taken, and only the last folder of a path is made.
  ProgramRun again = Razi({"new", Path("disc")});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.err, "razi: error: " + Path("disc") + " is not empty; a program folder starts empty\n");
  ProgramRun deep = Razi({"new", Path("a/b")});
  EXPECT_EQ(deep.exit_status, 1);
  EXPECT_EQ(deep.err, "razi: error: cannot make " + Path("a/b") + ": " + Path("a") + " does not exist\n");
  testing::MakeFolder(Path("empty"));
  EXPECT_EQ(Razi({"new", Path("empty")}).exit_status, 0);
#else
  EXPECT_EQ(run.exit_status, 1) << "built without the window: nothing to copy";
#endif
}

// The manual page and the shell completion name every command and option
// that razi's own help shows.
TEST_F(RaziTest, TheManualPageAndTheCompletionKnowEveryCommandAndOption) {
  auto read = [](const std::string& path) {
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string page = read(std::string(PROJECT_SOURCE_DIR) + "/packaging/razi.1");
  const std::string completion = read(std::string(PROJECT_SOURCE_DIR) + "/packaging/razi.bash");
  std::istringstream overview(Razi({"help"}).out);
  int commands = 0;
  for (std::string line; std::getline(overview, line);) {
    if (!line.starts_with("  ") || line[2] == ' ' || line[2] == '-') continue;
    const std::string command = line.substr(2, line.find(' ', 2) - 2);
    ++commands;
    EXPECT_NE(page.find(command), std::string::npos) << command;
    EXPECT_TRUE(std::regex_search(completion, std::regex("commands=\"[^\"]*\\b" + command + "\\b")))
        << command;
    // The options are those of the usage line and of the lines that explain them.
    std::istringstream help(Razi({"help", command}).out);
    std::string options;
    for (std::string help_line; std::getline(help, help_line);) {
      if (help_line.starts_with("Usage:") || help_line.starts_with("  --")) options += help_line + " ";
    }
    std::istringstream words(options);
    for (std::string word; words >> word;) {
      word.erase(0, word.find_first_not_of("["));
      if (!word.starts_with("--") || word == "--help") continue;
      const std::string option = word.substr(0, word.find_first_of("=],.)"));
      std::string escaped;
      for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(escaped), std::string::npos) << command << " " << option;
      EXPECT_NE(completion.find(option), std::string::npos) << command << " " << option;
    }
  }
  EXPECT_GE(commands, 9) << "the overview was not read";
}

// The README's figures are those of the format as the code defines it.
TEST(Readme, ItsFiguresAreTheFormats) {
  auto with_commas = [](std::int64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
  };
  const Bytes bytes = ReadFile(std::string(PROJECT_SOURCE_DIR) + "/README.md");
  const std::string readme(bytes.begin(), bytes.end());
  const std::string figures[] = {
      std::to_string(kFrameWidth) + " × " + std::to_string(kFrameHeight),
      with_commas(kAudioBytesPerFrame) + " bytes per frame (" + std::to_string(kFramesPerSecond) + " frames a",
      "from its byte " + std::to_string(kAudioSkip) + " on",
      std::to_string(kAudioSkip) + " + " + with_commas(kAudioBytesPerFrame) + " × F",
      "F + " + std::to_string(kUnusedImages) + " images",
      with_commas(kFillerBase) + " bytes less " + with_commas(kFillerBytesPerKilobyte),
      with_commas(kMaxDiscKilobytes) + " KB",
      "track " + std::to_string(kMaxDiscTracks) + " and up",
      "more than " + std::to_string(kMaxDiscTracks) + " tracks",
  };
  for (const std::string& figure : figures) {
    EXPECT_NE(readme.find(figure), std::string::npos) << figure;
  }
}

}  // namespace
}  // namespace zezoreduz
