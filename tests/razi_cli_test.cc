// The razi command as a user runs it: arguments, output, exit status.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/progress_line.h"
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

// Runs the built razi program as a separate process and compares its stdout, stderr, exit status
// and the files it leaves with exact expected values, so a changed wording in razi has to be
// changed here too. The commands build on each other in one temporary folder: sample fills Files,
// convert turns that into 0.BIN, and finalize adds 1.BIN and RAZI.cue. Most tests pass the
// arguments straight through Razi; those that need closed or redirected streams or another PATH go
// through /bin/sh, where exec puts razi in the shell's place. The last two tests hold the manual
// page, the shell completion and the README to what the program and its constants say.
ProgramRun Razi(const std::vector<std::string>& args) { return RunProgram(RAZI_PATH, args); }

// Adds nothing to its base, which supplies folder_, Path and Listing; the name groups the tests
// and ties them to that temporary folder.
class RaziTest : public testing::TempFolderTest {};

TEST_F(RaziTest, SampleThenConvertWritesTheTrackQuietlyWhenNotOnATerminal) {
  ProgramRun sample = Razi({"sample", folder_, "--frames", "60"});
  ASSERT_EQ(sample.exit_status, 0) << sample.err;
  EXPECT_EQ(sample.out, "Sample workspace written: " + folder_ + "/Files (60 frames, 70 images and "
                        "audio.wav)\n");
  // Images are numbered from 0 and there are ten more than frames, so 60 frames give 0.bmp to
  // 69.bmp and no 70.bmp.
  EXPECT_EQ(ReadFile(Path("Files/0.bmp")).size(), 19254u);
  EXPECT_TRUE(std::filesystem::exists(Path("Files/69.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("Files/70.bmp")));
  // A 44-byte header, then one byte per sample: 44100 samples a second at 15 frames a second make
  // 2940 bytes for each frame, 176444 bytes in all here.
  EXPECT_EQ(ReadFile(Path("Files/audio.wav")).size(), 44u + 2940 * 60);

  ProgramRun convert = Razi({"convert", folder_});
  EXPECT_EQ(convert.exit_status, 0);
  // The figures follow from the track's size: 11760 * 60 + 81620 = 787220 bytes, which is 768
  // whole kilobytes of 1024 with the rest dropped, and 60 frames at 15 a second last 4 seconds.
  EXPECT_EQ(convert.out, "RAZI track complete!\n"
                         "Total file size of all tracks created so far is: 768KB\n"
                         "Track written: " + folder_ + "/0.BIN (60 frames, 0:04.00 at 15 frames a second)\n");
  // RunProgram gives razi no terminal, so no progress line may show up in either stream; the exact
  // match of stdout above covers the other one.
  EXPECT_EQ(convert.err, "");
  EXPECT_EQ(ReadFile(Path("0.BIN")).size(), 11760u * 60 + 81620);
}

// Started by another program without standard streams, razi's files must
// not take their numbers and get its messages written into them. The work is
// done; the report that could not be written makes the exit status 1.
TEST_F(RaziTest, StartedWithoutStandardStreamsItWritesTheSameFiles) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "53"}).exit_status, 0);
  ASSERT_EQ(Razi({"convert", folder_}).exit_status, 0);
  // Kept as the reference, made while the streams were open, for the track that is written again
  // below without them.
  const std::vector<std::uint8_t> track = ReadFile(Path("0.BIN"));
  // Without this the old file would still be there to satisfy the comparison at the end, even if
  // the second convert wrote nothing under that name.
  ASSERT_TRUE(std::filesystem::remove(Path("0.BIN")));
  // The order matters: convert has to put 0.BIN back before finalize can find a track.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", folder_}, {"finalize", folder_}}) {
    // After -c and the script, sh takes the next argument as $0 and the rest as "$@", so RAZI_PATH
    // is what gets executed. The redirections close descriptors 0, 1 and 2, and the next files
    // razi opens would be given those numbers unless it takes care of them first.
    std::vector<std::string> closed = {"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", RAZI_PATH};
    closed.insert(closed.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram("/bin/sh", closed).exit_status, 1) << args[0];
  }
  // Compared after both runs, so it covers convert writing into the track as well as finalize
  // touching it. A message that landed in the file would change its bytes.
  EXPECT_EQ(ReadFile(Path("0.BIN")), track);
  ProgramRun inspect = Razi({"inspect", folder_});
  EXPECT_EQ(inspect.exit_status, 0) << inspect.out << inspect.err;
}

