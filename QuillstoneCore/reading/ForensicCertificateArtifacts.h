#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillstone {

// One evidence certificate, drawn twice from the same drawing.
struct ForensicCertificateArtifacts {
    std::vector<std::uint8_t> pngData; // 1224 x 1584 pixels, RGBA
    std::vector<std::uint8_t> pdfData; // one page, media box (0, 0, 612, 792)
    // 64 lower-case hexadecimal digits of the original file as it is now, or
    // the digest stored at indexing when the file is not on disk.
    std::string computedSHA256;
    std::string timestampISO; // the issue time printed
    std::string firmSeal;     // the holder text, before upper-casing

    bool operator==(const ForensicCertificateArtifacts&) const = default;
};

} // namespace quillstone
