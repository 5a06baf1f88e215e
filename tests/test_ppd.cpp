// The printer models compiled from ppd/rastertothermal.drv: cupstestppd
// accepts every PPD, and libcups reads from each the driver options, defaults,
// media and the raster format the filter is handed.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

// The PPD part of libcups is deprecated but is what CUPS itself uses to read
// PPD files.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#include <cups/raster.h>

#include "opened_ppd.h"
#include "options.h"
#include "run_command.h"
#include "settings.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using thermaltest::CompiledPpdPath;
using thermaltest::OpenedPpd;
using thermaltest::TempFolder;

struct ModelCase {
  const char* file;
  int modelNumber;
  unsigned headDots;  // raster width of the default page
  bool receipt;       // a receipt printer: its defaults, and the options of receipt printers only
  unsigned dpi = 203;
};

const ModelCase kModels[] = {
    {"escpos58.ppd", 1001, 384, true},
    {"escpos80.ppd", 1002, 576, true},
    // The label model's default page is 4 x 6 in: 812 of the head's 832 dots.
    {"tspl4in.ppd", 1003, 812, false},
    // At 300 dpi the same page is 1200 of the head's 1248 dots.
    {"tspl300.ppd", 1004, 1200, false, 300},
};

// The option table's rows that only the receipt models' PPDs offer.
const std::set<std::string> kReceiptOnlyOptions = {"OP_FeedBlankRows"};

// Names a model in test output.
void PrintTo(const ModelCase& model, std::ostream* out) { *out << model.file; }

class PpdModel : public ::testing::TestWithParam<ModelCase> {};

// cupstestppd checks the filter named by *cupsFilter exists in ServerBin, so
// it runs against a ServerBin holding the built filter.
TEST(PpdFiles, PassCupstestppd) {
  std::string cupstestppd = findProgram("cupstestppd");
  if (cupstestppd.empty()) GTEST_SKIP() << "cupstestppd not installed (Debian package cups-client)";
  TempFolder folder;
  const fs::path serverBin(folder.Path());
  fs::create_directory(serverBin / "filter");
  fs::create_symlink(RASTERTOTHERMAL_PATH, serverBin / "filter" / "rastertothermal");

  for (const ModelCase& model : kModels) {
    SCOPED_TRACE(model.file);
    CommandResult run =
        runCommand({cupstestppd, CompiledPpdPath(model.file)}, {"CUPS_SERVERBIN=" + serverBin.string()});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(": PASS"), std::string::npos) << run.output;
    // The only warning left: the filter's option names OP_BeforeDocLogo and
    // OP_BeforeDocLogoMode (likewise After) share a prefix, which the PPD
    // format advises against. The names are fixed by the filter.
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find("WARN") == std::string::npos) continue;
      EXPECT_NE(line.find("DocLogo shares a common prefix with OP_"), std::string::npos) << line;
    }
  }
}

TEST_P(PpdModel, DeclaresModelFilterAndCopies) {
  OpenedPpd file(CompiledPpdPath(GetParam().file));
  ASSERT_NE(file.get(), nullptr) << ppdErrorString(ppdLastError(nullptr));
  EXPECT_EQ(file.get()->model_number, GetParam().modelNumber);
  // Copies are left to the filter, which hands the count to the printer.
  EXPECT_EQ(file.get()->manual_copies, 0);
  ASSERT_EQ(file.get()->num_filters, 1);
  EXPECT_STREQ(file.get()->filters[0], "application/vnd.cups-raster 0 rastertothermal");
}

