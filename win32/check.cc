/*
 * Runs a table of test cases in order and prints a line for each with the failures under it. A
 * check that does not hold reaches Fail, which adds a message to a list shared by the whole
 * program. RunCases empties that list before a case and reads it afterwards, so a failure belongs
 * to the case that was running when it was recorded. The lists have no lock, so checks belong on
 * the thread that runs the cases.
 */
#include "win32/check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "system/utf16.h"

namespace zezoreduz::win32::testing {

namespace {

std::vector<std::string> rows;
std::vector<std::string> failures;

}  // namespace

std::string Show(const std::wstring& text) { return '"' + Utf8(text) + '"'; }
std::string Show(const std::string& text) { return '"' + text + '"'; }
std::string Show(const wchar_t* text) { return Show(std::wstring(text)); }
std::string Show(const char* text) { return Show(std::string(text)); }
std::string Show(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", pointer);
  return text;
}
std::string Show(const std::vector<std::string>& texts) {
  std::string shown = "{";
  // The opening brace alone has size 1, so a comma comes before the second text and later ones,
  // even after an empty text, which shows as two quotes.
  for (const std::string& text : texts) shown += (shown.size() > 1 ? ", " : "") + Show(text);
  return shown + "}";
}
std::string Show(const Box& box) {
  return std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) + "x" +
         std::to_string(box.height);
}

void Fail(const char* file, int line, const std::string& what) {
  std::string where = std::string(file) + ":" + std::to_string(line) + ": ";
  for (const std::string& row : rows) where += "[" + row + "] ";
  failures.push_back(where + what);
}

Row::Row(std::string name) { rows.push_back(std::move(name)); }
// Drops the newest name, so rows must end in the reverse order of their making, as local variables
// do.
Row::~Row() { rows.pop_back(); }

int RunCases(std::span<const Case> cases, int argc, char** argv) {
  std::vector<std::string_view> wanted(argv + 1, argv + argc);
  int failed = 0;
  int ran = 0;
  const auto all_start = std::chrono::steady_clock::now();
  for (const Case& test_case : cases) {
    // Names must match whole, and the table sets the order: naming a case twice runs it once.
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), test_case.name) == wanted.end()) continue;
    failures.clear();
    const auto start = std::chrono::steady_clock::now();
    test_case.run();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ++ran;
    if (!failures.empty()) ++failed;
    std::printf("[%s] %s (%lld ms)\n", failures.empty() ? "  OK  " : " FAIL ", test_case.name,
                static_cast<long long>(took.count()));
    for (const std::string& failure : failures) std::printf("    %s\n", failure.c_str());
    // Puts the result out before the next case starts, which may hang or crash.
    std::fflush(stdout);
  }
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - all_start);
  std::printf("%d of %d cases passed (%lld ms)\n", ran - failed, ran, static_cast<long long>(took.count()));
  if (ran == 0) std::printf("no case is named %s\n", argc > 1 ? argv[1] : "");
  // A run in which no name matched counts as failed too.
  return failed == 0 && ran > 0 ? 0 : 1;
}

}  // namespace zezoreduz::win32::testing
