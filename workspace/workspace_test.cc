#include "workspace/lookup.h"
#include "workspace/printable.h"
#include "workspace/size_text.h"
#include "workspace/workspace.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
#include "tests/run_program.h"
#endif
#include "tests/test_support.h"

namespace zezoreduz {
namespace {

using testing::Bytes;
using testing::MakeFolder;
using testing::WriteFile;

TEST(FormatFileSize, BytesBelowOneKilobyteAndKilobytesFromThereOn) {
  struct Case {
    std::int64_t length;
    const char* text;
  };
  // The ties traced: 1056 leaves 32 bytes, and 320000 / 1024 is 312 with remainder 512, exactly
  // half, so the even 312 stays and is padded to 0312. 1120 leaves 96 bytes, which gives 937 with
  // the same remainder, so the odd 937 goes up to 938.
  const Case cases[] = {
      {0, "0"},
      {1023, "1023"},              // still bytes: counted as 1023 by callers
      {1024, "1"},                 // whole: no point
      {1056, "1.0312"},            // 1.03125, a tie, to the even 2
      {1120, "1.0938"},            // 1.09375, a tie, to the even 8
      {1536, "1.5"},               // trailing zeros dropped
      {81620, "79.707"},           // 79.70703125
      {93380, "91.1914"},          // 91.19140625
      {199220, "194.5508"},        // 194.55078125
      {2047, "1.999"},             // 1.9990234375: never carries to 2
      {315000000, "307617.1875"},  // the filler base
      {std::int64_t{1} << 40, "1073741824"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFileSize(c.length, '.'), c.text) << c.length << " bytes";
  }
}

// CountedKilobytes divides without making any text, so it agrees with the text only as long as
// rounding never carries into the whole part: 2047 must give 1 both ways. Below 1024 both give the
// bytes themselves.
TEST(CountedKilobytes, IsTheIntegerPartOfTheSizeText) {
  for (std::int64_t length : {0, 1, 1023, 1024, 2047, 81620, 93380, 315000000}) {
    EXPECT_EQ(CountedKilobytes(length), IntegerPart(FormatFileSize(length, '.'))) << length;
  }
}

TEST(FormatFileSize, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(FormatFileSize(1056, ','), "1,0312");
  EXPECT_EQ(FormatFileSize(1024, ','), "1");
}

TEST(IntegerPart, IsTheNumberBeforeTheSeparator) {
  EXPECT_EQ(IntegerPart("79.707"), 79);
  // Parsing stops at the first character that is not a digit, so a text made with either separator
  // works without knowing which one was used.
  EXPECT_EQ(IntegerPart("79,707"), 79);
  EXPECT_EQ(IntegerPart("1023"), 1023);
  EXPECT_EQ(IntegerPart("0"), 0);
  EXPECT_EQ(IntegerPart("307617.1875"), 307617);
}

TEST(TrackNames, NumbersArePlainDecimal) {
  EXPECT_EQ(TrackName(0), "0.BIN");
  EXPECT_EQ(TrackNameLower(12), "12.bin");
  EXPECT_EQ(ImageName(100), "100.bmp");
  using testing::NativePath;
  // With no second argument files_folder is empty, so the image and audio paths fall back to Files
  // inside the program folder.
  Workspace workspace{NativePath("/disc")};
  EXPECT_EQ(workspace.ImagePath(3), NativePath("/disc/Files/3.bmp"));
  EXPECT_EQ(workspace.AudioPath(), NativePath("/disc/Files/audio.wav"));
  EXPECT_EQ(workspace.CueSheetPath(), NativePath("/disc/RAZI.cue"));
}

// A root has to keep its separator: without it "/" would be empty, and "C:" would mean the current
// folder of that drive.
TEST(NormalizeFolder, DropsDotsAndTrailingSeparatorsButNotARoot) {
  struct Case {
    const char* given;
    const char* normal;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\disc\\", "C:\\disc"},
      {"C:/disc/Files/..", "C:\\disc"},
      {"C:\\disc\\.\\Files", "C:\\disc\\Files"},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
  };
#else
  const Case cases[] = {
      {"/disc/", "/disc"},
      {"/disc/Files/..", "/disc"},
      {"/disc/./Files", "/disc/Files"},
      {"/", "/"},
  };
#endif
  for (const Case& c : cases) EXPECT_EQ(NormalizeFolder(c.given), c.normal) << c.given;
}

// Adds no members of its own; the tests take Path and their folder from the base class.
class ProbeTest : public testing::TempFolderTest {};

TEST_F(ProbeTest, FileExistsOnlyForReadableRegularFiles) {
  WriteFile(Path("empty.bin"), {});
  WriteFile(Path("5.BIN"), Bytes(10));
  MakeFolder(Path("3.BIN"));
#ifndef _WIN32  // Windows has no FIFOs in folders
  ASSERT_EQ(::mkfifo(Path("7.bin").c_str(), 0644), 0);
#endif

  EXPECT_TRUE(FileExists(Path("empty.bin")));
  EXPECT_TRUE(FileExists(Path("5.BIN")));
  EXPECT_FALSE(FileExists(Path("3.BIN"))) << "a folder named like a track is not a track";
  // Where case counts, the exact name is missing and the listing offers 3.BIN, which is then
  // refused because it is a folder.
  EXPECT_FALSE(FileExists(Path("3.bin")));
#ifndef _WIN32
  EXPECT_FALSE(FileExists(Path("7.bin"))) << "a FIFO is no file, and probing it must not block";
#endif
  EXPECT_FALSE(FileExists(Path("missing.bin")));
  EXPECT_FALSE(FileExists(Path("nowhere/5.BIN")));
}

TEST_F(ProbeTest, GetFileSizeMeasuresTheFileFoundWithoutRegardToCase) {
  WriteFile(Path("empty.bin"), {});
  WriteFile(Path("0.BIN"), Bytes(93380));
  WriteFile(Path("1.bin"), Bytes(1023));
  EXPECT_EQ(GetFileSize(Path("empty.bin")), "0");
  // 93380 is 91 * 1024 + 196, and 1960000 / 1024 rounds to 1914. The separator depends on the
  // user's settings, so the expected text is put together at run time.
  EXPECT_EQ(GetFileSize(Path("0.bin")), "91" + std::string(1, UserDecimalSeparator()) + "1914");
  EXPECT_EQ(GetFileSize(Path("1.BIN")), "1023");
  // A missing file gives the same text as an empty one, so the text alone cannot tell them apart.
  EXPECT_EQ(GetFileSize(Path("vanished.bin")), "0");
}

TEST_F(ProbeTest, NamesMatchWithoutRegardToCaseInFoldersToo) {
  MakeFolder(Path("files"));
  WriteFile(Path("files/AUDIO.WAV"), Bytes(50));
  WriteFile(Path("files/0.BMP"), Bytes(19254));
  EXPECT_EQ(ProbeFile(Path("Files/audio.wav")), 50);
#ifdef _WIN32
  // The system finds the name itself and keeps the case it was asked for.
  EXPECT_EQ(FindFile(Path("Files/0.bmp")), Path("Files/0.bmp"));
#else
  // Both the folder and the file come back as they are stored, not as they were asked for.
  EXPECT_EQ(FindFile(Path("Files/0.bmp")), Path("files/0.BMP"));
#endif
  EXPECT_EQ(FindFile(Path("Files/1.bmp")), std::nullopt);
}

TEST_F(ProbeTest, TheExactNameWinsThenTheFirstVariantInByteOrder) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder cannot hold names that differ only in case";
#endif
  WriteFile(Path("5.bin"), Bytes(1));
  WriteFile(Path("5.Bin"), Bytes(2));
  WriteFile(Path("5.BIN"), Bytes(3));
  EXPECT_EQ(FindFile(Path("5.bin")), Path("5.bin"));
  // Upper case letters have the lower byte values, so the order is 5.BIN, 5.Bin, 5.bin.
  EXPECT_EQ(FindFile(Path("5.bIN")), Path("5.BIN"));
  // The listing remembered from the lookup above still names 5.BIN. Opening it now fails, and the
  // search must go on to the next candidate instead of stopping there.
  ASSERT_TRUE(testing::RemovePath(Path("5.BIN")));
  EXPECT_EQ(FindFile(Path("5.bIN")), Path("5.Bin")) << "a stale listing must not hide the others";
}

TEST_F(ProbeTest, AFolderOfThatNameIsPassedOverForAFileThatDiffersInCase) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder cannot hold names that differ only in case";
#endif
  // The exact name exists but cannot be opened as a regular file; that failure must still lead on
  // to the case variants.
  MakeFolder(Path("4.BIN"));
  WriteFile(Path("4.bin"), Bytes(7));
  EXPECT_EQ(FindFile(Path("4.BIN")), Path("4.bin"));
}

