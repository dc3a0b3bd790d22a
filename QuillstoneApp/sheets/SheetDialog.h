#pragma once

#include "sheets/SavePanel.h"
#include "theme/QuillstonePalette.h"

#include <QDialog>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quillstone {

class SheetHeader;

// A window-modal sheet over the main window: the header band on top and the
// sheet's content below, both built from the sheet's current inputs.
// rebuild() makes them again, so a change of palette, reading size or
// language shows at once. The header's close button and Escape both reject
// the dialog, so finished() reports every way of closing it.
class SheetDialog : public QDialog {
    Q_OBJECT

public:
    // Sheets size their type with the reading size, but never above 1.2.
    static constexpr double maximumScale = 1.2;
    static double cappedScale(double uiScale);

    // Builds the header and content again from the current inputs.
    void rebuild();
    // rebuild() once the current event is handled; several requests made
    // while one is pending give one rebuild.
    void scheduleRebuild();

    SheetHeader* header() const { return header_; }
    QWidget* content() const { return content_; }

    // The sheet's inputs as of the last build.
    virtual QString sheetTitle() const = 0;
    virtual QuillstonePalette sheetPalette() const = 0;
    virtual double sheetScale() const = 0;

protected:
    explicit SheetDialog(QWidget* parent);

    // The widgets below the header.
    virtual QWidget* buildContent() = 0;
    // Fixes the size after a build; the default keeps a fixed width and
    // takes the height the content needs at that width.
    virtual void fitSize();

    // While a modal save panel runs over the sheet, its widgets (the button
    // that opened the panel among them) must stay: rebuilds wait until then.
    void holdRebuilds();
    void releaseRebuilds();

    // Saves `bytes` through the save panel with rebuilds held. A confirmed
    // save clears `failure` and closes the sheet; a failed one keeps the sheet
    // open and keeps itself in `failure`, shown after a rebuild.
    SavePanel::Outcome saveFromSheet(const SavePanel::Request& request, std::string_view bytes,
                                     std::optional<SavePanel::Outcome>& failure);
    // The last failure of a save, under the sheet's content, in the language
    // of this build; nothing when there is none.
    static void addSaveError(QVBoxLayout* column, const std::optional<SavePanel::Outcome>& failure,
                             const QuillstonePalette& colours, double k, QWidget* parent);

    void setSheetWidth(int width) { sheetWidth_ = width; }
    int sheetWidth() const { return sheetWidth_; }
    // The height the header and content need at `width`.
    int heightForSheetWidth(int width) const;

    // A label in a font and ink; wrapping labels keep their whole text.
    static QLabel* makeLabel(const QString& text, const QFont& font, const QColor& ink, bool wrap,
                             QWidget* parent = nullptr);
    // Text whose lines are `lineSpacing` points further apart than the font's.
    static QLabel* makeSpacedLabel(const QString& text, const QFont& font, const QColor& ink, double lineSpacing,
                                   QWidget* parent = nullptr);

private:
    QVBoxLayout* root_;
    QWidget* body_ = nullptr;
    SheetHeader* header_ = nullptr;
    QWidget* content_ = nullptr;
    int sheetWidth_ = 600;
    bool rebuildPending_ = false;
    int holds_ = 0;
};

} // namespace quillstone
