// Firmware version queries on the printer's JSON replies.
//
// Replies come from the device and may hold anything: every function here
// stays within the length it is given or within a terminated copy.
#include "version.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

namespace {

// Size of the terminated work area find_version_v searches.
constexpr size_t kVersionWorkSize = 256;

// Key text that opens a string value of "ver".
const char kVersionKey[] = "\"ver\":\"";

// Returns a new terminated copy (malloc) of length bytes of data.
char* CopyText(const char* data, size_t length) {
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, data, length);
  copy[length] = '\0';
  return copy;
}

// Returns the last occurrence of c in the first length bytes of data, or null.
const char* LastOf(const char* data, size_t length, char c) {
  for (size_t i = length; i > 0; i--)
    if (data[i - 1] == c) return data + i - 1;
  return nullptr;
}

}  // namespace

// Cuts the outermost brace pair out of a reply.
char* extract_json_from_buffer(const char* buffer, unsigned long length) {
  if (buffer == nullptr || length == 0) return nullptr;
  const char* open = static_cast<const char*>(memchr(buffer, '{', length));
  const char* close = LastOf(buffer, length, '}');
  if (open == nullptr || close == nullptr || close < open) return nullptr;
  return CopyText(open, static_cast<size_t>(close - open) + 1);
}

// Looks up a string item of a JSON object text.
char* get_value_from_json_dynamic(const char* json, const char* key) {
  if (json == nullptr || key == nullptr) return nullptr;
  cJSON* root = cJSON_Parse(json);
  if (root == nullptr) return nullptr;
  char* value = nullptr;
  const cJSON* item = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, key) : nullptr;
  if (cJSON_IsString(item) && item->valuestring != nullptr)
    value = CopyText(item->valuestring, strlen(item->valuestring));
  cJSON_Delete(root);
  return value;
}

// Finds the firmware version in a printer reply.
char* GetPrinterVersion(const char* buffer, unsigned long length) {
  char* json = extract_json_from_buffer(buffer, length);
  if (json == nullptr) return nullptr;
  char* version = get_value_from_json_dynamic(json, "ver");
  free(json);
  return version;
}

// Checks the start of the "ver" value by plain text search.
int find_version_v(const void* buffer, unsigned long length, const char* prefix) {
  if (buffer == nullptr || prefix == nullptr) return 0;
  char work[kVersionWorkSize] = {};
  size_t copied = length < kVersionWorkSize - 1 ? length : kVersionWorkSize - 1;
  memcpy(work, buffer, copied);
  const char* key = strstr(work, kVersionKey);
  if (key == nullptr) return 0;
  const char* value = key + sizeof kVersionKey - 1;
  return strncmp(value, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

// Tells whether a text holds a "ver" value starting with V.
int has_ver_v(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  return strstr(text, "ver\":\"V") != nullptr ? 1 : 0;
}

// Tells whether a text begins with a prefix.
int starts_with(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) return 0;
  return strncmp(text, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

// Tells whether a model name is one of a list of names.
int Checked_Series(const char* name, const char** names, unsigned long count) {
  if (name == nullptr || names == nullptr) return 0;
  for (unsigned long i = 0; i < count; i++)
    if (names[i] != nullptr && strcmp(name, names[i]) == 0) return 1;
  return 0;
}