// A stopped operation's message goes to stderr, in the window's words; where
// those send the user to a user guide, a line after them says what to do.
TEST_F(RaziTest, AnOperationThatStopsPrintsTheMessageAndWhatToDoOnStderrAndExitsOne) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // A negative count leaves Files out altogether, zero would make it empty, and 12 writes 0.bmp
    // to 11.bmp.
    int images;  // in Files, when it is there
    std::string err;
  };
  // RAZI_PATH is a string literal, so it joins the literals beside it at compile time, while
  // folder_ is only known at run time and needs the plus signs.
  const Case cases[] = {
      {"convert without images", {"convert", folder_}, -1,
       "razi: error: BMP files not found! I couldn't find .bmp files in " + folder_ +
           "/Files/ please read user guide and try again.\n"
           "razi: make the frame images and audio.wav from a video with: " RAZI_PATH " prepare VIDEO " +
           folder_ + " (what Files must hold: " RAZI_PATH " help convert)\n"},
      {"convert without audio", {"convert", folder_}, 12,
       "razi: error: BIN file not found! I couldn't find " + folder_ +
           "/Files/Audio.wav please read user guide and try again.\n"
           "razi: make audio.wav from a sound file with: ffmpeg -i SOUND -ac 1 -ar 44100 -c:a pcm_u8 " +
           folder_ + "/Files/audio.wav, or Files anew from a video with: " RAZI_PATH " prepare --force VIDEO " +
           folder_ + "\n"},
      {"finalize without tracks", {"finalize", folder_}, -1,
       "razi: error: BIN file not found! I couldn't find a .bin file in " + folder_ +
           " please read user guide and try again.\n"
           "razi: make a track first with: " RAZI_PATH " convert " + folder_ +
           ", from the frame images and audio.wav in " + folder_ + "/Files (" RAZI_PATH " prepare VIDEO " +
           folder_ + " makes them from a video)\n"},
  };
  for (const Case& c : cases) {
    // Each case starts without Files, so the images of the second case cannot reach the third.
    std::filesystem::remove_all(Path("Files"));
    if (c.images >= 0) testing::MakeFolder(Path("Files"));
    for (int k = 0; k < c.images; ++k) {
      // The images have the length of those sample writes but hold only zeros. The audio case
      // therefore depends on convert reporting the absent sound before anything about what is in
      // the images.
      testing::WriteFile(Path("Files/" + std::to_string(k) + ".bmp"), Bytes(19254, 0));
    }
    // Taken after the images are laid out, so that only what razi itself adds or removes makes the
    // two listings differ.
    const std::vector<std::string> before = Listing();
    ProgramRun run = Razi(c.args);
    EXPECT_EQ(run.exit_status, 1) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(Listing(), before) << c.what;
  }
}

TEST_F(RaziTest, ConvertShowsProgressOnATerminal) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "30"}).exit_status, 0);
  // The same command as in the quiet test, but with a terminal for its output, which is what turns
  // the progress lines on.
  ProgramRun run = RunOnTerminal(RAZI_PATH, {"convert", folder_});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("\rCounting frame images: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\rWriting frames ["), std::string::npos) << run.out;
  // The carriage return goes back to the start of the line and the escape sequence erases to its
  // end. Without the erasing, the tail of a longer progress line would stay visible behind the
  // message.
  EXPECT_NE(run.out.find("\r\033[KRAZI track complete!"), std::string::npos)
      << "the progress line is cleared before the message";
}

