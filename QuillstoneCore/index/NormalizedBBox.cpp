/*
 * Builds page boxes and turns them into PDF rectangles, rounded arrays, labels, JSON and hash
 * values. The public constructor raises small sizes to 1, while raw() stores what it is given and
 * serves from_json. Conversions read the box without changing it.
 */
#include "index/NormalizedBBox.h"

#include "platform/JsonFields.h"

#include <charconv>
#include <cmath>

namespace quillstone {

namespace {

// IEEE maxNum: a NaN operand yields the other one.
double atLeastOne(double value)
{
    // NaN needs its own test: the comparison below is false for it and would let it through.
    if (std::isnan(value)) return 1.0;
    return value < 1.0 ? 1.0 : value;
}

// std::round takes halves away from zero, so 0.25 becomes 2.5, then 3, then 0.3.
double roundToTenth(double value) { return std::round(value * 10.0) / 10.0; }

void appendOneDecimal(std::string& out, double value)
{
    char buffer[64];
    // Fixed format with one digit writes 12 as "12.0"; to_chars ignores the locale, so the decimal
    // sign stays a point.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    out.append(buffer, result.ptr);
}

} // namespace

NormalizedBBox::NormalizedBBox(double x_, double y_, double width_, double height_, double pageWidth_, double pageHeight_)
    : x(x_), y(y_), width(atLeastOne(width_)), height(atLeastOne(height_)),
      pageWidth(atLeastOne(pageWidth_)), pageHeight(atLeastOne(pageHeight_))
{
}

NormalizedBBox NormalizedBBox::raw(double x_, double y_, double width_, double height_, double pageWidth_, double pageHeight_)
{
    NormalizedBBox box;
    box.x = x_;
    box.y = y_;
    box.width = width_;
    box.height = height_;
    box.pageWidth = pageWidth_;
    box.pageHeight = pageHeight_;
    return box;
}

// Scales by media box size over page size, then flips y: the lower edge is the media box's top
// less the scaled y and height. With a 600 x 800 media box at the origin and a 1200 x 1600 page,
// box (100, 200, 300, 40) becomes x 50, y 800 - 100 - 20 = 680, width 150, height 20.
PdfRect NormalizedBBox::pdfRect(const PdfRect& mediaBox) const
{
    const PdfRect mb = mediaBox.standardized();
    const double sx = mb.width / pageWidth;
    const double sy = mb.height / pageHeight;
    return PdfRect{mb.minX() + x * sx, mb.maxY() - y * sy - height * sy, width * sx, height * sy};
}

std::array<double, 4> NormalizedBBox::arrayRepresentation() const
{
    return {roundToTenth(x), roundToTenth(y), roundToTenth(width), roundToTenth(height)};
}

PdfRect NormalizedBBox::cgRectTopLeft() const { return PdfRect{x, y, width, height}; }

std::string NormalizedBBox::formattedLabel() const
{
    std::string out = "bbox [";
    appendOneDecimal(out, x);
    out += ", ";
    appendOneDecimal(out, y);
    out += ", ";
    appendOneDecimal(out, width);
    out += ", ";
    appendOneDecimal(out, height);
    out += "]";
    return out;
}

void to_json(nlohmann::json& j, const NormalizedBBox& box)
{
    j = nlohmann::json{{"x", box.x},
                       {"y", box.y},
                       {"width", box.width},
                       {"height", box.height},
                       {"pageWidth", box.pageWidth},
                       {"pageHeight", box.pageHeight}};
}

void from_json(const nlohmann::json& j, NormalizedBBox& box)
{
    // Going through raw() keeps a stored width of 0.5 as 0.5; the public constructor would make it
    // 1 and the decoded box would differ from the coded one.
    box = NormalizedBBox::raw(JsonFields::number(j, "x"), JsonFields::number(j, "y"), JsonFields::number(j, "width"),
                              JsonFields::number(j, "height"), JsonFields::number(j, "pageWidth"),
                              JsonFields::number(j, "pageHeight"));
}

} // namespace quillstone

std::size_t std::hash<quillstone::NormalizedBBox>::operator()(const quillstone::NormalizedBBox& box) const noexcept
{
    // +0.0 folds -0 into 0 so equal boxes hash alike.
    std::size_t seed = 0;
    // The shifts of the running seed make the order of the fields count.
    for (double v : {box.x, box.y, box.width, box.height, box.pageWidth, box.pageHeight})
        seed ^= std::hash<double>{}(v + 0.0) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
