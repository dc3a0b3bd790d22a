/*
 * Lays out three step cards in a row inside a scroll area and gives the sheet a suitable opening
 * size. Colours, scale and language come from the view model, whose change signals schedule a new
 * build, so the cards are made afresh with current values. The step texts are produced on demand,
 * and each one is turned into a card with picture, title and description. Sizing depends on the
 * built content: it measures the row of cards inside the scroll area, and does so only until a
 * size has been chosen.
 */
#include "sheets/HowItWorksSheet.h"

#include "index/L10n.h"
#include "sheets/SheetHeader.h"
#include "sheets/SheetPicture.h"
#include "theme/EditorialCard.h"
#include "theme/QuillstoneAssets.h"
#include "theme/QuillstoneTypography.h"
#include "theme/UiText.h"
#include "viewmodel/VaultViewModel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quillstone {

using UiText::localized;

HowItWorksSheet::HowItWorksSheet(VaultViewModel& vm, QWidget* parent)
    : SheetDialog(parent)
    , vm_(vm)
{
    setObjectName(QStringLiteral("HowItWorksSheet"));
    rebuild();
    const auto follow = [this] { scheduleRebuild(); };
    // The sheet is the context object of these connections, so Qt drops them when it is destroyed
    // and the lambda cannot run on a dead sheet.
    connect(&vm_, &VaultViewModel::appearanceModeChanged, this, follow);
    connect(&vm_, &VaultViewModel::uiScaleChanged, this, follow);
    connect(&vm_, &VaultViewModel::languageChanged, this, follow);
}

// Returns new strings on every call instead of keeping a static list, because the text is chosen
// for the language at the time of the call. The image names are the same in both languages.
std::vector<HowItWorksSheet::StepCard> HowItWorksSheet::stepCards()
{
    return {
        {QStringLiteral("ManualStep1ReadOnly"), localized("1. Bóveda Protegida", "1. Protected Vault"),
         localized("Vincula carpetas madre de contratos en modo solo lectura sin funciones de borrado ni alteración de "
             "originales.",
             "Mount master contract folders in strict read-only mode with zero deletion or alteration of originals.")},
        {QStringLiteral("ManualStep2StructuralSearch"), localized("2. Búsqueda por Cláusulas", "2. Clause-Level Search"),
         localized("Localiza cláusulas exactas al instante o responde a Claude y Cursor enviando solo la cita necesaria sin "
             "subir expedientes.",
             "Locate exact clauses instantly or serve Claude and Cursor only the needed citation without uploading "
             "files.")},
        {QStringLiteral("ManualStep3ForensicSeal"), localized("3. Certificado PDF", "3. PDF Certificate"),
         localized("Inspecciona el subrayado exacto renglón por renglón y exporta certificados PDF con la razón social de tu "
             "despacho.",
             "Inspect line-by-line highlights and export PDF certificates stamped with your firm's official name.")},
    };
}

QString HowItWorksSheet::sheetTitle() const
{
    return localized("Guía Operativa · Quillstone", "Operations Guide · Quillstone");
}

QuillstonePalette HowItWorksSheet::sheetPalette() const
{
    return vm_.palette();
}

double HowItWorksSheet::sheetScale() const
{
    return cappedScale(vm_.uiScale());
}

QWidget* HowItWorksSheet::stepCard(const StepCard& step, const QuillstonePalette& palette, double scale)
{
    auto* card = new EditorialCard(palette, false);
    // The image name serves twice, as the card's object name here and as the key for loading its
    // picture below.
    card->setObjectName(step.imageName);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* picture = new SheetPicture(card);
    picture->setMode(SheetPicture::Mode::fill);
    picture->setCornerRadius(7);
    picture->setFixedHeight(pictureHeight);
    picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QImage image = QuillstoneAssets::loadImage(step.imageName);
    // A missing image leaves a plain coloured area of the same fixed height, so titles still start
    // at the same level across the cards.
    if (image.isNull()) {
        picture->setPlaceholder(palette.sidebarBg());
    } else {
        picture->setImage(image);
        picture->setOutline(palette.hairlineBorder());
    }
    column->addWidget(picture);

    auto* title = makeLabel(step.title, QuillstoneTypography::font(15.5 * scale, QFont::DemiBold), palette.inkPrimary(),
                            true, card);
    title->setObjectName(QStringLiteral("stepTitle"));
    column->addWidget(title);
    auto* text = makeSpacedLabel(step.text, QuillstoneTypography::font(13 * scale, QFont::Normal),
                                 palette.inkSecondary(), 3, card);
    text->setObjectName(QStringLiteral("stepText"));
    column->addWidget(text);
    column->addStretch(1);
    return card;
}

// The outermost widget returned here must stay a QScrollArea, since fitSize() casts the content to
// that type without a check.
QWidget* HowItWorksSheet::buildContent()
{
    const QuillstonePalette colours = sheetPalette();
    const double scale = sheetScale();

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("guideScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette background = scroll->palette();
    background.setColor(QPalette::Window, colours.windowBg());
    scroll->setPalette(background);
    scroll->viewport()->setAutoFillBackground(false);

    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* cards = new QHBoxLayout(row);
    cards->setContentsMargins(20, 20, 20, 20);
    cards->setSpacing(14);
    for (const StepCard& step : stepCards()) {
        // Equal stretch shares the width evenly. At 960 the margins take 40 and the two gaps 28,
        // which leaves about 297 for each card; top alignment lets a card with less text stay
        // shorter.
        cards->addWidget(stepCard(step, colours, scale), 1, Qt::AlignTop);
    }
    scroll->setWidget(row);
    return scroll;
}

void HowItWorksSheet::fitSize()
{
    // The limits are set on every call, before the early return, while the opening size is worked
    // out once.
    setMinimumSize(minimumWidth, minimumHeight);
    setMaximumSize(maximumWidth, QWIDGETSIZE_MAX);
    if (sized_) return; // the user's size stays across rebuilds
    sized_ = true;
    // Tall enough for the cards at the ideal width, within the screen.
    int wanted = minimumHeight;
    if (header() && content()) {
        auto* scroll = static_cast<QScrollArea*>(content());
        // The height depends on how the texts wrap, so it is asked for at the width the sheet will
        // open with. A layout without such a height answers -1, which the line below turns into 0.
        const int cardsHeight = scroll->widget()->heightForWidth(idealWidth);
        wanted = std::max(wanted, header()->sizeHint().height() + std::max(0, cardsHeight) + 2);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Leaves 80 pixels of the screen free but does not go under the minimum. With 600
        // available, a wanted height of 700 becomes 520; with 500 available the limit would be 420
        // and is raised to 440.
        wanted = std::min(wanted, std::max(minimumHeight, screen->availableGeometry().height() - 80));
    }
    resize(idealWidth, wanted);
}

} // namespace quillstone
