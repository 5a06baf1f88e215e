/*
 * Stand-in for the CoreFoundation calls of cfshim.h on systems without
 * CoreFoundation: reference-counted strings and arrays, printf-style
 * formatting, the "AppleLanguages" preference and a main bundle whose
 * localised strings come from .strings catalogs on disk.
 */
#include "cfshim.h"

#ifndef __APPLE__

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#ifndef THERMAL_LOCALE_DIR
#define THERMAL_LOCALE_DIR ""
#endif

namespace {

enum class Kind { String, Array, Bundle };

// Common head of every object: its kind and reference count. Constant objects
// (from CFSTR and the main bundle) are never freed.
struct Object {
  explicit Object(Kind objectKind, bool isConstant) : kind(objectKind), constant(isConstant) {}
  virtual ~Object() = default;
  Kind kind;
  bool constant;
  long references = 1;
};

}  // namespace

struct __CFString : Object {
  __CFString(std::string value, bool isConstant) : Object(Kind::String, isConstant), text(std::move(value)) {}
  std::string text;
};

struct __CFArray : Object {
  __CFArray() : Object(Kind::Array, false) {}
  ~__CFArray() override {
    for (CFTypeRef item : items) CFRelease(item);
  }
  std::vector<CFTypeRef> items;
};

struct __CFBundle : Object {
  __CFBundle() : Object(Kind::Bundle, true) {}
};

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, nullptr, nullptr, nullptr, nullptr};
const CFStringRef kCFPreferencesCurrentApplication = CFSTR("kCFPreferencesCurrentApplication");
const CFStringRef kCFPreferencesAnyUser = CFSTR("kCFPreferencesAnyUser");
const CFStringRef kCFPreferencesAnyHost = CFSTR("kCFPreferencesAnyHost");

namespace {

// The languages last stored under "AppleLanguages", most preferred first.
std::vector<std::string>& PreferredLanguages() {
  static std::vector<std::string> languages;
  return languages;
}

// Text of a string object, or empty for null.
std::string TextOf(CFStringRef string) { return string ? string->text : std::string(); }

// Appends one printf conversion of one value to out.
template <typename T>
void AppendConversion(std::string& out, const std::string& directive, T value) {
  int length = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (length <= 0) return;
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::snprintf(buffer.data(), buffer.size(), directive.c_str(), value);
  out.append(buffer.data(), static_cast<size_t>(length));
}

// Formats like vsnprintf, plus %@ for a string object. Covers the flags,
// width, precision (also '*') and length modifiers of C99.
std::string FormatText(const std::string& format, va_list arguments) {
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    std::string directive = "%";
    while (i < format.size() && std::strchr("-+ #0'", format[i])) directive += format[i++];
    if (i < format.size() && format[i] == '*') {
      directive += std::to_string(va_arg(arguments, int));
      ++i;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') directive += format[i++];
    if (i < format.size() && format[i] == '.') {
      directive += format[i++];
      if (i < format.size() && format[i] == '*') {
        directive += std::to_string(va_arg(arguments, int));
        ++i;
      }
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') directive += format[i++];
    }
    std::string length;
    while (i < format.size() && std::strchr("hljztLq", format[i])) length += format[i++];
    if (i >= format.size()) break;
    char conversion = format[i++];
    directive += length + conversion;
    switch (conversion) {
      case '%':
        out += '%';
        break;
      case '@': {
        CFStringRef object = va_arg(arguments, CFStringRef);
        out += object ? object->text : "(null)";
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        AppendConversion(out, directive, text ? text : "(null)");
        break;
      }
      case 'p':
        AppendConversion(out, directive, va_arg(arguments, void*));
        break;
      case 'c':
        AppendConversion(out, directive, va_arg(arguments, int));
        break;
      case 'd':
      case 'i':
        if (length == "l")
          AppendConversion(out, directive, va_arg(arguments, long));
        else if (length == "ll" || length == "q")
          AppendConversion(out, directive, va_arg(arguments, long long));
        else if (length == "z" || length == "t")
          AppendConversion(out, directive, va_arg(arguments, ptrdiff_t));
        else if (length == "j")
          AppendConversion(out, directive, va_arg(arguments, intmax_t));
        else
          AppendConversion(out, directive, va_arg(arguments, int));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length == "l")
          AppendConversion(out, directive, va_arg(arguments, unsigned long));
        else if (length == "ll" || length == "q")
          AppendConversion(out, directive, va_arg(arguments, unsigned long long));
        else if (length == "z" || length == "t")
          AppendConversion(out, directive, va_arg(arguments, size_t));
        else if (length == "j")
          AppendConversion(out, directive, va_arg(arguments, uintmax_t));
        else
          AppendConversion(out, directive, va_arg(arguments, unsigned int));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L")
          AppendConversion(out, directive, va_arg(arguments, long double));
        else
          AppendConversion(out, directive, va_arg(arguments, double));
        break;
      default:
        out += directive;  // unknown conversion: keep it as written, consume nothing
        break;
    }
  }
  return out;
}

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

