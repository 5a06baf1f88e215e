// Fuzz target: a printer's reply to the firmware version request, through
// what thermal-query and the version checks do with it.
//
// Input: the reply bytes as received.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* reply = reinterpret_cast<const char*>(data);
  free(GetPrinterVersion(reply, size));

  char* json = extract_json_from_buffer(reply, size);
  if (json) free(get_value_from_json_dynamic(json, "model"));
  free(json);

  find_version_v(data, size, "V1.");
  const std::string text(reply, size);
  has_ver_v(text.c_str());
  return 0;
}