// Every row of the option table is an option of the PPD (but the receipt
// printers' own on a label printer): a PickOne whose choice keywords are
// exactly their decimal values, so that the filter's atoi reads the value the
// text promises, each with a readable text; the choices are the row's, less
// those only the application offers, without gaps; the default the filter
// reads is the row's for the model. And every OP_ option of the PPD is a row.
TEST_P(PpdModel, OffersEveryDriverOptionWithNumericChoices) {
  OpenedPpd file(CompiledPpdPath(GetParam().file));
  ASSERT_NE(file.get(), nullptr);
  for (int i = 0; i < kThermalOptionCount; ++i) {
    const ThermalOption& row = kThermalOptions[i];
    SCOPED_TRACE(row.ppdKeyword);
    ppd_option_t* option = ppdFindOption(file.get(), row.ppdKeyword);
    if (!GetParam().receipt && kReceiptOnlyOptions.count(row.ppdKeyword)) {
      EXPECT_EQ(option, nullptr);
      continue;
    }
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->ui, PPD_UI_PICKONE);
    std::set<int> values;
    for (int c = 0; c < option->num_choices; c++) {
      const ppd_choice_t& choice = option->choices[c];
      int value = atoi(choice.choice);
      EXPECT_EQ(std::to_string(value), choice.choice);
      EXPECT_STRNE(choice.text, choice.choice);
      EXPECT_TRUE(values.insert(value).second) << "duplicate choice " << value;
    }
    std::set<int> rowValues;
    for (int value = row.minValue; value <= row.maxValue - row.applicationOnlyChoices; value++) rowValues.insert(value);
    EXPECT_EQ(values, rowValues);
    EXPECT_EQ(getOptionChoiceIndex(row.ppdKeyword, file.get()), ThermalOptionDefault(row, GetParam().receipt));
  }
  for (ppd_option_t* option = ppdFirstOption(file.get()); option; option = ppdNextOption(file.get())) {
    if (strncmp(option->keyword, "OP_", 3) != 0) continue;
    EXPECT_NE(ThermalFindPpdOption(option->keyword), nullptr) << option->keyword << " is not in the option table";
  }
}

// Job options given with lp -o are marked over the defaults, negative
// keywords included.
TEST_P(PpdModel, JobOptionsOverrideDefaults) {
  OpenedPpd file(CompiledPpdPath(GetParam().file));
  ASSERT_NE(file.get(), nullptr);
  file.Mark("OP_OffsetX=-5 OP_Cutter=2 OP_CommandMode=0 OP_ColorDither=1");
  EXPECT_EQ(getOptionChoiceIndex("OP_OffsetX", file.get()), -5);
  EXPECT_EQ(getOptionChoiceIndex("OP_Cutter", file.get()), 2);
  EXPECT_EQ(getOptionChoiceIndex("OP_CommandMode", file.get()), 0);
  EXPECT_EQ(getOptionChoiceIndex("OP_ColorDither", file.get()), 1);
}

// The page header CUPS builds from the PPD asks for a format the filter
// reads: 8-bit gray by default, 24-bit RGB on request, at the model's
// resolution, as wide as the default page.
TEST_P(PpdModel, RequestsRasterTheFilterReads) {
  OpenedPpd file(CompiledPpdPath(GetParam().file));
  ASSERT_NE(file.get(), nullptr);
  cups_page_header2_t header;
  ASSERT_EQ(cupsRasterInterpretPPD(&header, file.get(), 0, nullptr, nullptr), 0) << cupsRasterErrorString();
  EXPECT_EQ(header.HWResolution[0], GetParam().dpi);
  EXPECT_EQ(header.HWResolution[1], GetParam().dpi);
  EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_W);
  EXPECT_EQ(header.cupsColorOrder, CUPS_ORDER_CHUNKED);
  EXPECT_EQ(header.cupsBitsPerColor, 8u);
  EXPECT_EQ(header.cupsBitsPerPixel, 8u);
  EXPECT_EQ(header.cupsWidth, GetParam().headDots);
  EXPECT_EQ(header.cupsBytesPerLine, GetParam().headDots);

  ppdMarkOption(file.get(), "ColorModel", "RGB");
  ASSERT_EQ(cupsRasterInterpretPPD(&header, file.get(), 0, nullptr, nullptr), 0) << cupsRasterErrorString();
  EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_RGB);
  EXPECT_EQ(header.cupsBitsPerPixel, 24u);
  EXPECT_EQ(header.cupsBytesPerLine, 3 * GetParam().headDots);
}

