# Writes OUTPUT, a C++ source that holds the printer icons of app/icons
# (KIND-SIZE.png for the kinds receipt and label and the sizes sm, md, lg)
# as byte arrays, kAppReceiptIcons and kAppLabelIcons (see app/app_icons.h).
# ICON_DIR is the folder of the PNG files.
set(arrays "")
foreach(kind receipt label)
  set(entries "")
  foreach(size sm md lg)
    set(png ${ICON_DIR}/${kind}-${size}.png)
    file(READ ${png} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR bytes "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," values "${hex}")
    string(APPEND arrays "const unsigned char k_${kind}_${size}[${bytes}] = {${values}};\n")
    string(APPEND entries "{k_${kind}_${size}, sizeof(k_${kind}_${size})}, ")
  endforeach()
  string(SUBSTRING ${kind} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${kind} 1 -1 rest)
  string(APPEND tables "const AppIconData kApp${first}${rest}Icons[3] = {${entries}};\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
  "// Made from app/icons/*.png by app/icons/embed_icons.cmake; redraw them with\n"
  "// app/icons/make_icons.py.\n"
  "#include \"app_icons.h\"\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n${tables}")
# Only changed icons recompile the program.
configure_file(${OUTPUT}.tmp ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.tmp)
