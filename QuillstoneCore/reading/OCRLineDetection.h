#pragma once

#include <utility>
#include <vector>

// The detection model's probability map cut into text lines: connected
// regions over the threshold, the page's skew, each region widened by the
// unclip distance and turned by that skew.
namespace quillstone::OCRLineDetection {

// A text line found on the map: its axis-aligned bounds (clipped to the map)
// and the turned rectangle it was cut from, all in probability-map pixels.
struct CandidateBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    double centreX = 0;
    double centreY = 0;
    double width = 0;  // along the line
    double height = 0; // across it
    double angle = 0;  // radians, clockwise on the page (y grows downward)
};

std::vector<CandidateBox> extractTextBoxes(const float* map, int width, int height);
// The page's skew from the regions that are clearly lines (median of their
// main axes); 0 when there are none.
double estimateSkew(const std::vector<std::vector<std::pair<int, int>>>& regions);

} // namespace quillstone::OCRLineDetection
