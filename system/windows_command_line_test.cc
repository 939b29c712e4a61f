#include "system/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zezoreduz {
namespace {

using Words = std::vector<std::string>;

TEST(ReadWindowsCommandLineTest, ReadsWhatTheCommandPromptHandsOver) {
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {"razi", {"razi"}},
      {"razi.exe help  convert\t", {"razi.exe", "help", "convert"}},
      {"\"C:\\Program Files\\razi.exe\" help", {"C:\\Program Files\\razi.exe", "help"}},
      {"C:\\a\\\"b c\"\\razi.exe x",
       {"C:\\a\\b c\\razi.exe", "x"}},  // no escapes in the program's path
      {"razi \"\" x", {"razi", "", "x"}},
      {"razi C:\\disc\\ \"a b\"", {"razi", "C:\\disc\\", "a b"}},
      {"razi a\"b c\"d", {"razi", "ab cd"}},
      {"razi \"say \\\"hi\\\"!\"", {"razi", "say \"hi\"!"}},
      {"razi a\\\\\"b c\"", {"razi", "a\\b c"}},  // a pair of backslashes is one
      {"razi \"a\"\"b\"", {"razi", "a\"b"}},
      {"razi \"C:\\My Discs\\disc one\\\\\" --force",
       {"razi", "C:\\My Discs\\disc one\\", "--force"}},
      // A path's last backslash as the command prompt's users write it.
      {"razi \"C:\\My Discs\\disc one\\\"", {"razi", "C:\\My Discs\\disc one\\"}},
      {"razi convert \"C:\\My Discs\\disc one\\\" --force",
       {"razi", "convert", "C:\\My Discs\\disc one\\", "--force"}},
      {"razi \"\\\\server\\share\\disc\\\"\tx", {"razi", "\\\\server\\share\\disc\\", "x"}},
      {"razi \"C:\\a\\\\\\\"", {"razi", "C:\\a\\\\\\"}},
      {"razi C:\\a\\\" b", {"razi", "C:\\a\"", "b"}},  // outside quotes, the rules alone
  };
  for (const Case& c : cases) EXPECT_EQ(ReadWindowsCommandLine(c.line), c.words) << c.line;
}

// Every argument of up to five characters from those that matter to the
// rules, written as razi writes a command line, reads back whole, alone and
// among others: but for a double quote before a space or a tab, which no
// path and no other argument of razi's holds.
TEST(ReadWindowsCommandLineTest, ReadsBackEveryArgumentQuotedForIt) {
  const std::string kAlphabet[] = {"a", " ", "\"", "\\", "\t", "\xC3\xBC"};
  std::vector<std::string> arguments{""};
  for (std::size_t start = 0, length = 0; length < 5; ++length) {
    const std::size_t end = arguments.size();
    for (std::size_t i = start; i < end; ++i) {
      for (const std::string& c : kAlphabet) arguments.push_back(arguments[i] + c);
    }
    start = end;
  }
  for (const std::string& argument : arguments) {
    if (argument.find("\" ") != std::string::npos || argument.find("\"\t") != std::string::npos)
      continue;
    const Words words{argument, "next", argument};
    Words expected{"C:\\x.exe"};
    expected.insert(expected.end(), words.begin(), words.end());
    ASSERT_EQ(ReadWindowsCommandLine(WindowsCommandLine("C:\\x.exe", words)), expected)
        << WindowsCommandLine("C:\\x.exe", words);
  }
}

}  // namespace
}  // namespace zezoreduz
