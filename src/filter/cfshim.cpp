/*
 * The message layer's printf check on every system, and elsewhere than on
 * macOS the stand-in for the CoreFoundation calls of cfshim.h: strings,
 * formatting through vsnprintf, the message language and a main bundle whose
 * localised strings come from .strings catalogs on disk.
 */
#include "cfshim.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Skips the characters of format from p that are in set; false when one of
// them is '$': an argument position.
bool SkipUnpositioned(const char*& p, const char* set) {
  for (; *p && std::strchr(set, *p); ++p)
    if (*p == '$') return false;
  return true;
}

// Appends the printf conversions of format to list, one entry each as the
// arguments see them: "*" widths and precisions, length modifier and
// conversion; "%%" takes none, flags and digits are left out. False for a
// format no key has: a position, "n" or a conversion cut off at the end.
bool ListConversions(const char* format, std::vector<std::string>& list) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    std::string spec;
    if (!SkipUnpositioned(p, "0123456789$-+ #'")) return false;
    if (*p == '*') spec += *p++;
    if (!SkipUnpositioned(p, "0123456789$")) return false;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        spec += ".*";
        ++p;
      }
      if (!SkipUnpositioned(p, "0123456789$")) return false;
    }
    while (*p && std::strchr("hlLqjzt", *p)) spec += *p++;
    if (!*p || *p == 'n') return false;
    spec += *p;
    list.push_back(spec);
  }
  return true;
}

}  // namespace

// Compares the two formats' conversion lists.
int FormatsTakeSameArguments(const char* format, const char* other) {
  if (!format || !other) return 0;
  std::vector<std::string> formatList, otherList;
  return ListConversions(format, formatList) && ListConversions(other, otherList) && formatList == otherList;
}

#ifdef __APPLE__

// The framework looks strings up in the languages of the "AppleLanguages"
// preference.
int SetMessageLanguage(const char* language) {
  CFStringRef name = nullptr;
  CFArrayRef languages = nullptr;
  if (language) {
    name = CFStringCreateWithCString(kCFAllocatorDefault, language, kCFStringEncodingUTF8);
    if (!name) return 0;
    const void* values[1] = {name};
    languages = CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
  }
  CFPreferencesSetValue(CFSTR("AppleLanguages"), languages, kCFPreferencesCurrentApplication, kCFPreferencesAnyUser,
                        kCFPreferencesAnyHost);
  if (languages) CFRelease(languages);
  if (name) CFRelease(name);
  return 1;
}

#else

#ifndef THERMAL_LOCALE_DIR
#define THERMAL_LOCALE_DIR ""
#endif

// A string handle. Constant strings (from CFSTR) are never freed.
struct CFShimString {
  std::string text;
  bool constant;
};

// The main bundle: its strings come from the catalogs, so it holds nothing.
struct CFShimBundle {};

namespace {

// The message language, empty for none.
std::string& MessageLanguage() {
  static std::string language;
  return language;
}

// Text of a string, or empty for null.
std::string TextOf(CFStringRef string) { return string ? string->text : std::string(); }

// Reads one quoted token of a .strings file starting after its opening quote.
bool ReadQuoted(const std::string& text, size_t& i, std::string& token) {
  token.clear();
  while (i < text.size()) {
    char c = text[i++];
    if (c == '"') return true;
    if (c != '\\' || i >= text.size()) {
      token += c;
      continue;
    }
    char escaped = text[i++];
    if (escaped == 'n')
      token += '\n';
    else if (escaped == 't')
      token += '\t';
    else if (escaped == 'r')
      token += '\r';
    else
      token += escaped;
  }
  return false;
}

// Skips blanks and comments of a .strings file.
void SkipSpace(const std::string& text, size_t& i) {
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      size_t end = text.find('\n', i);
      i = end == std::string::npos ? text.size() : end + 1;
    } else if (text.compare(i, 2, "/*") == 0) {
      size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else {
      return;
    }
  }
}

// Parses the "key" = "value"; pairs of a UTF-8 .strings file; stops at the
// first malformed entry and keeps what came before it.
std::map<std::string, std::string> ParseStrings(const std::string& text) {
  std::map<std::string, std::string> table;
  size_t i = 0;
  std::string key;
  std::string value;
  for (;;) {
    SkipSpace(text, i);
    if (i >= text.size() || text[i] != '"' || !ReadQuoted(text, ++i, key)) break;
    SkipSpace(text, i);
    if (i >= text.size() || text[i] != '=') break;
    ++i;
    SkipSpace(text, i);
    if (i >= text.size() || text[i] != '"' || !ReadQuoted(text, ++i, value)) break;
    SkipSpace(text, i);
    if (i >= text.size() || text[i] != ';') break;
    ++i;
    table[key] = value;
  }
  return table;
}

