#include "system/windows_path.h"

#include <string>

#include <gtest/gtest.h>

namespace zezoreduz {
namespace {

// Full paths as GetFullPathNameW gives them, or as given verbatim: the ones a
// folder or file can be, in their trimmed and verbatim forms, and the ones
// refused with the reason's start.
struct PathCase {
  const char* full;
  const char* trimmed;   // empty: refused
  const char* verbatim;  // or the reason's start, when refused
};

constexpr PathCase kPathCases[] = {
    {R"(C:\Discs\q1)", R"(C:\Discs\q1)", R"(\\?\C:\Discs\q1)"},
    {R"(C:\Discs\q1\)", R"(C:\Discs\q1)", R"(\\?\C:\Discs\q1)"},
    {R"(C:\)", R"(C:\)", R"(\\?\C:\)"},
    {R"(\\server\share\disc)", R"(\\server\share\disc)", R"(\\?\UNC\server\share\disc)"},
    {R"(\\server\share\)", R"(\\server\share)", R"(\\?\UNC\server\share)"},
    {R"(//server/share/disc)", R"(//server/share/disc)", R"(\\?\UNC\server\share\disc)"},
    {R"(\\?\C:\Discs\q1)", R"(\\?\C:\Discs\q1)", R"(\\?\C:\Discs\q1)"},
    {R"(\\?\C:\Discs\q1\)", R"(\\?\C:\Discs\q1)", R"(\\?\C:\Discs\q1)"},
    {R"(\\?\C:)", R"(\\?\C:\)", R"(\\?\C:\)"},
    {R"(\\?\UNC\server\share\disc)", R"(\\?\UNC\server\share\disc)", R"(\\?\UNC\server\share\disc)"},
    {R"(\\?\unc\server\share)", R"(\\?\unc\server\share)", R"(\\?\unc\server\share)"},
    // Letters beyond ASCII pass untouched.
    {"C:\\D\xc3\xa9j\xc3\xa0", "C:\\D\xc3\xa9j\xc3\xa0", "\\\\?\\C:\\D\xc3\xa9j\xc3\xa0"},

    {R"(\\.\NUL)", "", "it names the device \\\\.\\NUL"},
    {R"(\\.\C:)", "", "it names the device"},
    {R"(\\.\PhysicalDrive0)", "", "it names the device"},
    {R"(\\server)", "", "it names the computer \\\\server, not a folder it shares"},
    {R"(\\server\)", "", "it names the computer \\\\server"},
    {R"(\\\share)", "", "it names no computer"},
    {R"(\\?\UNC\server)", "", "it names the computer \\\\server"},
    {R"(\\?\C:\Discs\..\q1)", "", "a \\\\?\\ path is taken as it stands"},
    {R"(\\?\C:\Discs\.\q1)", "", "a \\\\?\\ path is taken as it stands"},
    {R"(\\?\C:\Discs\\q1)", "", "a \\\\?\\ path is taken as it stands"},
    {R"(\\?\C:/Discs)", "", "in a \\\\?\\ path every separator must be \\"},
    {R"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\x)", "", "a \\\\?\\ path must lead to a drive"},
    {R"(\\?\GLOBALROOT\Device\Harddisk0)", "", "a \\\\?\\ path must lead to a drive"},
    {R"(Discs\q1)", "", "it is no full path"},
    // What Windows allows in no name, named; a colon past the drive would
    // name a stream of the file.
    {R"(C:\Discs\a<b)", "", "Windows allows no < in a file or folder name"},
    {R"(C:\Discs\a>b)", "", "Windows allows no > in"},
    {R"(C:\Discs\a|b\c)", "", "Windows allows no | in"},
    {R"(C:\Discs\*.mp4)", "", "Windows allows no * in"},
    {R"(C:\Discs\what?)", "", "Windows allows no ? in"},
    {R"(C:\Discs\say "hi")", "", "Windows allows no \" in"},
    {R"(C:\Discs\video.mp4:stream)", "", "Windows allows no : in"},
    {"C:\\Discs\\a\tb", "", "Windows allows no \t in"},
    {R"(\\server\share\a*b)", "", "Windows allows no * in"},
    {R"(\\?\C:\Discs\a<b)", "", "Windows allows no < in"},
    // Taken as they stand, names that end in a dot or a space would make
    // files and folders that Explorer cannot open.
    {R"(\\?\C:\Discs\q1.)", "", "the name \"q1.\" ends in a dot"},
    {R"(\\?\C:\Discs\q1 \x)", "", "the name \"q1 \" ends in a space"},
    {R"(\\?\UNC\server\share\disc.\)", "", "the name \"disc.\" ends in a dot"},
};

TEST(WindowsPath, FullPathsAreCheckedTrimmedAndMadeVerbatim) {
  for (const PathCase& c : kPathCases) {
    std::string why;
    const bool usable = CheckWindowsPath(c.full, &why);
    if (*c.trimmed == '\0') {
      EXPECT_FALSE(usable) << c.full;
      // Comparing only the start lets a row quote as much of the message as tells its reason from
      // the others.
      EXPECT_TRUE(why.starts_with(c.verbatim)) << c.full << ": " << why;
      continue;
    }
    // A failure here ends the whole test, leaving later rows unrun, while the EXPECT checks let
    // the loop go on.
    ASSERT_TRUE(usable) << c.full << ": " << why;
    EXPECT_EQ(TrimWindowsPath(c.full), c.trimmed) << c.full;
    // The trimmed path goes in, as `\\?\C:` gains its root backslash only in trimming and the
    // verbatim step returns such a path unchanged.
    EXPECT_EQ(VerbatimWindowsPath(TrimWindowsPath(c.full)), c.verbatim) << c.full;
  }
}

TEST(WindowsPath, OnlyTheQuestionMarkFormIsVerbatim) {
  EXPECT_TRUE(IsVerbatimWindowsPath(R"(\\?\C:\a)"));
  EXPECT_FALSE(IsVerbatimWindowsPath(R"(\\.\C:\a)"));
  // Windows reads slashes as separators here, but the prefix is matched byte for byte;
  // CheckWindowsPath refuses this spelling as a device.
  EXPECT_FALSE(IsVerbatimWindowsPath(R"(//?/C:/a)"));
  EXPECT_FALSE(IsVerbatimWindowsPath(R"(C:\a)"));
}

}  // namespace
}  // namespace zezoreduz
