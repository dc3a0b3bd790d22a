#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <vector>

// A certificate bitmap as an 8-bit RGBA PNG (cairo's own writer drops the
// alpha channel whenever the image happens to be opaque, as a certificate
// is). Bands of rows are compressed at once, the first on the calling
// thread, the others on the certificate's PNG helper threads, and joined
// into one stream.
namespace quillstone::CertificatePngEncoder {

// `surface` is a CAIRO_FORMAT_ARGB32 image surface; absent when it holds no
// pixels or compression fails.
std::optional<std::vector<std::uint8_t>> encode(cairo_surface_t* surface);

} // namespace quillstone::CertificatePngEncoder
