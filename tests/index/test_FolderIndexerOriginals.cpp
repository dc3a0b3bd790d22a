/*
 * Checks that an indexer does not take in content from outside its folder when a file's name is
 * replaced between the directory walk and the open. Each case builds a fresh folder and an
 * in-memory-keyed store, then hooks the moment before opening to swap one PDF for a link or a
 * FIFO. After indexing, the helpers read the store's SQLite tables directly, and the results are
 * judged by text, digest and document count.
 */
#include "index/FolderIndexer.h"
#include "index/IndexStore.h"
#include "platform/FileDigest.h"
#include "support/PdfFixtures.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

struct StoredDocument {
    std::string filename;
    std::string sha256;
};

// Takes the index lock itself, so the caller must not already hold it: std::mutex is not
// recursive. Each column is copied into a std::string before the next step, which invalidates
// SQLite's text pointers.
std::vector<StoredDocument> storedDocuments(IndexStore& store)
{
    std::lock_guard<std::mutex> guard(store.indexLock());
    std::vector<StoredDocument> rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(store.database(), "SELECT filename, sha256 FROM documents ORDER BY filename;", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 1))});
    sqlite3_finalize(st);
    return rows;
}

// Joins the nodes with no separator and in no fixed order, so the result suits a substring search
// within one node, not a comparison of the whole text.
std::string storedText(IndexStore& store)
{
    std::lock_guard<std::mutex> guard(store.indexLock());
    std::string text;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(store.database(), "SELECT full_text FROM toc_nodes;", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) text += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return text;
}

void writeClause(const fs::path& file, const std::string& body)
{
    writePdf(file, {linesPage({"CLÁUSULA PRIMERA. OBJETO", body, "Firmado en Madrid a doce de marzo."})});
}

} // namespace

// The walk sees a plain file; by the time it is opened the name is a link to
// a private file outside the folder (or to a device, or a FIFO). What gets
// indexed is never the thing the link points to.
TEST(FolderIndexerOriginals, NameSwappedAfterTheWalkIsNotFollowed)
{
    enum class Swap { linkOutside, linkToDevice, fifo, linkInside };
    const struct {
        Swap swap;
        bool indexed;
    } cases[] = {{Swap::linkOutside, false}, {Swap::linkToDevice, false}, {Swap::fifo, false}, {Swap::linkInside, true}};

    for (const auto& c : cases) {
        // A new directory per case keeps one case's swapped name from reaching the next.
        ScratchDir dir;
        const fs::path root = dir / "Expedientes";
        fs::create_directories(root);
        writeClause(root / "arrendamiento.pdf", "El arrendador cede el local comercial de la calle Mayor.");
        writeClause(root / "fianza.pdf", "El arrendatario entrega una fianza de dos mensualidades.");
        writeClause(dir / "privado.pdf", "Cuenta reservada del socio director en la banca privada.");
        // The owner can still read a 0600 file, so permissions alone would not keep its text out
        // of the index.
        ASSERT_EQ(::chmod((dir / "privado.pdf").c_str(), 0600), 0);

        IndexStore store(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        FolderIndexer indexer(store);
        indexer.setBeforeOpeningFile([&](const fs::path& file) {
            if (file.filename() != "fianza.pdf") return;
            // The name must be free first: create_symlink and mkfifo both fail on an existing
            // path.
            fs::remove(file);
            switch (c.swap) {
            case Swap::linkOutside: fs::create_symlink(dir / "privado.pdf", file); break;
            case Swap::linkToDevice: fs::create_symlink("/dev/zero", file); break;
            // A failed ASSERT here leaves only the lambda; the test body carries on.
            case Swap::fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
            // A relative target resolves from the link's own directory, so this one stays under
            // root.
            case Swap::linkInside: fs::create_symlink("arrendamiento.pdf", file); break;
            }
        });
        const VaultMount mount = indexer.indexFolderReadOnly(root, std::nullopt, std::nullopt, std::nullopt, nullptr,
                                                             ThermalProfile::coldAir);

        const auto documents = storedDocuments(store);
        const std::string text = storedText(store);
        // Only privado.pdf contains this phrase; the digest check below covers a copy recorded
        // without its text.
        EXPECT_EQ(text.find("banca privada"), std::string::npos) << static_cast<int>(c.swap);
        for (const auto& document : documents)
            EXPECT_NE(document.sha256, FileDigest::sha256Hex(dir / "privado.pdf")) << document.filename;
        // The untouched file is always there; the swapped name only when its
        // link stays inside the folder (and then it is the other file's copy).
        ASSERT_FALSE(documents.empty());
        // The query sorts by filename, so "arrendamiento.pdf" precedes "fianza.pdf" even when both
        // are stored.
        EXPECT_EQ(documents.front().filename, "arrendamiento.pdf");
        EXPECT_EQ(mount.documentCount, c.indexed ? 2 : 1) << static_cast<int>(c.swap);
    }
}
