/*
 * Cuts or wraps a text by font metrics, and answers size queries with the same line breaking that
 * painting uses. shownLines() does the cutting; heightForWidth() counts its lines and paintEvent()
 * draws them. Both keep their results per width, so a change to the text, line limit, spacing or
 * font must go through forgetHeights() or stale lines stay on screen.
 */
#include "window/ElidedLabel.h"

#include "window/WindowStyle.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quillstone {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    // An empty text is let through even when unchanged, so constructing with one still runs the
    // whole setup.
    if (text == fullText_ && !text.isEmpty()) {
        return;
    }
    fullText_ = text;
    forgetHeights();
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    maximumLines_ = std::max(lines, 1);
    forgetHeights();
    QSizePolicy policy = sizePolicy();
    // Layouts read this flag from the size policy, so it has to follow the line limit.
    policy.setHeightForWidth(maximumLines_ > 1);
    setSizePolicy(policy);
    updateGeometry();
}

void ElidedLabel::setLineSpacing(double points)
{
    lineSpacing_ = points;
    forgetHeights();
    updateGeometry();
}

void ElidedLabel::setMinimumScale(double scale)
{
    minimumScale_ = std::clamp(scale, 0.1, 1.0);
    update();
}

QFont ElidedLabel::shownFont(int width) const
{
    // Shrinking applies to one line only; wrapped text keeps the full font, which heightForWidth()
    // relies on.
    if (maximumLines_ > 1 || minimumScale_ >= 1.0) {
        return font();
    }
    if (width < 0) {
        width = contentsRect().width();
    }
    return WindowStyle::fitted(font(), fullText_, width, minimumScale_);
}

QStringList ElidedLabel::shownLines(int width) const
{
    if (width < 0) {
        width = contentsRect().width();
    }
    if (maximumLines_ <= 1) {
        return {QFontMetricsF(shownFont(width)).elidedText(fullText_, mode_, width)};
    }
    const QFontMetricsF metrics(font());
    QStringList lines;
    QTextLayout layout(fullText_, font());
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // With a limit of 3, this is reached when two lines are already stored. simplified() turns
        // line breaks in the remainder into spaces, so it can be elided as one line. The cut is at
        // the right whatever mode_ says.
        if (lines.size() == maximumLines_ - 1) {
            // The last line takes the rest, cut at its end.
            lines.append(metrics.elidedText(fullText_.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(fullText_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    const int lineHeight = static_cast<int>(std::ceil(metrics.height()));
    return QSize(static_cast<int>(metrics.horizontalAdvance(QStringLiteral("W\u2026W"))), lineHeight);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up with 2 pixels to spare, so the text is not elided at its own hint. Beyond 480 the
    // hint stops growing and the text is cut or wrapped.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(fullText_))) + 2;
    return QSize(std::min(width, 480), maximumLines_ > 1 ? heightForWidth(std::min(width, 480))
                                                       : static_cast<int>(std::ceil(metrics.height())));
}

bool ElidedLabel::hasHeightForWidth() const
{
    return maximumLines_ > 1;
}

int ElidedLabel::heightForWidth(int width) const
{
    if (const auto known = heights_.constFind(width); known != heights_.cend()) return *known;
    const QFontMetricsF metrics(font());
    // At least one line, so a text that yields none still has a height.
    const qsizetype lines = std::max<qsizetype>(shownLines(width).size(), 1);
    // Spacing goes between lines only: 3 lines of height 16 with spacing 2 give 48 + 4 = 52.
    const int height = static_cast<int>(std::ceil(lines * metrics.height() + (lines - 1) * lineSpacing_));
    heights_.insert(width, height);
    return height;
}

void ElidedLabel::forgetHeights()
{
    heights_.clear();
    // No content width is -1, so the next multi-line paint has to cut its lines again.
    drawnWidth_ = -1;
}

void ElidedLabel::changeEvent(QEvent* event)
{
    // Both caches were measured with the old font.
    if (event->type() == QEvent::FontChange) forgetHeights();
    QLabel::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QRect area = contentsRect();
    const QFontMetricsF metrics(font());
    if (maximumLines_ <= 1) {
        painter.setFont(shownFont(area.width()));
        painter.drawText(area, int(alignment()) | Qt::AlignVCenter, shownLines(area.width()).value(0));
        return;
    }
    if (drawnWidth_ != area.width()) {
        drawnLines_ = shownLines(area.width());
        drawnWidth_ = area.width();
    }
    double y = area.top();
    for (const QString& line : drawnLines_) {
        painter.drawText(QRectF(area.left(), y, area.width(), metrics.height()), int(alignment()) | Qt::AlignVCenter, line);
        y += metrics.height() + lineSpacing_;
    }
}

} // namespace quillstone
