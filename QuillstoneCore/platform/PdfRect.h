#pragma once

#include <algorithm>
#include <optional>

namespace quillstone {

// An axis-aligned rectangle of a PDF page in whatever space the caller names
// (PDF user space, bottom-left origin, or a top-left space). Origin plus size;
// a negative size is allowed and `standardized` turns it positive.
struct PdfRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }

    // The same rectangle with non-negative width and height.
    PdfRect standardized() const { return PdfRect{minX(), minY(), maxX() - minX(), maxY() - minY()}; }

    // Smallest rectangle holding both.
    PdfRect united(const PdfRect& other) const
    {
        const double x1 = std::min(minX(), other.minX());
        const double y1 = std::min(minY(), other.minY());
        const double x2 = std::max(maxX(), other.maxX());
        const double y2 = std::max(maxY(), other.maxY());
        return PdfRect{x1, y1, x2 - x1, y2 - y1};
    }

    // The common part; absent when the two do not meet (touching edges meet,
    // giving a zero-sized rectangle).
    std::optional<PdfRect> intersection(const PdfRect& other) const;

    // Grown by dx on the left and right and by dy at the top and bottom
    // (negative values shrink it).
    PdfRect grownBy(double dx, double dy) const;

    bool operator==(const PdfRect&) const = default;
};

} // namespace quillstone