// Where case counts, the first miss leaves a remembered listing without 2.BIN, so the second
// question succeeds only because a miss is confirmed by a fresh listing. After the removal the
// listing is outdated the other way round: it names a file that no longer opens.
TEST_F(ProbeTest, NewFilesAreSeenAfterAnEarlierMiss) {
  EXPECT_FALSE(FileExists(Path("2.bin")));
  WriteFile(Path("2.BIN"), Bytes(1));
  EXPECT_TRUE(FileExists(Path("2.bin")));
  ASSERT_TRUE(testing::RemovePath(Path("2.BIN")));
  EXPECT_FALSE(FileExists(Path("2.bin")));
}

TEST_F(ProbeTest, NameTakenSeesFoldersAndEveryCase) {
  MakeFolder(Path("3.BIN"));
  WriteFile(Path("4.bin"), {});
  EXPECT_TRUE(NameTaken(Path("3.BIN")));
  // NameTaken asks whether an entry exists and does not open it, so a folder counts here although
  // FileExists refuses it.
  EXPECT_TRUE(NameTaken(Path("3.bin")));
  EXPECT_TRUE(NameTaken(Path("4.BIN")));
  EXPECT_FALSE(NameTaken(Path("5.BIN")));
}

TEST_F(ProbeTest, CountingImagesInAnotherCaseListsTheFolderOnceNotPerImage) {
  MakeFolder(Path("Files"));
  constexpr int kImages = 2000;
  for (int k = 0; k < kImages; ++k) WriteFile(Path("Files/" + std::to_string(k) + ".BMP"), {});
  std::size_t before = FolderListingCount();
  int found = 0;
  while (FileExists(Path("Files/" + ImageName(found)))) ++found;
  EXPECT_EQ(found, kImages);
  // Where case counts, the first image causes one listing and the rest are answered from it. The
  // question that ends the loop, for 2000.bmp, finds no match and lists once more before it
  // reports a miss. A system that matches case itself needs fewer, hence an upper bound.
  EXPECT_LE(FolderListingCount() - before, 2u);
}

