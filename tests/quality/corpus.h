// The pages the print quality is measured on: shipping labels and receipts
// drawn as PDF with cairo (codes, small and large text, photos, gradients,
// gray logos, rules), each with a region page of the same geometry on which
// every measured region is a solid fill of its own gray. Rasterised through
// the same pipeline, the region page marks the regions in dots exactly,
// whatever scaling the print system applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace thermalquality {

enum class ElementKind {
  Text,       // lines of DejaVu Sans at a size, in the box's top-left corner
  Bold,       // the same in DejaVu Sans Bold
  TextImage,  // bold lines rendered with smoothed edges into an embedded
              // picture, as a logo or a scanned form brings them
  Code128,    // code set B, module width `size` pt, height h
  Ean13,      // 12 or 13 digits, module width `size` pt, height h
  Qr,         // module width `size` pt
  Photo,      // a generated photo-like picture filling the box (seed)
  Gradient,   // a PDF shading from black on the left to white on the right
  Logo,       // flat gray shapes with hard edges filling the box
  Rule,       // a black line along the top of the box, `size` pt thick
  Frame,      // a black rectangle outline, `size` pt thick
};

// What a measurement does with a region.
enum class RegionKind {
  Text,  // read back by OCR and compared with its known text
  Code,  // decoded and compared with its known data
  Tone,  // continuous tone: compared with the source after blurring
};

// One thing drawn on a page, in points from the layout's top-left corner.
struct Element {
  ElementKind kind = ElementKind::Text;
  double x = 0, y = 0, w = 0, h = 0;
  double size = 0;    // font size, module width or line width (pt)
  std::string text;   // text (lines split by '\n') or code data
  double ink = 0;     // text gray, 0 black to 1 white
  uint32_t seed = 0;  // photos
};

// A drawing of a label or receipt, width x height points.
struct Layout {
  std::string name;
  double width = 0, height = 0;
  std::vector<Element> elements;
};

// One page of the corpus: a layout centred on a PDF page of its own size,
// printed on a model with the print system's fit-to-page.
struct CorpusPage {
  std::string name;  // file names and the table
  const Layout* layout = nullptr;
  double pageWidth = 0;   // the PDF page (pt); larger than the layout to
  double pageHeight = 0;  // make fit-to-page scale it down
  std::string model;      // PPD name: escpos58, escpos80, tspl4in, tspl300
  std::string pageSize;   // the PPD's PageSize choice to print on
};

// A measured region: the gray it is filled with on the region page, and the
// text or code data it holds.
struct Region {
  RegionKind kind = RegionKind::Text;
  int gray = 0;
  std::string known;
};

// Every page of the corpus.
const std::vector<CorpusPage>& Corpus();
// The corpus page of that name, or nullptr.
const CorpusPage* FindPage(const std::string& name);

// The measured regions of a layout, in the order of its elements.
std::vector<Region> Regions(const Layout& layout);

// Writes the page (or, with regionPage, its region page) as a one-page PDF;
// on failure returns false and says why in error.
bool WritePdf(const CorpusPage& page, bool regionPage, const std::string& path, std::string& error);

}  // namespace thermalquality
