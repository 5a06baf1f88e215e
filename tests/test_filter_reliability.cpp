// The filter under hostile conditions: output that fails, page headers that
// ask for absurd copies or carry numbers outside CUPS' enumerations, and
// message catalogs whose translations do not fit their keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter_process.h"
#include "raster_writer.h"
#include "temp_folder.h"

extern char** environ;

namespace {

using thermaltest::EnvChanges;
using thermaltest::FilterArgs;
using thermaltest::FilterResult;
using thermaltest::MakeFilledPage;
using thermaltest::MakePageHeader;
using thermaltest::RasterStream;
using thermaltest::RunFilter;
using thermaltest::TempFolder;
using thermaltest::TestDataPath;

// How the filter's standard output is set up.
enum class Output { FullDevice, Closed, ReaderGoesAway };

// Runs the filter on a raster file with SIGPIPE ignored, as a print system's
// children may have it, and standard output as given; returns its exit status
// and standard error.
FilterResult RunWithOutput(const std::string& rasterFile, Output output) {
  int errPipe[2], outPipe[2] = {-1, -1};
  FilterResult result;
  if (pipe(errPipe) != 0) return result;
  if (output == Output::ReaderGoesAway && pipe(outPipe) != 0) return result;
  const std::string ppd = "PPD=" + TestDataPath("receipt.ppd");
  const std::vector<std::string> args = FilterArgs("", rasterFile);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    dup2(errPipe[1], 2);
    if (output == Output::FullDevice) {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    } else if (output == Output::Closed) {
      close(1);
    } else {
      dup2(outPipe[1], 1);
    }
    // Only the descriptors set up above: a read end of the output pipe left
    // open here would keep the pipe alive after the reader goes away.
    close(errPipe[0]);
    close(errPipe[1]);
    if (outPipe[0] >= 0) {
      close(outPipe[0]);
      close(outPipe[1]);
    }
    std::vector<char*> argv{const_cast<char*>(RASTERTOTHERMAL_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    putenv(const_cast<char*>(ppd.c_str()));
    execv(RASTERTOTHERMAL_PATH, argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  if (output == Output::ReaderGoesAway) {
    close(outPipe[1]);
    // Read the start of the job, then go away as a printer connection would.
    char start[4096];
    size_t got = 0;
    while (got < sizeof(start)) {
      const ssize_t n = read(outPipe[0], start + got, sizeof(start) - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(outPipe[0]);
  }
  char chunk[4096];
  ssize_t n;
  while ((n = read(errPipe[0], chunk, sizeof(chunk))) > 0) result.err.append(chunk, static_cast<size_t>(n));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

// The lines of text starting with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(OutputFailure, EndsTheJobWithOneErrorAndStatusOne) {
  // Two long pages: far more data than a pipe holds, so the reader that goes
  // away leaves the filter writing mid-page.
  TempFolder folder;
  const std::string raster =
      folder.Write("job.ras", RasterStream({MakeFilledPage(MakePageHeader(576, 3000, 8), 0x00),
                                            MakeFilledPage(MakePageHeader(576, 3000, 8), 0x00)}));
  const struct {
    const char* name;
    Output output;
    const char* reason;
  } cases[] = {
      {"full device", Output::FullDevice, "No space left on device"},
      {"standard output closed", Output::Closed, "Bad file descriptor"},
      {"reader goes away mid-page", Output::ReaderGoesAway, "Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FilterResult result = RunWithOutput(raster, c.output);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::vector<std::string> errors = LinesStartingWith(result.err, "ERROR:");
    ASSERT_EQ(errors.size(), 1u) << result.err;
    EXPECT_EQ(errors[0], std::string("ERROR: Unable to write printer data: ") + c.reason);
  }
}

// A job of one small page with the given copies.
FilterResult CopiesJob(unsigned copies, const EnvChanges& more = {}) {
  EnvChanges env = more;
  env["PPD"] = TestDataPath("receipt.ppd");
  return RunFilter(FilterArgs(), RasterStream({MakeFilledPage(MakePageHeader(16, 8, 8, copies), 0x00)}), env);
}

TEST(Copies, CountsAboveTheCeilingAreRefusedBeforeThePage) {
  const FilterResult framingOnly = CopiesJob(0);  // no copies: the framing alone
  ASSERT_EQ(framingOnly.exitStatus, 0);
  const struct {
    const char* name;
    unsigned copies;
    EnvChanges env;
    bool printed;
  } cases[] = {
      {"the default ceiling", 9999, {}, true},
      {"one above the default ceiling", 10000, {}, false},
      {"above INT_MAX", 0x80000000u, {}, false},
      {"the largest count", 0xFFFFFFFFu, {}, false},
      {"a lower ceiling from the environment", 4, {{"THERMAL_MAX_COPIES", "3"}}, false},
      {"at a lower ceiling", 3, {{"THERMAL_MAX_COPIES", "3"}}, true},
      {"an unreadable ceiling keeps the default", 10000, {{"THERMAL_MAX_COPIES", "-5"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FilterResult result = CopiesJob(c.copies, c.env);
    if (c.printed) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_NE(result.err.find("PAGE: 1 " + std::to_string(c.copies) + "\n"), std::string::npos) << result.err;
      EXPECT_GT(result.out.size(), framingOnly.out.size());
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      const std::vector<std::string> errors = LinesStartingWith(result.err, "ERROR:");
      ASSERT_EQ(errors.size(), 1u) << result.err;
      EXPECT_EQ(errors[0].rfind("ERROR: Page 1: Page asks for " + std::to_string(c.copies) + " copies", 0), 0u)
          << errors[0];
      // Nothing of the page, not even its framing: the document's framing alone.
      EXPECT_EQ(result.out.find(std::string(600, '\0')), std::string::npos);
      EXPECT_LT(result.out.size(), framingOnly.out.size());
    }
  }
}

TEST(HostileHeader, NumbersOutsideTheEnumerationsAreRefusedCleanly) {
  // Read as plain numbers: no sanitizer report, one error line.
  const struct {
    const char* name;
    size_t offset;
    unsigned value;
    const char* message;
  } cases[] = {
      {"colour space", offsetof(cups_page_header2_t, cupsColorSpace), 65537, "color space 65537"},
      {"colour order", offsetof(cups_page_header2_t, cupsColorOrder), 65537, "color order 65537"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    thermaltest::RasterPage page = MakeFilledPage(MakePageHeader(16, 8, 8), 0xFF);
    std::memcpy(reinterpret_cast<unsigned char*>(&page.header) + c.offset, &c.value, sizeof(c.value));
    const FilterResult result =
        RunFilter(FilterArgs(), RasterStream({page}), EnvChanges{{"PPD", TestDataPath("receipt.ppd")}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

TEST(Catalogs, TranslationsWithOtherConversionsThanTheirKeyAreIgnored) {
  const struct {
    const char* translation;
    const char* expected;
  } cases[] = {
      {"PPD %s %s %s %s kaputt", "ERROR: Unable to open PPD file: No such file or directory\n"},
      {"PPD kaputt: %d", "ERROR: Unable to open PPD file: No such file or directory\n"},
      {"PPD kaputt: %n%s", "ERROR: Unable to open PPD file: No such file or directory\n"},
      {"PPD kaputt", "ERROR: Unable to open PPD file: No such file or directory\n"},
      {"100%% kaputt: %s", "ERROR: 100% kaputt: No such file or directory\n"},
      {"PPD kaputt: %-20.5s|", "ERROR: PPD kaputt: No su               |\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translation);
    TempFolder folder;
    folder.Write("de.strings", std::string("\"Unable to open PPD file: %s\" = \"") + c.translation + "\";\n");
    const FilterResult result = RunFilter(
        FilterArgs(), "",
        EnvChanges{{"PPD", "/nonexistent.ppd"}, {"LANG", "de_DE"}, {"RASTERTOTHERMAL_LOCALE_DIR", folder.Path()}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.expected);
  }
}

TEST(Catalogs, OnlyTheInstalledFolderAndTheOverrideAreRead) {
  // Without the override the filter looks only where it is installed: the
  // source tree's German catalog, which the tests otherwise use, is not read.
  const FilterResult result = RunFilter(
      FilterArgs(), "",
      EnvChanges{{"PPD", "/nonexistent.ppd"}, {"LANG", "de_DE"}, {"RASTERTOTHERMAL_LOCALE_DIR", std::nullopt}});
  EXPECT_EQ(result.err, "ERROR: Unable to open PPD file: No such file or directory\n");
}

}  // namespace
