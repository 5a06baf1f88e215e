// Firmware version queries: picking the "ver" value out of a printer's JSON
// reply, and small text checks on model and version names.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Returns a new copy (malloc) of the JSON object found in the first length
// bytes of buffer: the first '{' through the last '}'. Null when there is none.
char* extract_json_from_buffer(const char* buffer, unsigned long length);

// Returns a new copy (malloc) of the string value of key in the JSON object
// text json, or null when it does not parse or has no such string item.
char* get_value_from_json_dynamic(const char* json, const char* key);

// Returns a new copy (malloc) of the "ver" value of the JSON object in the
// first length bytes of buffer, or null.
char* GetPrinterVersion(const char* buffer, unsigned long length);

// 1 when the "ver" value within the first 255 bytes of buffer begins with
// prefix, else 0.
int find_version_v(const void* buffer, unsigned long length, const char* prefix);

// 1 when text holds a "ver" value beginning with a capital V, else 0.
int has_ver_v(const char* text);

// 1 when both are present and text begins with prefix, else 0.
int starts_with(const char* text, const char* prefix);

// 1 when name equals (case-sensitively) one of the first count names, else 0.
int Checked_Series(const char* name, const char** names, unsigned long count);

#ifdef __cplusplus
}
#endif
