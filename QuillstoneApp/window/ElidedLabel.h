#pragma once

#include <QHash>
#include <QLabel>
#include <QStringList>

namespace quillstone {

// A label that cuts its text to the room it is given instead of asking for
// more: one line cut at the end, the start or in the middle, or (with a
// line limit above 1) wrapped at words onto at most that many lines, the
// last one ending in "…". A one-line label may first shrink its type down to
// a minimum scale. Its accessible name stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }
    // Extra leading between wrapped lines, in points.
    void setLineSpacing(double points);
    // One line only: the type shrinks down to `scale` of its size (0.84, say)
    // before the text is cut. 1 (the default) cuts at once.
    void setMinimumScale(double scale);

    // The font the text is drawn in at a width (the current one by default).
    QFont shownFont(int width = -1) const;

    // The lines as drawn at a width (the current one by default).
    QStringList shownLines(int width = -1) const;
    QString shownText() const { return shownLines().join(QLatin1Char('\n')); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void forgetHeights();

    QString fullText_;
    Qt::TextElideMode mode_;
    int maximumLines_ = 1;
    double lineSpacing_ = 0;
    double minimumScale_ = 1;
    // Layouts ask for the height at the same few widths many times over, and
    // each answer lays the whole text out.
    mutable QHash<int, int> heights_;
    // The lines last drawn and the width they were cut for.
    mutable int drawnWidth_ = -1;
    mutable QStringList drawnLines_;
};

} // namespace quillstone
