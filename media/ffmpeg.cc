#include "media/ffmpeg.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

namespace zezoreduz {

std::optional<double> NumberIn(std::string_view text) {
  const std::size_t start = text.find_first_of("-0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string Decimal(double value, int digits) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  return error == std::errc() ? std::string(text, end) : "0";
}

std::string LastLine(const std::string& text) {
  // Where text is empty or all line ends, npos + 1 wraps to 0 and the result is empty.
  std::string trimmed = text.substr(0, text.find_last_not_of("\r\n") + 1);
  std::size_t start = trimmed.find_last_of('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

bool RunFailed(const ProgramResult& run, const char* program, std::string* err) {
  if (run.interrupted) {
    *err = "interrupted";
    return true;
  }
  if (!run.started) {
    *err = run.start_error == ENOENT ? kNoFfmpeg : std::string("cannot start ") + program + ": " + run.start_reason;
    return true;
  }
  if (run.exit_status == 0) return false;
  std::string reason = LastLine(run.errors);
  // A program can fail without writing anything on stderr.
  if (reason.empty()) reason = EndText(run);
  *err = std::string(program) + " failed: " + reason;
  return true;
}

std::vector<std::string> FfmpegArgs(const std::vector<std::string>& args) {
  std::vector<std::string> all{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace zezoreduz
