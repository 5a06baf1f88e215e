// The web interface's texts for the application's own options (the strings
// files built into the program): every attribute of the application (the
// option table's and its own), and every keyword value of it, has a text in English,
// German and French, a number option's label gives the table's unit, and
// no file keeps a text for an option or value the table no longer has.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "app_options.h"
#include "options.h"
#include "strings_file.h"
#include "web_strings.h"

namespace {

// The millimetres a unit names: its first "mm" with the count before it
// ("3 mm" of "units of 24 dot rows (3 mm at 203 dpi)"), "mm" alone, or ""
// when the unit is not in millimetres.
std::string Millimetres(const std::string& unit) {
  const size_t mm = unit.find("mm");
  if (mm == std::string::npos) return "";
  size_t begin = mm;
  if (begin >= 2 && unit[begin - 1] == ' ' && std::isdigit(static_cast<unsigned char>(unit[begin - 2]))) {
    begin -= 2;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(unit[begin - 1]))) --begin;
  }
  return unit.substr(begin, mm + 2 - begin);
}

// The texts of one language as the program holds them; fails the test when
// the language is missing or its file would not load whole.
std::map<std::string, std::string> Texts(const std::string& language) {
  std::map<std::string, std::string> texts;
  for (int i = 0; i < kAppStringsFileCount; ++i) {
    if (kAppStringsFiles[i].language != language) continue;
    std::string error;
    EXPECT_TRUE(ReadStringsFile(kAppStringsFiles[i].data, &texts, &error)) << error;
    return texts;
  }
  ADD_FAILURE() << "no strings for " << language;
  return texts;
}

TEST(AppWebStrings, EveryOptionAndValueHasATextInEveryLanguage) {
  for (const char* language : {"en", "de", "fr"}) {
    SCOPED_TRACE(language);
    const std::map<std::string, std::string> texts = Texts(language);
    std::set<std::string> keys;
    for (const ThermalOption* entry : AppAttributeOptions()) {
      const ThermalOption& option = *entry;
      keys.insert(option.ippName);
      const auto label = texts.find(option.ippName);
      ASSERT_NE(label, texts.end()) << option.ippName << " has no label";
      EXPECT_NE(label->second, "");
      if (option.kind == ThermalOptionKind::Range) {
        // PAPPL shows a bare number box, so the label says what the number
        // counts; where the table's unit is in millimetres, the label says
        // how many.
        EXPECT_NE(label->second.find('('), std::string::npos) << label->second;
        const std::string unit = option.unit;
        const std::string millimetres = Millimetres(unit);
        if (!millimetres.empty()) {
          EXPECT_NE(label->second.find(millimetres), std::string::npos) << label->second << " / " << unit;
        }
      }
      if (option.kind != ThermalOptionKind::Keyword) continue;
      for (int choice = option.minValue; choice <= option.maxValue; ++choice) {
        const std::string key = std::string(option.ippName) + "." + ThermalOptionKeyword(option, choice);
        keys.insert(key);
        const auto name = texts.find(key);
        EXPECT_TRUE(name != texts.end() && !name->second.empty()) << key << " has no name";
      }
    }
    for (const auto& text : texts) EXPECT_EQ(keys.count(text.first), 1u) << text.first << " names no option or value";
  }
}

}  // namespace
