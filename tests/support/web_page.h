// Pages of a web server on 127.0.0.1 for the tests: GET, and POST of a
// form, with the answer's status, Location and body.
#pragma once

#include <string>

struct WebPage {
  int status = 0;        // HTTP status, 0 when the server could not be reached
  std::string location;  // the Location field of a redirect
  std::string body;
};

// GETs path (form empty) or POSTs the url-encoded form to it, with the
// given Accept-Language.
WebPage FetchWebPage(int port, const std::string& path, const std::string& form = "",
                     const std::string& language = "en");

// A form value url-encoded.
std::string FormEncoded(const std::string& value);
