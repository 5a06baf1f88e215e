// Pages of a web server for the tests (see web_page.h).
#include "web_page.h"

#include <cups/cups.h>

#include <cctype>
#include <cstdio>

namespace {

const int kHttpSeconds = 30;  // one page, on a loaded machine

}  // namespace

WebPage FetchWebPage(int port, const std::string& path, const std::string& form, const std::string& language) {
  WebPage page;
  // Connects over IPv4 without TLS, blocking, giving up after kHttpSeconds (given in milliseconds
  // here).
  http_t* http =
      httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, kHttpSeconds * 1000, nullptr);
  if (!http) return page;
  httpSetTimeout(http, kHttpSeconds, nullptr, nullptr);
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_ACCEPT_LANGUAGE, language.c_str());
  bool sent = false;
  if (form.empty()) {
    sent = httpGet(http, path.c_str()) == 0;
  } else {
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
    // The body length must be set before httpPost so the request carries Content-Length.
    httpSetLength(http, form.size());
    sent = httpPost(http, path.c_str()) == 0 &&
           httpWrite2(http, form.data(), form.size()) == static_cast<ssize_t>(form.size());
  }
  if (sent) {
    http_status_t status;
    // Interim 100 Continue answers are skipped to reach the final status.
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    page.status = status;
    // A missing Location field leaves location empty.
    page.location = httpGetField(http, HTTP_FIELD_LOCATION);
    char buffer[8192];
    ssize_t bytes;
    while ((bytes = httpRead2(http, buffer, sizeof(buffer))) > 0) page.body.append(buffer, static_cast<size_t>(bytes));
  }
  httpClose(http);
  return page;
}

std::string FormEncoded(const std::string& value) {
  std::string encoded;
  for (unsigned char c : value) {
    // Unreserved characters pass as they are; every other byte becomes %XX in upper-case hex, so a
    // space becomes %20.
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminator.
      char hex[4];
      snprintf(hex, sizeof(hex), "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}
