#pragma once

#include "platform/PdfRect.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace quillstone {

// A box on one PDF page in top-left-origin page units (PDF points when the
// page size is the media box's size), y growing downwards.
struct NormalizedBBox {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    double pageWidth = 1;
    double pageHeight = 1;

    NormalizedBBox() = default;
    // Sizes below 1, and NaN, become 1; x and y are kept as given.
    NormalizedBBox(double x, double y, double width, double height, double pageWidth, double pageHeight);

    // Builds a box exactly as given, without the minimum of 1 (decoding).
    static NormalizedBBox raw(double x, double y, double width, double height, double pageWidth, double pageHeight);

    // The box in PDF space (bottom-left origin) of the given media box.
    PdfRect pdfRect(const PdfRect& mediaBox) const;
    // x, y, width, height rounded to one decimal (halves away from zero).
    std::array<double, 4> arrayRepresentation() const;
    // x, y, width, height in the top-left page space.
    PdfRect cgRectTopLeft() const;
    // "bbox [x, y, w, h]" with one decimal each.
    std::string formattedLabel() const;

    bool operator==(const NormalizedBBox&) const = default;
};

void to_json(nlohmann::json& j, const NormalizedBBox& box);
void from_json(const nlohmann::json& j, NormalizedBBox& box);

} // namespace quillstone

template <>
struct std::hash<quillstone::NormalizedBBox> {
    std::size_t operator()(const quillstone::NormalizedBBox& box) const noexcept;
};
