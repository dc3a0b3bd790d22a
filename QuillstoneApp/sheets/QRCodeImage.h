#pragma once

#include "sharing/QRCodeBitmap.h"

#include <QImage>

namespace quillstone::QRCodeImage {

// The portal's grey QR bitmap as a QImage (8-bit grey, pixels copied); a
// null image when the bitmap's size and pixel count disagree.
QImage fromBitmap(const QRCodeBitmap& bitmap);

} // namespace quillstone::QRCodeImage