// On a terminal narrower than the progress line, each line is cut one
// column short of its width: a line that wrapped could not be drawn over.
TEST_F(RaziTest, OnANarrowTerminalTheProgressLineFitsItsWidth) {
  ASSERT_EQ(Razi({"sample", folder_, "--frames", "30"}).exit_status, 0);
  ProgramRun run = RunOnTerminal(RAZI_PATH, {"convert", folder_}, 40);
  EXPECT_EQ(run.exit_status, 0);
  const std::vector<std::string> draws = testing::ProgressDraws(run.out);
  ASSERT_FALSE(draws.empty()) << run.out;
  bool cut = false;
  for (const std::string& draw : draws) {
    EXPECT_LE(TextColumns(draw), 39u) << draw;
    cut = cut || draw.starts_with("Writing frames [");
  }
  EXPECT_TRUE(cut) << "the line of the frames written showed";
}

TEST_F(RaziTest, FinalizeWritesTheSheetWithThePregapUnlessTurnedOff) {
  testing::WriteFile(Path("0.BIN"), testing::TrackOf(53));
  ProgramRun run = Razi({"finalize", folder_});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "RAZI ready to be written by CDRWIN!\n"
                     "Exit this program and use CDRWIN to burn.\n"
                     "Cue sheet written: " + folder_ + "/RAZI.cue\n"
                     "Burn it on Linux with: " RAZI_PATH " burn " + folder_ + "\n");
  // Read as bytes so that the carriage returns stay in the text; the sheet's lines end in CR LF
  // and the search below includes both.
  auto bytes = testing::ReadFile(Path("RAZI.cue"));
  std::string sheet(bytes.begin(), bytes.end());
  // Cue sheet times are minutes, seconds and frames, so this is a gap of two seconds.
  EXPECT_NE(sheet.find("PREGAP 00:02:00\r\n"), std::string::npos);
  // The filler file shrinks by 1000 bytes for each whole kilobyte of track. By the size rule for
  // converted tracks, 53 frames take 11760 * 53 + 81620 = 704900 bytes, which is 688 kilobytes, so
  // 314312000 bytes are left.
  EXPECT_EQ(std::filesystem::file_size(Path("1.BIN")), 315000000u - 688000);

  // Takes the filler away so that the second run starts again from the one track. RAZI.cue stays,
  // so the last check also shows that finalize replaces an existing sheet.
  std::filesystem::remove(Path("1.BIN"));
  ASSERT_EQ(Razi({"finalize", "--no-pregap", folder_}).exit_status, 0);
  bytes = testing::ReadFile(Path("RAZI.cue"));
  sheet.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(sheet.find("PREGAP"), std::string::npos);
}

