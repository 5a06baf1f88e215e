// The option and model tables against the PPD files the filter reads: every
// option of the table that a model's PPD offers has the same choices and the
// same default there (an option it does not offer defaults to 0), every OP_
// option of a PPD is in the table, and the models' numbers are the PPDs'. A
// row added to one side only fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "cupsppd.h"
#include "models.h"
#include "opened_ppd.h"
#include "options.h"

namespace {

using thermaltest::CompiledPpdPath;
using thermaltest::OpenedPpd;

TEST(OptionTable, EveryRowIsInEveryModelsPpd) {
  for (int m = 0; m < kThermalModelCount; ++m) {
    const ThermalModel& model = kThermalModels[m];
    SCOPED_TRACE(model.driverName);
    OpenedPpd ppd(CompiledPpdPath(model));
    ASSERT_NE(ppd.get(), nullptr);
    EXPECT_EQ(ppd.get()->model_number, model.modelNumber);
    for (int i = 0; i < kThermalOptionCount; ++i) {
      const ThermalOption& option = kThermalOptions[i];
      SCOPED_TRACE(option.ppdKeyword);
      THERMAL_PPD_CALLS_BEGIN
      ppd_option_t* ppdOption = ppdFindOption(ppd.get(), option.ppdKeyword);
      THERMAL_PPD_CALLS_END
      if (!ppdOption) {
        // Not offered on this model (feeding over blank rows on labels): the
        // filter reads 0, so the model's default must be 0 too.
        EXPECT_EQ(ThermalOptionDefault(option, model.receipt), 0);
        continue;
      }
      // The choices are the numbers from minValue to maxValue, in order,
      // less those only the application offers.
      ASSERT_EQ(ppdOption->num_choices, option.maxValue - option.minValue + 1 - option.applicationOnlyChoices);
      for (int c = 0; c < ppdOption->num_choices; ++c)
        EXPECT_EQ(atoi(ppdOption->choices[c].choice), option.minValue + c) << ppdOption->choices[c].choice;
      EXPECT_EQ(atoi(ppdOption->defchoice), ThermalOptionDefault(option, model.receipt));
    }
  }
}

TEST(OptionTable, EveryPpdOptionHasARow) {
  std::set<std::string> keywords;
  for (int m = 0; m < kThermalModelCount; ++m) {
    OpenedPpd ppd(CompiledPpdPath(kThermalModels[m]));
    ASSERT_NE(ppd.get(), nullptr);
    THERMAL_PPD_CALLS_BEGIN
    for (ppd_option_t* option = ppdFirstOption(ppd.get()); option; option = ppdNextOption(ppd.get()))
      if (!strncmp(option->keyword, "OP_", 3)) keywords.insert(option->keyword);
    THERMAL_PPD_CALLS_END
  }
  EXPECT_EQ(keywords.size(), static_cast<size_t>(kThermalOptionCount));
  for (const std::string& keyword : keywords) EXPECT_NE(ThermalFindPpdOption(keyword.c_str()), nullptr) << keyword;
}

// Each row is consistent in itself: a keyword per choice, unique names, and
// text that round-trips through the option's own parser.
TEST(OptionTable, RowsAreConsistent) {
  std::set<std::string> names;
  for (int i = 0; i < kThermalOptionCount; ++i) {
    const ThermalOption& option = kThermalOptions[i];
    SCOPED_TRACE(option.ppdKeyword);
    EXPECT_TRUE(names.insert(option.ppdKeyword).second);
    EXPECT_NE(option.label, nullptr);
    EXPECT_NE(option.families, 0u);
    EXPECT_EQ(ThermalFindPpdOption(option.ppdKeyword), &option);
    if (option.ippName) {
      EXPECT_TRUE(names.insert(option.ippName).second);
      EXPECT_EQ(ThermalFindOption(option.ippName), &option);
    }
    if (option.kind == ThermalOptionKind::Keyword) {
      int count = 0;
      while (option.keywords[count]) ++count;
      EXPECT_EQ(count, option.maxValue - option.minValue + 1);
    }
    for (int choice = option.minValue; choice <= option.maxValue; ++choice) {
      const std::string text =
          option.kind == ThermalOptionKind::Range ? std::to_string(choice) : ThermalOptionKeyword(option, choice);
      int parsed = -1000;
      EXPECT_TRUE(ThermalOptionFromText(option, text.c_str(), &parsed)) << text;
      EXPECT_EQ(parsed, choice) << text;
    }
    int parsed = 0;
    EXPECT_FALSE(ThermalOptionFromText(option, "bogus", &parsed));
    EXPECT_FALSE(ThermalOptionFromText(option, std::to_string(option.maxValue + 1).c_str(), &parsed));
  }
}

// The fields the rows fill: the choice itself, except halftoning, where any
// diffusion choice selects the library's diffusion.
TEST(OptionTable, ChoicesFillTheirFields) {
  OEMDEV settings = {};
  ThermalSetOption(&settings, *ThermalFindPpdOption("OP_Cutter"), 2);
  EXPECT_EQ(settings.iCutter, 2);
  ThermalSetOption(&settings, *ThermalFindPpdOption("OP_OffsetX"), -7);
  EXPECT_EQ(settings.iOffsetX, -7);
  const ThermalOption& halftoning = *ThermalFindOption("halftoning");
  for (const auto& c : {std::pair<int, int>{0, 3}, {1, 13}, {5, 13}, {-1, 13}}) {
    ThermalSetOption(&settings, halftoning, c.first);
    EXPECT_EQ(settings.dwImageSelected, c.second) << c.first;
  }
  EXPECT_EQ(ThermalModelNumberSetting(1001), 1001);
  EXPECT_EQ(ThermalModelNumberSetting(1002), 1002);
  EXPECT_EQ(ThermalModelNumberSetting(1003), 0);
}

}  // namespace
