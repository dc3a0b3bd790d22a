/*
 * Composes a one-page certificate in two steps. layOut() picks the clause panel that suits the
 * page view, then places the texts and measures the badge; draw() paints the page, the panels and
 * the optional page image with cairo, and the stored texts over them. Panels and text boxes are
 * placed by their lower edge, measured up from the foot of the page, while cairo counts down from
 * the top, so the two kinds of coordinate must not be mixed.
 */
#include "reading/CertificateLayout.h"

#include "platform/Rgba.h"
#include "platform/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace quillstone {
namespace {

using ForensicExporter::badgeText;
using ForensicExporter::DrawnSize;
using ForensicExporter::OriginalState;
using ForensicExporter::pageViewSize;
using ForensicExporter::Seal;
using Panel = CertificateLayout::Panel;

constexpr Rgba kPage = Rgba::bytes(255, 255, 255);
constexpr Rgba kInk = Rgba::bytes(20, 21, 24);
constexpr Rgba kHeaderText = Rgba::bytes(241, 242, 244);
constexpr Rgba kHeaderSubtitle = Rgba::bytes(163, 168, 179);
constexpr Rgba kLabelGrey = Rgba::bytes(122, 127, 137);
constexpr Rgba kMuted = Rgba::bytes(82, 86, 94);
constexpr Rgba kHairline = Rgba::bytes(223, 221, 214);
constexpr Rgba kFrame = Rgba::bytes(201, 198, 190);
constexpr Rgba kClausePanel = Rgba::bytes(250, 249, 246);
constexpr Rgba kHolderPanel = Rgba::bytes(246, 245, 242);
constexpr Rgba kAccentBar = Rgba::bytes(30, 41, 59);
constexpr Rgba kClauseBody = Rgba::bytes(50, 54, 62);
constexpr Rgba kBadgeFill = Rgba::bytes(255, 255, 255, 0.08);
constexpr Rgba kBadgeStroke = Rgba::bytes(255, 255, 255, 0.35);

TextStyle textStyle(TextStyle::Family family, double size, int weight, const Rgba& c)
{
    TextStyle s = TextStyle::coloured(family, size, weight, c);
    s.lineSpacing = 2;
    return s;
}

constexpr int kMedium = 500, kSemibold = 600, kBold = 700, kRegular = 400;
using F = TextStyle::Family;

const Panel kPageView{46, 381, 520, 165};
// The upper edge, 198 + 155 = 353, leaves room for the caption (367 to 379) under the page view,
// which starts at 381.
const Panel kClausePanelWithCrop{46, 198, 520, 155};
// Reaches 316 + 230 = 546, the same upper edge as the page view it replaces (381 + 165).
const Panel kClausePanelAlone{46, 316, 520, 230};
// Without the page view and with a line saying why, below the rule.
const Panel kClausePanelUndrawn{46, 316, 520, 212};
const Panel kHolderPanelBox{46, 48, 520, 108};
constexpr double kBadgeLeft = 442, kBadgeTopFromBottom = 740, kBadgeWidth = 126;

void fillPanel(cairo_t* cr, const Panel& p, const Rgba& fill, const Rgba& stroke, double lineWidth)
{
    cairo_rectangle(cr, p.x, p.top(), p.w, p.h);
    fill.setSource(cr);
    // Keeps the path, so the stroke below follows the same rectangle; half of the line's width
    // falls outside it.
    cairo_fill_preserve(cr);
    stroke.setSource(cr);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

} // namespace

CertificateLayout CertificateLayout::layOut(const CitationHit& hit, const std::string& digest,
                                            const std::string& timestamp, const Seal& seal, OriginalState state,
                                            bool withCrop, bool pageUndrawn)
{
    CertificateLayout layout;
    // withCrop wins when both flags are set, here and in the choice of caption below.
    layout.clausePanel = withCrop ? kClausePanelWithCrop : pageUndrawn ? kClausePanelUndrawn : kClausePanelAlone;
    auto& t = layout.texts;
    const std::string page = std::to_string(hit.page);
    const std::string total = std::to_string(hit.totalPages);

    t.emplace_back(seal.headerLine1, textStyle(F::Sans, 12.5, kBold, kHeaderText), 46, 724, 390, 22);
    t.emplace_back(seal.headerLine2, textStyle(F::Mono, 8.2, kMedium, kHeaderSubtitle), 46, 704, 390, 15);

    // The badge keeps its top edge and grows downwards inside the header
    // band when its wording needs more than one line.
    t.emplace_back(badgeText(state), textStyle(F::Mono, 8.6, kSemibold, kHeaderText), 452,
                   kBadgeTopFromBottom - 5 - 44, 110, 44);
    // Must directly follow the badge text, since back() measures it. The 10 is a margin of 5 above
    // and below: a block 23.4 high gives 24 + 10 = 34, unless the minimum is larger.
    layout.badgeHeight = std::max(kBadgeMinHeight, std::ceil(t.back().block.height()) + 10);

    t.emplace_back("EXPEDIENTE / ARCHIVO ORIGINAL:", textStyle(F::Mono, 8.5, kBold, kLabelGrey), 46, 664, 280, 13);
    t.emplace_back(hit.doc, textStyle(F::Sans, 13, kBold, kInk), 46, 644, 520, 18);
    t.emplace_back("UBICACIÓN DE LA CLÁUSULA:", textStyle(F::Mono, 8.5, kBold, kLabelGrey), 46, 624, 320, 13);
    t.emplace_back(hit.chapterTitle + " · " + hit.clauseTitle, textStyle(F::Sans, 10.2, kSemibold, kInk), 46, 592,
                   520, 30);
    t.emplace_back("FOLIO / PÁG.: Pág. " + page + " de " + total, textStyle(F::Mono, 9, kMedium, kMuted), 46, 574,
                   220, 14);
    t.emplace_back("FECHA Y HORA DE EMISIÓN: " + timestamp, textStyle(F::Mono, 8.5, kMedium, kMuted), 250, 574, 320,
                   14);
    if (withCrop) {
        t.emplace_back("VISTA VERIFICADA DEL INSTRUMENTO ORIGINAL (Pág. " + page + " de " + total + ")",
                       textStyle(F::Mono, 7.8, kMedium, kLabelGrey), 46, 367, 520, 12);
    } else if (pageUndrawn) {
        // This line takes 534 to 546, above the shortened clause panel, which ends at 316 + 212 =
        // 528.
        t.emplace_back("VISTA DEL INSTRUMENTO ORIGINAL NO DISPONIBLE: LA PÁG. " + page + " NO PUDO DIBUJARSE",
                       textStyle(F::Mono, 7.8, kMedium, kLabelGrey), 46, 534, 520, 12);
    }
    const Panel& p = layout.clausePanel;
    // Georgia is not among the registered faces: the system face stands in,
    // as it does wherever Georgia is not installed.
    t.emplace_back(hit.clauseTitle, textStyle(F::Sans, 11.5, kBold, kInk), p.x + 14, p.y + p.h - 26, p.w - 24, 18);
    // The snippet stands in only when there is no full text. The box ends 30 below the panel's
    // upper edge, 4 under the title's box; with the page view it is 155 - 42 = 113 high.
    t.emplace_back(hit.fullText.empty() ? hit.snippet : hit.fullText, textStyle(F::Sans, 11, kRegular, kClauseBody),
                   p.x + 14, p.y + 12, p.w - 24, p.h - 42);
    t.emplace_back("RAZÓN SOCIAL / TITULAR DEL CERTIFICADO:", textStyle(F::Mono, 8.5, kBold, kLabelGrey), 58, 134,
                   320, 13);
    t.emplace_back(UnicodeText::uppercased(seal.sealText), textStyle(F::Sans, 12, kBold, kInk), 58, 116, 496, 17);
    t.emplace_back("SELLO DIGITAL DE INTEGRIDAD (CÓDIGO DEL ARCHIVO ORIGINAL EN DISCO):",
                   textStyle(F::Mono, 8, kBold, kLabelGrey), 58, 82, 496, 13);
    t.emplace_back(digest, textStyle(F::Mono, 9.2, kSemibold, kInk), 58, 60, 496, 18);
    return layout;
}

void CertificateLayout::draw(cairo_t* cr) const
{
    cairo_save(cr);
    kPage.fill(cr, 0, 0, kPageWidth, kPageHeight);
    cairo_rectangle(cr, 28, 28, 556, 736);
    kHairline.setSource(cr);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // Painted after the frame, whose upper edge it partly covers, and before the badge, whose
    // faint fill needs the dark band behind it.
    kInk.fill(cr, 28, 28, 556, 74);
    fillPanel(cr, Panel{kBadgeLeft, kBadgeTopFromBottom - badgeHeight, kBadgeWidth, badgeHeight},
              kBadgeFill, kBadgeStroke, 1);
    // Given from the top for cairo: 561 up from the foot, between the folio line at 574 and the
    // panels, which reach 546.
    kHairline.fill(cr, 46, kPageHeight - 561, 520, 1);

    // layOut() does not set crop, and its withCrop flag only chooses the caption and the clause
    // panel. The two must agree, or the page view will not match the text around it.
    if (crop) {
        fillPanel(cr, kPageView, kPage, kFrame, 1);
        const int iw = cairo_image_surface_get_width(crop);
        const int ih = cairo_image_surface_get_height(crop);
        const DrawnSize size = pageViewSize(iw, ih);
        const double cx = kPageView.x + kPageView.w / 2;
        const double cy = kPageView.top() + kPageView.h / 2;
        cairo_save(cr);
        // Moved before scaling, so the offset stays in page units. The panel's centre is at x = 46
        // + 260 = 306; an image drawn 300 wide would start at 156.
        cairo_translate(cr, cx - size.width / 2, cy - size.height / 2);
        // From here one unit is one image pixel: 1200 pixels drawn 300 wide give a scale of 0.25.
        // The max() keeps an empty surface from dividing by zero.
        cairo_scale(cr, size.width / std::max(iw, 1), size.height / std::max(ih, 1));
        cairo_set_source_surface(cr, crop, 0, 0);
        // The filter belongs to the current source pattern, so it has to be set after the surface
        // becomes the source.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr, 0, 0, iw, ih);
        cairo_fill(cr);
        // Drops the image's offset and scale, so what follows is back in page units.
        cairo_restore(cr);
    }

    const Panel& p = clausePanel;
    fillPanel(cr, p, kClausePanel, kHairline, 1);
    // Goes over the left edge of the clause panel, so it has to follow the panel's fill.
    kAccentBar.fill(cr, p.x, p.top(), 3.5, p.h);
    fillPanel(cr, kHolderPanelBox, kHolderPanel, kFrame, 1);

    // Texts come last, or the panel fills would hide them.
    for (const PlacedText& text : texts) {
        text.draw(cr);
    }
    cairo_restore(cr);
}

} // namespace quillstone