TEST_F(RaziTest, SampleNeverWritesIntoAFilesFolderInUse) {
  testing::MakeFolder(Path("Files"));
  // Three bytes that are no image, so that even a rewritten 0.bmp of the sample would be noticed.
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
  // Never created; the cases use it as a path that does not exist, and as the absent parent of a
  // deeper one.
  const std::string missing = Path("missing");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The messages stand here without their final newline, which the loop adds. Status 2 has to win
  // over a bad path: preview and prepare are given a and b, which do not exist, yet the option
  // value is what they report. A vector rather than an array, because one case is added only in
  // some builds.
  std::vector<Case> cases = {
      {{}, 2, "razi: no command given; see '" RAZI_PATH " help'"},
      {{"unknown-command"}, 2, "razi: unknown command unknown-command; see '" RAZI_PATH " help'"},
      {{"help", "nothing"}, 2, "razi: unknown command nothing; see '" RAZI_PATH " help'"},
      {{"convert", "--verbose", folder_}, 2, "razi: unknown option --verbose; see '" RAZI_PATH " help convert'"},
      {{"convert", folder_, folder_}, 2, "razi: give at most one FOLDER; see '" RAZI_PATH " help convert'"},
      {{"finalize", "--pregap", folder_}, 2, "razi: unknown option --pregap; see '" RAZI_PATH " help finalize'"},
      {{"finalize", "--no-pregap=1", folder_}, 2,
       "razi: --no-pregap takes no value; see '" RAZI_PATH " help finalize'"},
      {{"sample"}, 2, "razi: give one FOLDER; see '" RAZI_PATH " help sample'"},
      {{"sample", folder_, "--frames", "many"}, 2,
       "razi: --frames takes a number from 0 to 99990, not many; see '" RAZI_PATH " help sample'"},
      {{"sample", folder_, "--frames"}, 2, "razi: --frames needs a value (N); see '" RAZI_PATH " help sample'"},
      {{"preview", "--every", "0", "a", "b"}, 2,
       "razi: --every takes a number from 1 to 99990, not 0; see '" RAZI_PATH " help preview'"},
      {{"prepare", "--fit", "zoom", "a", "b"}, 2,
       "razi: --fit takes pad, crop or stretch, not zoom; see '" RAZI_PATH " help prepare'"},
      {{"inspect"}, 2, "razi: give a track file or a program folder; see '" RAZI_PATH " help inspect'"},
      {{"extract", "a"}, 2, "razi: give a TRACK and an OUTDIR; see '" RAZI_PATH " help extract'"},
      {{"new"}, 2, "razi: give one FOLDER; see '" RAZI_PATH " help new'"},
      {{"burn", "--speed", "fast"}, 2,
       "razi: --speed takes a whole number from 1 to 52, not \"fast\"; see '" RAZI_PATH " help burn'"},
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
    // All the arguments are joined for the failure label, since the first case has none and
    // args[0] would read past the end of an empty vector.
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
           {"finalize", "--help"}, {"help", "burn"}, {"burn", "--help"}, {"help", "help"},
           {"help", "--help"}, {"--help", "help"}}) {
    ProgramRun run = Razi(args);
    EXPECT_EQ(run.exit_status, 0) << args[0];
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the whole text.
    EXPECT_EQ(run.out.rfind("Usage: razi", 0), 0u) << args[0];
    EXPECT_EQ(run.err, "") << args[0];
  }
  EXPECT_NE(Razi({"help", "convert"}).out.find("Usage: razi convert [FOLDER]"), std::string::npos);
  EXPECT_EQ(Razi({"help", "help"}).out, Razi({"help", "--help"}).out);
  EXPECT_EQ(Razi({"help", "help"}).out.rfind("Usage: razi help [COMMAND]\n", 0), 0u);
  // A second command name is a usage error, even though both names are known.
  ProgramRun two = Razi({"help", "convert", "burn"});
  EXPECT_EQ(two.exit_status, 2);
  EXPECT_EQ(two.err, "razi: give at most one COMMAND; see '" RAZI_PATH " help help'\n");
}

// Whatever a name holds, an error, a warning or a report line stays one line:
// its control characters show as escapes, its letters as they are.
TEST_F(RaziTest, ControlCharactersInNamesShowAsEscapesOnOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  // Holds a newline, a terminal colour sequence and a DEL byte. Printed raw, these would split the
  // message into two lines and recolour the terminal.
  const std::string odd = Path("two\nlines \x1B[31mred\x7F");
  // The newline shows in its short form, the other control bytes as a backslash, x and two
  // hexadecimal digits in capitals.
  const std::string shown = Path("two\\nlines \\x1B[31mred\\x7F");
  // Bytes outside ASCII must come through unchanged, so escaping everything that is not plain
  // ASCII would fail here.
  const std::string letters = Path("Übung ✓ 日本");
  // The order matters: convert and inspect expect the odd folder to be absent, and the sample case
  // after them creates it. One frame gives 11 images by the rule of ten more images than frames.
  const Case cases[] = {
      {{"convert", odd}, "",
       "razi: error: cannot use " + shown + " as the program folder: No such file or directory\n"},
      {{"convert", "--bell\a", folder_}, "", "razi: unknown option --bell\\x07; see '" RAZI_PATH " help convert'\n"},
      {{"inspect", odd + "/0.BIN"}, "",
       "razi: error: " + shown + "/0.BIN: cannot open it: No such file or directory\n"},
      {{"sample", odd, "--frames", "1"},
       "Sample workspace written: " + shown + "/Files (1 frames, 11 images and audio.wav)\n", ""},
      {{"sample", letters, "--frames", "1"},
       "Sample workspace written: " + letters + "/Files (1 frames, 11 images and audio.wav)\n", ""},
  };
  for (const Case& c : cases) {
    ProgramRun run = Razi(c.args);
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
  }
  // Escaping is for display only; the folder on disk has the raw control characters in its name.
  EXPECT_TRUE(std::filesystem::exists(odd + "/Files/audio.wav")) << "the name itself is kept";
}

