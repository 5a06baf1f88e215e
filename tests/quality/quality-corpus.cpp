// quality-corpus: writes the pages of the print-quality corpus as PDF, each
// with its region page: quality-corpus FOLDER [PAGE...] writes
// FOLDER/<page>.pdf and FOLDER/<page>-regions.pdf for the pages named (all
// without names).
#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"

// Writes the corpus pages named on the command line, or all of them.
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: quality-corpus FOLDER [PAGE...]\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<const thermalquality::CorpusPage*> pages;
  for (int i = 2; i < argc; ++i) {
    const thermalquality::CorpusPage* page = thermalquality::FindPage(argv[i]);
    if (!page) {
      fprintf(stderr, "quality-corpus: no page named %s\n", argv[i]);
      return 2;
    }
    pages.push_back(page);
  }
  if (pages.empty())
    for (const thermalquality::CorpusPage& page : thermalquality::Corpus()) pages.push_back(&page);
  for (const thermalquality::CorpusPage* page : pages) {
    for (const bool regions : {false, true}) {
      const std::string path = folder + "/" + page->name + (regions ? "-regions" : "") + ".pdf";
      std::string error;
      if (!thermalquality::WritePdf(*page, regions, path, error)) {
        fprintf(stderr, "quality-corpus: %s\n", error.c_str());
        return 1;
      }
      printf("%s\n", path.c_str());
    }
  }
  return 0;
}
