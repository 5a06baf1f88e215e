// Settings lookup against real PPD files parsed by libcups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "filter_process.h"
#include "opened_ppd.h"
#include "settings.h"
#include "temp_folder.h"

namespace {

using thermaltest::FileContents;
using thermaltest::OpenedPpd;
using thermaltest::TempFolder;
using thermaltest::TestDataPath;

// Every field of the record with its name, for whole-record comparisons that
// name the field that differs.
std::vector<std::pair<std::string, double>> Fields(const OEMDEV& s) {
  // Each pair is one field's name and value, and every int32_t field converts to double without
  // loss. Comparing two of these vectors with EXPECT_EQ prints both sides, so a failure shows
  // which named field differs. Both sides come from this function, so the order matches, and only
  // the fields listed here take part in any comparison.
  return {{"modelNum", s.modelNum},
          {"AdvanceDistance", s.AdvanceDistance},
          {"iCommandMode", s.iCommandMode},
          {"iOrientation180", s.iOrientation180},
          {"iMirrorPrint", s.iMirrorPrint},
          {"iOffsetX", s.iOffsetX},
          {"iOffsetY", s.iOffsetY},
          {"dwImageSelected", s.dwImageSelected},
          {"iPaperType", s.iPaperType},
          {"iPrintSpeedLabel", s.iPrintSpeedLabel},
          {"iPrintDensityLabel", s.iPrintDensityLabel},
          {"iFeedOffset", s.iFeedOffset},
          {"iPrintSpeedReceipt", s.iPrintSpeedReceipt},
          {"iCutter", s.iCutter},
          {"iBeeper", s.iBeeper},
          {"iCashDrawer", s.iCashDrawer},
          {"iPrintBlankPage", s.iPrintBlankPage},
          {"iPrintBlankEnd", s.iPrintBlankEnd},
          {"iFeedLengthPageEnd", s.iFeedLengthPageEnd},
          {"iFeedLengthDocEnd", s.iFeedLengthDocEnd},
          {"iBeforeDocLogo", s.iBeforeDocLogo},
          {"iBeforeDocLogoMode", s.iBeforeDocLogoMode},
          {"iAfterDocLogo", s.iAfterDocLogo},
          {"iAfterDocLogoMode", s.iAfterDocLogoMode},
          {"iPrintImageType", s.iPrintImageType},
          {"iPrintCommand", s.iPrintCommand},
          {"iAddLight", s.iAddLight},
          {"iAddColor_R", s.iAddColor_R},
          {"iAddColor_G", s.iAddColor_G},
          {"iAddColor_B", s.iAddColor_B},
          {"iAddContrast", s.iAddContrast},
          {"bNegative", s.bNegative},
          {"fDoLaplacian", s.fDoLaplacian},
          {"iFeedBlankRows", s.iFeedBlankRows},
          {"iContentAware", s.iContentAware},
          {"iGapLength", s.iGapLength},
          {"iGapOffset", s.iGapOffset},
          {"iLabelCutter", s.iLabelCutter}};
}

// An opened test PPD from tests/data, closed at the end of the test.
class Ppd : public OpenedPpd {
 public:
  // markDefaults is passed straight to OpenedPpd. Passing false leaves options unmarked, which the
  // second half of the defaults test relies on.
  explicit Ppd(const std::string& name, bool markDefaults = true) : OpenedPpd(TestDataPath(name), markDefaults) {}
  // The settings the filter reads from the PPD as marked.
  OEMDEV Settings() const {
    OEMDEV settings;
    // Every byte is 0x5A, so each int32_t field starts as 0x5A5A5A5A. A field that
    // initializeSettings fails to write keeps that value and fails the whole-record comparison
    // instead of passing as 0.
    std::memset(&settings, 0x5A, sizeof(settings));  // stale values must be cleared
    initializeSettings(get(), &settings);
    return settings;
  }
};

// The record all-options.ppd yields with its defaults: each option's default
// is a value other than 0 within its range, distinct where the range allows.
OEMDEV AllOptionsDefaults() {
  // Zero-initialising means every field not set below must come out as 0. These include
  // AdvanceDistance, iFeedOffset, the image adjustment fields and iContentAware.
  OEMDEV s = {};
  s.modelNum = 1002;
  s.iCommandMode = 1;
  s.iOrientation180 = 1;
  s.iMirrorPrint = 1;
  s.iOffsetX = 3;
  s.iOffsetY = 4;
  s.dwImageSelected = 13;
  s.iPaperType = 1;
  s.iPrintSpeedLabel = 5;
  s.iPrintDensityLabel = 8;
  s.iPrintSpeedReceipt = 1;
  s.iCutter = 2;
  s.iBeeper = 3;
  s.iCashDrawer = 3;
  s.iPrintBlankPage = 1;
  s.iPrintBlankEnd = 1;
  s.iFeedLengthPageEnd = 6;
  s.iFeedLengthDocEnd = 7;
  s.iBeforeDocLogo = 9;
  s.iBeforeDocLogoMode = 2;
  s.iAfterDocLogo = 10;
  s.iAfterDocLogoMode = 1;
  s.iFeedBlankRows = 1;
  // By the same rule 3 mm is 6 half millimetres, plus 1 gives 7.
  s.iGapLength = 7;   // 3 mm: half millimetres plus 1
  // 5.5 mm is 11 half millimetres, plus 1 gives 12.
  s.iGapOffset = 12;  // 5.5 mm
  s.iLabelCutter = 4;
  return s;
}

// With marked and unmarked options alike, the PPD must produce exactly the record from
// AllOptionsDefaults.
TEST(Settings, DefaultsOfEveryOptionLandInTheirFields) {
  Ppd marked("all-options.ppd");
  ASSERT_NE(marked.get(), nullptr);
  EXPECT_EQ(Fields(marked.Settings()), Fields(AllOptionsDefaults()));

  // Without marking, the lookup falls back to each option's default choice.
  Ppd unmarked("all-options.ppd", false);
  // Both objects open the same file, so the only difference between the two checks is whether the
  // defaults were marked.
  ASSERT_NE(unmarked.get(), nullptr);
  EXPECT_EQ(Fields(unmarked.Settings()), Fields(AllOptionsDefaults()));
}

// One marked choice and the single field it must change.
struct ChoiceCase {
  const char* options;
  // A pointer to member lets one table cover any int32_t field of OEMDEV. The test loop applies it
  // with expected.*c.field.
  int32_t OEMDEV::*field;
  int32_t expected;
};

TEST(Settings, EachOptionDrivesOnlyItsOwnField) {
  // The expected value is not always the choice's own number. OP_ColorDither maps 0 and 1 to 3 and
  // 13, and a keyword such as Off gives 0. A choice such as 12Rows counts by its leading number,
  // and a gap length is stored one above its value.
  const ChoiceCase cases[] = {
      {"OP_CommandMode=2", &OEMDEV::iCommandMode, 2},
      {"OP_Orientation180=0", &OEMDEV::iOrientation180, 0},
      {"OP_MirrorPrint=0", &OEMDEV::iMirrorPrint, 0},
      {"OP_OffsetX=5", &OEMDEV::iOffsetX, 5},
      {"OP_OffsetY=1", &OEMDEV::iOffsetY, 1},
      {"OP_ColorDither=0", &OEMDEV::dwImageSelected, 3},
      {"OP_ColorDither=1", &OEMDEV::dwImageSelected, 13},
      {"OP_ContentAware=1", &OEMDEV::iContentAware, 1},
      {"OP_PaperType=0", &OEMDEV::iPaperType, 0},
      {"OP_PrintSpeedLabel=2", &OEMDEV::iPrintSpeedLabel, 2},
      {"OP_PrintDensityLabel=15", &OEMDEV::iPrintDensityLabel, 15},
      {"OP_PrintSpeedReceipt=0", &OEMDEV::iPrintSpeedReceipt, 0},
      {"OP_Cutter=1", &OEMDEV::iCutter, 1},
      {"OP_Beeper=2", &OEMDEV::iBeeper, 2},
      {"OP_Beeper=Off", &OEMDEV::iBeeper, 0},  // keyword without a leading number
      {"OP_CashDrawer=2", &OEMDEV::iCashDrawer, 2},
      {"OP_PrintBlankPage=0", &OEMDEV::iPrintBlankPage, 0},
      {"OP_PrintBlankEnd=0", &OEMDEV::iPrintBlankEnd, 0},
      {"OP_FeedLengthPageEnd=20", &OEMDEV::iFeedLengthPageEnd, 20},
      {"OP_FeedLengthDocEnd=12Rows", &OEMDEV::iFeedLengthDocEnd, 12},  // leading number counts
      {"OP_BeforeDocLogo=1", &OEMDEV::iBeforeDocLogo, 1},
      {"OP_BeforeDocLogoMode=3", &OEMDEV::iBeforeDocLogoMode, 3},
      {"OP_AfterDocLogo=0", &OEMDEV::iAfterDocLogo, 0},
      {"OP_AfterDocLogoMode=3", &OEMDEV::iAfterDocLogoMode, 3},
      {"OP_FeedBlankRows=0", &OEMDEV::iFeedBlankRows, 0},
      {"OP_GapLength=0", &OEMDEV::iGapLength, 1},  // 0 mm, apart from the 0 of "not chosen"
      {"OP_GapLength=50", &OEMDEV::iGapLength, 51},
      {"OP_GapOffset=5", &OEMDEV::iGapOffset, 6},
      {"OP_LabelCutter=2", &OEMDEV::iLabelCutter, 2},
      {"OP_LabelCutter=0", &OEMDEV::iLabelCutter, 0},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.options);
    // A fresh PPD is opened for each case, so a choice marked in an earlier case cannot leak into
    // a later one.
    Ppd ppd("all-options.ppd");
    ASSERT_NE(ppd.get(), nullptr);
    ppd.Mark(c.options);
    OEMDEV expected = AllOptionsDefaults();
    // Only the one field is replaced in the default record. Comparing the whole record therefore
    // also proves that no other field moved.
    expected.*c.field = c.expected;
    EXPECT_EQ(Fields(ppd.Settings()), Fields(expected));
  }
}

