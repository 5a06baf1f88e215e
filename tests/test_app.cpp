// The printer application's driver code without a server: the same page
// with the same settings gives the same printer bytes from the driver's page
// path as from the CUPS filter; job attributes become the settings the PPD
// options would; the head's columns are cut from PAPPL's media-wide lines;
// device IDs choose drivers.
#include <gtest/gtest.h>

#include <cups/raster.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "decoded_stream.h"
#include "filter_process.h"
#include "opened_ppd.h"
#include "app_job.h"
#include "app_options.h"
#include "raster_writer.h"
#include "command_family.h"
#include "models.h"
#include "thermal_core.h"
#include "zoapi.h"

namespace {

// A gray page of the head's width: blank rows at the top (trimmed unless
// kept), a ramp, blocks, a white stretch, a noise field and a blank end.
std::vector<unsigned char> TestPicture(unsigned width, unsigned height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, 255);
  std::mt19937 random(7);
  for (unsigned y = 12; y + 10 < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      unsigned char& p = pixels[static_cast<size_t>(y) * width + x];
      if (y < height / 3)
        p = static_cast<unsigned char>(255 * x / width);
      else if (y < height / 2)
        p = ((x / 16 + y / 16) % 2) ? 0 : 255;
      else if (x > width / 4)
        p = static_cast<unsigned char>(random() % 256);
    }
  return pixels;
}

// PAPPL's page header for a model's default media: as wide as the media.
cups_page_header2_t PapplHeader(const ThermalModel& model, unsigned height) {
  cups_page_header2_t header;
  EXPECT_TRUE(cupsRasterInitPWGHeader(&header, pwgMediaForPWG(model.mediaDefault), "sgray_8", model.dpi, model.dpi,
                                      "one-sided", "normal"));
  header.cupsHeight = height;
  return header;
}