// Output that cannot be written, to a full disk or a stream that was
// closed, ends a command that did its work with one line and exit status 1.
TEST_F(RaziTest, OutputThatCannotBeWrittenEndsWithOneLineAndExitOne) {
  const std::string disc = Path("disc");
  // Run in this order, because each disc command uses what an earlier one left: sample makes the
  // images, convert the track, finalize the sheet. They go on doing so although every one of them
  // exits with 1.
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"help", "convert"},
      {"preview", "--help"},
      {"--version"},
      {"sample", disc, "--frames", "53"},
      {"convert", disc},
      {"finalize", disc},
      {"inspect", disc},
      {"preview", disc + "/0.BIN", Path("sheet.png")},
      {"extract", disc + "/0.BIN", Path("frames")},
      {"burn", "--dry-run", disc},
  };
  // std::pair deduces plain character pointers from the literals, so both pairs have the same type
  // despite their different lengths and can share one list. /dev/full accepts being opened and
  // fails on writing, while >&- leaves no descriptor to write to.
  for (const auto& [redirect, reason] : {std::pair{">/dev/full", "No space left on device"},
                                         std::pair{">&-", "Bad file descriptor"}}) {
    // The second round needs a fresh start: sample refuses a Files folder that already holds
    // files, and leftovers would make the existence checks below pass without any work done.
    std::filesystem::remove_all(disc);
    std::filesystem::remove_all(Path("sheet.png"));
    std::filesystem::remove_all(Path("frames"));
    for (const std::vector<std::string>& args : commands) {
      // Only the redirection is pasted into the script; the arguments go in through "$@" and keep
      // their exact form, whatever characters the folder's name has.
      std::vector<std::string> shell = {"-c", std::string("exec \"$0\" \"$@\" ") + redirect, RAZI_PATH};
      shell.insert(shell.end(), args.begin(), args.end());
      ProgramRun run = RunProgram("/bin/sh", shell);
      EXPECT_EQ(run.exit_status, 1) << redirect << " " << args[0];
      EXPECT_EQ(run.err, std::string("razi: error: cannot write to stdout: ") + reason + "\n")
          << redirect << " " << args[0];
    }
    // The work was done all the same.
    EXPECT_TRUE(std::filesystem::exists(disc + "/RAZI.cue")) << redirect;
    EXPECT_TRUE(std::filesystem::exists(Path("sheet.png"))) << redirect;
    EXPECT_TRUE(std::filesystem::exists(Path("frames/audio.wav"))) << redirect;
  }
  // A command that stopped says why, and only that.
  ProgramRun stopped = RunProgram("/bin/sh", {"-c", "exec \"$0\" inspect \"$1\" >/dev/full", RAZI_PATH,
                                              Path("missing")});
  // inspect ends before it has anything to print, so the full device must not add a second line
  // about stdout.
  EXPECT_EQ(stopped.exit_status, 1);
  EXPECT_EQ(stopped.err,
            "razi: error: " + Path("missing") + ": cannot open it: No such file or directory\n");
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
  // The copy is compared byte for byte with the built window program.
  EXPECT_EQ(ReadFile(Path("disc/zezoreduz")), ReadFile(ZEZOREDUZ_PATH));
  // Equal content says nothing about the mode bits, and a copy that lost them could not be
  // started.
  EXPECT_EQ(::access(Path("disc/zezoreduz").c_str(), X_OK), 0) << "the copy is a program";
  // Folders are listed with a slash at the end, and nothing is listed below Files, so it is empty.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"disc/", "disc/Files/", "disc/zezoreduz"}));
  EXPECT_EQ(run.out.rfind("Program folder made: " + Path("disc") + "\n", 0), 0u) << run.out;

  // Only an empty folder is taken, and only the last folder of a path is made.
  ProgramRun again = Razi({"new", Path("disc")});
  // The first run has filled this folder, which makes the same command fail now.
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.err, "razi: error: " + Path("disc") + " is not empty; a program folder starts empty\n");
  ProgramRun deep = Razi({"new", Path("a/b")});
  EXPECT_EQ(deep.exit_status, 1);
  EXPECT_EQ(deep.err, "razi: error: cannot make " + Path("a/b") + ": " + Path("a") + " does not exist\n");
  testing::MakeFolder(Path("empty"));
  // A folder that is already there is accepted as long as it is empty.
  EXPECT_EQ(Razi({"new", Path("empty")}).exit_status, 0);
