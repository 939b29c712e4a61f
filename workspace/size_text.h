#pragma once

#include <cstdint>
#include <string>

// The size of a file as the messages and the kilobyte totals give it.

namespace zezoreduz {

/// The length of the file at `FileName` as text: bytes below 1024, kilobytes
/// from 1024 on (four decimals, ties to even, shortest form, the user's decimal
/// separator). "0" when the length cannot be read.
std::string GetFileSize(const std::string& FileName);

/// GetFileSize's text for a length, with the given decimal separator.
std::string FormatFileSize(std::int64_t length, char decimal_separator);

/// The decimal separator of the user's number format.
char UserDecimalSeparator();

/// The number before the decimal point of a size text ("79.707" gives 79).
std::int64_t IntegerPart(const std::string& size_text);

/// The kilobytes a file of `length` bytes counts for in the totals: the
/// integer part of its GetFileSize text, so bytes below 1024.
constexpr std::int64_t CountedKilobytes(std::int64_t length) {
  return length < 1024 ? length : length / 1024;
}

}  // namespace zezoreduz
