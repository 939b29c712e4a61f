#include "workspace/size_text.h"

#include "system/files.h"
#include "workspace/lookup.h"

namespace zezoreduz {

std::string GetFileSize(const std::string& FileName) {
  std::optional<std::int64_t> length = ProbeFile(FileName);
  if (!length) return "0";
  return FormatFileSize(*length, UserDecimalSeparator());
}

std::string FormatFileSize(std::int64_t length, char decimal_separator) {
  constexpr std::int64_t kKilobyte = 1024;
  constexpr std::int64_t kScale = 10000;  // four decimal places
  if (length < kKilobyte) return std::to_string(length);
  std::int64_t whole = length / kKilobyte;
  // The fraction in ten-thousandths, rounded half to even; exact integer
  // arithmetic, so no binary floating point can tip a tie.
  std::int64_t scaled = (length % kKilobyte) * kScale;
  std::int64_t fraction = scaled / kKilobyte;
  std::int64_t twice_remainder = 2 * (scaled % kKilobyte);
  if (twice_remainder > kKilobyte || (twice_remainder == kKilobyte && fraction % 2 == 1)) {
    ++fraction;
  }
  // A fraction of at most 1023/1024 rounds to at most 0.9990: it never carries.
  std::string text = std::to_string(whole);
  if (fraction == 0) return text;
  std::string digits = std::to_string(fraction);
  digits.insert(0, 4 - digits.size(), '0');
  digits.erase(digits.find_last_not_of('0') + 1);
  return text + decimal_separator + digits;
}

char UserDecimalSeparator() {
  static const char separator = SystemDecimalSeparator();
  return separator;
}

std::int64_t IntegerPart(const std::string& size_text) {
  std::int64_t value = 0;
  for (char c : size_text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace zezoreduz
