// PDF documents for the document filter tests, written by hand so that
// nothing downloaded is needed: labels with text, a bar code and a gray
// picture, and the kinds of bad file a printer application meets (damaged,
// encrypted with a password, too many pages, too large a page).
#pragma once

#include <string>
#include <vector>

namespace thermaltest {

// One page: its size in points, its content stream (PDF operators; the font
// /F1 is Helvetica) and its /Rotate.
struct PdfPage {
  double width = 0, height = 0;
  std::string content;
  int rotate = 0;
};

// A PDF of the pages. encryptedWithPassword adds a standard security
// handler whose passwords are unknown: readers find the file locked.
std::string PdfOf(const std::vector<PdfPage>& pages, bool encryptedWithPassword = false);

// The content of a label page of the given size: a frame 2 pt inside the
// edge, a title and an address in Helvetica, a bar code of thin and thick
// bars, and (withPicture) a gray picture, a ramp from white to black with a
// dark disc, in the lower half. It is drawn for a 4 x 6 in page and scaled
// to fit the page given.
std::string LabelContent(double width, double height, bool withPicture = true);

// The first `keep` bytes of a document, as an interrupted download leaves
// it.
std::string Truncated(const std::string& document, size_t keep);

}  // namespace thermaltest
