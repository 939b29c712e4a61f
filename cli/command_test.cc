#include "cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"

namespace zezoreduz {
namespace {

// The overview's entry of `command`: from its first synopsis to its summary.
std::string OverviewEntry(const std::string& overview, const Command& command) {
  const std::string start = "\n  " + std::string(command.name) + " ";
  std::size_t at = overview.find(start);
  // A command whose synopsis is its bare name has a line end after it instead of a space.
  if (at == std::string::npos) at = overview.find("\n  " + std::string(command.name) + "\n");
  const std::size_t end = overview.find(std::string(command.summary), at);
  // An empty entry stands for a command or summary not found, which the caller turns into a
  // failure that names the command.
  if (at == std::string::npos || end == std::string::npos) return "";
  return overview.substr(at + 1, end - at - 1);
}

TEST(Overview, ShowsEachFormOfEachCommandWithEveryOptionInLinesOf78Columns) {
  const std::string overview = Overview();
  for (const Command* command : kCommands) {
    const std::string entry = OverviewEntry(overview, *command);
    ASSERT_FALSE(entry.empty()) << command->name;
    for (const Option& option : command->options) {
      std::string text(option.name);
      if (!option.value.empty()) text += " " + std::string(option.value);
      EXPECT_NE(entry.find(text), std::string::npos) << command->name << " " << text;
    }
  }
  // Each form shows only its own options.
  const std::string preview = OverviewEntry(overview, kPreviewCommand);
  const std::size_t video = preview.find("\n  preview --video OUT ");
  ASSERT_NE(video, std::string::npos) << preview;
  EXPECT_EQ(preview.substr(0, video), "  preview [--every N] [--force] TRACK|FOLDER OUT.png");
  EXPECT_NE(preview.find("[--lossless]", video), std::string::npos);
  EXPECT_EQ(preview.find("--every", video), std::string::npos);
  EXPECT_NE(overview.find("\n  help [COMMAND]        "), std::string::npos) << overview;

  std::istringstream lines(overview);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;
}

TEST(CommandHelp, WrapsItsSynopsisUnderTheCommand) {
  const std::string help = CommandHelp(kDiscCommand);
  const std::string synopsis = help.substr(0, help.find("\n\n"));
  std::istringstream lines(synopsis);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(line.starts_with("Usage: razi disc [--plan] ")) << line;
  int more = 0;
  for (; std::getline(lines, line); ++more) {
    EXPECT_TRUE(line.starts_with(std::string(17, ' ') + "[--") || line.ends_with("VIDEO[@START[+DURATION]] [NAME=VALUE]..."))
        << line;
    EXPECT_LE(line.size(), 78u) << line;
  }
  EXPECT_GE(more, 1) << synopsis;
  EXPECT_TRUE(synopsis.ends_with(" FOLDER VIDEO[@START[+DURATION]] [NAME=VALUE]...")) << synopsis;
}

}  // namespace
}  // namespace zezoreduz