TEST(Settings, ValuesOutsideTheirRangeCountAsTheDefault) {
  // all-options.ppd offers choices beyond the documented ranges: such a value
  // takes the PPD's default instead, with a DEBUG line.
  const ChoiceCase cases[] = {
      {"OP_BeforeDocLogoMode=12", &OEMDEV::iBeforeDocLogoMode, 2},
      {"OP_AfterDocLogoMode=4", &OEMDEV::iAfterDocLogoMode, 1},
      {"OP_BeforeDocLogo=11", &OEMDEV::iBeforeDocLogo, 9},
      {"OP_GapLength=51", &OEMDEV::iGapLength, 7},
      {"OP_LabelCutter=6", &OEMDEV::iLabelCutter, 4},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.options);
    Ppd ppd("all-options.ppd");
    ASSERT_NE(ppd.get(), nullptr);
    ppd.Mark(c.options);
    // The capture starts after Mark, so it collects only what the settings lookup writes.
    thermaltest::StderrCapture capture;
    const OEMDEV settings = ppd.Settings();
    const std::string messages = capture.Finish();
    OEMDEV expected = AllOptionsDefaults();
    expected.*c.field = c.expected;
    EXPECT_EQ(Fields(settings), Fields(expected));
    // rfind with position 0 matches only at the start, so the output must begin with a DEBUG line
    // naming an OP_ option.
    EXPECT_EQ(messages.rfind("DEBUG: OP_", 0), 0u) << messages;
  }
}

