// The web interface as people meet it: the application's server with a
// receipt and a label printer, and their pages fetched over HTTP as a
// browser asks for them in English, German and French. The defaults page
// shows each of the application's options under its label, in the
// browser's language, with a readable name for each value, and only the
// options the printer's language uses; the home and printer pages keep
// PAPPL's own texts in that language; IPP clients find the same texts
// through printer-strings-uri.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app_options.h"
#include "app_server.h"
#include "loopback_server.h"
#include "models.h"
#include "options.h"
#include "strings_file.h"
#include "web_page.h"
#include "web_strings.h"

namespace {

// The texts the program holds for a language ("en", "de", "fr").
std::map<std::string, std::string> Texts(const std::string& language) {
  std::map<std::string, std::string> texts;
  for (int i = 0; i < kAppStringsFileCount; ++i)
    if (kAppStringsFiles[i].language == language) {
      std::string error;
      EXPECT_TRUE(ReadStringsFile(kAppStringsFiles[i].data, &texts, &error)) << error;
    }
  return texts;
}

// One field of PAPPL's defaults form: the label of its row and, for a
// list, the name shown for each value.
struct FormField {
  std::string label;
  std::map<std::string, std::string> valueNames;
};

// Whether text has `prefix` at text[at].
bool HasAt(const std::string& text, size_t at, const std::string& prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

// One row of a form's table as PAPPL writes it, on one line:
// <tr><th>LABEL:</th><td>CELL</td></tr>.
struct FormRow {
  std::string label;
  std::string cell;
  size_t end = 0;  // just past the row
};

// The form row at html[begin], if one starts there: the label runs to the
// row's first tag, which must be `</th><td>` after a colon, and the cell to
// the first `</td></tr>`, on the same line.
bool FormRowAt(const std::string& html, size_t begin, FormRow* row) {
  const std::string open = "<tr><th>", middle = "</th><td>", close = "</td></tr>";
  if (!HasAt(html, begin, open)) return false;
  const size_t labelBegin = begin + open.size();
  const size_t labelEnd = html.find('<', labelBegin);
  if (labelEnd == std::string::npos || labelEnd == labelBegin || html[labelEnd - 1] != ':' ||
      !HasAt(html, labelEnd, middle))
    return false;
  const size_t cellBegin = labelEnd + middle.size();
  const size_t cellEnd = html.find(close, cellBegin);
  if (cellEnd == std::string::npos) return false;
  row->cell = html.substr(cellBegin, cellEnd - cellBegin);
  if (row->cell.find_first_of("\r\n") != std::string::npos) return false;
  row->label = html.substr(labelBegin, labelEnd - 1 - labelBegin);
  row->end = cellEnd + close.size();
  return true;
}

// The list entry at cell[begin], if one starts there:
// <option value="VALUE" ...>NAME</option>, NAME holding no tag. *end is
// set just past it.
bool OptionAt(const std::string& cell, size_t begin, std::string* value, std::string* name, size_t* end) {
  const std::string open = "<option value=\"", close = "</option>";
  if (!HasAt(cell, begin, open)) return false;
  const size_t valueBegin = begin + open.size();
  const size_t valueEnd = cell.find('"', valueBegin);
  if (valueEnd == std::string::npos) return false;
  const size_t tagEnd = cell.find('>', valueEnd + 1);
  if (tagEnd == std::string::npos) return false;
  const size_t nameEnd = cell.find('<', tagEnd + 1);
  if (nameEnd == std::string::npos || !HasAt(cell, nameEnd, close)) return false;
  *value = cell.substr(valueBegin, valueEnd - valueBegin);
  *name = cell.substr(tagEnd + 1, nameEnd - tagEnd - 1);
  *end = nameEnd + close.size();
  return true;
}

// The first non-empty name="..." in a form field's cell, or "" when it has
// none.
std::string FieldName(const std::string& cell) {
  const std::string open = "name=\"";
  for (size_t at = cell.find(open); at != std::string::npos; at = cell.find(open, at + 1)) {
    const size_t begin = at + open.size();
    const size_t end = cell.find('"', begin);
    if (end == std::string::npos) return "";
    if (end > begin) return cell.substr(begin, end - begin);
  }
  return "";
}

// The fields of a defaults page by their names (PAPPL writes one table row
// a field: <tr><th>LABEL:</th><td>...name="FIELD"...</td></tr>); text that
// only looks like the start of a row or list entry is passed over.
std::map<std::string, FormField> FormFields(const std::string& html) {
  const std::string rowOpen = "<tr><th>", optionOpen = "<option value=\"";
  std::map<std::string, FormField> fields;
  size_t at = html.find(rowOpen);
  while (at != std::string::npos) {
    FormRow row;
    if (!FormRowAt(html, at, &row)) {
      at = html.find(rowOpen, at + 1);
      continue;
    }
    at = html.find(rowOpen, row.end);
    const std::string name = FieldName(row.cell);
    if (name.empty()) continue;
    FormField& field = fields[name];
    field.label = row.label;
    size_t option = row.cell.find(optionOpen);
    while (option != std::string::npos) {
      std::string value, valueName;
      size_t end = 0;
      if (OptionAt(row.cell, option, &value, &valueName, &end)) {
        field.valueNames[value] = valueName;
        option = row.cell.find(optionOpen, end);
      } else {
        option = row.cell.find(optionOpen, option + 1);
      }
    }
  }
  return fields;
}

// Whether a server log has a line where PAPPL's reader stopped reading a
// strings file: one of its complaints, then the word "strings" later on
// the same line.
bool LogsStringsFileError(const std::string& log) {
  size_t begin = 0;
  while (begin < log.size()) {
    const size_t end = std::min(log.find_first_of("\r\n", begin), log.size());
    const std::string line = log.substr(begin, end - begin);
    for (const char* complaint : {"Syntax error", "Missing", "Unterminated", "Invalid escape"}) {
      const size_t found = line.find(complaint);
      if (found != std::string::npos && line.find("strings", found + std::strlen(complaint)) != std::string::npos)
        return true;
    }
    begin = end + 1;
  }
  return false;
}

// A URI without its scheme and host ("/en.strings" of
// "http://localhost:8000/en.strings"); a URI not of that form is returned
// as it is.
std::string UriPath(const std::string& uri) {
  size_t scheme = 0;
  while (scheme < uri.size() && uri[scheme] >= 'a' && uri[scheme] <= 'z') ++scheme;
  if (scheme == 0 || uri.compare(scheme, 3, "://") != 0) return uri;
  const size_t host = scheme + 3;
  const size_t path = std::min(uri.find('/', host), uri.size());
  return path > host ? uri.substr(path) : uri;
}

// Whether an option is for receipt printers alone (ESC/POS standard mode:
// cutter, feeds, beeper, cash drawer, logos, raster command).
bool ReceiptOnly(const ThermalOption& option) { return option.families == ThermalFamilyBit(THERMAL_FAMILY_STANDARD); }

// A browser's Accept-Language and the texts it should get.
struct Language {
  const char* acceptLanguage;
  const char* texts;
  const char* printers;  // PAPPL's own heading of the printer list
};
const Language kLanguages[] = {
    {"en", "en", "Printers"},                      // English
    {"de", "de", "Drucker"},                       // German
    {"fr", "fr", "Imprimantes"},                   // French
    {"de-DE,de;q=0.9,en;q=0.8", "de", "Drucker"},  // as a German browser asks
    {"fr-CA", "fr", "Imprimantes"},                // a region without texts of its own
};

// The printers of the suite's server: a name and its driver.
struct Printer {
  const char* name;
  const char* driver;
};
const Printer kPrinters[] = {{"receipt", "escpos80"}, {"label", "tspl4in"}};

class AppWebTest : public ::testing::Test {
 protected:
  // One server for the suite; its printers print to a closed port (no test
  // here prints).
  static void SetUpTestSuite() {
    server_ = new AppServer(THERMAL_APP_PATH);
    std::string error, output;
    if (!server_->Start(&error)) {
      ADD_FAILURE() << error;
      delete server_;
      server_ = nullptr;
      return;
    }
    for (const Printer& printer : kPrinters)
      EXPECT_TRUE(server_->AddPrinter(printer.name, printer.driver, ClosedLoopbackPort(), &output)) << output;
  }
  static void TearDownTestSuite() {
    if (server_) {
      // PAPPL's reader logs a line where it stops reading a strings file.
      const std::string log = server_->Log();
      EXPECT_FALSE(LogsStringsFileError(log)) << log;
    }
    StopSuiteServer(server_);
  }
  void SetUp() override { ASSERT_NE(server_, nullptr); }

  static AppServer* server_;
};
AppServer* AppWebTest::server_ = nullptr;

// Every option the defaults page shows has its label and value names in
// the browser's language, and each printer shows the options its language
// uses: the receipt printer all of its own and no TSPL, the label printer
// none of the receipt printer's.
TEST_F(AppWebTest, DefaultsPagesNameEveryOptionAndValue) {
  for (const Language& language : kLanguages) {
    const std::map<std::string, std::string> texts = Texts(language.texts);
    for (const Printer& printer : kPrinters) {
      SCOPED_TRACE(std::string(printer.name) + " in " + language.acceptLanguage);
      const ThermalModel* model = ThermalFindModel(printer.driver);
      ASSERT_NE(model, nullptr);
      const WebPage page =
          FetchWebPage(server_->port(), std::string("/") + printer.name + "/printing", "", language.acceptLanguage);
      ASSERT_EQ(page.status, HTTP_STATUS_OK) << page.body;
      const std::map<std::string, FormField> fields = FormFields(page.body);
      int shown = 0;
      for (const ThermalOption* entry : AppAttributeOptions()) {
        const ThermalOption& option = *entry;
        const auto field = fields.find(option.ippName);
        const bool expected = model->receipt ? (option.families & ThermalFamilyBit(THERMAL_FAMILY_STANDARD)) != 0
                                             : (option.families & ThermalFamilyBit(THERMAL_FAMILY_TSPL)) != 0;
        if (model->receipt || ReceiptOnly(option)) {
          EXPECT_EQ(field != fields.end(), expected) << option.ippName << (expected ? " is missing" : " is shown");
        }
        if (field == fields.end()) continue;
        ++shown;
        EXPECT_EQ(field->second.label, texts.at(option.ippName));
        if (option.kind == ThermalOptionKind::Keyword) {
          EXPECT_FALSE(field->second.valueNames.empty()) << option.ippName;
        }
        for (const auto& value : field->second.valueNames) {
          const auto name = texts.find(std::string(option.ippName) + "." + value.first);
          ASSERT_NE(name, texts.end()) << option.ippName << " shows " << value.first;
          EXPECT_EQ(value.second, name->second);
        }
      }
      EXPECT_GT(shown, 0) << page.body;
      if (model->receipt && fields.count("command-mode")) {
        EXPECT_EQ(fields.at("command-mode").valueNames.count("tspl"), 0u) << "a receipt printer offers TSPL";
      }
    }
  }
}

// The home page and each printer's page are in the browser's language
// (PAPPL's texts are not lost beside the application's) and name the
// printers' models; the printer page links to its defaults page.
TEST_F(AppWebTest, HomeAndPrinterPagesInEveryLanguage) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.acceptLanguage);
    const WebPage home = FetchWebPage(server_->port(), "/", "", language.acceptLanguage);
    ASSERT_EQ(home.status, HTTP_STATUS_OK) << home.body;
    EXPECT_NE(home.body.find(std::string(">") + language.printers + "</h1>"), std::string::npos) << home.body;
    for (const Printer& printer : kPrinters) {
      const std::string description = ThermalFindModel(printer.driver)->description;
      EXPECT_NE(home.body.find(description), std::string::npos) << home.body;
      const WebPage page =
          FetchWebPage(server_->port(), std::string("/") + printer.name + "/", "", language.acceptLanguage);
      ASSERT_EQ(page.status, HTTP_STATUS_OK) << page.body;
      EXPECT_NE(page.body.find(description), std::string::npos) << page.body;
      EXPECT_NE(page.body.find(std::string("href=\"/") + printer.name + "/printing\""), std::string::npos);
    }
  }
}