// Catalog names to try for one language setting such as "de_DE.UTF-8" or
// "de-DE": "de_DE", then "de". Settings that could leave the folder, and the
// C locale, give none.
std::vector<std::string> CatalogNames(const std::string& language) {
  std::string name = language.substr(0, language.find_first_of(".@"));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  if (name.empty() || name == "C" || name == "POSIX") return {};
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
  }
  std::vector<std::string> names{name};
  size_t underscore = name.find('_');
  if (underscore != std::string::npos && underscore > 0) names.push_back(name.substr(0, underscore));
  return names;
}

// Folders searched for catalogs: the RASTERTOTHERMAL_LOCALE_DIR override, then
// the installed folder. Never the source tree: an installed filter must not
// read catalogs from wherever it happened to be built.
std::vector<std::string> CatalogFolders() {
  std::vector<std::string> folders;
  const char* override = std::getenv("RASTERTOTHERMAL_LOCALE_DIR");
  if (override && *override) folders.push_back(override);
  if (*THERMAL_LOCALE_DIR) folders.push_back(THERMAL_LOCALE_DIR);
  return folders;
}

// Reads the catalog of the message language; false when it has none.
bool LoadCatalog(std::map<std::string, std::string>& table) {
  for (const std::string& name : CatalogNames(MessageLanguage())) {
    for (const std::string& folder : CatalogFolders()) {
      std::ifstream file(folder + "/" + name + ".strings", std::ios::binary);
      if (!file) continue;
      std::ostringstream contents;
      contents << file.rdbuf();
      table = ParseStrings(contents.str());
      return true;
    }
  }
  return false;
}

}  // namespace

// Returns the process-lifetime string for a literal.
CFStringRef CFShimConstantString(const char* text) {
  static std::mutex lock;
  static std::map<std::string, CFShimString> strings;  // nodes never move
  std::lock_guard<std::mutex> guard(lock);
  return &strings.try_emplace(text, CFShimString{text, true}).first->second;
}

// Creates a string from UTF-8 text.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
  if (!text || encoding != kCFStringEncodingUTF8) return nullptr;
  return new CFShimString{text, false};
}

// Creates a string by formatting the arguments after a format string: once
// to measure, once to write.
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  if (!format) return nullptr;
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format->text.c_str(), copy);
  va_end(copy);
  if (length < 0) return nullptr;
  std::vector<char> text(static_cast<size_t>(length) + 1);
  va_copy(copy, arguments);
  std::vsnprintf(text.data(), text.size(), format->text.c_str(), copy);
  va_end(copy);
  return new CFShimString{std::string(text.data(), static_cast<size_t>(length)), false};
}

// Copies a string's UTF-8 text with its terminator into the caller's buffer;
// false when it does not fit.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (!string || !buffer || bufferSize <= 0 || encoding != kCFStringEncodingUTF8) return 0;
  if (string->text.size() + 1 > static_cast<size_t>(bufferSize)) return 0;
  std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
  return 1;
}

// Frees a string unless it is constant.
void CFRelease(CFTypeRef object) {
  const CFShimString* string = static_cast<const CFShimString*>(object);
  if (string && !string->constant) delete string;
}

// Returns the process's main bundle; it is not to be released.
CFBundleRef CFBundleGetMainBundle(void) {
  static const CFShimBundle bundle{};
  return &bundle;
}

// Returns a new string with the key's text in the message language, or value
// (the key when value is null or empty) when its catalog does not have it.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef) {
  if (!key) return nullptr;
  std::map<std::string, std::string> table;
  if (bundle && LoadCatalog(table)) {
    auto found = table.find(key->text);
    if (found != table.end()) return new CFShimString{found->second, false};
  }
  return new CFShimString{TextOf(value).empty() ? TextOf(key) : TextOf(value), false};
}

// Keeps the language for the catalog lookup.
int SetMessageLanguage(const char* language) {
  MessageLanguage() = language ? language : "";
  return 1;
}

#endif /* __APPLE__ */
