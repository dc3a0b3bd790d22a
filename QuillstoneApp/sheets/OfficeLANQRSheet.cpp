/*
 * Fills the office network sheet from the view model's address, PIN and service state. The
 * constructor builds the content once, then lets each of three change signals ask for a delayed
 * rebuild, so widgets are replaced and not updated in place. buildContent() reads the values anew
 * on each pass and gets the code picture from qrImage(). The buttons call view model operations,
 * and a change to the address, PIN or state comes back through those signals. No widget pointer is
 * kept from one build to the next.
 */
#include "sheets/OfficeLANQRSheet.h"

#include "index/L10n.h"
#include "sharing/LANPortalServer.h"
#include "sheets/ElidedTextField.h"
#include "sheets/QRCodeImage.h"
#include "sheets/SheetBox.h"
#include "sheets/SheetPicture.h"
#include "theme/QuillstoneSymbols.h"
#include "theme/QuillstoneTypography.h"
#include "theme/SoberButton.h"
#include "theme/UiText.h"
#include "viewmodel/VaultViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillstone {

using UiText::localized;

namespace {

// A field row: filled, rounded 7, hairline outline, padding 10.
SheetBox* fieldRow(const QuillstonePalette& colours, QWidget* parent, int spacing, QHBoxLayout*& layout)
{
    // The box owns the layout, which is handed back through the reference so that the caller can
    // fill it. `spacing` is the gap between the items in the row.
    auto* box = new SheetBox(colours.elevatedBg(), colours.hairlineBorder(), 7, parent);
    layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(spacing);
    return box;
}

} // namespace

OfficeLANQRSheet::OfficeLANQRSheet(VaultViewModel& vm, QWidget* parent)
    : ViewModelSheet(vm, parent)
{
    setObjectName(QStringLiteral("OfficeLANQRSheet"));
    setSheetWidth(fixedWidth);
    // The first build runs here and not in a base constructor, because only from this body on do
    // the virtual calls reach this class's sheetTitle() and buildContent(). The width is set first
    // because a build ends by fitting the dialog to it.
    rebuild();
    // Rebuilding at once could replace the button whose click is still being handled. The delayed
    // form also joins requests: if address, PIN and state all change in one go, one rebuild
    // follows.
    const auto follow = [this] { scheduleRebuild(); };
    connect(&vm_, &VaultViewModel::lanEnabledChanged, this, follow);
    connect(&vm_, &VaultViewModel::lanPINChanged, this, follow);
    connect(&vm_, &VaultViewModel::lanAccessURLChanged, this, follow);
}

QImage OfficeLANQRSheet::qrImage(const QString& address)
{
    // A null image is an expected result, both here and when no bitmap comes back; buildContent()
    // then leaves out the whole framed picture and keeps the caption.
    if (address.isEmpty()) return {};
    const auto bitmap = LANPortalServer::generateQRCodeNSImage(address.toStdString(), qrRequestSize);
    if (!bitmap) return {};
    return QRCodeImage::fromBitmap(*bitmap);
}

QString OfficeLANQRSheet::sheetTitle() const
{
    return localized("Red de Oficina (Wi-Fi Local)", "Office Network (Local Wi-Fi)");
}

