#pragma once

#include "platform/Rgba.h"

#include <optional>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace quillstone {

// How a block of generated-document text looks. Families are fixed faces
// from Debian font packages, registered privately so that a certificate or
// sample PDF comes out the same on every machine whatever else is installed.
struct TextStyle {
    enum class Family { Sans, Serif, Mono };
    Family family = Family::Sans;
    double size = 12;        // points
    int weight = 400;        // CSS-style weight: 400 regular, 500 medium, 600 semibold, 700 bold
    double red = 0, green = 0, blue = 0, alpha = 1; // 0...1
    double lineSpacing = 0;  // points added between lines
    bool justified = false;
    // Lines break only at spaces, never inside a word such as a registry
    // number "4410-2026-00317". Only for texts whose words all fit the width.
    bool breaksOnlyAtSpaces = false;

    static TextStyle coloured(Family family, double size, int weight, const Rgba& colour)
    {
        TextStyle s;
        s.family = family;
        s.size = size;
        s.weight = weight;
        s.red = colour.r;
        s.green = colour.g;
        s.blue = colour.b;
        s.alpha = colour.a;
        return s;
    }
};

// A text laid out once in points (72 per inch, no hinting), so that the
// same layout draws identically on a PDF surface and on a scaled image
// surface. Words wrap at the width; with a height limit, lines that do not
// fit are dropped and the last line that fits ends in an ellipsis. Words
// longer than the width break between characters, never with a hyphen
// (a digest must print exactly).
class TextBlock {
public:
    TextBlock(std::string_view utf8, const TextStyle& style, double width,
              std::optional<double> maxHeight = std::nullopt);
    ~TextBlock();
    TextBlock(TextBlock&& other) noexcept;
    TextBlock& operator=(TextBlock&& other) noexcept;
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    // Height and width of the laid-out lines (logical extents), in points.
    double height() const;
    double width() const;
    int lineCount() const;
    bool isEllipsized() const;

    // Draws with the block's top-left corner at (left, top) in the
    // context's current user space (y downwards).
    void draw(cairo_t* cr, double left, double top) const;

private:
    void truncateToHeight(const std::string& text, double maxHeight);

    PangoLayout* layout_ = nullptr;
    TextStyle style_;
    bool ellipsized_ = false;
};

} // namespace quillstone
