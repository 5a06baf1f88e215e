// Files a test writes for the program under test: a temporary folder that
// goes with everything in it, and reading a file back.
#pragma once

#include <string>

namespace thermaltest {

// A fresh folder in the test's temporary folder, removed with its files when
// the object goes, also when the test fails half-way.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path of the file name in the folder; the file is not created.
  std::string File(const std::string& name) const;
  // Writes contents to the file name in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

// The bytes of a file, empty when it cannot be read.
std::string FileContents(const std::string& path);

}  // namespace thermaltest