#else
  EXPECT_EQ(run.exit_status, 1) << "built without the window: nothing to copy";
#endif
}

// A command razi prints for the user to run next starts razi as the user
// can start it again: by its name when that finds this very razi on PATH,
// otherwise as it was started.
TEST_F(RaziTest, CommandsToRunNextNameRaziAsItCanBeStartedAgain) {
  testing::MakeFolder(Path("disc"));
  testing::WriteFile(Path("disc/0.BIN"), testing::TrackOf(53));
  // The folder razi was built into; putting it on PATH lets the shell find razi by name.
  const std::string bin = std::filesystem::path(RAZI_PATH).parent_path().string();
  testing::MakeFolder(Path("other"));
  // The temporary stream is closed at the end of this statement, so the script is completely
  // written before it is made executable.
  std::ofstream(Path("other/razi")) << "#!/bin/sh\n";
  // A lookup on PATH passes over files that cannot be executed, so without this the decoy would
  // not count as another razi.
  std::filesystem::permissions(Path("other/razi"), std::filesystem::perms::owner_all);
  struct Case {
    const char* what;
    std::string shell;  // run with sh -c, $1 the disc folder
    // Either the bare name or a path, and it has to appear the same way in the report of finalize
    // and in the usage error of burn.
    std::string razi;   // as the messages name it
  };
  // Leaves out razi's own folder; the space at the end separates the assignment from the command
  // that follows it in the script.
  const std::string path = std::string("PATH=/usr/bin:/bin ");
  // The third and fourth cases start razi the same way and differ only in which razi PATH finds,
  // so a name found on PATH is not enough: it has to be this program. In the last case, a build
  // folder /x/build would be entered at /x and razi started as build/razi, and the message keeps
  // that relative form.
  const Case cases[] = {
      {"by its path, not on PATH", path + "exec " RAZI_PATH, RAZI_PATH},
      {"by its name, on PATH", "PATH='" + bin + "':/usr/bin:/bin exec razi", "razi"},
      {"by its path, on PATH", "PATH='" + bin + "':/usr/bin:/bin exec " RAZI_PATH, "razi"},
      {"another razi on PATH", "PATH='" + Path("other") + "':/usr/bin:/bin exec " RAZI_PATH, RAZI_PATH},
      {"by a path from the folder it starts in",
       path + "cd '" + bin + "/..' && exec " + std::filesystem::path(bin).filename().string() + "/razi",
       std::filesystem::path(bin).filename().string() + "/razi"},
  };
  for (const Case& c : cases) {
    // The word sh after the script fills $0, so that the disc folder becomes $1.
    ProgramRun finalize = RunProgram("/bin/sh", {"-c", c.shell + " finalize \"$1\"", "sh", Path("disc")});
    EXPECT_EQ(finalize.exit_status, 0) << c.what << ": " << finalize.err;
    EXPECT_TRUE(finalize.out.ends_with("Burn it on Linux with: " + c.razi + " burn " + Path("disc") + "\n"))
        << c.what << ": " << finalize.out;
    // Speed 0 lies outside 1 to 52, so burn ends with a usage line, the other kind of message that
    // names razi.
    ProgramRun usage = RunProgram("/bin/sh", {"-c", c.shell + " burn --speed 0 \"$1\"", "sh", Path("disc")});
    EXPECT_EQ(usage.err, "razi: --speed takes a whole number from 1 to 52, not \"0\"; see '" + c.razi +
                             " help burn'\n")
        << c.what;
    // Removes the filler so that the next case finalizes the single track again.
    std::filesystem::remove(Path("disc/1.BIN"));
  }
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
    // Command names stand exactly two spaces in. A third space marks a continued description and a
    // dash an option. For a line of just two spaces, line[2] is the terminating null character,
    // which is allowed to be read.
    if (!line.starts_with("  ") || line[2] == ' ' || line[2] == '-') continue;
    // For a line that begins "  convert ", the space is found at 9 and the name is the 7
    // characters from 2 on. If no space follows, the huge length is cut to the end of the line.
    const std::string command = line.substr(2, line.find(' ', 2) - 2);
    ++commands;
    EXPECT_NE(page.find(command), std::string::npos) << command;
    // The word boundaries keep a short name such as new from being found inside a longer word, and
    // the quotes limit the search to the value of commands.
    EXPECT_TRUE(std::regex_search(completion, std::regex("commands=\"[^\"]*\\b" + command + "\\b")))
        << command;
    // The options are those of the usage line and of the lines that explain them.
    std::istringstream help(Razi({"help", command}).out);
    std::string options;
    for (std::string help_line; std::getline(help, help_line);) {
      // The added space keeps the last word of one line apart from the first word of the next.
      if (help_line.starts_with("Usage:") || help_line.starts_with("  --")) options += help_line + " ";
    }
    std::istringstream words(options);
    for (std::string word; words >> word;) {
      // Usage lines put optional parts in brackets: "[--no-pregap]" loses the front one here and
      // the rest at the cut below. A word made only of brackets becomes empty and is then skipped.
      word.erase(0, word.find_first_not_of("["));
      if (!word.starts_with("--") || word == "--help") continue;
      const std::string option = word.substr(0, word.find_first_of("=],.)"));
      std::string escaped;
      // The manual page writes each hyphen of an option as a backslash and a hyphen, so
      // --no-pregap is looked up as \-\-no\-pregap. The completion is searched for the plain
      // spelling.
      for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(escaped), std::string::npos) << command << " " << option;
      EXPECT_NE(completion.find(option), std::string::npos) << command << " " << option;
    }
  }
  // If the layout of the overview changed so that no line matched, the loop would check nothing
  // and pass; the minimum count turns that into a failure.
  EXPECT_GE(commands, 9) << "the overview was not read";
}

