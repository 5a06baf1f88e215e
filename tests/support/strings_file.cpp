// Strings files of PAPPL's web interface (see strings_file.h).
#include "strings_file.h"

#include <sstream>

namespace {

// Reads a quoted string's body from line[*at] (just past its opening quote)
// up to its closing quote, which *at is left on; false when the line ends
// first or a backslash escapes nothing (the line's end or a carriage return
// of a CRLF file). A backslash always takes the next character with it, so
// \" does not end the string.
bool ReadQuoted(const std::string& line, size_t* at, std::string* body) {
  const size_t begin = *at;
  size_t i = begin;
  while (i < line.size() && line[i] != '"') {
    if (line[i] != '\\') {
      ++i;
      continue;
    }
    if (i + 1 >= line.size() || line[i + 1] == '\r') return false;
    i += 2;
  }
  if (i >= line.size()) return false;
  *body = line.substr(begin, i - begin);
  *at = i;
  return true;
}

// Whether a whole line is one `"key" = "text";` pair with a non-empty key;
// the key and text as written, escapes and all.
bool ParsePair(const std::string& line, std::string* key, std::string* text) {
  if (line.empty() || line[0] != '"') return false;
  size_t at = 1;
  if (!ReadQuoted(line, &at, key) || key->empty()) return false;
  const std::string separator = "\" = \"";
  if (line.compare(at, separator.size(), separator) != 0) return false;
  at += separator.size();
  if (!ReadQuoted(line, &at, text)) return false;
  return line.compare(at, std::string::npos, "\";") == 0;
}

}  // namespace

// Reads the file line by line, strictly: anything PAPPL's reader might stop
// at is an error here.
bool ReadStringsFile(const std::string& text, std::map<std::string, std::string>* pairs, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty()) continue;
    std::string key, value;
    if (!ParsePair(line, &key, &value)) {
      *error = "line " + std::to_string(number) + " is not a \"key\" = \"text\"; pair: " + line;
      return false;
    }
    if (!pairs->emplace(key, value).second) {
      *error = "line " + std::to_string(number) + " repeats the key " + key;
      return false;
    }
  }
  return true;
}
