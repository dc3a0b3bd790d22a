/*
 * Builds the About sheet as one centred column: the brand picture when it can be loaded, the
 * product name, and a line with version and build. The constructor sets the width and asks the
 * base class for a first build, which takes colours and scale from the sheet. The version text
 * comes from compile-time macros through a second overload that does the formatting and fills in
 * missing values.
 */
#include "sheets/AboutQuillstoneSheet.h"

#include "index/L10n.h"
#include "platform/AppIdentity.h"
#include "sheets/SheetPicture.h"
#include "theme/QuillstoneAssets.h"
#include "theme/QuillstoneTypography.h"
#include "viewmodel/VaultViewModel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillstone {

AboutQuillstoneSheet::AboutQuillstoneSheet(VaultViewModel& vm, QWidget* parent)
    : ViewModelSheet(vm, parent)
{
    setObjectName(QStringLiteral("AboutQuillstoneSheet"));
    setSheetWidth(fixedWidth);
    rebuild();
}

QString AboutQuillstoneSheet::versionLine(const std::optional<std::string>& version,
                                          const std::optional<std::string>& build)
{
    // An empty string counts as missing, just like no value. Version "2.0" with an empty build
    // therefore gives "Version 2.0 (Build 4)".
    const std::string v = version && !version->empty() ? *version : std::string("1.0.4");
    const std::string b = build && !build->empty() ? *build : std::string("4");
    return QString::fromStdString(
        L10n::s("Versión " + v + " (Build " + b + ")", "Version " + v + " (Build " + b + ")"));
}

QString AboutQuillstoneSheet::versionLine()
{
    // Each macro is tested on its own, so a build may define one without the other. A value left
    // unset reaches the other overload as an empty optional and gets its fallback there.
    std::optional<std::string> version;
    std::optional<std::string> build;
#ifdef QUILLSTONE_VERSION
    version = std::string(QUILLSTONE_VERSION);
#endif
#ifdef QUILLSTONE_BUILD_NUMBER
    build = std::string(QUILLSTONE_BUILD_NUMBER);
#endif
    return versionLine(version, build);
}

QString AboutQuillstoneSheet::sheetTitle() const
{
    return QString::fromStdString(L10n::s("Acerca de Quillstone", "About Quillstone"));
}

QWidget* AboutQuillstoneSheet::buildContent()
{
    const QuillstonePalette colours = sheetPalette();
    const double s = sheetScale();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);

    const QImage brand = QuillstoneAssets::loadImage(QStringLiteral("QuillstoneBrandIcon"));
    // Without the image the sheet simply starts with the name; no gap is kept for the picture.
    if (!brand.isNull()) {
        auto* picture = new SheetPicture(content);
        picture->setObjectName(QStringLiteral("brandImage"));
        picture->setImage(brand);
        picture->setMode(SheetPicture::Mode::stretch);
        picture->setSmooth(true);
        picture->setCornerRadius(14);
        // The picture keeps its 68 by 68 size at every scale, while the fonts below follow the
        // scale: at 1.5 the name is set at 18 * 1.5 = 27.
        picture->setFixedSize(brandSize, brandSize);
        column->addWidget(picture, 0, Qt::AlignHCenter);
    }
    auto* name = makeLabel(QString::fromUtf8(AppIdentity::displayName),
                           QuillstoneTypography::font(18 * s, QFont::DemiBold), colours.inkPrimary(), false, content);
    name->setObjectName(QStringLiteral("productName"));
    column->addWidget(name, 0, Qt::AlignHCenter);
    auto* version = makeLabel(versionLine(), QuillstoneTypography::metadataMono(s), colours.inkMuted(), false, content);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version, 0, Qt::AlignHCenter);
    return content;
}

} // namespace quillstone
