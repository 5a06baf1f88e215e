// Temporary folders and files for tests.
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace thermaltest {

// mkdtemp gives a name no other test, nor another run at the same time, has.
TempFolder::TempFolder() {
  std::string pattern = ::testing::TempDir() + "thermal-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = pattern;
}

// Links, FIFOs and files alike: remove_all removes a link, never its target.
TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Joins the folder and the name.
std::string TempFolder::File(const std::string& name) const { return path_ + "/" + name; }

// Binary, so the file holds exactly the bytes given.
std::string TempFolder::Write(const std::string& name, const std::string& contents) const {
  const std::string path = File(name);
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// Binary, so line ends and zero bytes come back as written.
std::string FileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace thermaltest