// Reads the catalog of the most preferred language that has one; false when
// no preferred language has a catalog.
bool LoadPreferredCatalog(std::map<std::string, std::string>& table) {
  for (const std::string& language : PreferredLanguages()) {
    for (const std::string& name : CatalogNames(language)) {
      for (const std::string& folder : CatalogFolders()) {
        std::ifstream file(folder + "/" + name + ".strings", std::ios::binary);
        if (!file) continue;
        std::ostringstream contents;
        contents << file.rdbuf();
        table = ParseStrings(contents.str());
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Returns the process-lifetime string object for a literal.
CFStringRef CFShimConstantString(const char* text) {
  static std::mutex lock;
  static std::map<std::string, __CFString> strings;  // nodes never move
  std::lock_guard<std::mutex> guard(lock);
  return &strings.try_emplace(text, text, true).first->second;
}

// Creates a string object from UTF-8 text.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
  if (!text || encoding != kCFStringEncodingUTF8) return nullptr;
  return new __CFString(text, false);
}

// Creates a string object by formatting the arguments after a format object.
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  if (!format) return nullptr;
  va_list copy;
  va_copy(copy, arguments);
  std::string text = FormatText(format->text, copy);
  va_end(copy);
  return new __CFString(std::move(text), false);
}

// Copies a string's UTF-8 text with its terminator into the caller's buffer;
// false when it does not fit.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (!string || !buffer || bufferSize <= 0 || encoding != kCFStringEncodingUTF8) return 0;
  if (string->text.size() + 1 > static_cast<size_t>(bufferSize)) return 0;
  std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
  return 1;
}

// Creates an array holding (and retaining) the given objects.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks*) {
  if (count < 0 || (count > 0 && !values)) return nullptr;
  __CFArray* array = new __CFArray();
  for (CFIndex i = 0; i < count; ++i) array->items.push_back(CFRetain(values[i]));
  return array;
}

// Adds one reference to an object.
CFTypeRef CFRetain(CFTypeRef object) {
  if (!object) return nullptr;
  Object* head = const_cast<Object*>(static_cast<const Object*>(object));
  if (!head->constant) ++head->references;
  return object;
}

// Drops one reference to an object and frees it with the last one.
void CFRelease(CFTypeRef object) {
  if (!object) return;
  Object* head = const_cast<Object*>(static_cast<const Object*>(object));
  if (head->constant) return;
  if (--head->references == 0) delete head;
}

// Returns the process's main bundle; it is not to be released.
CFBundleRef CFBundleGetMainBundle(void) {
  static __CFBundle bundle;
  return &bundle;
}

// Returns a new string with the key's text in the preferred language, or value
// (the key when value is null or empty) when no catalog has it.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef) {
  if (!key) return nullptr;
  std::string fallback = TextOf(value).empty() ? TextOf(key) : TextOf(value);
  std::map<std::string, std::string> table;
  if (bundle && LoadPreferredCatalog(table)) {
    auto found = table.find(key->text);
    if (found != table.end()) return new __CFString(found->second, false);
  }
  return new __CFString(fallback, false);
}

// Stores a preference; only "AppleLanguages" (an array of strings) is kept,
// for the localised string lookup.
void CFPreferencesSetValue(CFStringRef key, CFTypeRef value, CFStringRef, CFStringRef, CFStringRef) {
  if (!key || key->text != "AppleLanguages") return;
  std::vector<std::string>& languages = PreferredLanguages();
  languages.clear();
  if (!value) return;
  const Object* head = static_cast<const Object*>(value);
  if (head->kind != Kind::Array) return;
  for (CFTypeRef item : static_cast<const __CFArray*>(head)->items) {
    const Object* itemHead = static_cast<const Object*>(item);
    if (itemHead && itemHead->kind == Kind::String) languages.push_back(static_cast<const __CFString*>(itemHead)->text);
  }
}

#endif /* __APPLE__ */
