#pragma once

#include "sheets/ViewModelSheet.h"

#include <QImage>

namespace quillstone {

// The office network sheet: the portal's address as a QR code and as text,
// the access PIN with regeneration, the service state with start and stop,
// and the team invitation. Everything shown is the view model's; every
// button is one of its operations.
class OfficeLANQRSheet : public ViewModelSheet {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 660;
    static constexpr double qrRequestSize = 196;
    static constexpr int qrShownSize = 184;

    explicit OfficeLANQRSheet(VaultViewModel& vm, QWidget* parent = nullptr);

    // The QR code of `address` as the portal draws it; null for an empty
    // address or when none can be made.
    static QImage qrImage(const QString& address);

    QString sheetTitle() const override;

protected:
    QWidget* buildContent() override;
};

} // namespace quillstone
