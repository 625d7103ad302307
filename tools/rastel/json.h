// A small JSON writer for the commands' --json output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace rastel_tool {

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0
// when the bytes there are not one (overlong forms, surrogates and values
// beyond U+10FFFF are not).
inline size_t Utf8Length(const std::string& text, size_t at) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  size_t n = c >= 0xC2 && c <= 0xDF   ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  const unsigned char d = byte(at + 1);
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d > 0x8F))
    return 0;
  return n;
}

inline bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    size_t n = Utf8Length(text, at);
    if (!n) return false;
    at += n;
  }
  return true;
}

// A JSON string.  Bytes that are not UTF-8 (a file name on a system that
// does not enforce it) become U+FFFD, so the document stays valid JSON.
inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t n = Utf8Length(text, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (n > 1) {
      out.append(text, at, n);
      at += n;
      continue;
    }
    ++at;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A file's name for JSON: "file", and when the name is not UTF-8 also
// "fileHex", its bytes in hexadecimal, so that a script can still name it.
inline std::string JsonFileName(const std::string& name) {
  std::string out = "\"file\": " + JsonString(name);
  if (!IsUtf8(name)) {
    out += ", \"fileHex\": \"";
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : name) out += digits[c >> 4], out += digits[c & 15];
    out += "\"";
  }
  return out;
}

}  // namespace rastel_tool
