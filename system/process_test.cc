#include "system/process.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zezoreduz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes in which a piece out of place or left out shows.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
  }
  return bytes;
}

// Writes `bytes` in pieces of `piece`; counts what was taken, and stops at the
// first refusal.
struct Feed {
  const Bytes* bytes;
  std::size_t piece;
  std::atomic<std::size_t> written{0};
  std::atomic<bool> refused{false};

  bool operator()(const InputWriter& write) {
    for (std::size_t at = 0; at < bytes->size(); at += piece) {
      const std::size_t size = std::min(piece, bytes->size() - at);
      if (!write({bytes->data() + at, size})) {
        refused = true;
        return false;
      }
      written += size;
    }
    return true;
  }
};

// Both ways at once, more than any pipe holds: what cat reads is what it
// writes, and neither side waits on the other for good.
TEST(RunProgramInput, CatGivesBackEveryByteFedInPiecesOfAnySize) {
  const Bytes input = Pattern(24 * 1024 * 1024 + 17);
  for (std::size_t piece : {std::size_t{1000}, std::size_t{102400}, input.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Feed feed{&input, piece};
    Bytes output;
    ProgramOptions options;
    options.on_input = [&](const InputWriter& write) { return feed(write); };
    options.on_output = [&](std::span<const std::uint8_t> bytes) {
      output.insert(output.end(), bytes.begin(), bytes.end());
      return true;
    };
    ProgramResult run = RunProgram({"cat"}, options);
    ASSERT_TRUE(run.started) << run.start_reason;
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_FALSE(feed.refused);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input);
  }
}

// A feed that ends gives the program the end of its stdin; one that writes
// nothing gives it an empty one.
TEST(RunProgramInput, TheProgramSeesItsStdinEndWhenTheFeedReturns) {
  const Bytes input = Pattern(300000);
  for (const Bytes* given : {&input, static_cast<const Bytes*>(nullptr)}) {
    std::vector<std::string> lines;
    ProgramOptions options;
    options.on_input = [&](const InputWriter& write) { return given == nullptr || write(*given); };
    options.on_line = [&](std::string_view line) { lines.emplace_back(line); };
    ProgramResult run = RunProgram({"wc", "-c"}, options);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(lines, std::vector<std::string>{given == nullptr ? "0" : "300000"});
  }
}

// A program that ends without reading all it is fed: the writer is told, no
// SIGPIPE ends this process, and RunProgram returns with the program's own
// exit status.
TEST(RunProgramInput, AProgramThatStopsReadingRefusesTheRestWithoutASignal) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int exit_status;
  };
  const Case cases[] = {
      {"reads nothing", {"true"}, 0},
      {"fails at once", {"sh", "-c", "echo broken >&2; exit 3"}, 3},
      {"reads a little", {"head", "-c", "5000"}, 0},
      // Still running when the feed is refused: it is waited for, not ended.
      {"closes its stdin, then ends", {"sh", "-c", "exec 0<&-; sleep 0.3; exit 4"}, 4},
  };
  const Bytes input = Pattern(64 * 1024 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feed feed{&input, 102400};
    ProgramOptions options;
    options.on_input = [&](const InputWriter& write) { return feed(write); };
    options.on_output = [](std::span<const std::uint8_t>) { return true; };
    ProgramResult run = RunProgram(c.argv, options);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.end_signal, 0);
    EXPECT_TRUE(feed.refused);
    EXPECT_LT(feed.written, input.size());
  }
}

// A feed that gives up ends the program, which would otherwise wait for more.
TEST(RunProgramInput, AFeedThatGivesUpEndsTheProgram) {
  const Bytes input = Pattern(1000);
  ProgramOptions options;
  options.on_input = [&](const InputWriter& write) { return !write(input); };
  options.on_output = [](std::span<const std::uint8_t>) { return true; };
  ProgramResult run = RunProgram({"cat"}, options);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.end_signal, SIGKILL);
  EXPECT_FALSE(run.interrupted);
}

}  // namespace
}  // namespace zezoreduz
