/*
 * Builds JSON text piece by piece: each value method writes its member's name through Name,
 * appends the value and returns the object, so calls can be chained. Names and text values are
 * escaped by JsonString.
 */
#include "web/json_text.h"

#include <cmath>
#include <cstdio>

namespace zezoreduz {

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // A plain char may be signed, and UTF-8 bytes from 0x80 up would then be negative and be taken
    // for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void JsonObject::Name(const char* name) {
  // A body of one character has no member yet, so no comma is due.
  if (body_.size() > 1) body_ += ",";
  body_ += JsonString(name) + ":";
}

JsonObject& JsonObject::Text(const char* name, const std::string& value) {
  Name(name);
  body_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(const char* name, std::int64_t value) {
  Name(name);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Real(const char* name, double value) {
  Name(name);
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(value)) {
    body_ += "null";
    return *this;
  }
  char text[40];
  // Six significant digits: 1234567 becomes 1.23457e+06.
  std::snprintf(text, sizeof text, "%.6g", value);
  body_ += text;
  return *this;
}

JsonObject& JsonObject::Flag(const char* name, bool value) {
  Name(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Raw(const char* name, const std::string& json) {
  Name(name);
  // Inserted without escaping or checking, so the caller must pass valid JSON.
  body_ += json;
  return *this;
}

}  // namespace zezoreduz
