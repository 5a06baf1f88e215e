// Content-aware halftoning: each region of a page gets the binarisation that
// suits it. Two-tone content (text, rules, barcodes, QR codes, areas that
// already arrive in black and white) keeps the threshold, which keeps its
// edges where they are; continuous tone (photos, gradients, gray logos) gets
// error diffusion, which keeps its shades.
//
// The page is classified in square tiles. A tile is toned when a quarter of
// its pixels are smooth mid-tones (gray, and close to the pixels two dots
// away on all four sides) and few are sharp: the anti-aliased edge of a
// letter or a bar is gray too, but never smooth, since black or white lies
// next to it, and a code or text drawn in gray has edges everywhere. A
// continuous-tone region starts where a toned tile has eight toned
// neighbours, grows over toned tiles and tiles of smooth gray (a gradient's
// light or dark end), and takes from the tiles around it the pixels that
// continue its tone, so that a photo's edge lies inside its region and is
// diffused along with the photo. Each region is diffused on its own, over
// its bounding box, with the other pixels of the box standing as their
// thresholded black or white: they hand no error of their own to the photo,
// and the photo's error never reaches the pixels the threshold prints.
#pragma once

#include <opencv2/core.hpp>

namespace zoapi {

// The side of the square tiles a page is classified in, in pixels.
constexpr int kContentTile = 8;

// The continuous-tone tiles of an 8-bit gray page: a CV_8UC1 map with one
// pixel per tile (ceil(rows / kContentTile) x ceil(cols / kContentTile)), 255
// where the tile belongs to a continuous-tone region, 0 where it is two-tone.
cv::Mat continuousToneTiles(const cv::Mat& gray);

// Binarises an 8-bit gray page region by region: two-tone content as the
// threshold mode does (Otsu's threshold of the whole page, and with
// `adaptive` the darker of it and the 7 x 7 adaptive one), each
// continuous-tone region by error diffusion to two levels with the kernel
// `algorithm` (serpentine, as the diffusion mode). A page that is continuous
// tone all over comes out as the diffusion mode prints it, one without any
// as the threshold mode does. Returns a new image of 0 and 255.
cv::Mat contentAwareBinary(const cv::Mat& gray, bool adaptive, int algorithm);

}  // namespace zoapi
