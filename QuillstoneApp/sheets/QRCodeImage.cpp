#include "sheets/QRCodeImage.h"

namespace quillstone::QRCodeImage {

QImage fromBitmap(const QRCodeBitmap& bitmap)
{
    if (bitmap.width <= 0 || bitmap.height <= 0) return {};
    const auto expected = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
    if (bitmap.pixels.size() != expected) return {};
    // The wrapping constructor does not own the bytes; copy() detaches.
    const QImage view(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.width, QImage::Format_Grayscale8);
    return view.copy();
}

} // namespace quillstone::QRCodeImage
