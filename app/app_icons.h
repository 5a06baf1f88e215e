// The printers' icons, drawn by app/icons/make_icons.py and built into the
// program (app/icons/embed_icons.cmake): a receipt printer and a label
// printer, each at the three sizes PAPPL serves.
#pragma once

#include <cstddef>

// One PNG file's bytes.
struct AppIconData {
  const unsigned char* data;
  size_t size;
};

// Small (48 pixels), medium (128) and large (512), in the order of PAPPL's
// driver data icons.
extern const AppIconData kAppReceiptIcons[3];
extern const AppIconData kAppLabelIcons[3];