TEST(Settings, HugeFeedsFromAHostilePpdFallBackToZero) {
  // A feed of 99 999 999 units (and one beyond int) as both the choice and
  // the default: the default is outside the range too, so nothing is fed.
  std::string ppdText = FileContents(TestDataPath("all-options.ppd"));
  for (const char* option : {"OP_FeedLengthPageEnd", "OP_FeedLengthDocEnd"}) {
    // The PPD text is edited in memory: each option's default line gets a huge value, and two huge
    // choices are added.
    const std::string defaultLine = std::string("*Default") + option + ": ";
    const size_t at = ppdText.find(defaultLine);
    ASSERT_NE(at, std::string::npos);
    const size_t end = ppdText.find('\n', at);
    // The range from the start of the default line up to its newline is replaced, so the old
    // default value disappears and the newline stays.
    ppdText.replace(at, end - at, defaultLine + "99999999");
    // The new choice lines go right after the edited default line. 99999999999999 is beyond the
    // int32 maximum of 2147483647.
    ppdText.insert(ppdText.find('\n', at) + 1,
                   std::string("*") + option + " 99999999/Far: \"\"\n*" + option + " 99999999999999/Farther: \"\"\n");
  }
  TempFolder folder;
  OpenedPpd ppd(folder.Write("hostile.ppd", ppdText));
  ASSERT_NE(ppd.get(), nullptr);
  // The first job marks nothing, so the huge default applies. The second explicitly picks the
  // choice beyond int for the document-end feed.
  for (const char* job : {"", "OP_FeedLengthDocEnd=99999999999999"}) {
    SCOPED_TRACE(job);
    ppd.Mark(job);
    thermaltest::StderrCapture capture;
    OEMDEV settings;
    initializeSettings(ppd.get(), &settings);
    // The captured DEBUG lines are discarded. Only the two feed fields are checked, which is why
    // settings is not pre-filled here.
    capture.Finish();
    EXPECT_EQ(settings.iFeedLengthPageEnd, 0);
    EXPECT_EQ(settings.iFeedLengthDocEnd, 0);
  }
}