INSTANTIATE_TEST_SUITE_P(Models, PpdModel, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// Dots the print head covers across a page's printable width at 203 dpi.
long printableDots(const ppd_size_t& size) { return std::lround((size.right - size.left) * 203.0 / 72.0); }

// Receipt rolls: every size is the roll's width with the head's dots printable,
// and custom lengths are allowed.
TEST(PpdMedia, ReceiptRollsMatchTheHead) {
  const struct {
    const char* file;
    double rollMm;
    long dots;
  } rolls[] = {{"escpos58.ppd", 58, 384}, {"escpos80.ppd", 80, 576}};
  for (const auto& roll : rolls) {
    SCOPED_TRACE(roll.file);
    OpenedPpd file(CompiledPpdPath(roll.file));
    ASSERT_NE(file.get(), nullptr);
    EXPECT_GE(file.get()->num_sizes, 4);
    for (int i = 0; i < file.get()->num_sizes; i++) {
      const ppd_size_t& size = file.get()->sizes[i];
      if (std::string(size.name) == "Custom") continue;  // libcups' entry for custom sizes
      SCOPED_TRACE(size.name);
      EXPECT_NEAR(size.width, roll.rollMm * 72 / 25.4, 0.5);
      EXPECT_EQ(printableDots(size), roll.dots);
      EXPECT_EQ(size.bottom, 0);
    }
    EXPECT_EQ(file.get()->variable_sizes, 1);
    EXPECT_NEAR(file.get()->custom_max[0], roll.rollMm * 72 / 25.4, 0.5);
    EXPECT_GE(file.get()->custom_max[1], 1000 * 72 / 25.4 - 1);

    // A custom length: a 60 mm receipt is 480 rows at 203 dpi.
    cups_page_header2_t header;
    std::string custom = "Custom." + std::to_string(static_cast<int>(roll.rollMm)) + "x60mm";
    ppdMarkOption(file.get(), "PageSize", custom.c_str());
    ASSERT_EQ(cupsRasterInterpretPPD(&header, file.get(), 0, nullptr, nullptr), 0) << cupsRasterErrorString();
    EXPECT_EQ(header.cupsWidth, static_cast<unsigned>(roll.dots));
    EXPECT_EQ(header.cupsHeight, 480u);
  }
}

// The label printer offers the common label sizes, printed to the edge, and
// custom sizes up to the 104 mm head.
TEST(PpdMedia, LabelSizes) {
  OpenedPpd file(CompiledPpdPath("tspl4in.ppd"));
  ASSERT_NE(file.get(), nullptr);
  const double mm = 72 / 25.4;
  const struct {
    double width, length;  // points
  } labels[] = {{288, 432},         {288, 288},         {100 * mm, 150 * mm},
                {60 * mm, 40 * mm}, {50 * mm, 30 * mm}, {40 * mm, 30 * mm}};
  for (const auto& label : labels) {
    SCOPED_TRACE(std::to_string(label.width) + " x " + std::to_string(label.length));
    const ppd_size_t* found = nullptr;
    for (int i = 0; i < file.get()->num_sizes; i++) {
      const ppd_size_t& size = file.get()->sizes[i];
      if (std::fabs(size.width - label.width) < 1 && std::fabs(size.length - label.length) < 1) found = &size;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->left, 0);
    EXPECT_EQ(found->bottom, 0);
    EXPECT_NEAR(found->right, found->width, 0.01);
    EXPECT_NEAR(found->top, found->length, 0.01);
  }
  EXPECT_EQ(file.get()->variable_sizes, 1);
  EXPECT_NEAR(file.get()->custom_max[0], 104 * mm, 0.5);
}

}  // namespace

#pragma GCC diagnostic pop
