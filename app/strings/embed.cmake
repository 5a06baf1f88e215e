# Writes OUTPUT, a C++ source that holds each strings file of INPUTS (a list)
# as a raw string literal in kAppStringsFiles (see app/web_strings.h). The
# language is the file's name without its extension.
#
# The files hold no comments: PAPPL 1.3.1's strings reader (and 1.4's) goes
# on after a /* comment */ as if the character after it were the opening
# quote of a key, reads an empty key, logs a missing separator and stops
# loading the file, so a comment would drop every text after it. A file
# with one is refused here.
set(delimiter "strings")
set(entries "")
set(count 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(language ${input} NAME_WE)
  file(READ ${input} text)
  string(FIND "${text}" "/*" comment)
  if(NOT comment EQUAL -1)
    message(FATAL_ERROR "${input} holds a comment, which PAPPL 1.3.1 cannot read past")
  endif()
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw string's delimiter )${delimiter}\"")
  endif()
  string(APPEND entries "    {\"${language}\", \"/strings/${language}.strings\", R\"${delimiter}(${text})${delimiter}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
  "// Made from app/strings/*.strings by app/strings/embed.cmake; edit those.\n"
  "#include \"web_strings.h\"\n\n"
  "const AppStringsFile kAppStringsFiles[] = {\n${entries}};\n"
  "const int kAppStringsFileCount = ${count};\n")
# Only a changed text recompiles the program.
configure_file(${OUTPUT}.tmp ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.tmp)
