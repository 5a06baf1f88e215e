// quality-measure: prints the corpus pages through CUPS and the filter in
// every halftoning mode and prints one markdown table of what the prints
// score: codes decoded, difference from the source in the tone regions,
// text read back by OCR, and whether the content-aware mode's goals hold.
//   quality-measure [--out FOLDER] [--picture PNG] [--segmentation PNG] [--details] [PAGE...]
// The files of every step go to FOLDER (default out/quality); the commands
// run go to standard error. --details also lists, below the table, each code
// a mode lost and each text a mode read differently from another mode. --picture writes a part of the 203-dpi label in
// the three modes side by side, --segmentation the same part with the tiles content-aware halftoning diffuses. Exits 1
// when a page could not be printed or measured (its row says why).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ContentAwareHalftone.h"
#include "measure.h"
#include "pipeline.h"

namespace {

using namespace thermalquality;

// The page of the picture and the part of it shown (dots at 203 dpi): the
// shipping details, the first photo, the Code 128 and the QR code.
const char kPicturePage[] = "label-203";
const cv::Rect kPictureDots(30, 180, 760, 480);

// A number with the given decimals, or "-" for NaN.
std::string Number(double value, int decimals) {
  if (std::isnan(value)) return "-";
  char text[32];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The three modes' values of one measurement, separated by " / ".
template <typename Value>
std::string PerMode(const std::vector<Scores>& scores, Value value) {
  std::string cell;
  for (const Scores& s : scores) cell += (cell.empty() ? "" : " / ") + value(s);
  return cell;
}

// The three crops side by side on a gray strip, each under its mode's name.
cv::Mat SideBySide(const PageRun& run) {
  constexpr int kGutter = 12, kCaption = 34;
  const cv::Rect crop = kPictureDots & cv::Rect(0, 0, run.source.cols, run.source.rows);
  cv::Mat picture(crop.height + kCaption, 3 * crop.width + 4 * kGutter, CV_8UC1, cv::Scalar(200));
  for (size_t i = 0; i < run.printed.size() && i < 3; ++i) {
    const int left = kGutter + static_cast<int>(i) * (crop.width + kGutter);
    cv::Mat print(crop.size(), CV_8UC1, cv::Scalar(255));
    const cv::Rect inside = crop & cv::Rect(0, 0, run.printed[i].cols, run.printed[i].rows);
    run.printed[i](inside).copyTo(print(inside - crop.tl()));
    print.copyTo(picture(cv::Rect(left, kCaption, crop.width, crop.height)));
    cv::putText(picture, Modes()[i].name, cv::Point(left, kCaption - 10), cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0),
                2);
  }
  return picture;
}

// How content-aware halftoning splits the picture's part of the page: the
// source as the filter receives it (left), the same with the tiles it
// diffuses tinted (middle), and its print (right).
cv::Mat Segmentation(const PageRun& run) {
  constexpr int kGutter = 12, kCaption = 34;
  const cv::Rect crop = kPictureDots & cv::Rect(0, 0, run.source.cols, run.source.rows);
  cv::Mat tiles;
  cv::resize(zoapi::continuousToneTiles(run.source), tiles,
             cv::Size(run.source.cols + zoapi::kContentTile, run.source.rows + zoapi::kContentTile), 0, 0,
             cv::INTER_NEAREST);
  tiles = tiles(cv::Rect(0, 0, run.source.cols, run.source.rows));
  cv::Mat source, tinted;
  cv::cvtColor(run.source(crop), source, cv::COLOR_GRAY2BGR);
  tinted = source.clone();
  const cv::Mat overlay(crop.size(), CV_8UC3, cv::Scalar(255, 160, 40));  // blue, in BGR
  cv::Mat blended;
  cv::addWeighted(source, 0.55, overlay, 0.45, 0, blended);
  blended.copyTo(tinted, tiles(crop));
  // The tile grid's edges, so that the regions read as tiles.
  std::vector<std::vector<cv::Point>> outlines;
  cv::findContours(tiles(crop).clone(), outlines, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  cv::drawContours(tinted, outlines, -1, cv::Scalar(200, 90, 0), 1);
  cv::Mat print;
  cv::cvtColor(run.printed.size() > 2 ? run.printed[2](crop & cv::Rect(0, 0, run.printed[2].cols, run.printed[2].rows))
                                      : cv::Mat(crop.size(), CV_8UC1, cv::Scalar(255)),
               print, cv::COLOR_GRAY2BGR);
  cv::Mat picture(crop.height + kCaption, 3 * crop.width + 4 * kGutter, CV_8UC3, cv::Scalar(200, 200, 200));
  const cv::Mat parts[] = {source, tinted, print};
  const char* captions[] = {"source", "continuous tone (diffused)", "auto"};
  for (int i = 0; i < 3; ++i) {
    const int left = kGutter + i * (crop.width + kGutter);
    parts[i].copyTo(picture(cv::Rect(left, kCaption, parts[i].cols, parts[i].rows)));
    cv::putText(picture, captions[i], cv::Point(left, kCaption - 10), cv::FONT_HERSHEY_SIMPLEX, 0.8,
                cv::Scalar(0, 0, 0), 2);
  }
  return picture;
}

// The codes and texts on which the modes differ, one line each: the codes a
// mode did not decode, and what each mode read of a text that some mode
// read differently.
std::vector<std::string> Differences(const CorpusPage& page, const std::vector<Scores>& scores) {
  std::vector<std::string> lines;
  size_t code = 0, text = 0;
  for (const Region& region : Regions(*page.layout)) {
    if (region.kind == RegionKind::Code) {
      for (size_t m = 0; m < scores.size(); ++m)
        if (!scores[m].decoded[code])
          lines.push_back(page.name + ": " + Modes()[m].name + " lost \"" + region.known + "\"");
      ++code;
    } else if (region.kind == RegionKind::Text) {
      bool differ = false;
      for (const Scores& s : scores) differ = differ || s.read[text] != scores[0].read[text];
      for (size_t m = 0; differ && m < scores.size(); ++m)
        lines.push_back(page.name + ": " + Modes()[m].name + " read \"" + scores[m].read[text] + "\"");
      ++text;
    }
  }
  return lines;
}

}  // namespace

// Runs the pages named (or all), prints the table, writes the picture.
int main(int argc, char** argv) {
  std::string folder = "out/quality", picture, segmentation;
  bool details = false;
  std::vector<const CorpusPage*> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--out" || arg == "--picture" || arg == "--segmentation") && i + 1 < argc) {
      (arg == "--out" ? folder : arg == "--picture" ? picture : segmentation) = argv[++i];
    } else if (arg == "--details") {
      details = true;
    } else if (const CorpusPage* page = FindPage(arg)) {
      pages.push_back(page);
    } else {
      fprintf(stderr,
              "usage: quality-measure [--out FOLDER] [--picture PNG] [--segmentation PNG] [--details] [PAGE...]\n"
              "(no page named %s)\n",
              arg.c_str());
      return 2;
    }
  }
  if (pages.empty())
    for (const CorpusPage& page : Corpus()) pages.push_back(&page);
  std::error_code created;
  std::filesystem::create_directories(folder, created);

  TextReader reader;
  if (!reader.Ready()) {
    fprintf(stderr, "quality-measure: Tesseract's English data is missing (Debian tesseract-ocr-eng)\n");
    return 1;
  }
  const Tools tools = BuildTools();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> rows, differences;
  bool allHeld = true, failed = false;
  for (const CorpusPage* page : pages) {
    PageRun run;
    std::string error;
    if (!RunPage(*page, tools, folder, run, error, &std::cerr)) {
      fprintf(stderr, "quality-measure: %s\n", error.c_str());
      rows.push_back("| " + page->name + " | not measured: " + error + " | | | | | | |");
      failed = true;
      continue;
    }
    std::vector<Scores> scores;
    for (const cv::Mat& printed : run.printed)
      scores.push_back(Measure(*page->layout, run.source, run.regions, printed, run.dpi, reader));
    const Goals goals = CheckGoals(scores[0], scores[1], scores[2]);
    if (details) {
      const std::vector<std::string> lines = Differences(*page, scores);
      differences.insert(differences.end(), lines.begin(), lines.end());
    }
    allHeld = allHeld && goals.All();
    auto held = [](bool ok) { return std::string(ok ? "yes" : "**no**"); };
    rows.push_back(
        "| " + page->name + " | " + std::to_string(run.dpi) + " | " +
        PerMode(scores, [](const Scores& s) { return std::to_string(s.codes) + "/" + std::to_string(s.codesTotal); }) +
        " | " + PerMode(scores, [](const Scores& s) { return Number(s.tone, 1); }) + " | " +
        PerMode(scores, [](const Scores& s) { return Number(s.text, 3); }) + " | " + held(goals.codes) + " | " +
        held(goals.tone) + " | " + held(goals.text) + " |");
    if (!picture.empty() && page->name == kPicturePage && !cv::imwrite(picture, SideBySide(run))) {
      fprintf(stderr, "quality-measure: cannot write %s\n", picture.c_str());
      return 1;
    }
    if (!segmentation.empty() && page->name == kPicturePage && !cv::imwrite(segmentation, Segmentation(run))) {
      fprintf(stderr, "quality-measure: cannot write %s\n", segmentation.c_str());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf(
      "| Page | dpi | Codes decoded (threshold / diffusion / auto) | Tone difference | Text accuracy "
      "| auto decodes what threshold does | auto tone within 5 %% of diffusion | auto text >= threshold |\n");
  printf("|---|---|---|---|---|---|---|---|\n");
  for (const std::string& row : rows) printf("%s\n", row.c_str());
  printf(
      "\nTone difference: mean absolute difference in gray levels (0-255) between the source and the print, "
      "both blurred (Gaussian, sigma 1.5 dots), over the photos, gradients and gray logos; lower is better.\n"
      "Text accuracy: 1 - edit distance / length of Tesseract's reading of the text regions.\n"
      "%s (%zu pages in %.0f s)\n",
      failed    ? "Some pages were not measured."
      : allHeld ? "Every goal held."
                : "Some goals did not hold.",
      pages.size(), seconds);
  if (!differences.empty()) printf("\n");
  for (const std::string& line : differences) printf("- %s\n", line.c_str());
  return failed ? 1 : 0;
}
