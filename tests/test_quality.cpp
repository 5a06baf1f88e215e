// Print quality on pages of our own corpus, printed as a user's job is:
// cupsfilter rasterises the PDF with the model's PPD and fit-to-page, the
// filter prints it in each halftoning mode, and the printed dots are read
// back. The content-aware mode must decode every code the threshold
// decodes, stay within 5 % of error diffusion on photos, gradients and gray
// logos, and read as well as the threshold by OCR.
#include <gtest/gtest.h>

#include <cmath>

#include "measure.h"
#include "pipeline.h"
#include "run_command.h"
#include "temp_folder.h"

namespace {

using namespace thermalquality;

// A flat mid-gray source printed as a checkerboard looks like the source
// once blurred; printed as paper it is half the scale away. Outside the mask
// nothing counts.
TEST(QualityMeasures, ToneDifferenceSeesWhatTheEyeSees) {
  const cv::Mat source(40, 40, CV_8UC1, cv::Scalar(128));
  cv::Mat checker(40, 40, CV_8UC1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) checker.at<uchar>(y, x) = (x + y) % 2 ? 255 : 0;
  const cv::Mat paper(40, 40, CV_8UC1, cv::Scalar(255));
  cv::Mat mask(40, 40, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(10, 10, 20, 20)).setTo(255);
  EXPECT_LT(ToneDifference(source, checker, mask), 3.0);
  EXPECT_NEAR(ToneDifference(source, paper, mask), 127.0, 0.5);
  cv::Mat halfPaper = checker.clone();
  halfPaper(cv::Rect(0, 0, 40, 5)).setTo(255);  // outside the mask and its blur
  EXPECT_DOUBLE_EQ(ToneDifference(source, halfPaper, mask), ToneDifference(source, checker, mask));
  EXPECT_TRUE(std::isnan(ToneDifference(source, checker, cv::Mat::zeros(40, 40, CV_8UC1))));
}

// The goals compare per code and per measurement: a code auto loses counts
// even when it decodes another that threshold lost.
TEST(QualityMeasures, GoalsCompareCodeByCode) {
  Scores threshold, diffusion, automatic;
  threshold.decoded = {true, false};
  automatic.decoded = {false, true};
  threshold.tone = 60, diffusion.tone = 10, automatic.tone = 10.5;
  threshold.text = automatic.text = 0.95;
  Goals goals = CheckGoals(threshold, diffusion, automatic);
  EXPECT_FALSE(goals.codes);
  EXPECT_TRUE(goals.tone);
  EXPECT_TRUE(goals.text);
  automatic.decoded = {true, true};
  automatic.tone = 10.6;
  automatic.text = 0.94;
  goals = CheckGoals(threshold, diffusion, automatic);
  EXPECT_TRUE(goals.codes);
  EXPECT_FALSE(goals.tone);
  EXPECT_FALSE(goals.text);
}

class QualityPages : public ::testing::TestWithParam<const char*> {};

// The page through CUPS and the filter in the three modes: the measurements
// tell the modes apart (threshold decodes codes and reads text, diffusion
// is closer to the photos), and auto holds its goals.
TEST_P(QualityPages, ContentAwareHoldsItsGoals) {
  const Tools tools = BuildTools();
  if (tools.cupsfilter.empty() || findProgram("gs").empty())
    GTEST_SKIP() << "cupsfilter or Ghostscript is not installed (Debian packages cups, ghostscript)";
  const CorpusPage* page = FindPage(GetParam());
  ASSERT_NE(page, nullptr);
  TextReader reader;
  ASSERT_TRUE(reader.Ready()) << "Tesseract's English data is missing (Debian tesseract-ocr-eng)";

  thermaltest::TempFolder folder;
  PageRun run;
  std::string error;
  ASSERT_TRUE(RunPage(*page, tools, folder.Path(), run, error)) << error;
  for (const Region& region : Regions(*page->layout))
    ASSERT_GT(cv::countNonZero(RegionMask(run.regions, region.gray)), 0) << "region gray " << region.gray;

  std::vector<Scores> scores;
  for (const cv::Mat& printed : run.printed)
    scores.push_back(Measure(*page->layout, run.source, run.regions, printed, run.dpi, reader));
  const Scores &threshold = scores[0], &diffusion = scores[1], &automatic = scores[2];
  EXPECT_GT(threshold.codes, 0);
  EXPECT_GT(threshold.text, 0.9);
  EXPECT_LT(diffusion.tone, threshold.tone);

  const Goals goals = CheckGoals(threshold, diffusion, automatic);
  EXPECT_TRUE(goals.codes) << "codes decoded: threshold " << threshold.codes << ", auto " << automatic.codes << " of "
                           << threshold.codesTotal;
  EXPECT_TRUE(goals.tone) << "tone difference: diffusion " << diffusion.tone << ", auto " << automatic.tone;
  EXPECT_TRUE(goals.text) << "text accuracy: threshold " << threshold.text << ", auto " << automatic.text;
}

INSTANTIATE_TEST_SUITE_P(Corpus, QualityPages,
                         ::testing::Values("label-203", "label-scaled-203", "receipt80", "label-300"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
