// A corpus page through CUPS and the filter (see pipeline.h).
#include "pipeline.h"

#include <fstream>
#include <iterator>

#include "ThermalPreview.h"
#include "measure.h"
#include "run_command.h"

namespace thermalquality {

namespace {

// Rasterising a page and printing it take well under a second each; the
// limit only stops a hung child.
constexpr int kStepSeconds = 120;

// A word quoted for sh.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command line (with its redirections), logging it first; on
// failure says which step failed and where its messages are.
bool Step(const std::string& line, const std::string& messages, std::string& error, std::ostream* log) {
  if (log) *log << line << "\n";
  const CommandResult result = runCommand({"sh", "-c", line}, {}, kStepSeconds);
  if (result.exitStatus == 0) return true;
  error = (result.timedOut ? "timed out: " : "failed: ") + line + " (see " + messages + ")";
  return false;
}

// Rasterises a PDF for the page's model and paper, as the print server's
// filters would for a job printed with fit-to-page.
bool Rasterise(const CorpusPage& page, const Tools& tools, const std::string& pdf, const std::string& raster,
               std::string& error, std::ostream* log) {
  const std::string line = Quoted(tools.cupsfilter) + " -p " + Quoted(tools.ppdDir + "/" + page.model + ".ppd") +
                           " -m application/vnd.cups-raster -o fit-to-page -o PageSize=" + page.pageSize + " " +
                           Quoted(pdf) + " > " + Quoted(raster) + " 2> " + Quoted(raster + ".log");
  return Step(line, raster + ".log", error, log);
}

// The printed dots of the first page of a printer byte stream, for a
// printer of the given resolution.
bool PrintedDots(const std::string& path, int dpi, cv::Mat& dots, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const thermalpreview::Preview preview = thermalpreview::Decode(bytes, dpi);
  if (preview.pages.empty() || !preview.Understood()) {
    error = path + ": the printer would not print one page of it";
    return false;
  }
  dots = preview.pages.front().image;
  return true;
}

}  // namespace

const std::vector<Mode>& Modes() {
  // Blank rows at the top and the end are printed, not dropped, so that the
  // print keeps the raster's geometry dot for dot.
  static const std::vector<Mode> modes = {
      {"threshold", "OP_ColorDither=0 OP_PrintBlankPage=1 OP_PrintBlankEnd=1"},
      {"diffusion", "OP_ColorDither=1 OP_PrintBlankPage=1 OP_PrintBlankEnd=1"},
      {"auto", "OP_ContentAware=1 OP_PrintBlankPage=1 OP_PrintBlankEnd=1"},
  };
  return modes;
}

Tools BuildTools() {
  return Tools{findProgram("cupsfilter"), RASTERTOTHERMAL_PATH, std::string(THERMAL_BINARY_DIR) + "/ppd"};
}

bool RunPage(const CorpusPage& page, const Tools& tools, const std::string& dir, PageRun& run, std::string& error,
             std::ostream* log) {
  if (tools.cupsfilter.empty()) {
    error = "cupsfilter not found (Debian package cups)";
    return false;
  }
  const std::string base = dir + "/" + page.name;
  for (const bool regions : {false, true}) {
    const std::string name = base + (regions ? "-regions" : "");
    int dpi = 0;
    if (!WritePdf(page, regions, name + ".pdf", error) ||
        !Rasterise(page, tools, name + ".pdf", name + ".ras", error, log) ||
        !ReadRasterPage(name + ".ras", regions ? run.regions : run.source, dpi, error))
      return false;
    run.dpi = dpi;
  }
  if (run.regions.size() != run.source.size()) {
    error = page.name + ": the region page rasterised to another size than the page";
    return false;
  }
  run.printed.clear();
  for (const Mode& mode : Modes()) {
    const std::string prn = base + "-" + mode.name + ".prn";
    const std::string line = "PPD=" + Quoted(tools.ppdDir + "/" + page.model + ".ppd") + " " + Quoted(tools.filter) +
                             " 1 quality " + page.name + " 1 " + Quoted(mode.options) + " " + Quoted(base + ".ras") +
                             " > " + Quoted(prn) + " 2> " + Quoted(prn + ".log");
    run.printed.emplace_back();
    if (!Step(line, prn + ".log", error, log) || !PrintedDots(prn, run.dpi, run.printed.back(), error)) return false;
    // A print narrower or shorter than its raster was clipped: measuring it
    // would count the missing part as lost.
    if (run.printed.back().cols < run.source.cols || run.printed.back().rows < run.source.rows) {
      error = prn + ": the printed page (" + std::to_string(run.printed.back().cols) + " x " +
              std::to_string(run.printed.back().rows) + " dots) is smaller than its raster (" +
              std::to_string(run.source.cols) + " x " + std::to_string(run.source.rows) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace thermalquality
