// Small text helpers of the stand-in: record-line fields, hex text of free
// text, report times, HTML escaping and case-insensitive comparison.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plenvix::server {

// Fields of a record line (tab separated; a trailing tab gives no extra field).
std::vector<std::string> splitFields(const std::string& line);
// Lines of a record file (CR LF or LF ends), without empty lines.
std::vector<std::string> splitLines(const std::string& text);
// Lower-case hexadecimal of UTF-8 bytes back to text; the input unchanged when it is not hex.
std::string fromHex(const std::string& hex);
// "yyyyMMddHHmmssSSS" to "yyyy-MM-dd HH:mm:ss"; other text unchanged.
std::string displayTime(const std::string& reportTime);
std::string htmlEscape(const std::string& text);
std::string toLower(std::string text);
std::string trimmed(const std::string& text);
// Keeps letters, digits, "-" and "_" (for names that become file names).
bool isSafeName(const std::string& text);
// The percent-decoded value of one query parameter ("" when missing).
std::string queryParameter(const std::string& query, const std::string& name);
// The value of one hexadecimal digit, or -1 for any other character.
int hexValue(char c);
// A character of an HTTP token (a method, a field or extension name).
bool isTokenChar(char c);
// ASCII letters compared without case (header names, transfer codings).
bool equalsNoCase(std::string_view a, std::string_view b);
// A text that differs on every call in this process ("<ms since epoch>-<n>"),
// for names of stored files.
std::string uniqueSuffix();

} // namespace plenvix::server