TEST_F(ProbeTest, ProbeNameTellsMissingFromUnreadable) {
  MakeFolder(Path("Files/5.bmp"));
  WriteFile(Path("Files/7.bmp"), Bytes(3));
#ifndef _WIN32  // no FIFOs there, and symbolic links need a privilege
  ASSERT_EQ(::mkfifo(Path("Files/6.BMP").c_str(), 0644), 0);
  // The entry check does not follow links, so a link without a target counts as something stored
  // under the name, not as nothing.
  ASSERT_EQ(::symlink("nowhere", Path("Files/8.bmp").c_str()), 0);
#endif
  struct Case {
    const char* name;
    NameProbe::Found found;
    const char* stored;
    const char* reason;
  };
  // For 6.bmp the exact name is absent, so ProbeName takes the first case variant, 6.BMP, and
  // reports that stored name with the reason for that entry.
  const Case cases[] = {
      {"Files/4.bmp", NameProbe::Found::kNothing, "", ""},
      {"Files/5.bmp", NameProbe::Found::kUnusable, "Files/5.bmp", "it is a folder"},
#ifndef _WIN32
      {"Files/6.bmp", NameProbe::Found::kUnusable, "Files/6.BMP", "it is a FIFO (named pipe), not a file"},
      {"Files/7.BMP", NameProbe::Found::kFile, "Files/7.bmp", ""},
      {"Files/8.bmp", NameProbe::Found::kUnusable, "Files/8.bmp", "it is a symbolic link to nothing"},
#else  // the system finds the name itself and keeps the case it was asked for
      {"Files/7.BMP", NameProbe::Found::kFile, "Files/7.BMP", ""},
#endif
      {"nowhere/0.bmp", NameProbe::Found::kNothing, "", ""},
  };
  for (const Case& c : cases) {
    NameProbe probe = ProbeName(Path(c.name));
    EXPECT_EQ(probe.found, c.found) << c.name;
    // An empty stored name in the table means that the probe's path must stay empty, so Path is
    // not applied to it.
    EXPECT_EQ(probe.path, *c.stored ? Path(c.stored) : "") << c.name;
    EXPECT_EQ(probe.reason, c.reason) << c.name;
  }
  EXPECT_EQ(ProbeName(Path("Files/7.bmp")).size, 3);
}

