#pragma once

// Helpers for tests that inspect generated PDFs and PNGs from the outside:
// poppler for the text layer and page boxes, the qpdf command line.

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillstone::test {

// Runs a shell command; returns its standard output (standard error merged)
// and stores the exit status.
std::string runCommand(const std::string& command, int* exitStatus = nullptr);

// Single-quoted for the shell.
std::string shellQuoted(const std::string& text);

// Page texts of a PDF in poppler's physical layout order; empty when it
// does not open.
std::vector<std::string> pdfPageTexts(const std::filesystem::path& file);

struct PdfPageBox {
    double width = 0;
    double height = 0;
};

// Media box sizes of the pages.
std::vector<PdfPageBox> pdfPageBoxes(const std::filesystem::path& file);

// Width and height of a PNG read from its header; {0,0} when not a PNG.
std::pair<int, int> pngSize(const std::vector<std::uint8_t>& bytes);

// A PNG read back through cairo (libpng); the surface's status says whether
// it decoded.
using CairoSurface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
CairoSurface decodedPng(const std::vector<std::uint8_t>& png);

// Lower-case hexadecimal SHA-256 of bytes.
std::string sha256Hex(const std::string& bytes);

} // namespace quillstone::test
