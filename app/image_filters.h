// The picture filters (image_filters.cpp): a PNG (libpng) or JPEG (libjpeg)
// picture decoded to 8-bit gray, placed on the media as a CUPS queue places
// it and printed through the driver's own page path, once per copy.
#pragma once

#include "pappl-compat.h"

// Pixels of a PNG or JPEG picture (64 M) beyond which its job fails with a
// message saying so.
constexpr long long kAppMaxImagePixels = 1LL << 26;

// image/png and image/jpeg: the picture on one page.
bool AppPngFilter(pappl_job_t* job, pappl_device_t* device, void* data);
bool AppJpegFilter(pappl_job_t* job, pappl_device_t* device, void* data);