QWidget* OfficeLANQRSheet::buildContent()
{
    const QuillstonePalette colours = sheetPalette();
    const double s = sheetScale();

    // Made without a parent because rebuild() moves it into the new body. Everything below hangs
    // from it, directly or through a row, so the whole tree goes away with the old body.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Top row: QR code and the details beside it.
    auto* top = new QHBoxLayout;
    top->setSpacing(20);

    auto* qrColumn = new QVBoxLayout;
    qrColumn->setSpacing(8);
    const QImage code = qrImage(vm_.lanAccessURL());
    if (!code.isNull()) {
        // White in both light and dark palettes, since a scanner needs dark modules on a light
        // ground. The padding of 12 keeps a clear margin around the code: 184 plus 12 on each side
        // gives a box 208 wide.
        auto* backing = new SheetBox(Qt::white, colours.hairlineBorder(), 8, content);
        backing->setObjectName(QStringLiteral("qrBacking"));
        auto* pad = new QVBoxLayout(backing);
        pad->setContentsMargins(12, 12, 12, 12);
        auto* picture = new SheetPicture(backing);
        picture->setObjectName(QStringLiteral("qrCode"));
        picture->setImage(code);
        picture->setMode(SheetPicture::Mode::stretch);
        // Smoothing would blur the edges between modules into grey when the picture is stretched
        // to qrShownSize; without it they stay sharp.
        picture->setSmooth(false);
        picture->setFixedSize(qrShownSize, qrShownSize);
        picture->setAccessibleName(localized("Código QR de la dirección local", "QR code of the local address"));
        pad->addWidget(picture);
        qrColumn->addWidget(backing, 0, Qt::AlignHCenter);
    }
    auto* caption = makeLabel(localized("Escanea con celular, iPad o equipo", "Scan with phone, iPad, or computer"),
                              QuillstoneTypography::metadata(s), colours.inkMuted(), false, content);
    caption->setAlignment(Qt::AlignHCenter);
    qrColumn->addWidget(caption, 0, Qt::AlignHCenter);
    // Takes up the spare height when the details are taller, so the code and caption stay at the
    // top.
    qrColumn->addStretch(1);
    top->addLayout(qrColumn, 0);

    auto* details = new QVBoxLayout;
    details->setSpacing(12);

    // Address block.
    auto* address = new QVBoxLayout;
    address->setSpacing(4);
    address->addWidget(makeLabel(localized("DIRECCIÓN LOCAL DEL DESPACHO", "FIRM LOCAL ADDRESS"),
                                 QuillstoneTypography::sectionLabel(s), colours.inkMuted(), false, content));
    // Set by fieldRow() below; the row's widgets are added through it.
    QHBoxLayout* addressLayout = nullptr;
    auto* addressRow = fieldRow(colours, content, 8, addressLayout);
    auto* url = new ElidedTextField(vm_.lanAccessURL(), addressRow);
    url->setObjectName(QStringLiteral("addressText"));
    url->setFont(QuillstoneTypography::metadataMono(s));
    QPalette urlInk = url->palette();
    urlInk.setColor(QPalette::Text, colours.inkPrimary());
    url->setPalette(urlInk);
    url->setAccessibleName(localized("Dirección local", "Local address"));
    // The stretch of 1 gives the address the spare width, while the copy button keeps its own
    // size.
    addressLayout->addWidget(url, 1);
    auto* copyAddress = new QToolButton(addressRow);
    copyAddress->setObjectName(QStringLiteral("copyAddress"));
    copyAddress->setAutoRaise(true);
    copyAddress->setCursor(Qt::PointingHandCursor);
    copyAddress->setIcon(QuillstoneSymbols::icon(QStringLiteral("doc.on.doc"), colours.inkSecondary()));
    // The icon's square is 1.4 times the type size, the same ratio as the cross of the close
    // button. At a scale of 1 this is 16.8, rounded to 17.
    const int symbol = qRound(12 * s * 1.4);
    copyAddress->setIconSize(QSize(symbol, symbol));
    copyAddress->setToolTip(localized("Copiar dirección", "Copy address"));
    copyAddress->setAccessibleName(localized("Copiar dirección", "Copy address"));
    copyAddress->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    connect(copyAddress, &QToolButton::clicked, &vm_, &VaultViewModel::copyOfficeURL);
    addressLayout->addWidget(copyAddress, 0, Qt::AlignVCenter);
    address->addWidget(addressRow);
    details->addLayout(address);

    // PIN block.
    auto* pin = new QVBoxLayout;
    pin->setSpacing(4);
    pin->addWidget(makeLabel(localized("PIN DE ACCESO (6 DÍGITOS)", "ACCESS PIN (6 DIGITS)"),
                             QuillstoneTypography::sectionLabel(s), colours.inkMuted(), false, content));
    QHBoxLayout* pinLayout = nullptr;
    auto* pinRow = fieldRow(colours, content, 10, pinLayout);
    QFont pinFont = QuillstoneTypography::font(20 * s, QFont::DemiBold, true);
    // The gap is a fixed 3 pixels and does not follow the scale, unlike the font size of 20 * s.
    pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    auto* pinText = makeLabel(vm_.lanPIN(), pinFont, colours.inkPrimary(), false, pinRow);
    pinText->setObjectName(QStringLiteral("pinText"));
    // Lets the user select and copy the PIN, as this row has no copy button.
    pinText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pinLayout->addWidget(pinText, 0, Qt::AlignVCenter);
    pinLayout->addStretch(1);
    auto* regenerate = new SoberButton(localized("Regenerar PIN", "Regenerate PIN"), SoberSecondaryButtonStyle{colours, s},
                                       pinRow);
    regenerate->setObjectName(QStringLiteral("regeneratePIN"));
    // Nothing is written to pinText here: the new PIN shows up when lanPINChanged leads to a
    // rebuild.
    connect(regenerate, &QPushButton::clicked, &vm_, &VaultViewModel::regenerateLanPIN);
    pinLayout->addWidget(regenerate, 0, Qt::AlignVCenter);
    pin->addWidget(pinRow);
    details->addLayout(pin);

    // Service row.
    const bool running = vm_.lanEnabled();
    auto* service = new QHBoxLayout;
    service->setSpacing(8);
    auto* status = makeLabel(running ? localized("Servicio activo en la red local de la oficina.",
                                           "Service active on your local office network.")
                                     : localized("Servicio detenido.", "Service stopped."),
                             QuillstoneTypography::metadata(s), colours.inkSecondary(), true, content);
    status->setObjectName(QStringLiteral("serviceStatus"));
    service->addWidget(status, 1, Qt::AlignVCenter);
    auto* toggle = new SoberButton(running ? localized("Detener", "Stop") : localized("Activar Ahora", "Start Now"),
                                   SoberSecondaryButtonStyle{colours, s}, content);
    toggle->setObjectName(QStringLiteral("toggleService"));
    // Reads the state at the time of the click and asks for its opposite. `running` is only the
    // state at build time and may be out of date while a rebuild is still waiting.
    connect(toggle, &QPushButton::clicked, this, [this] { vm_.toggleLANPortal(!vm_.lanEnabled()); });
    service->addWidget(toggle, 0, Qt::AlignVCenter);
    details->addLayout(service);
    details->addStretch(1);

    // The details take the width left over by the QR column, which has a stretch of 0.
    top->addLayout(details, 1);
    column->addLayout(top);

    // Invitation: one accent button across the content.
    auto* invite = new SoberButton(localized("Copiar invitación para mi equipo", "Copy team invitation"),
                                   SoberAccentButtonStyle{colours, s}, content);
    invite->setObjectName(QStringLiteral("copyInvitation"));
    invite->setSymbol(QStringLiteral("square.on.square"), 13 * s);
    // Lets the button grow across the full content width while its height stays at the size hint.
    invite->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(invite, &QPushButton::clicked, &vm_, &VaultViewModel::copyTeamInvitation);
    column->addWidget(invite);

    auto* footnote = makeLabel(localized("Tus expedientes nunca suben a internet: tus asociados consultan desde el mismo "
                                   "Wi-Fi del despacho en modo solo lectura.",
                                   "Your files never go to the internet: associates browse from the same office Wi-Fi "
                                   "in strict read-only mode."),
                               QuillstoneTypography::metadata(s), colours.inkMuted(), true, content);
    footnote->setAlignment(Qt::AlignHCenter);
    // Adds 2 to the column spacing of 16, so the footnote sits 18 below the button.
    footnote->setContentsMargins(0, 2, 0, 0);
    column->addWidget(footnote);
    return content;
}

} // namespace quillstone
