#pragma once

#include "index/CitationHit.h"
#include "platform/TextBlock.h"
#include "reading/CertificateValues.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace quillstone {

// The certificate page laid out once, in points; drawn on the PDF page and
// on the bitmap alike. Its text layouts belong to the thread that made it.
struct CertificateLayout {
    static constexpr double kPageWidth = 612;
    static constexpr double kPageHeight = 792;
    static constexpr double kBadgeMinHeight = 24;

    // A text placed in its rectangle, given in page points with y from the
    // bottom edge; drawn from the rectangle's top, the last fitting line
    // ending in an ellipsis.
    struct PlacedText {
        TextBlock block;
        double left;
        double top; // from the page's top edge

        PlacedText(const std::string& text, const TextStyle& style, double x, double y, double w, double h)
            : block(text, style, w, h), left(x), top(kPageHeight - y - h)
        {
        }
        void draw(cairo_t* cr) const { block.draw(cr, left, top); }
    };

    struct Panel {
        double x, y, w, h; // y from the bottom edge
        double top() const { return kPageHeight - y - h; }
    };

    std::vector<PlacedText> texts;
    Panel clausePanel;
    double badgeHeight = kBadgeMinHeight;
    cairo_surface_t* crop = nullptr; // not owned

    // The texts for a page with or without the page view; the crop itself is
    // set once drawn. `pageUndrawn`: the original is there but its page could
    // not be drawn (refused as too costly, or no such page), which the
    // certificate says where the view would be.
    static CertificateLayout layOut(const CitationHit& hit, const std::string& digest, const std::string& timestamp,
                                    const ForensicExporter::Seal& seal, ForensicExporter::OriginalState state,
                                    bool withCrop, bool pageUndrawn = false);

    // The whole page in points, top-left user space of 612 x 792.
    void draw(cairo_t* cr) const;
};

} // namespace quillstone
