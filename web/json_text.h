#pragma once

#include <cstdint>
#include <string>

// The small JSON texts the page's C API answers with: objects built a
// field at a time, strings escaped.

namespace zezoreduz {

/// `text` as a JSON string, quoted, with quotes, backslashes and control
/// characters escaped; other bytes (UTF-8 included) pass as they are.
std::string JsonString(const std::string& text);

/// One JSON object, written field by field.
class JsonObject {
 public:
  JsonObject& Text(const char* name, const std::string& value);
  JsonObject& Number(const char* name, std::int64_t value);
  JsonObject& Real(const char* name, double value);
  JsonObject& Flag(const char* name, bool value);
  /// A field whose value is JSON already: an object or an array.
  JsonObject& Raw(const char* name, const std::string& json);
  std::string Close() const { return body_ + "}"; }

 private:
  void Name(const char* name);
  std::string body_ = "{";
};

}  // namespace zezoreduz
