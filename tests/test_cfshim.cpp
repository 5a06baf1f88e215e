// The localised-message layer: formatting, the check that a translation
// takes its key's arguments, buffer conversion and the choice of catalog by
// the message language.
#include <gtest/gtest.h>

#include <string>

#include "cfshim.h"

namespace {

// Formats through CFStringCreateWithFormatAndArguments and returns the text.
std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringRef formatString = CFStringCreateWithCString(kCFAllocatorDefault, format, kCFStringEncodingUTF8);
  CFStringRef text = CFStringCreateWithFormatAndArguments(kCFAllocatorDefault, nullptr, formatString, arguments);
  va_end(arguments);
  char buffer[512] = "";
  Boolean ok = CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8);
  CFRelease(text);
  CFRelease(formatString);
  return ok ? buffer : "<conversion failed>";
}

// The main bundle's text for the PPD error in the preferred language.
std::string PpdErrorText() {
  CFStringRef key = CFSTR("Unable to open PPD file: %s");
  CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
  char buffer[256] = "";
  CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8);
  CFRelease(text);
  return buffer;
}

TEST(CFShim, FormatsTheConversionsMessagesUse) {
  EXPECT_EQ(Format("Unable to open PPD file: %s", "No such file"), "Unable to open PPD file: No such file");
  EXPECT_EQ(Format("%d%% of %u, %ld, %5.2f|%-4s|%03d|%x", -5, 7u, 1234567890123L, 3.14159, "ab", 7, 255),
            "-5% of 7, 1234567890123,  3.14|ab  |007|ff");
  EXPECT_EQ(Format("%*d|%.*s", 4, 42, 2, "abcdef"), "  42|ab");
  EXPECT_EQ(Format("object %s and %s", "text", static_cast<const char*>(nullptr)), "object text and (null)");
}

// The check that keeps a translation from taking other arguments than its
// key: the scanner behind it sees what the arguments see and refuses what no
// key has.
TEST(CFShim, FormatsTakeTheSameArgumentsOnlyWithTheSameConversions) {
  const struct {
    const char* format;
    const char* other;
    bool same;
  } cases[] = {
      {"Unable to open PPD file: %s", "PPD-Datei kann nicht geöffnet werden: %s", true},
      {"%s", "%-20.5s|", true},   // flags, width and precision take no argument
      {"100%% %s", "%s", true},   // neither does "%%"
      {"%d %s", "%s %d", false},  // order matters
      {"%s", "%s %s", false},     // so does the count
      {"%s", "", false},
      {"%d", "%ld", false},  // length modifiers change the argument
      {"%d", "%*d", false},  // a "*" width takes one
      {"%.2s", "%.*s", false},
      {"%s", "%1$s", false},  // positions are never matched
      {"%s", "%n%s", false},  // nor writes through an argument
      {"%s", "%s %", false},  // nor a conversion cut off
      {"%s", "%", false},
      {"", "no conversions", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " | " + c.other);
    EXPECT_EQ(FormatsTakeSameArguments(c.format, c.other), c.same ? 1 : 0);
    EXPECT_EQ(FormatsTakeSameArguments(c.other, c.format), c.same ? 1 : 0);
  }
  EXPECT_EQ(FormatsTakeSameArguments(nullptr, "%s"), 0);
}

TEST(CFShim, ConversionFailsWhenTheBufferIsTooSmall) {
  CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, "abcd", kCFStringEncodingUTF8);
  char buffer[5];
  EXPECT_FALSE(CFStringGetCString(text, buffer, 4, kCFStringEncodingUTF8));  // no room for the terminator
  EXPECT_TRUE(CFStringGetCString(text, buffer, 5, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "abcd");
  CFRelease(text);
}

TEST(CFShim, CatalogFollowsThePreferredLanguage) {
  // Catalogs come from the installed folder or RASTERTOTHERMAL_LOCALE_DIR only.
  setenv("RASTERTOTHERMAL_LOCALE_DIR", THERMAL_SOURCE_DIR "/locale", 1);
  const struct {
    const char* language;
    const char* text;
  } cases[] = {
      {"de_DE.UTF-8", "PPD-Datei kann nicht geöffnet werden: %s"},
      {"fr_CA@euro", "Impossible d'ouvrir le fichier PPD : %s"},
      {"fr", "Impossible d'ouvrir le fichier PPD : %s"},
      {"en_GB.UTF-8", "Unable to open PPD file: %s"},
      {"POSIX", "Unable to open PPD file: %s"},
      {"xx_YY", "Unable to open PPD file: %s"},
      {"de/../../etc", "Unable to open PPD file: %s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    SetMessageLanguage(c.language);
    EXPECT_EQ(PpdErrorText(), c.text);
  }
  SetMessageLanguage(nullptr);
  EXPECT_EQ(PpdErrorText(), "Unable to open PPD file: %s");  // no preference: the key
}

}  // namespace