TEST(NumberedName, PlainDecimalAndTheSuffixInAnyCase) {
  EXPECT_EQ(NumberedName("0.bmp", ".bmp"), 0);
  EXPECT_EQ(NumberedName("12.BMP", ".bmp"), 12);
  // Refusing leading zeros leaves each number a single spelling apart from the suffix's case; a
  // lone 0 is still accepted.
  EXPECT_EQ(NumberedName("012.bmp", ".bmp"), -1);
  EXPECT_EQ(NumberedName(".bmp", ".bmp"), -1);
  EXPECT_EQ(NumberedName("1x.bmp", ".bmp"), -1);
  EXPECT_EQ(NumberedName("3.bin", ".bmp"), -1);
  EXPECT_TRUE(SameNameWithoutCase("RAZI.cue", "razi.CUE"));
  EXPECT_FALSE(SameNameWithoutCase("RAZI.cue", "RAZI.cu"));
}

TEST(PrintableText, EscapesControlCharactersAndLeavesEveryScriptAsItIs) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/me/disc/0.BIN", "/home/me/disc/0.BIN"},
      {"C:\\Discs\\mine", "C:\\Discs\\mine"},                 // a backslash is no escape
      {"two\nlines\r\tand a tab", "two\\nlines\\r\\tand a tab"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},  // a terminal's escapes
      {"del\x7F", "del\\x7F"},
      {"Übung/日本語/Ελληνικά/😀", "Übung/日本語/Ελληνικά/😀"},
      {"\xC2\x9B" "31m\xC2\x85", "\\u009B31m\\u0085"},              // C1 controls, as UTF-8
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},                             // U+00A0, a no-break space, is no control
      {"latin1 caf\xE9", "latin1 caf\\xE9"},                        // not UTF-8
      {"cut \xE6\x97", "cut \\xE6\\x97"},                           // a sequence cut short
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xC0\\xAF \\xE0\\x80\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"too high \xF4\x90\x80\x80", "too high \\xF4\\x90\\x80\\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                     // U+10FFFF, the last
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableText(c.text), c.shown) << c.shown;
  }
}

#ifndef _WIN32
TEST(ShellQuoted, GivesOneWordThatShowsOnOneLine) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"/home/me/disc", "/home/me/disc"},
      {"", "''"},
      {"my disc", "'my disc'"},
      {"Bob's", "'Bob'\\''s'"},
      {"Übung", "'Übung'"},
      {"two\nlines", "\"$(printf 'two\\012lines')\""},
      {"red \x1B[31m 100% Bob's \\", "\"$(printf 'red \\033[31m 100%% Bob'\\''s \\\\')\""},
      {"caf\xE9 \xC3\xBC", "\"$(printf 'caf\\351 \\303\\274')\""},
      {"ends in a line end\n", "$'ends in a line end\\012'"},
      {"Bob's \\ d\xC3\xAFsc\n\n", "$'Bob\\'s \\\\ d\\303\\257sc\\012\\012'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShellQuoted(c.text), c.quoted) << c.quoted;
    // Pasted into a shell, the word gives back every byte.
    const testing::ProgramRun pasted = testing::RunProgram("/bin/bash", {"-c", "printf %s " + c.quoted});
    EXPECT_EQ(pasted.out, c.text) << c.quoted;
  }
}
#endif

}  // namespace
}  // namespace zezoreduz
