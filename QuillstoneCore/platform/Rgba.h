#pragma once

typedef struct _cairo cairo_t;

namespace quillstone {

// A colour for drawn pages: components 0...1, alpha not premultiplied.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;

    // From 0...255 channel values, as colours are usually written down.
    static constexpr Rgba bytes(int red, int green, int blue, double alpha = 1)
    {
        return Rgba{red / 255.0, green / 255.0, blue / 255.0, alpha};
    }

    void setSource(cairo_t* cr) const;
    // Fills the rectangle in the context's current user space.
    void fill(cairo_t* cr, double x, double y, double width, double height) const;
};

} // namespace quillstone