// An IPP client asking in a language finds the application's texts for it
// through printer-strings-uri, as CUPS does to name vendor options.
TEST_F(AppWebTest, PrinterStringsUriServesTheTexts) {
  for (int i = 0; i < kAppStringsFileCount; ++i) {
    const AppStringsFile& file = kAppStringsFiles[i];
    SCOPED_TRACE(file.language);
    ipp_t* request = PrinterRequest(*server_, IPP_OP_GET_PRINTER_ATTRIBUTES, "receipt");
    ipp_attribute_t* natural = ippFindAttribute(request, "attributes-natural-language", IPP_TAG_LANGUAGE);
    ASSERT_NE(natural, nullptr);
    ippSetString(request, &natural, 0, file.language);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-strings-uri");
    ipp_t* response = SendToPrinter(*server_, "receipt", request);
    const char* uri = ippGetString(ippFindAttribute(response, "printer-strings-uri", IPP_TAG_URI), 0, nullptr);
    const std::string path = uri ? UriPath(uri) : "";
    ippDelete(response);
    EXPECT_EQ(path, file.path);
    const WebPage strings = FetchWebPage(server_->port(), file.path, "", file.language);
    EXPECT_EQ(strings.status, HTTP_STATUS_OK);
    EXPECT_EQ(strings.body, file.data);
  }
}

}  // namespace
