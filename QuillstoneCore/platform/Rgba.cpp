/*
 * Fills rectangles by first making the colour the cairo source, which stays set on the context
 * afterwards.
 */
#include "platform/Rgba.h"

#include <cairo.h>

namespace quillstone {

void Rgba::setSource(cairo_t* cr) const { cairo_set_source_rgba(cr, r, g, b, a); }

void Rgba::fill(cairo_t* cr, double x, double y, double width, double height) const
{
    setSource(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

} // namespace quillstone
