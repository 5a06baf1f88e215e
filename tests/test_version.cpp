// Firmware version functions on device replies of any shape. Buffers are
// handed over without a terminator where the functions take a length, so a
// read past the length shows up under AddressSanitizer.
#include "version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owns a malloc'ed text returned by the functions under test.
using Text = std::unique_ptr<char, decltype(&free)>;

// Wraps a returned text.
Text Own(char* text) { return Text(text, &free); }

// The text as a std::string, or "(null)".
std::string Show(const Text& text) { return text ? std::string(text.get()) : "(null)"; }

// Copies text into an exactly sized heap block without a terminator.
std::vector<char> Unterminated(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

// GetPrinterVersion on an unterminated copy of reply.
std::string VersionOf(const std::string& reply) {
  std::vector<char> buffer = Unterminated(reply);
  return Show(Own(GetPrinterVersion(buffer.data(), buffer.size())));
}

struct VersionCase {
  const char* reply;
  const char* version;
};

TEST(GetPrinterVersion, FindsVerOfTheObjectInTheReply) {
  const VersionCase cases[] = {
      {"status: ready {\"ver\":\"V1.2\"} end of reply\r\n", "V1.2"},
      {"{\"ver\":\"V1.2\"}", "V1.2"},
      {"{ \"model\" : \"TP-80\", \"ver\" : \"2.05\" }", "2.05"},
      // Nested objects: only the top level counts.
      {"x{\"info\":{\"ver\":\"V9\",\"id\":{\"a\":1}},\"ver\":\"V3.1\"}y", "V3.1"},
      {"{\"info\":{\"ver\":\"V9\"}}", "(null)"},
      {"{\"ver\":\"\"}", ""},
      {"{\"ver\":\"V1\\u00e9\\n\"}", "V1\xc3\xa9\n"},
      // Not a string value.
      {"{\"ver\":12}", "(null)"},
      {"{\"ver\":null}", "(null)"},
      {"{\"ver\":true}", "(null)"},
      {"{\"ver\":[\"V1\"]}", "(null)"},
      {"{\"ver\":{\"ver\":\"V1\"}}", "(null)"},
      // Names are matched exactly.
      {"{\"VER\":\"V1\"}", "(null)"},
      {"{\"version\":\"V1\"}", "(null)"},
      // Malformed or missing object.
      {"", "(null)"},
      {"no braces at all", "(null)"},
      {"{\"ver\":\"V1.2\"", "(null)"},
      {"\"ver\":\"V1.2\"}", "(null)"},
      {"} {\"ver\":\"V1\"", "(null)"},
      {"}{", "(null)"},
      {"{\"ver\":\"V1\",}", "(null)"},
      {"{\"ver\":\"V1}", "(null)"},
      {"{ver:\"V1\"}", "(null)"},
      // The parser stops after the first complete object.
      {"{\"ver\":\"V1\"} and {\"ver\":\"V2\"}", "V1"},
      {"{\"ver\":\"V1\"}x}", "V1"},
      {"{\"ver\":\"V1\"\n} and {\"ver\":\"V2\"}", "V1"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(VersionOf(c.reply), c.version);
  }
}

TEST(GetPrinterVersion, StaysWithinTheGivenLength) {
  const std::string reply = "{\"ver\":\"V1.2\"}";
  // Cut before the closing brace: there is no object within the length.
  std::vector<char> buffer = Unterminated(reply);
  EXPECT_EQ(Show(Own(GetPrinterVersion(buffer.data(), buffer.size() - 1))), "(null)");
  EXPECT_EQ(Show(Own(GetPrinterVersion(buffer.data(), 0))), "(null)");
  EXPECT_EQ(Show(Own(GetPrinterVersion(nullptr, 10))), "(null)");

  // A terminator inside the object ends the JSON text early.
  EXPECT_EQ(VersionOf(std::string("{\"ver\":\"V1\0.2\"}", 15)), "(null)");
  EXPECT_EQ(VersionOf(std::string("{\"ver\"\0:\"V1\"}", 14)), "(null)");
}

TEST(GetPrinterVersion, HugeValuesAndDeepNesting) {
  std::string big(1 << 20, 'V');
  EXPECT_EQ(VersionOf("junk{\"ver\":\"" + big + "\"}junk"), big);
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_EQ(VersionOf("{\"x\":" + deep + ",\"ver\":\"V1\"}"), "(null)");
  EXPECT_EQ(VersionOf(std::string(100000, '{') + std::string(100000, '}')), "(null)");
}

TEST(ExtractJson, ReturnsFirstOpeningToLastClosingBrace) {
  std::vector<char> buffer = Unterminated("ab{c}d}e");
  EXPECT_EQ(Show(Own(extract_json_from_buffer(buffer.data(), buffer.size()))), "{c}d}");
  EXPECT_EQ(Show(Own(extract_json_from_buffer(buffer.data(), 5))), "{c}");
  EXPECT_EQ(Show(Own(extract_json_from_buffer(buffer.data(), 4))), "(null)");
  EXPECT_EQ(Show(Own(extract_json_from_buffer(nullptr, 4))), "(null)");
  std::vector<char> binary = Unterminated(std::string("\xff{\0\x01}", 5));
  Text json = Own(extract_json_from_buffer(binary.data(), binary.size()));
  ASSERT_TRUE(json);
  EXPECT_EQ(std::string(json.get(), 4), std::string("{\0\x01}", 4));
  EXPECT_EQ(json.get()[4], '\0');
}

TEST(JsonValue, StringItemsOnlyAndNullArguments) {
  const char* json = "{\"model\":\"TP80\",\"dpi\":203,\"ver\":\"V2\"}";
  EXPECT_EQ(Show(Own(get_value_from_json_dynamic(json, "model"))), "TP80");
  EXPECT_EQ(Show(Own(get_value_from_json_dynamic(json, "dpi"))), "(null)");
  EXPECT_EQ(Show(Own(get_value_from_json_dynamic(json, "missing"))), "(null)");
  EXPECT_EQ(Show(Own(get_value_from_json_dynamic(json, nullptr))), "(null)");
  EXPECT_EQ(Show(Own(get_value_from_json_dynamic(nullptr, "ver"))), "(null)");
  // An array is not an object, whatever it holds.
  EXPECT_EQ(Show(Own(get_value_from_json_dynamic("[\"ver\",\"V1\"]", "ver"))), "(null)");
  EXPECT_EQ(Show(Own(get_value_from_json_dynamic("\"ver\"", "ver"))), "(null)");
}

struct PrefixCase {
  std::string buffer;
  const char* prefix;
  int expected;
};

TEST(FindVersionV, ComparesTheVerValueWithinTheFirst255Bytes) {
  const std::string reply = "text {\"ver\":\"V1.2\"} more";
  const std::string pad(240, ' ');
  const PrefixCase cases[] = {
      {reply, "V1", 1},
      {reply, "V1.2", 1},
      {reply, "", 1},
      {reply, "V1.2.3", 0},
      {reply, "V2", 0},
      {reply, "v1", 0},
      {"{\"ver\": \"V1\"}", "V1", 0},
      {"no key here", "V", 0},
      {"", "V", 0},
      // The key ends at byte 247 of 255 and the value reaches past it.
      {pad + "{\"ver\":\"V1.23456789\"}", "V1.2345", 1},
      {pad + "{\"ver\":\"V1.23456789\"}", "V1.23456", 0},
      // Key past the work area.
      {std::string(300, 'x') + reply, "V1", 0},
      // A terminator in the buffer ends the text searched.
      {std::string("\0{\"ver\":\"V1\"}", 13), "V1", 0},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.buffer.substr(0, 40) + " / " + c.prefix);
    std::vector<char> buffer = Unterminated(c.buffer);
    EXPECT_EQ(find_version_v(buffer.data(), buffer.size(), c.prefix), c.expected);
  }
  std::vector<char> buffer = Unterminated(reply);
  EXPECT_EQ(find_version_v(buffer.data(), 12, "V1"), 0);
  EXPECT_EQ(find_version_v(nullptr, 10, "V1"), 0);
  EXPECT_EQ(find_version_v(buffer.data(), buffer.size(), nullptr), 0);
}

TEST(TextChecks, HasVerVAndStartsWith) {
  EXPECT_EQ(has_ver_v("text {\"ver\":\"V1.2\"} more"), 1);
  EXPECT_EQ(has_ver_v("{\"ver\":\"v1.2\"}"), 0);
  EXPECT_EQ(has_ver_v("{\"ver\": \"V1.2\"}"), 0);
  EXPECT_EQ(has_ver_v("ver\":\""), 0);
  EXPECT_EQ(has_ver_v(""), 0);
  EXPECT_EQ(has_ver_v(nullptr), 0);

  EXPECT_EQ(starts_with("TP-80 series", "TP-80"), 1);
  EXPECT_EQ(starts_with("TP-80", "TP-80 series"), 0);
  EXPECT_EQ(starts_with("TP-80", "tp"), 0);
  EXPECT_EQ(starts_with("TP-80", ""), 1);
  EXPECT_EQ(starts_with(nullptr, "TP"), 0);
  EXPECT_EQ(starts_with("TP", nullptr), 0);
}

TEST(CheckedSeries, ExactMatchAmongTheFirstCountNames) {
  const char* names[] = {"TP80", "TL58", nullptr, "XP-420B"};
  EXPECT_EQ(Checked_Series("TL58", names, 4), 1);
  EXPECT_EQ(Checked_Series("XP-420B", names, 4), 1);
  EXPECT_EQ(Checked_Series("XP-420B", names, 3), 0);
  EXPECT_EQ(Checked_Series("TP80", names, 0), 0);
  EXPECT_EQ(Checked_Series("tp80", names, 4), 0);
  EXPECT_EQ(Checked_Series("TP8", names, 4), 0);
  EXPECT_EQ(Checked_Series("TP800", names, 4), 0);
  EXPECT_EQ(Checked_Series(nullptr, names, 4), 0);
  EXPECT_EQ(Checked_Series("TP80", nullptr, 4), 0);
}

}  // namespace
