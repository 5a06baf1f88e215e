// The built-in test page of every model (testpage.cpp).
#pragma once

#include <cstddef>

#include "pappl-compat.h"

// Writes the model's test page into the spool folder and returns its path
// in buffer; null when it cannot.
const char* AppTestPageCallback(pappl_printer_t* printer, char* buffer, size_t bufsize);
