#pragma once

#include "index/NormalizedBBox.h"
#include "platform/PageGeometry.h"

#include <QRectF>
#include <QTransform>

#include <vector>

class QPainter;

namespace quillstone {

// The highlight boxes of one page: amber fill with a darker rule along each
// line's lower edge, drawn over the page with fractional coordinates (no
// pixel rounding). Boxes are in the unrotated media box, top-left origin;
// the page's rotation carries them along, so a rule follows its line.
class ForensicSubpixelOverlay {
public:
    void setTarget(const PageGeometry& geometry, std::vector<NormalizedBBox> lineBBoxes);
    void clearHighlights();
    bool isEmpty() const { return lineBBoxes_.empty(); }
    const std::vector<NormalizedBBox>& lineBBoxes() const { return lineBBoxes_; }

    // `page` is where the shown media box lies in the painter's space,
    // `scale` the device-independent pixels per page point; `opacity`
    // multiplies the whole overlay (the pulse).
    void paint(QPainter& painter, const QRectF& page, double scale, double opacity) const;

    // The boxes in the painter's space as paint() fills them, after clipping
    // to the page and dropping slivers of 1 point or less.
    std::vector<QRectF> paintedRects(const QRectF& page, double scale) const;

private:
    struct Box {
        QRectF overlay; // overlay space: y up from the media box's bottom, scaled
        QRectF rule;
    };
    std::vector<Box> boxes(double scale) const;
    QTransform overlayToPage(const QRectF& page, double scale) const;

    PageGeometry geometry_;
    std::vector<NormalizedBBox> lineBBoxes_;
};

} // namespace quillstone
