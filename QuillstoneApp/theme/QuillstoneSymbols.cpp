/*
 * Draws line symbols from SVG resources in any ink, size and stroke weight. Each drawing goes
 * through svgSource, which loads the text and rescales its strokes, and tinted, which renders it
 * and swaps the colour for the ink. The public pixmap and paint functions work out how many device
 * pixels are needed before calling tinted, and icon wraps the same path in a QIconEngine. An
 * unknown name gives empty data at the start, which ends as a null result or as nothing drawn.
 */
#include "theme/QuillstoneSymbols.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

// The symbols are compiled into this static library; a resource in a static
// library must be registered by hand.
static void registerSymbolResources()
{
    static const bool done = [] {
        // Q_INIT_RESOURCE cannot be used inside a namespace, hence the global function; the static
        // initialiser makes it run once.
        Q_INIT_RESOURCE(QuillstoneSymbols);
        return true;
    }();
    (void)done;
}

namespace quillstone::QuillstoneSymbols {

namespace {

const QString resourcePrefix = QStringLiteral(":/quillstone/symbols/");

// Thresholds are tested from the heaviest down, so the first match wins: Black gives 1.45, Normal
// falls through to 1.0.
double strokeFactor(QFont::Weight weight)
{
    if (weight >= QFont::Bold) {
        return 1.45;
    }
    if (weight >= QFont::DemiBold) {
        return 1.3;
    }
    if (weight >= QFont::Medium) {
        return 1.15;
    }
    if (weight <= QFont::Light) {
        return 0.8;
    }
    return 1.0;
}

QByteArray svgSource(const QString& name, QFont::Weight weight)
{
    // Must come before the file is opened, or the resource path may not be known yet.
    registerSymbolResources();
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        return {};
    }
    QFile file(resourcePrefix + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    const double factor = strokeFactor(weight);
    // The exact comparison works because strokeFactor returns the literal 1.0; the text is then
    // left as loaded.
    if (factor != 1.0) {
        // Matches only a plain number in double quotes; a width with a unit or inside a style
        // attribute keeps its value.
        static const QRegularExpression strokeWidth(QStringLiteral("stroke-width=\"([0-9.]+)\""));
        QString out;
        qsizetype last = 0;
        auto it = strokeWidth.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += text.mid(last, m.capturedStart() - last);
            // For Bold, a width of 2 becomes "2.900".
            out += QStringLiteral("stroke-width=\"%1\"").arg(m.captured(1).toDouble() * factor, 0, 'f', 3);
            last = m.capturedEnd();
        }
        // The rest after the last match, or the whole text when nothing matched.
        out += text.mid(last);
        text = out;
    }
    return text.toUtf8();
}

QImage tinted(const QString& name, const QColor& ink, QSize pixels, QFont::Weight weight)
{
    const QByteArray svg = svgSource(name, weight);
    if (svg.isEmpty() || pixels.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is returned.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // Keep the drawn coverage, replace the colour by the ink.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The ink's alpha multiplies the coverage: a half-covered pixel with ink of alpha 0.5 ends
        // at 0.25.
        p.fillRect(image.rect(), ink);
    }
    return image;
}

// Keeps the name, ink and weight rather than a picture, and renders anew for each request, so no
// size is ever scaled up from another. Only the Disabled mode changes the look; the on/off state
// is ignored.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor ink, QFont::Weight weight)
        : name_(std::move(name)), ink_(std::move(ink)), weight_(weight)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor ink = ink_;
        if (mode == QIcon::Disabled) {
            // Fades relative to the ink's own alpha: 0.8 becomes 0.36.
            ink.setAlphaF(ink.alphaF() * 0.45f);
        }
        // The qualification is needed because the member paint hides the free function of that
        // name.
        QuillstoneSymbols::paint(*painter, rect, name_, ink, weight_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QColor ink = ink_;
        if (mode == QIcon::Disabled) {
            ink.setAlphaF(ink.alphaF() * 0.45f);
        }
        // A 12 x 12 request at scale 1.5 renders 18 x 18 pixels, and the ratio set below makes it
        // measure 12 again. The floor of 1 avoids an empty image.
        const QSize pixels(std::max(1, int(std::lround(size.width() * scale))),
                           std::max(1, int(std::lround(size.height() * scale))));
        QPixmap pm = QPixmap::fromImage(tinted(name_, ink, pixels, weight_));
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, ink_, weight_); }
    QString key() const override { return QStringLiteral("QuillstoneSymbol"); }

private:
    QString name_;
    QColor ink_;
    QFont::Weight weight_;
};

} // namespace

QStringList names()
{
    return {QStringLiteral("xmark"),        QStringLiteral("magnifyingglass"),
            QStringLiteral("plus"),         QStringLiteral("qrcode"),
            QStringLiteral("chevron.left"), QStringLiteral("chevron.right"),
            QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("sidebar.left"),
            QStringLiteral("lock.shield"),  QStringLiteral("doc.on.doc"),
            QStringLiteral("square.on.square")};
}

bool exists(const QString& name)
{
    return !svgSource(name, QFont::Normal).isEmpty();
}

QPixmap pixmap(const QString& name, const QColor& ink, double points, QFont::Weight weight, qreal devicePixelRatio)
{
    // The negated comparison also turns away a NaN ratio, which a test for <= 0 would let pass.
    if (!std::isfinite(points) || points <= 0 || !(devicePixelRatio > 0)) {
        return {};
    }
    const int side = std::max(1, int(std::lround(points * devicePixelRatio)));
    const QImage image = tinted(name, ink, QSize(side, side), weight);
    if (image.isNull()) {
        return {};
    }
    QPixmap pm = QPixmap::fromImage(image);
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon icon(const QString& name, const QColor& ink, QFont::Weight weight)
{
    // Checked here so that an unknown name gives a null QIcon instead of an engine that draws
    // nothing.
    if (!exists(name)) {
        return {};
    }
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, ink, weight));
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& ink, QFont::Weight weight)
{
    const double side = std::min(rect.width(), rect.height());
    if (!(side > 0)) {
        return;
    }
    // A 40 x 20 rect at the origin gives a square of side 20 starting at x = 10.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // The length of the transformed x axis, so rotation does not disturb it: a quarter turn has
    // m11 = 0 but still gives 1.
    const double scale = std::hypot(painter.transform().m11(), painter.transform().m12()) * dpr;
    const int pixels = std::max(1, int(std::lround(side * (scale > 0 ? scale : 1.0))));
    const QImage image = tinted(name, ink, QSize(pixels, pixels), weight);
    if (!image.isNull()) {
        painter.save();
        // Rounding to whole pixels can leave the image slightly off the square's size, so it is
        // drawn with smoothing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(square, image);
        painter.restore();
    }
}

} // namespace quillstone::QuillstoneSymbols
