#pragma once

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "services/window_layout.h"

// A small case runner for the window tests, which run under Wine where the
// core tests' GoogleTest is not built. A case is a function; EXPECT checks
// record a failure and go on, REQUIRE checks end the case.

namespace zezoreduz::win32::testing {

/// Values as failure messages show them.
std::string Show(const std::wstring& text);
std::string Show(const std::string& text);
std::string Show(const wchar_t* text);
std::string Show(const char* text);
std::string Show(const Box& box);
std::string Show(const void* pointer);
std::string Show(const std::vector<std::string>& texts);
template <typename T>
std::string Show(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

/// Records a failure at `file`:`line`, naming the table rows being checked.
void Fail(const char* file, int line, const std::string& what);

inline bool Expect(bool holds, const char* text, const char* file, int line) {
  if (!holds) Fail(file, line, text);
  return holds;
}

template <typename A, typename B>
bool ExpectEqual(const A& actual, const B& expected, const char* actual_text, const char* expected_text,
                 const char* file, int line) {
  if (actual == expected) return true;
  Fail(file, line,
       std::string(actual_text) + " is " + Show(actual) + ", expected " + expected_text + ": " + Show(expected));
  return false;
}

/// Names a row of a table in the failure messages recorded while it lives.
class Row {
 public:
  explicit Row(std::string name);
  ~Row();
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
};

struct Case {
  const char* name;
  void (*run)();
};

/// Runs the cases named in the arguments, or all, printing one line for each
/// with its time and any failures. Returns the program's exit status: 0 when
/// every case passed.
int RunCases(std::span<const Case> cases, int argc, char** argv);

}  // namespace zezoreduz::win32::testing

#define EXPECT(condition) ::zezoreduz::win32::testing::Expect((condition), #condition, __FILE__, __LINE__)
#define EXPECT_EQ(actual, expected) \
  ::zezoreduz::win32::testing::ExpectEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)
#define REQUIRE(condition) \
  do {                     \
    if (!EXPECT(condition)) return; \
  } while (false)
#define REQUIRE_EQ(actual, expected)         \
  do {                                       \
    if (!EXPECT_EQ(actual, expected)) return; \
  } while (false)
