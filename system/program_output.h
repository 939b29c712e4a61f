#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "system/process.h"

// What the runners of programs share: the program's stdout handed on to the
// caller's callbacks.

namespace zezoreduz {

/// What a program writes on stdout, for the callbacks of `options`: as it
/// comes to on_output, or else line by line to on_line, each without its
/// line end ("\n"; on Windows "\r\n" too).
class ProgramOutput {
 public:
  explicit ProgramOutput(const ProgramOptions& options) : options_(options) {}

  /// Takes the next bytes the program wrote. False when on_output asks for
  /// the program to end.
  bool Take(std::span<const std::uint8_t> bytes) {
    if (options_.on_output) return options_.on_output(bytes);
    pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;
         pending_.erase(0, end + 1)) {
      Hand(std::string_view(pending_).substr(0, end));
    }
    return true;
  }

  /// Hands on the last line, which the program ended without a line end.
  void Finish() {
    if (!pending_.empty()) Hand(pending_);
    pending_.clear();
  }

 private:
  void Hand(std::string_view line) const {
#ifdef _WIN32
    if (line.ends_with('\r')) line.remove_suffix(1);
#endif
    if (options_.on_line) options_.on_line(line);
  }

  const ProgramOptions& options_;
  std::string pending_;
};

}  // namespace zezoreduz
