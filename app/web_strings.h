// The web interface's texts for the application's own options, one PAPPL
// strings file per language (app/strings/*.strings), built into the program
// so that it needs no installed data files. The files' syntax is PAPPL's:
// "key" = "text"; with the attribute name as the key of an option's label
// and "name.value" as the key of a value's name.
#pragma once

struct AppStringsFile {
  const char* language;  // ISO language tag, as PAPPL matches Accept-Language
  const char* path;      // where the web server serves the file
  const char* data;      // the file's text
};

extern const AppStringsFile kAppStringsFiles[];
extern const int kAppStringsFileCount;