// The user guide's figures are those of the format as the code defines it.
TEST(Guide, ItsFiguresAreTheFormats) {
  auto with_commas = [](std::int64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
  };
  const Bytes bytes = ReadFile(std::string(PROJECT_SOURCE_DIR) + "/docs/guide.md");
  // Its lines as one text, as a reader reads them across line ends.
  std::string guide;
  for (const std::uint8_t byte : bytes) {
    const char c = byte == '\n' ? ' ' : static_cast<char>(byte);
    if (c != ' ' || guide.empty() || guide.back() != ' ') guide += c;
  }
  const std::string figures[] = {
      std::to_string(kFrameWidth) + " × " + std::to_string(kFrameHeight),
      with_commas(kAudioBytesPerFrame) + " bytes of it per frame, " + std::to_string(kFramesPerSecond) +
          " frames a second",
      "from its byte " + std::to_string(kAudioSkip) + " on",
      std::to_string(kAudioSkip) + " + " + with_commas(kAudioBytesPerFrame) + " × F",
      "F + " + std::to_string(kUnusedImages) + " images",
      with_commas(kFillerBase) + " bytes less " + with_commas(kFillerBytesPerKilobyte),
      with_commas(kMaxDiscKilobytes) + " KB",
      std::to_string(kMaxDiscTracks) + " tracks and the filler",
  };
  for (const std::string& figure : figures) {
    EXPECT_NE(guide.find(figure), std::string::npos) << figure;
  }
}

}  // namespace
}  // namespace zezoreduz
