#pragma once

#include "viewmodel/VaultViewModel.h"

#include "index/HybridTreeIndex.h"
#include "support/InMemoryVaultKeychain.h"
#include "support/PdfFixtures.h"
#include "support/StoreFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Shared set-up of the view-model tests: a model on its own preferences file,
// real contracts drawn with cairo, and waiting on the event loop.
namespace quillstone::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline void pumpEvents(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// No index work running and the latest search answered.
inline bool waitUntilIdle(const VaultViewModel& model, int timeoutMs = 180000)
{
    return waitFor([&] { return !model.isIndexing() && !model.isSearching(); }, timeoutMs);
}

// Runs the model's current query and waits for its answer.
inline bool searchNow(VaultViewModel& model, int timeoutMs = 60000)
{
    model.executeSearch();
    return waitFor([&] { return !model.isSearching(); }, timeoutMs);
}

inline VaultViewModel::Seams seamsIn(const std::filesystem::path& folder)
{
    VaultViewModel::Seams seams;
    seams.settingsFile = QString::fromStdString((folder / "prefs.ini").string());
    return seams;
}

// An index in memory over an in-memory keychain: nothing touches the disk.
inline std::shared_ptr<HybridTreeIndex> memoryIndex()
{
    return std::make_shared<HybridTreeIndex>(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
}

inline QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Two printed instruments of a small office: a lease (two pages) and a sale
// deed (one page), with numbered clauses.
inline void writeOfficeContracts(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    writePdf(folder / "Arrendamiento_Local_Mayor.pdf",
             {linesPage({"EXP-2291 · Notaría de prueba", "CAPÍTULO I. DISPOSICIONES GENERALES",
                         "CLÁUSULA PRIMERA. OBJETO", "El arrendador cede al arrendatario el uso",
                         "del local comercial situado en la calle Mayor.", "CLÁUSULA SEGUNDA. PRECIO",
                         "La renta mensual será de mil doscientos euros."}),
              linesPage({"CLÁUSULA TERCERA. FIANZA", "El arrendatario entrega una fianza de dos mensualidades",
                         "que se devolverá al término del contrato."})});
    writePdf(folder / "Compraventa_Nave_Industrial.pdf",
             {linesPage({"ESCRITURA DE COMPRAVENTA", "CLÁUSULA PRIMERA. TRANSMISIÓN",
                         "La vendedora transmite la nave industrial del polígono Sur",
                         "libre de cargas y al corriente de impuestos.", "CLÁUSULA SEGUNDA. SANEAMIENTO",
                         "La vendedora responde del saneamiento por evicción conforme a la ley."})});
}

// A hit of the given node id, document and page, with `words` words of text.
inline CitationHit syntheticHit(const std::string& nodeId, const std::string& doc = "a.pdf", std::int64_t page = 1,
                                int words = 3, std::int64_t totalPages = 3)
{
    CitationHit hit;
    hit.nodeId = nodeId;
    hit.doc = doc;
    hit.filePath = "/tmp/" + doc;
    hit.page = page;
    hit.totalPages = totalPages;
    std::string text;
    for (int i = 0; i < words; ++i) text += (i ? " palabra" : "palabra");
    hit.fullText = text;
    hit.snippet = text;
    return hit;
}

} // namespace quillstone::test