TEST(Settings, PpdWithoutDriverOptionsGivesZerosAndThresholdMethod) {
  Ppd ppd("no-options.ppd");  // *cupsModelNumber 1003: not a known model
  ASSERT_NE(ppd.get(), nullptr);
  OEMDEV expected = {};
  // With no driver options, only dwImageSelected is non-zero. Its value 3 is the same one
  // OP_ColorDither=0 gives.
  expected.dwImageSelected = 3;
  EXPECT_EQ(Fields(ppd.Settings()), Fields(expected));
  // A missing option gives index 0 and a null choice, the same as a null PPD.
  EXPECT_EQ(getOptionChoiceIndex("OP_Cutter", ppd.get()), 0);
  EXPECT_EQ(getOptionChoice("OP_Cutter", ppd.get()), nullptr);
}

TEST(Settings, ModelNumberKeptOnlyForKnownModels) {
  Ppd receipt("receipt.ppd");
  ASSERT_NE(receipt.get(), nullptr);
  // Models 1001 and 1002 keep their number, while no-options.ppd's 1003 comes out as 0 in the test
  // above.
  EXPECT_EQ(receipt.Settings().modelNum, 1001);
  Ppd all("all-options.ppd");
  ASSERT_NE(all.get(), nullptr);
  EXPECT_EQ(all.Settings().modelNum, 1002);
}

TEST(Settings, NullPpdGivesAllZeroRecord) {
  OEMDEV settings;
  std::memset(&settings, 0x5A, sizeof(settings));
  // The record is pre-filled with 0x5A, so the null PPD must actively zero every field, not just
  // leave them untouched.
  initializeSettings(nullptr, &settings);
  EXPECT_EQ(Fields(settings), Fields(OEMDEV{}));
  EXPECT_EQ(getOptionChoiceIndex("OP_Cutter", nullptr), 0);
  EXPECT_EQ(getOptionChoice("OP_Cutter", nullptr), nullptr);
}

TEST(Settings, ChoiceLookupFollowsMarkedChoiceThenDefault) {
  Ppd ppd("all-options.ppd", false);
  ASSERT_NE(ppd.get(), nullptr);
  THERMAL_PPD_CALLS_BEGIN
  ASSERT_EQ(ppdFindMarkedChoice(ppd.get(), "OP_Beeper"), nullptr);  // nothing marked yet
  THERMAL_PPD_CALLS_END
  EXPECT_STREQ(getOptionChoice("OP_Beeper", ppd.get()), "3");  // so the default choice
  ppd.Mark("OP_Beeper=Off");
  EXPECT_STREQ(getOptionChoice("OP_Beeper", ppd.get()), "Off");
  // Off has no leading number, so its index is 0.
  EXPECT_EQ(getOptionChoiceIndex("OP_Beeper", ppd.get()), 0);
  ppd.Mark("OP_OffsetX=2");
  // The index is the number written in the choice, as with 12Rows giving 12 above.
  EXPECT_EQ(getOptionChoiceIndex("OP_OffsetX", ppd.get()), 2);
  // An option the PPD lacks gives a null choice, not an empty string.
  EXPECT_EQ(getOptionChoice("OP_NoSuchOption", ppd.get()), nullptr);
}

}  // namespace
