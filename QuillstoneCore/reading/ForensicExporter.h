#pragma once

#include "index/CitationHit.h"
#include "index/NormalizedBBox.h"
#include "reading/CertificateValues.h"
#include "reading/ForensicCertificateArtifacts.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillstone {

// Turns one search hit into a one-page evidence certificate (PDF and PNG):
// the original file, the clause's place, the issue time, a highlighted crop
// of the original page, the clause text, the holder and the SHA-256 of the
// original as it lies on disk now, checked against the digest taken at
// indexing. Reads the original, never writes it; writes no file.
namespace ForensicExporter {

// Errors: DomainError("QuillstoneExporter", 1...4); a file that exists but
// cannot be read fails with the digest step's std::system_error.
// Runs on the caller's thread; concurrent calls on different threads are safe.
// With `vaultRoot` the original is opened only beneath that folder
// (OriginalFile::openBeneath); without, it must still be a regular file of
// bounded size. A link leading out, a FIFO, a device or an oversized file
// fails the call with OriginalFile's std::system_error; a missing file is
// certified as missing. Digest and page image come from the one descriptor.
ForensicCertificateArtifacts generateArtifacts(const CitationHit& hit,
                                               const std::optional<std::string>& customFirmName,
                                               std::chrono::system_clock::time_point timestamp,
                                               const std::optional<std::filesystem::path>& vaultRoot = std::nullopt);

// ---- steps, public for their tests

// (The value types and their rules are in CertificateValues.h.)
OriginalState originalState(bool fileExists, const std::string& storedDigest, const std::string& currentDigest);
Seal sealFor(const std::optional<std::string>& customFirmName);

// ISO 8601 internet date-time in the machine's zone, e.g.
// 2026-03-05T14:07:09-06:00 (Z for UTC), no fractional seconds.
std::string isoTimestamp(std::chrono::system_clock::time_point timestamp);

// The highlighted page crop: RGB rows without padding.
struct PageCropImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
// Absent when the file does not open as a PDF or has no such page
// (page numbers below 1 read page 1).
std::optional<PageCropImage> renderHighlightedPageImage(const std::filesystem::path& fileURL, std::int64_t page,
                                                         const NormalizedBBox& bbox,
                                                         const std::vector<NormalizedBBox>& highlightBoxes);

} // namespace ForensicExporter
} // namespace quillstone