// The CUPS filter's bytes for one page of the head's width.
std::string FilterBytes(const ThermalModel& model, const std::vector<unsigned char>& picture, unsigned width,
                        unsigned height, unsigned copies, const std::string& ppdOptions) {
  thermaltest::RasterPage page{thermaltest::MakePageHeader(width, height, 8, copies, model.dpi), picture};
  page.header.cupsColorSpace = CUPS_CSPACE_W;
  thermaltest::EnvChanges env{{"PPD", thermaltest::CompiledPpdPath(model)},
                              {"THERMAL_DEBUG_LOG", std::string(THERMAL_BINARY_DIR) + "/test_app_debug.log"}};
  thermaltest::FilterResult result =
      thermaltest::RunFilter(thermaltest::FilterArgs(ppdOptions), thermaltest::RasterStream({page}), env);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// The driver's bytes for the same page, handed over as PAPPL does: lines as
// wide as the media with the head's columns where the margins put them.
std::string AppBytes(const ThermalModel& model, const std::vector<unsigned char>& picture, unsigned width,
                     unsigned height, unsigned copies, const AppJobValues& values) {
  const cups_page_header2_t header = PapplHeader(model, height);
  const AppHeadCrop crop = AppHeadCropFor(header.cupsWidth, model.leftRightMargin, model.dpi, model.headDots);
  EXPECT_EQ(crop.width, width);
  std::string out;
  AppJob job(AppJobSettings(model, values), ThermalStringSink(&out));
  job.Start();
  AppPageLayout layout;
  layout.width = header.cupsWidth;
  layout.height = height;
  layout.colorSpace = static_cast<int32_t>(header.cupsColorSpace);
  layout.dpiX = layout.dpiY = static_cast<unsigned>(model.dpi);
  std::string error;
  EXPECT_TRUE(job.StartPage(layout, crop, &error)) << error;
  std::vector<unsigned char> line(header.cupsBytesPerLine, 255);
  for (unsigned y = 0; y < height; ++y) {
    std::copy(picture.begin() + static_cast<long>(y) * width, picture.begin() + static_cast<long>(y + 1) * width,
              line.begin() + crop.left);
    job.WriteLine(y, line.data());
  }
  EXPECT_TRUE(job.EndPage(copies, &error)) << error;
  job.End();
  return out;
}

struct SameBytesCase {
  const char* name;
  const char* model;
  std::string ppdOptions;                     // the filter's job options
  std::map<std::string, std::string> vendor;  // the same as vendor attributes
  unsigned tracking;
  int darkness, speed;
  unsigned copies;
};

TEST(AppPagePath, SameBytesAsTheFilter) {
  const std::vector<SameBytesCase> cases = {
      {"receipt defaults", "escpos58", "", {}, 0, 0, 0, 1},
      {"receipt framing",
       "escpos80",
       "OP_ColorDither=1 OP_Cutter=2 OP_Beeper=3 OP_CashDrawer=3 OP_FeedLengthDocEnd=4 OP_BeforeDocLogo=2 "
       "OP_BeforeDocLogoMode=1 OP_AfterDocLogo=3 OP_AfterDocLogoMode=2",
       {{"halftoning", "error-diffusion"},
        {"cutter", "document"},
        {"beeper", "document-start"},
        {"cash-drawer", "both"},
        {"feed-document-end", "4"},
        {"logo-before", "2"},
        {"logo-before-size", "double-width"},
        {"logo-after", "3"},
        {"logo-after-size", "double-height"}},
       0,
       0,
       0,
       2},
      {"receipt picture",
       "escpos80",
       "OP_PrintSpeedReceipt=1 OP_Orientation180=1 OP_MirrorPrint=1 OP_OffsetX=3 OP_OffsetY=-2 OP_PrintBlankPage=1 "
       "OP_PrintBlankEnd=1 OP_Beeper=2 OP_FeedLengthPageEnd=0",
       {{"raster-command", "esc-star"},
        {"rotate-180", "true"},
        {"mirror", "true"},
        {"offset-x", "3"},
        {"offset-y", "-2"},
        {"blank-rows-top", "keep"},
        {"blank-rows-bottom", "keep"},
        {"beeper", "page-end"},
        {"feed-page-end", "0"}},
       0,
       0,
       0,
       1},
      {"receipt feeding over blank rows",
       "escpos58",
       "OP_FeedBlankRows=1 OP_Cutter=0",
       {{"blank-rows-inside", "feed"}, {"cutter", "none"}},
       0,
       0,
       0,
       2},
      {"page mode labels",
       "escpos58",
       "OP_CommandMode=0 OP_PaperType=1",
       {{"command-mode", "escpos-page"}},
       kThermalTrackingGap,
       0,
       0,
       3},
      {"page mode roll",
       "escpos80",
       "OP_CommandMode=0 OP_Beeper=1",
       {{"command-mode", "escpos-page"}, {"beeper", "page-start"}},
       kThermalTrackingContinuous,
       0,
       0,
       2},
      {"labels", "tspl4in", "OP_PrintDensityLabel=8 OP_PrintSpeedLabel=4", {}, kThermalTrackingGap, 50, 4 * 2540, 3},
      {"labels 300 dpi continuous",
       "tspl300",
       "OP_PaperType=0 OP_ColorDither=1 OP_OffsetX=-4 OP_MirrorPrint=1",
       {{"halftoning", "error-diffusion"}, {"offset-x", "-4"}, {"mirror", "true"}},
       kThermalTrackingContinuous,
       0,
       0,
       1},
      {"labels on black marks",
       "tspl4in",
       "OP_PaperType=2 OP_GapLength=5 OP_GapOffset=1 OP_LabelCutter=2",
       {{"label-gap-length", "250"}, {"label-gap-offset", "40"}, {"label-cutter", "job"}},
       kThermalTrackingMark,
       0,
       0,
       1},
      {"labels on the printer's own paper setting",
       "tspl300",
       "OP_PaperType=3 OP_LabelCutter=4",
       {{"label-sensing", "printer"}, {"label-gap-length", "900"}, {"label-cutter", "peel"}},
       kThermalTrackingGap,
       0,
       0,
       1},
      {"labels in page mode",
       "tspl4in",
       "OP_CommandMode=0",
       {{"command-mode", "escpos-page"}},
       kThermalTrackingGap,
       0,
       0,
       2},
  };
  for (const SameBytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ThermalModel* model = ThermalFindModel(c.model);
    ASSERT_NE(model, nullptr);
    const unsigned height = 240;
    const unsigned width = PapplHeader(*model, height).cupsWidth < model->headDots
                               ? PapplHeader(*model, height).cupsWidth
                               : model->headDots;
    const std::vector<unsigned char> picture = TestPicture(width, height);
    AppJobValues values;
    values.job = c.vendor;
    values.mediaTracking = c.tracking;
    values.darknessConfigured = c.darkness;
    values.printSpeed = c.speed;
    const std::string filter = FilterBytes(*model, picture, width, height, c.copies, c.ppdOptions);
    const std::string app = AppBytes(*model, picture, width, height, c.copies, values);
    ASSERT_FALSE(filter.empty());
    EXPECT_TRUE(filter == app) << "filter " << filter.size() << " bytes, app " << app.size() << " bytes";
    // Both decode completely into the same printed pages.
    thermalpreview::Preview fromFilter = thermaltest::Decoded(filter), fromApp = thermaltest::Decoded(app);
    EXPECT_TRUE(fromApp.Understood());
    ASSERT_EQ(fromApp.pages.size(), fromFilter.pages.size());
    ASSERT_FALSE(fromApp.pages.empty());
    for (size_t i = 0; i < fromApp.pages.size(); ++i) {
      EXPECT_EQ(cv::countNonZero(fromApp.pages[i].image != fromFilter.pages[i].image), 0) << "page " << i;
      EXPECT_GT(cv::countNonZero(fromApp.pages[i].image == 0), 0) << "page " << i << " has dots";
    }
  }
}

// The vendor attributes' choices are the PPD's: every keyword, range end
// and boolean lands in the field the PPD option fills; values outside the
// choices fall back to the printer's default, then the model's.
TEST(AppJobSettings, VendorValuesBecomePpdChoices) {
  const ThermalModel& receipt = *ThermalFindModel("escpos58");
  struct Case {
    const char* name;
    const char* value;
    int32_t OEMDEV::*field;
    int expected;
  };
  const std::vector<Case> cases = {
      {"command-mode", "tspl", &OEMDEV::iCommandMode, 2},  // not a receipt language: default
      {"command-mode", "escpos-page", &OEMDEV::iCommandMode, 0},
      {"halftoning", "error-diffusion", &OEMDEV::dwImageSelected, 13},
      {"halftoning", "threshold", &OEMDEV::dwImageSelected, 3},
      {"rotate-180", "true", &OEMDEV::iOrientation180, 1},
      {"mirror", "true", &OEMDEV::iMirrorPrint, 1},
      {"offset-x", "-10", &OEMDEV::iOffsetX, -10},
      {"offset-y", "10", &OEMDEV::iOffsetY, 10},
      {"offset-y", "11", &OEMDEV::iOffsetY, 0},   // out of range: default
      {"offset-x", "3mm", &OEMDEV::iOffsetX, 0},  // not a number: default
      {"blank-rows-top", "keep", &OEMDEV::iPrintBlankPage, 1},
      {"blank-rows-bottom", "keep", &OEMDEV::iPrintBlankEnd, 1},
      {"raster-command", "esc-star", &OEMDEV::iPrintSpeedReceipt, 1},
      {"cutter", "none", &OEMDEV::iCutter, 0},
      {"cutter", "document", &OEMDEV::iCutter, 2},
      {"cutter", "sometimes", &OEMDEV::iCutter, 1},  // unknown keyword: receipt default
      {"feed-page-end", "20", &OEMDEV::iFeedLengthPageEnd, 20},
      {"feed-page-end", "21", &OEMDEV::iFeedLengthPageEnd, 5},
      {"feed-document-end", "7", &OEMDEV::iFeedLengthDocEnd, 7},
      {"beeper", "page-start", &OEMDEV::iBeeper, 1},
      {"cash-drawer", "drawer-2", &OEMDEV::iCashDrawer, 2},
      {"logo-before", "10", &OEMDEV::iBeforeDocLogo, 10},
      {"logo-before-size", "double-both", &OEMDEV::iBeforeDocLogoMode, 3},
      {"logo-after", "1", &OEMDEV::iAfterDocLogo, 1},
      {"logo-after-size", "double-height", &OEMDEV::iAfterDocLogoMode, 2},
      {"blank-rows-inside", "feed", &OEMDEV::iFeedBlankRows, 1},
      {"blank-rows-inside", "print", &OEMDEV::iFeedBlankRows, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    AppJobValues values;
    values.job[c.name] = c.value;
    EXPECT_EQ(AppJobSettings(receipt, values).*c.field, c.expected);
  }

  // The job wins over the printer's default, which wins over the model's.
  AppJobValues values;
  values.printerDefaults["cutter"] = "document";
  EXPECT_EQ(AppJobSettings(receipt, values).iCutter, 2);
  values.job["cutter"] = "none";
  EXPECT_EQ(AppJobSettings(receipt, values).iCutter, 0);
  values.job["cutter"] = "bad";
  EXPECT_EQ(AppJobSettings(receipt, values).iCutter, 2);
}

// A model takes only the options and choices its languages use: a label
// printer keeps the model's defaults for receipt-only options and refuses
// ESC/POS standard mode, a receipt printer refuses TSPL, from a job and from
// a stored printer default alike.
TEST(AppJobSettings, OnlyTheModelsLanguagesCount) {
  const ThermalModel& receipt = *ThermalFindModel("escpos80");
  const ThermalModel& label = *ThermalFindModel("tspl300");
  struct Case {
    const ThermalModel& model;
    const char* name;
    const char* value;
    int32_t OEMDEV::*field;
    int expected;
  };
  for (const Case& c : std::vector<Case>{
           {label, "cutter", "document", &OEMDEV::iCutter, 0},
           {label, "beeper", "page-end", &OEMDEV::iBeeper, 0},
           {label, "cash-drawer", "both", &OEMDEV::iCashDrawer, 0},
           {label, "logo-before", "3", &OEMDEV::iBeforeDocLogo, 0},
           {label, "raster-command", "esc-star", &OEMDEV::iPrintSpeedReceipt, 0},
           {label, "command-mode", "escpos-standard", &OEMDEV::iCommandMode, 1},
           {label, "command-mode", "escpos-page", &OEMDEV::iCommandMode, 0},
           {label, "mirror", "true", &OEMDEV::iMirrorPrint, 1},
           {receipt, "command-mode", "tspl", &OEMDEV::iCommandMode, 2},
           {receipt, "command-mode", "escpos-page", &OEMDEV::iCommandMode, 0},
       }) {
    SCOPED_TRACE(std::string(c.model.driverName) + " " + c.name + "=" + c.value);
    AppJobValues fromJob, fromPrinter;
    fromJob.job[c.name] = c.value;
    fromPrinter.printerDefaults[c.name] = c.value;
    EXPECT_EQ(AppJobSettings(c.model, fromJob).*c.field, c.expected);
    EXPECT_EQ(AppJobSettings(c.model, fromPrinter).*c.field, c.expected);
  }
  // What each model offers: the options of its languages, and of the
  // command modes only those languages.
  const ThermalOption& commandMode = *ThermalFindOption("command-mode");
  EXPECT_FALSE(AppOptionOffered(*ThermalFindOption("cutter"), label));
  EXPECT_TRUE(AppOptionOffered(*ThermalFindOption("cutter"), receipt));
  EXPECT_TRUE(AppOptionOffered(*ThermalFindOption("halftoning"), label));
  std::vector<int> labelModes, receiptModes;
  for (int choice = commandMode.minValue; choice <= commandMode.maxValue; ++choice) {
    if (AppChoiceOffered(commandMode, label, choice)) labelModes.push_back(choice);
    if (AppChoiceOffered(commandMode, receipt, choice)) receiptModes.push_back(choice);
  }
  EXPECT_EQ(labelModes, (std::vector<int>{0, 1}));    // escpos-page, tspl
  EXPECT_EQ(receiptModes, (std::vector<int>{0, 2}));  // escpos-page, escpos-standard
}

// Every model's defaults are its PPD's defaults: the filter with no options
// and the driver with no attributes print the same (see above); here the
// settings records themselves, field by field.
TEST(AppJobSettings, ModelDefaultsMatchThePpd) {
  for (int i = 0; i < kThermalModelCount; ++i) {
    const ThermalModel& model = kThermalModels[i];
    SCOPED_TRACE(model.driverName);
    const OEMDEV app = AppJobSettings(model, AppJobValues());
    EXPECT_EQ(app.iCommandMode, model.receipt ? 2 : 1);
    EXPECT_EQ(app.iPaperType, model.receipt ? 0 : 1);
    EXPECT_EQ(app.iCutter, model.receipt ? 1 : 0);
    EXPECT_EQ(app.iFeedLengthPageEnd, model.receipt ? 5 : 0);
    EXPECT_EQ(app.dwImageSelected, 3);
    EXPECT_EQ(app.modelNum, model.receipt ? model.modelNumber : 0);
    EXPECT_EQ(app.iPrintDensityLabel, 0);
    EXPECT_EQ(app.iPrintSpeedLabel, 0);
  }
}

// Standard attributes: content optimisation picks the halftoning unless the
// job names it; tracking is the paper type, label-sensing and the gap
// sizes say what TSPL sends about it; darkness and speed become
// DENSITY and SPEED; finishings trim cuts, and no finishings or none
// (which CUPS sends with every job) leave the cut to the cutter attribute.
TEST(AppJobSettings, StandardAttributes) {
  const ThermalModel& receipt = *ThermalFindModel("escpos80");
  const ThermalModel& label = *ThermalFindModel("tspl4in");
  struct Content {
    const char* content;
    const char* halftoning;  // job's own value, or null
    const char* printerDefault;  // the printer's halftoning default, or null
    int expected;  // the library's halftoning selector
  };
  for (const Content& c : std::vector<Content>{{"photo", nullptr, nullptr, 13},
                                               {"graphic", nullptr, nullptr, 13},
                                               {"text", nullptr, nullptr, 3},
                                               {"text-and-graphic", nullptr, nullptr, 21},
                                               {"auto", nullptr, nullptr, 21},
                                               {"", nullptr, nullptr, 3},
                                               {"", nullptr, "auto", 21},
                                               {"photo", "threshold", nullptr, 3},
                                               {"photo", "auto", nullptr, 21},
                                               {"auto", "error-diffusion", nullptr, 13},
                                               {"text", "error-diffusion", nullptr, 13},
                                               {"text", nullptr, "error-diffusion", 3},
                                               {"photo", nullptr, "auto", 13}}) {
    SCOPED_TRACE(testing::Message() << c.content << " " << (c.halftoning ? c.halftoning : "-") << " "
                                    << (c.printerDefault ? c.printerDefault : "-"));
    AppJobValues values;
    values.contentOptimize = c.content;
    if (c.halftoning) values.job["halftoning"] = c.halftoning;
    if (c.printerDefault) values.printerDefaults["halftoning"] = c.printerDefault;
    StZoInfo info{};
    ThermalZoInfoFromSettings(&info, AppJobSettings(receipt, values));
    EXPECT_EQ(info.dwImageSelected, c.expected);
  }

  AppJobValues values;
  values.mediaTracking = kThermalTrackingGap;
  EXPECT_EQ(AppJobSettings(receipt, values).iPaperType, 1);
  values.mediaTracking = kThermalTrackingContinuous;
  EXPECT_EQ(AppJobSettings(label, values).iPaperType, 0);

  // Label paper: media-tracking's kind, label-sensing's printer (TSPL
  // only), and the gap sizes in hundredths of millimetres to the nearest
  // half millimetre.
  struct Paper {
    const char* model;
    unsigned tracking;
    std::map<std::string, std::string> job, printer;
    int paperType, lengthHalves, offsetHalves;
  };
  for (const Paper& p : std::vector<Paper>{
           {"tspl4in", 0, {}, {}, 1, 4, 4},
           {"tspl4in", kThermalTrackingMark, {}, {}, 2, 4, 4},
           {"tspl4in", kThermalTrackingGap, {{"label-gap-length", "250"}, {"label-gap-offset", "0"}}, {}, 1, 5, 0},
           {"tspl4in", kThermalTrackingGap, {{"label-gap-length", "274"}, {"label-gap-offset", "275"}}, {}, 1, 5, 6},
           {"tspl4in", kThermalTrackingGap, {{"label-gap-length", "2500"}}, {{"label-gap-offset", "1000"}}, 1, 50, 20},
           {"tspl4in", kThermalTrackingGap, {{"label-gap-length", "2501"}}, {{"label-gap-length", "300"}}, 1, 6, 4},
           {"tspl4in", kThermalTrackingGap, {{"label-gap-length", "2.5"}}, {}, 1, 4, 4},
           {"tspl4in", kThermalTrackingMark, {{"label-sensing", "printer"}}, {}, 3, 4, 4},
           {"tspl4in", kThermalTrackingContinuous, {}, {{"label-sensing", "printer"}}, 3, 4, 4},
           {"tspl4in", kThermalTrackingMark, {{"label-sensing", "job"}}, {{"label-sensing", "printer"}}, 2, 4, 4},
           {"tspl4in",
            kThermalTrackingGap,
            {{"label-sensing", "printer"}, {"command-mode", "escpos-page"}},
            {},
            1,
            4,
            4},
           {"escpos58", kThermalTrackingGap, {{"label-sensing", "printer"}, {"label-gap-length", "500"}}, {}, 1, 4, 4},
       }) {
    SCOPED_TRACE(testing::Message() << p.model << " tracking " << p.tracking << " job " << p.job.size() << " printer "
                                    << p.printer.size());
    AppJobValues v;
    v.mediaTracking = p.tracking;
    v.job = p.job;
    v.printerDefaults = p.printer;
    const OEMDEV settings = AppJobSettings(*ThermalFindModel(p.model), v);
    EXPECT_EQ(settings.iPaperType, p.paperType);
    EXPECT_EQ(ThermalGapHalves(settings.iGapLength), p.lengthHalves);
    EXPECT_EQ(ThermalGapHalves(settings.iGapOffset), p.offsetHalves);
  }

  struct Level {
    int configured, job, density;
  };
  for (const Level& l : std::vector<Level>{
           {0, 0, 0}, {1, 0, 1}, {50, 0, 8}, {100, 0, 15}, {100, 100, 15}, {50, -100, 0}, {60, 40, 15}, {7, 0, 2}}) {
    SCOPED_TRACE(std::to_string(l.configured) + "+" + std::to_string(l.job));
    AppJobValues v;
    v.darknessConfigured = l.configured;
    v.printDarkness = l.job;
    EXPECT_EQ(AppJobSettings(label, v).iPrintDensityLabel, l.density);
  }
  for (const auto& [speed, expected] : std::vector<std::pair<int, int>>{
           {0, 0}, {2540, 1}, {3 * 2540, 3}, {6 * 2540, 6}, {20 * 2540, 6}, {-5, 0}, {1300, 1}}) {
    AppJobValues v;
    v.printSpeed = speed;
    EXPECT_EQ(AppJobSettings(label, v).iPrintSpeedLabel, expected) << speed;
  }

  struct Finishing {
    bool given, trim;
    const char* cutter;  // printer default, or null
    int expected;
  };
  for (const Finishing& f : std::vector<Finishing>{{false, false, nullptr, 1},
                                                   {true, false, nullptr, 1},
                                                   {true, true, nullptr, 1},
                                                   {true, true, "document", 2},
                                                   {true, true, "none", 1},
                                                   {true, false, "document", 2},
                                                   {true, false, "none", 0},
                                                   {false, false, "none", 0}}) {
    AppJobValues v;
    v.finishingsGiven = f.given;
    v.trim = f.trim;
    if (f.cutter) v.printerDefaults["cutter"] = f.cutter;
    EXPECT_EQ(AppJobSettings(receipt, v).iCutter, f.expected) << f.given << f.trim << (f.cutter ? f.cutter : "");
  }
}

TEST(AppPagePath, HeadColumnsFromTheMargins) {
  struct Case {
    unsigned pageWidth;
    int margin, dpi;
    unsigned head, left, width;
  };
  for (const Case& c : std::vector<Case>{
           {463, 497, 203, 384, 40, 384},  // 58 mm roll
           {639, 395, 203, 576, 32, 576},  // 80 mm roll
           {812, 0, 203, 832, 0, 812},     // 4 in label: narrower than the head
           {1200, 0, 300, 1248, 0, 1200},  // the same at 300 dpi
           {160, 497, 203, 384, 40, 120},  // 20 mm custom roll
           {30, 497, 203, 384, 30, 0},     // margin wider than the page
           {0, 0, 203, 384, 0, 0},
       }) {
    AppHeadCrop crop = AppHeadCropFor(c.pageWidth, c.margin, c.dpi, c.head);
    EXPECT_EQ(crop.left, c.left) << c.pageWidth;
    EXPECT_EQ(crop.width, c.width) << c.pageWidth;
  }
}

// PAPPL hands over one-bit lines as it got them from a black_1 client;
// they print as the same dots as their gray equivalent.
TEST(AppPagePath, OneBitLinesPrintLikeGray) {
  const ThermalModel& model = *ThermalFindModel("escpos58");
  const unsigned width = 463, height = 64;
  const AppHeadCrop crop = AppHeadCropFor(width, model.leftRightMargin, model.dpi, model.headDots);
  auto run = [&](unsigned bits, bool maybePacked = false) {
    std::string out;
    AppJob job(AppJobSettings(model, AppJobValues()), ThermalStringSink(&out));
    job.Start();
    AppPageLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bits;
    layout.maybePacked = maybePacked;
    std::string error;
    EXPECT_TRUE(job.StartPage(layout, crop, &error)) << error;
    for (unsigned y = 0; y < height; ++y) {
      std::vector<unsigned char> line(bits == 1 ? (width + 7) / 8 : width, bits == 1 ? 0x00 : 0xFF);
      for (unsigned x = 0; x < width; ++x) {
        bool black = ((x / 5) + (y / 3)) % 2 == 0;
        if (!black) continue;
        if (bits == 1)
          line[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        else
          line[x] = 0;
      }
      job.WriteLine(y, line.data());
    }
    EXPECT_TRUE(job.EndPage(1, &error)) << error;
    job.End();
    return out;
  };
  const std::string gray = run(8), bitmap = run(1);
  EXPECT_FALSE(gray.empty());
  EXPECT_TRUE(gray == bitmap);
  // A 1-bit page is bits already: "maybe packed" changes nothing for it.
  EXPECT_TRUE(run(1, true) == bitmap);
}

// Pages the core cannot print are refused before anything is written; lines
// beyond the page and a page end without a page do no harm.
TEST(AppPagePath, RefusedPagesWriteNothing) {
  const ThermalModel& model = *ThermalFindModel("escpos80");
  std::string out;
  AppJob job(AppJobSettings(model, AppJobValues()), ThermalStringSink(&out));
  AppPageLayout layout;
  layout.width = 639;
  layout.height = 10;
  std::string error;
  layout.bitsPerPixel = 24;
  EXPECT_FALSE(job.StartPage(layout, AppHeadCropFor(639, 395, 203, 576), &error));
  EXPECT_NE(error.find("bits per pixel"), std::string::npos) << error;
  layout.bitsPerPixel = 8;
  EXPECT_FALSE(job.StartPage(layout, AppHeadCrop{600, 100}, &error));
  layout.height = 600000;  // 576 x 600000 bytes is beyond the page ceiling
  EXPECT_FALSE(job.StartPage(layout, AppHeadCropFor(639, 395, 203, 576), &error));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(job.EndPage(1, &error));
  EXPECT_TRUE(out.empty());

  layout.height = 8;
  ASSERT_TRUE(job.StartPage(layout, AppHeadCropFor(639, 395, 203, 576), &error)) << error;
  std::vector<unsigned char> black(639, 0);
  job.WriteLine(8, black.data());  // beyond the page: ignored
  job.WriteLine(1000, black.data());
  EXPECT_TRUE(job.EndPage(1, &error)) << error;
  thermalpreview::Preview preview = thermaltest::Decoded(out);
  EXPECT_TRUE(preview.Understood());
}

// Pages beyond the printer's largest media, at their own resolution, are
// refused with the sizes in the reason and nothing written; a page of the
// largest size itself prints. PAPPL hands a client's raster header over as
// it is, so without the check a header of 100000 x 100000 dots became a
// label 12.5 m long.
TEST(AppPagePath, PagesBeyondTheLargestMediaAreRefused) {
  const ThermalModel& receipt = *ThermalFindModel("escpos58");
  const ThermalModel& label = *ThermalFindModel("tspl4in");
  EXPECT_EQ(AppLargestMedia(receipt).width, 5800);
  EXPECT_EQ(AppLargestMedia(receipt).length, 100000);
  EXPECT_EQ(AppLargestMedia(label).width, 10400);
  EXPECT_EQ(AppLargestMedia().width, 10400);  // of every model
  struct Case {
    const char* name;
    const ThermalModel& model;
    unsigned width, height, dpi;
    bool fits;
  } cases[] = {
      {"100000 x 100000 dots", label, 100000, 100000, 203, false},
      {"1 dpi", label, 200, 300, 1, false},
      {"longer than 1 m", receipt, 463, 8200, 203, false},
      {"1 m long", receipt, 463, 7992, 203, true},
      {"wider than the 58 mm roll", receipt, 639, 100, 203, false},
      {"widest label at 300 dpi", *ThermalFindModel("tspl300"), 1228, 1800, 300, true},
  };
  for (const Case& c : cases) {
    std::string out, error;
    AppJob job(AppJobSettings(c.model, AppJobValues()), ThermalStringSink(&out));
    AppPageLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.dpiX = layout.dpiY = c.dpi;
    layout.largestMedia = AppLargestMedia(c.model);
    const AppHeadCrop crop =
        AppHeadCropFor(c.width, c.model.leftRightMargin, static_cast<int>(c.dpi), c.model.headDots);
    EXPECT_EQ(job.StartPage(layout, crop, &error), c.fits) << c.name << ": " << error;
    if (c.fits) continue;
    EXPECT_NE(error.find("largest media"), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(out.empty()) << c.name;
  }
  // Without the model's size a page is held to the largest media of all.
  AppPageLayout unset;
  unset.width = 832;
  unset.height = 100000;
  std::string out, error;
  AppJob job(AppJobSettings(label, AppJobValues()), ThermalStringSink(&out));
  EXPECT_FALSE(job.StartPage(unset, AppHeadCropFor(832, 0, 203, 832), &error));
  EXPECT_NE(error.find("104.1 x 12512.3 mm"), std::string::npos) << error;
}

// A page's copies are bounded as the filter bounds a raster page's: beyond
// the limit the page fails with a reason and sends what a page of no copies
// sends (its framing alone), since standard mode writes every copy in full.
TEST(AppPagePath, CopiesBeyondTheLimitAreRefused) {
  const ThermalModel& model = *ThermalFindModel("escpos80");
  auto print = [&](unsigned copies, bool* printed, std::string* error) {
    std::string out;
    AppJob job(AppJobSettings(model, AppJobValues()), ThermalStringSink(&out));
    AppPageLayout layout;
    layout.width = 639;
    layout.height = 2;
    EXPECT_TRUE(job.StartPage(layout, AppHeadCropFor(639, 395, 203, 576), error)) << *error;
    std::vector<unsigned char> gray(639, 0x40);
    for (unsigned y = 0; y < layout.height; ++y) job.WriteLine(y, gray.data());
    *printed = job.EndPage(copies, error);
    return out;
  };
  bool printed = false;
  std::string error;
  const std::string none = print(0, &printed, &error);
  ASSERT_TRUE(printed) << error;
  for (unsigned copies : {THERMAL_DEFAULT_MAX_COPIES + 1, 100000u}) {
    error.clear();
    EXPECT_EQ(print(copies, &printed, &error), none) << copies;
    EXPECT_FALSE(printed);
    EXPECT_NE(error.find("copies"), std::string::npos) << error;
  }
  EXPECT_GT(print(THERMAL_DEFAULT_MAX_COPIES, &printed, &error).size(), none.size());
  EXPECT_TRUE(printed) << error;
}

TEST(AppModels, DeviceIdChoosesTheDriver) {
  struct Case {
    const char* id;
    const char* driver;  // null: not one of ours
  };
  const std::string huge = "MFG:Acme;MDL:" + std::string(1 << 20, 'X') + ";CMD:TSPL;";
  const std::string manyKeys = [] {
    std::string id;
    for (int i = 0; i < 20000; ++i) id += "K" + std::to_string(i) + ":V;";
    return id + "CMD:ESC/POS;MDL:POS-58;";
  }();
  for (const Case& c : std::vector<Case>{
           // Our own models' IDs, and the shapes of the standard keys.
           {"MFG:Generic;MDL:ESC/POS 58mm Receipt;CMD:ESC/POS;", "escpos58"},
           {"MANUFACTURER:Acme;MODEL:POS-80;COMMAND SET:ESC/POS,TEXT;", "escpos80"},
           {"mfg:Acme; mdl:TP58 ; cmd:escpos;", "escpos58"},
           {"MFG:Acme;MDL:LabelMaker 4;CMD:TSPL,EPL;", "tspl4in"},
           {"MFG:Acme;MDL:LabelMaker 300DPI;CMD:TSPL2;", "tspl300"},
           {"MFG:Generic;MDL:TSPL 4inch Label 300dpi;CMD:TSPL;", "tspl300"},
           // As the printers report them, quoted in public projects on
           // GitHub: the USB descriptor dump in the notes of a TM-T88V
           // driver; a label designer's test of USB printers (Epson
           // TM-T20II, Epson LX-350, a POS58 clone); a Windows printer
           // list's test (Xprinter XP-370B and XP-58); a capture-the-flag
           // write-up's USB capture (4BARCODE 3B-363B); the ieee1284_id
           // read from sysfs in a CTPrinter CT-428D label script; a label
           // app's comment quoting a 4BARCODE 3B-300B; a device-ID
           // parser's samples (Citizen CT-S310, Zebra ZT410).
           {"MFG:EPSON;CMD:ESC/POS;MDL:TM-T88V;CLS:PRINTER;DES:EPSON TM-T88V;CID:EpsonTM00000001;", "escpos80"},
           {"MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;CLS:PRINTER;", "escpos80"},
           {"MFG:EPSON;CMD:ESC/P;MDL:LX-350;", nullptr},  // a dot-matrix printer
           {"MFG:Printer;CMD:ESC/POS,Raster;MDL:POS58;", "escpos58"},
           {"MFG:Xprinter;MDL:XP-370B;CMD:TSPL,ESC/POS;", "tspl4in"},
           {"MFG:Xprinter;MDL:XP-58;CMD:ESC/POS;", "escpos58"},
           {"MFG:4BARCODE;CMD:TSPL2;MDL:3B-363B;CLS:PRINTER;", "tspl4in"},
           {"MFG:CTPrinter;CMD:TSPL2;MDL:CT-428D;", "tspl4in"},
           {"SERN:03365B350113;MFG:4BARCODE;CMD:TSPL2;MDL:3B-300B;CLS:PRINTER;", "tspl4in"},  // 300 is no dpi
           {"MFG:Citizen;MDL:CT-S310;CMD:ESC/POS;", "escpos80"},
           {"MFG:Zebra;MDL:ZT410;CMD:ZPL,ZPLII;CLS:PRINTER;", nullptr},
           // How clones spell their command sets and sizes.
           {"MFG:Gprinter;MDL:GP-3120TU;CMD:TSC;", "tspl4in"},
           {"MFG:Clone;MDL:POS-5890K;CMD:ESC;", "escpos58"},
           {"MFG:Clone;MDL:Thermal 80mm;CMD:ESC-POS;", "escpos80"},
           {"MFG:Clone;MDL:Label 300 DPI;CMD:TSPL-EZ;", "tspl300"},
           {"MFG:Clone;MDL:Label 1300DPI;CMD:TSPL;", "tspl4in"},
           {"MFG:Clone;MDL:Receipt;CMD:ESC/P2,PCL;", nullptr},
           // Hostile or broken: no command set, empty, no separators,
           // huge, a thousand keys, bytes beyond ASCII.
           {"MFG:Acme;MDL:ESCPOS Printer;", nullptr},
           {"MFG:Acme;MDL:LaserJet 58;CMD:PCL,PJL;", nullptr},
           {"", nullptr},
           {nullptr, nullptr},
           {";;;:::,,,", nullptr},
           {"CMD", nullptr},
           {"CMD:TSPL", "tspl4in"},
           {"CMDTSPLMDL300DPI", nullptr},
           {huge.c_str(), "tspl4in"},
           {manyKeys.c_str(), "escpos58"},
           {"MFG:\xc3\xa9tiquette;MDL:\xe6\xa0\x87\xe7\xad\xbe 58;CMD:\xff\xfe" "ESC/POS\x80;", "escpos58"},
           {"MFG:X;CMD:\xe2\x80\x8bTSPL;", "tspl4in"},
       }) {
    const char* driver = ThermalDriverForDeviceId(c.id);
    EXPECT_STREQ(driver, c.driver) << (c.id ? std::string(c.id).substr(0, 120) : "(null)");
    if (driver) {
      EXPECT_NE(ThermalFindModel(driver), nullptr);
    }
  }
}

}  // namespace
