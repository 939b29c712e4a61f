#include "workspace/printable.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zezoreduz {

namespace {

// The length of the valid UTF-8 sequence of two or more bytes at the start of
// `text`, or 0. Overlong forms, surrogates and code points beyond U+10FFFF are
// not valid.
std::size_t SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char escape[8];
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += text[i++];
    } else if (c == '\n' || c == '\r' || c == '\t') {
      shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      ++i;
    } else if (std::size_t length = c >= 0x80 ? SequenceLength(text.substr(i)) : 0; length > 0) {
      // U+0080 ... U+009F, the C1 controls, are C2 80 ... C2 9F.
      const auto second = static_cast<std::uint8_t>(text[i + 1]);
      if (c == 0xC2 && second <= 0x9F) {
        std::snprintf(escape, sizeof escape, "\\u%04X", second);
        shown += escape;
      } else {
        shown.append(text.substr(i, length));
      }
      i += length;
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
      ++i;
    }
  }
  return shown;
}

std::string ShellQuoted(const std::string& text) {
#ifdef _WIN32
  constexpr char kSafe[] = "\\/._-+:";
#else
  constexpr char kSafe[] = "/._-+,:@%=";
#endif
  const bool safe = !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(kSafe, c) != nullptr;
  });
  if (safe) return text;
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  // A control character, or bytes that are no UTF-8, would not show on the
  // line: printf makes them from octal escapes, so that the word stays one
  // line and a shell it is pasted into gets every byte back. A trailing line
  // end would be lost in $(...): such a word is quoted as $'...', which
  // bash, zsh, ksh and busybox read (and POSIX since 2024).
  if (PrintableText(text) != text && text.ends_with('\n')) {
    std::string quoted = "$'";
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '\'' || c == '\\') {
        quoted += std::string("\\") + c;
      } else if (byte < 0x20 || byte >= 0x7F) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        quoted += octal;
      } else {
        quoted += c;
      }
    }
    return quoted + "'";
  }
  if (PrintableText(text) != text) {
    std::string format;
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '\'') {
        format += "'\\''";
      } else if (c == '\\' || c == '%') {
        format += std::string(2, c);  // printf's own escape of each
      } else if (byte < 0x20 || byte >= 0x7F) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        format += octal;
      } else {
        format += c;
      }
    }
    return "\"$(printf '" + format + "')\"";
  }
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

}  // namespace zezoreduz
