#pragma once

// The real ONNX Runtime and model set of the source tree, and small scanned
// pages, for the OCR engine's tests.

#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/PPOCRV5Engine.h"

#include "support/ScannedPage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quillstone::test {

inline const std::filesystem::path kOcrRuntime =
    std::filesystem::path(QUILLSTONE_SOURCE_DIR) / "Vendor/OnnxRuntime/lib/libonnxruntime.so.1";
inline const std::filesystem::path kOcrModels = std::filesystem::path(QUILLSTONE_SOURCE_DIR) / "Resources/EncryptedModels";

// A whole file's bytes (empty when it cannot be read).
inline std::vector<char> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder holding the shipped model set (copies, so tests may change them).
inline void placeModels(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    for (const char* name : {PPOCRV5Engine::detPlainFile, PPOCRV5Engine::recPlainFile, PPOCRV5Engine::dictionaryFile})
        std::filesystem::copy_file(kOcrModels / name, folder / name, std::filesystem::copy_options::overwrite_existing);
}

inline std::unique_ptr<PPOCRV5Engine> engineOver(std::vector<std::filesystem::path> folders,
                                                 ViewerHoldCoordinator& hold = ViewerHoldCoordinator::shared())
{
    return std::make_unique<PPOCRV5Engine>(std::move(folders), kOcrRuntime.string(), hold);
}

inline OCRPageResult readPage(PPOCRV5Engine& engine, const std::filesystem::path& pdf, int index,
                              ThermalProfile profile)
{
    auto document = PdfDocument::open(pdf);
    if (!document) throw std::runtime_error("cannot open " + pdf.string());
    auto page = document->page(index);
    if (!page) throw std::runtime_error("no page " + std::to_string(index));
    return engine.recognizePDFPage(*page, index + 1, profile);
}

// Small scanned pages (320 x 90 points), one short line each: cheap to read.
inline void writeShortPages(const std::filesystem::path& pdf, int count)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i) texts.push_back("Contrato de arrendamiento, anexo " + std::to_string(i));
    testsupport::ScanOptions o;
    o.pageWidthPt = 320;
    o.pageHeightPt = 90;
    o.marginPt = 20;
    o.font = "Liberation Serif 16";
    testsupport::writeScannedPdf(pdf, texts, o);
}

} // namespace quillstone::test
