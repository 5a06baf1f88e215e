// Reads a strings file of the kind PAPPL localizes its web interface with:
// one `"key" = "text";` pair a line, blank lines between.
#pragma once

#include <map>
#include <string>

// The pairs of the file's text; false with the first line that is not a
// pair (or repeats a key) in *error. Escapes are kept as written.
bool ReadStringsFile(const std::string& text, std::map<std::string, std::string>* pairs, std::string* error);
