/*
 * Runs HybridTreeIndex against a real SQLite database: synthetic vaults go in through
 * upsertSyntheticVault and come back through the public queries or through raw SQL on the index's
 * own handle. Persistence is checked by opening another index on the same path with the same
 * keychain, so whatever that one reports has passed through the encrypted file. Snapshots in older
 * layouts are made by hand, either with plain SQLite or by altering a live index, then sealed and
 * reopened. The query helpers take the index lock themselves, so they must be called without it.
 * The closing tests cover parts that need no open index: line box JSON, folder bookmarks and error
 * texts.
 */
#include "index/HybridTreeIndex.h"
#include "index/IndexRows.h"
#include "index/VaultDocumentIds.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <sys/stat.h>

#include <condition_variable>
#include <thread>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

TEST(IndexStore, SnapshotRoundTripsThroughTheSealedFile)
{
    ScratchDir dir;
    // Both indexes in this test draw on this one keychain. The second must find the key under
    // which the first sealed the file, or it could not read the snapshot.
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    const fs::path store = dir / "support" / "vault.idx.enc"; // the support folder does not exist yet
    auto vault = makeSyntheticVault("v_1", dir.path().string(), 2, 3);
    // Quotes and a statement separator would break the insert, or drop a table, if the clause text
    // were spliced into SQL instead of stored as data.
    vault.nodes[0].fullText = "Texto con 'comillas'; DROP TABLE vaults; --";
    {
        // This index is destroyed at the end of the block, before the file is reopened, so no
        // state in memory can stand in for what was saved.
        HybridTreeIndex index(store, memoryCrypto(keychain));
        EXPECT_FALSE(fs::exists(store));
        index.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
        EXPECT_FALSE(fs::exists(store)); // upsert leaves persisting to a later call
        index.persistEncryptedSnapshot();
    }
    ASSERT_TRUE(fs::exists(store));
    // The struct keyword is needed because stat is also the name of a function.
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    // The mask strips the file type bits and keeps the permissions: read and write for the owner
    // alone on the file, and owner-only access on the folder that the persist had to create.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HybridTreeIndex reopened(store, memoryCrypto(keychain));
    const auto vaults = reopened.listVaults();
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].id, "v_1");
    EXPECT_TRUE(vaults[0].isReachable);
    const auto stats = reopened.corpusStats(std::nullopt);
    EXPECT_EQ(stats.documentCount, 2);
    // 2 documents with 3 nodes each make 6 clauses.
    EXPECT_EQ(stats.clauseCount, 6);
    // The vault id "all" is treated like no filter, so it gives the same totals as nullopt.
    EXPECT_EQ(stats, reopened.corpusStats(std::string("all")));

    // A restored index may grow past SQLite's default 1 GiB cap for
    // deserialised databases, up to the largest single allocation (a
    // negative value reads the current cap).
    sqlite3_int64 cap = -1;
    {
        // The raw handle is shared with the index's own methods, so it is used under the index
        // lock.
        std::lock_guard<std::mutex> guard(reopened.indexLock());
        ASSERT_EQ(sqlite3_file_control(reopened.database(), "main", SQLITE_FCNTL_SIZE_LIMIT, &cap), SQLITE_OK);
    }
    EXPECT_GT(cap, sqlite3_int64{1} << 30);
    EXPECT_LT(cap, sqlite3_int64{0x7fffff00});
}

TEST(IndexStore, MemoryOnlyIndexNeverTouchesTheDisk)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    // Without a store path there is nowhere to persist to. Persisting and removing a vault must
    // then still succeed, and the write count of 0 shows that no key was put in the keychain
    // either.
    HybridTreeIndex index(std::nullopt, memoryCrypto(keychain));
    auto vault = makeSyntheticVault("v_1", dir.path().string(), 1, 1);
    index.upsertSyntheticVault(vault.mount, vault.documents, vault.nodes);
    index.persistEncryptedSnapshot();
    index.removeVault("v_1");
    EXPECT_EQ(keychain->writeCount(), 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

namespace {

// Returns the first column of the first row, or -1 when no row comes back, so a failed query
// cannot pass for a count of 0. It takes the index lock, which is a plain std::mutex, so a caller
// that already holds it must release it first.
std::int64_t countRows(HybridTreeIndex& index, const std::string& sql)
{
    std::lock_guard<std::mutex> guard(index.indexLock());
    sqlite3_stmt* st = nullptr;
    // A failed prepare leaves st null. Stepping a null statement reports misuse instead of a row,
    // and finalizing one does nothing, so the function still ends normally with -1.
    EXPECT_EQ(sqlite3_prepare_v2(index.database(), sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Fills in just the document and vault ids; the other fields keep their defaults. A query that
// cannot be prepared gives an empty list, which callers see as no documents.
std::vector<VaultDocument> allDocuments(HybridTreeIndex& index)
{
    std::lock_guard<std::mutex> guard(index.indexLock());
    sqlite3_stmt* st = nullptr;
    std::vector<VaultDocument> out;
    if (sqlite3_prepare_v2(index.database(), "SELECT doc_id, vault_id FROM documents ORDER BY doc_id;", -1, &st,
                           nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        VaultDocument d;
        d.docId = IndexRows::columnText(st, 0);
        d.vaultId = IndexRows::columnText(st, 1);
        out.push_back(d);
    }
    sqlite3_finalize(st);
    return out;
}

// The row reader is handed nothing but the statement, so the columns chosen here are all it has to
// build a node from. Keep the list in step with IndexRows::readTOCNodeRow.
const char* kNodeQuery =
    "SELECT node_id, doc_id, parent_id, title, level, page, toc_path, chapter_title, clause_title,\n"
    "       bbox_x, bbox_y, bbox_w, bbox_h, page_w, page_h, before_text, full_text, after_text, token_count, "
    "line_bboxes_json\nFROM toc_nodes\nORDER BY page ASC, node_id ASC;";

// Lists nodes by page, then by node id. If a selected column does not exist, the prepare fails and
// the list is empty, so a non-empty result also proves that the table has every column named in
// the query.
std::vector<TOCNode> allNodes(HybridTreeIndex& index)
{
    std::lock_guard<std::mutex> guard(index.indexLock());
    sqlite3_stmt* st = nullptr;
    std::vector<TOCNode> out;
    if (sqlite3_prepare_v2(index.database(), kNodeQuery, -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(IndexRows::readTOCNodeRow(st));
    sqlite3_finalize(st);
    return out;
}

} // namespace

// Seals a database whose toc_nodes table lacks line_bboxes_json at the path the index opens.
// allNodes selects that column by name, so getting the old row back shows that opening added the
// column and kept the data.
TEST(IndexStore, RestoredSnapshotWithoutLineBoxColumnIsMigrated)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    auto crypto = memoryCrypto(keychain);
    sqlite3* legacy = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &legacy), SQLITE_OK);
    // The insert names no columns, so its 19 values must follow the table's column order. Width 0,
    // height 0.5, page width 0 and token count 0 all lie below the minimum of 1 that the checks at
    // the end expect on reading.
    ASSERT_EQ(sqlite3_exec(legacy,
                           "CREATE TABLE toc_nodes (node_id TEXT PRIMARY KEY, doc_id TEXT NOT NULL, parent_id TEXT, "
                           "title TEXT NOT NULL, level INTEGER NOT NULL, page INTEGER NOT NULL, toc_path TEXT NOT NULL, "
                           "chapter_title TEXT NOT NULL, clause_title TEXT NOT NULL, bbox_x REAL NOT NULL, bbox_y REAL "
                           "NOT NULL, bbox_w REAL NOT NULL, bbox_h REAL NOT NULL, page_w REAL NOT NULL DEFAULT 612, "
                           "page_h REAL NOT NULL DEFAULT 792, before_text TEXT NOT NULL DEFAULT '', full_text TEXT NOT "
                           "NULL, after_text TEXT NOT NULL DEFAULT '', token_count INTEGER NOT NULL DEFAULT 1);"
                           "INSERT INTO toc_nodes VALUES ('n1','d1',NULL,'T',1,1,'P','C','T',1,2,0,0.5,0,792,'','x','',0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_int64 size = 0;
    // With flags 0, SQLite returns a separate copy of the database that the caller owns. It is
    // copied into the vector before sqlite3_free releases it, and it does not depend on the
    // connection closed afterwards.
    unsigned char* image = sqlite3_serialize(legacy, "main", &size, 0);
    std::vector<std::uint8_t> plain(image, image + size);
    sqlite3_free(image);
    sqlite3_close(legacy);
    crypto->writeEncryptedFile(plain, dir / "vault.idx.enc", "index");

    HybridTreeIndex index(dir / "vault.idx.enc", crypto);
    const auto nodes = allNodes(index);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0].lineBBoxes.empty());
    // A NULL parent_id must come back as no parent, not as an empty id.
    EXPECT_FALSE(nodes[0].parentId);
    // Sizes below 1 read as 1, positions as stored; a token count below 1 reads as 1.
    EXPECT_EQ(nodes[0].bbox, NormalizedBBox::raw(1, 2, 1, 1, 1, 792));
    EXPECT_EQ(nodes[0].tokenCount, 1);
}

// A snapshot written before refused pages and unread scans were counted
// keeps its vaults, each with none of either, and keeps both counts from
// its next save on.
TEST(IndexStore, RestoredSnapshotWithoutPageCountColumnsKeepsItsVaults)
{
    ScratchDir dir;
    auto crypto = memoryCrypto(std::make_shared<InMemoryVaultKeychain>());
    sqlite3* legacy = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &legacy), SQLITE_OK);
    // Unlike the image in the migration test above, this toc_nodes already has line_bboxes_json,
    // so the test turns on the vaults table.
    ASSERT_EQ(sqlite3_exec(legacy,
                           "CREATE TABLE vaults (id TEXT PRIMARY KEY, display_name TEXT NOT NULL, root_path TEXT NOT "
                           "NULL, bookmark_b64 TEXT, doc_count INTEGER NOT NULL DEFAULT 0, page_count INTEGER NOT NULL "
                           "DEFAULT 0, ocr_label TEXT NOT NULL DEFAULT 'PP-OCRv5', is_reachable INTEGER NOT NULL "
                           "DEFAULT 1, updated_at REAL NOT NULL);"
                           "INSERT INTO vaults VALUES ('v_old','Old','/nowhere',NULL,1,3,'FTS5 TOC',1,1000);"
                           "CREATE TABLE toc_nodes (node_id TEXT PRIMARY KEY, doc_id TEXT NOT NULL, parent_id TEXT, "
                           "title TEXT NOT NULL, level INTEGER NOT NULL, page INTEGER NOT NULL, toc_path TEXT NOT NULL, "
                           "chapter_title TEXT NOT NULL, clause_title TEXT NOT NULL, bbox_x REAL NOT NULL, bbox_y REAL "
                           "NOT NULL, bbox_w REAL NOT NULL, bbox_h REAL NOT NULL, page_w REAL NOT NULL DEFAULT 612, "
                           "page_h REAL NOT NULL DEFAULT 792, before_text TEXT NOT NULL DEFAULT '', full_text TEXT NOT "
                           "NULL, after_text TEXT NOT NULL DEFAULT '', token_count INTEGER NOT NULL DEFAULT 1, "
                           "line_bboxes_json TEXT NOT NULL DEFAULT '[]');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(legacy, "main", &size, 0);
    std::vector<std::uint8_t> plain(image, image + size);
    sqlite3_free(image);
    sqlite3_close(legacy);
    crypto->writeEncryptedFile(plain, dir / "vault.idx.enc", "index");

    HybridTreeIndex index(dir / "vault.idx.enc", crypto);
    auto vaults = index.listVaults();
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].id, "v_old");
    // The stored page count must survive the change of layout, while the two counts that the old
    // row never had read as 0.
    EXPECT_EQ(vaults[0].pageCount, 3);
    EXPECT_EQ(vaults[0].refusedPageCount, 0);
    EXPECT_EQ(vaults[0].unreadScannedPages, 0);

    // The save is checked on a new store beside the restored one. The two counts get different
    // values, 2 and 4, so swapped columns would show.
    HybridTreeIndex fresh(dir / "fresh.idx.enc", crypto);
    auto synthetic = makeSyntheticVault("v_new", (dir / "new").string(), 1, 1);
    synthetic.mount.refusedPageCount = 2;
    synthetic.mount.unreadScannedPages = 4;
    fresh.upsertSyntheticVault(synthetic.mount, synthetic.documents, synthetic.nodes);
    fresh.persistEncryptedSnapshot();
    HybridTreeIndex reopened(dir / "fresh.idx.enc", crypto);
    vaults = reopened.listVaults();
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].refusedPageCount, 2);
    EXPECT_EQ(vaults[0].unreadScannedPages, 4);
}

TEST(IndexStore, VaultBookkeeping)
{
    ScratchDir dir;
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    // Both root folders must exist, because listVaults reports a vault as reachable only when its
    // stored flag is set and its folder is present.
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    auto a = makeSyntheticVault("v_a", (dir / "a").string(), 2, 2);
    auto b = makeSyntheticVault("v_b", (dir / "b").string(), 1, 3);
    a.mount.lastIndexedAt = dateFromSecondsSince1970(1000);
    b.mount.lastIndexedAt = dateFromSecondsSince1970(2000);
    a.mount.bookmarkBase64 = "Ym9vaw==";
    a.mount.refusedPageCount = 2;
    // v_b goes in first although v_a has the older time, so the order checked below cannot come
    // from the order of insertion.
    index.upsertSyntheticVault(b.mount, b.documents, b.nodes);
    index.upsertSyntheticVault(a.mount, a.documents, a.nodes);

    auto vaults = index.listVaults();
    ASSERT_EQ(vaults.size(), 2u);
    EXPECT_EQ(vaults[0], a.mount); // oldest first, every field back as stored
    EXPECT_EQ(vaults[1].id, "v_b");

    a.mount.lastIndexedAt = dateFromSecondsSince1970(3000); // indexing again moves it to the end
    index.upsertSyntheticVault(a.mount, a.documents, a.nodes);
    vaults = index.listVaults();
    EXPECT_EQ(vaults[1].id, "v_a");

    // After the second indexing of v_a the list holds v_b (time 2000) at position 0 and v_a (time
    // 3000) at position 1; the checks below rely on those positions.
    fs::remove_all(dir / "b");
    EXPECT_FALSE(index.listVaults()[0].isReachable); // stored flag 1, folder gone
    // The folder of v_a still exists, so here the stored flag alone decides the result.
    index.setVaultReachable("v_a", false);
    EXPECT_FALSE(index.listVaults()[1].isReachable);
    index.setVaultReachable("v_a", true);
    EXPECT_TRUE(index.listVaults()[1].isReachable);

    // Replacing with no documents keeps the vault row and drops all its rows.
    index.upsertSyntheticVault(a.mount, {}, {});
    EXPECT_EQ(index.corpusStats(std::string("v_a")), CorpusStats{});
    // Full-text tables in SQLite take no part in foreign keys, so deleting a document cannot
    // cascade into nodes_fts. Leftover rows are therefore looked for there directly.
    EXPECT_EQ(countRows(index, "SELECT COUNT(*) FROM nodes_fts WHERE vault_id = 'v_a';"), 0);
    EXPECT_EQ(index.listVaults().size(), 2u);

    // Nodes without a document are dropped.
    auto orphan = makeSyntheticVault("v_c", dir.path().string(), 1, 1);
    // The only node now names a document that is not part of the upsert. It is skipped without
    // failing the call, which still stores the vault and its one document.
    orphan.nodes[0].docId = "doc_elsewhere";
    index.upsertSyntheticVault(orphan.mount, orphan.documents, orphan.nodes);
    EXPECT_EQ(index.corpusStats(std::string("v_c")).clauseCount, 0);
    EXPECT_EQ(index.corpusStats(std::string("v_c")).documentCount, 1);
}

// The same file in two vaults (same digest, same name): each vault holds it;
// the first keeps its identifier, the second stores it under one of its
// own; indexing or removing either never touches the other.
TEST(IndexStore, OneDocumentInTwoVaults)
{
    ScratchDir dir;
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    auto a = makeSyntheticVault("v_a", dir.path().string(), 1, 2);
    auto b = makeSyntheticVault("v_b", dir.path().string(), 1, 2);
    const std::string shared = "doc_0011223344556677_Contrato.pdf";
    // Gives both vaults the same document id and the same node ids, such as the shared id followed
    // by "_p1_n1", so that every key would collide if the second vault's rows were stored
    // unchanged.
    for (auto* vault : {&a, &b}) {
        for (auto& d : vault->documents) d.docId = shared;
        for (std::size_t i = 0; i < vault->nodes.size(); ++i) {
            vault->nodes[i].docId = shared;
            vault->nodes[i].nodeId = shared + "_p1_n" + std::to_string(i + 1);
        }
    }
    // The vault id goes in between the digest and the file name: "doc_0011223344556677_" + "v_b_"
    // + "Contrato.pdf". An id without that shape, such as "doc_x", gets the vault id appended
    // instead.
    const std::string second = "doc_0011223344556677_v_b_Contrato.pdf";
    EXPECT_EQ(VaultDocumentIds::vaultQualifiedDocumentId(shared, "v_b"), second);
    EXPECT_EQ(VaultDocumentIds::vaultQualifiedDocumentId("doc_x", "v_b"), "doc_x_v_b");

    const auto docIds = [&](const std::string& vault) {
        std::vector<std::string> out;
        for (const auto& d : allDocuments(index))
            if (d.vaultId == vault) out.push_back(d.docId);
        return out;
    };
    // Checks that a vault holds exactly one document, under docId, with both its nodes present in
    // the totals, the full-text table and the tree. The node ids must start with the same docId,
    // so renaming a document has to rename its nodes as well. A failed ASSERT leaves only this
    // lambda, and the test goes on with the next call.
    const auto whole = [&](const std::string& vault, const std::string& docId) {
        SCOPED_TRACE(vault);
        EXPECT_EQ(docIds(vault), std::vector<std::string>{docId});
        EXPECT_EQ(index.corpusStats(vault).documentCount, 1);
        EXPECT_EQ(index.corpusStats(vault).clauseCount, 2);
        EXPECT_EQ(countRows(index, "SELECT COUNT(*) FROM nodes_fts WHERE vault_id = '" + vault + "';"), 2);
        const auto tree = index.readTOCTree(docId);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->doc.vaultId, vault);
        ASSERT_EQ(tree->nodes.size(), 2u);
        EXPECT_EQ(tree->nodes[0].nodeId, docId + "_p1_n1");
        EXPECT_EQ(tree->nodes[0].docId, docId);
    };

    // The order decides who gets which identifier: v_a arrives first and keeps the plain one, so
    // v_b has to take the qualified one.
    index.upsertSyntheticVault(a.mount, a.documents, a.nodes);
    index.upsertSyntheticVault(b.mount, b.documents, b.nodes);
    whole("v_a", shared);
    whole("v_b", second);
    EXPECT_EQ(index.corpusStats(std::nullopt).documentCount, 2);

    // Indexing either again keeps both identifiers where they are.
    index.upsertSyntheticVault(a.mount, a.documents, a.nodes);
    index.upsertSyntheticVault(b.mount, b.documents, b.nodes);
    whole("v_a", shared);
    whole("v_b", second);

    // Removing the first leaves the second whole, under the identifier its
    // citations carry, also after it is indexed again.
    index.removeVault("v_a");
    whole("v_b", second);
    // The plain identifier is free by now, yet v_b keeps the qualified one because it still holds
    // the document under it. Only once v_b itself has been removed does the next upsert choose
    // afresh.
    index.upsertSyntheticVault(b.mount, b.documents, b.nodes);
    whole("v_b", second);
    // A vault mounted now, alone with the file, gets the plain identifier back.
    index.removeVault("v_b");
    index.upsertSyntheticVault(b.mount, b.documents, b.nodes);
    whole("v_b", shared);
}

// A snapshot written while a second vault could take a document over holds
// full-text rows of the first vault that point at the second's document;
// restoring it drops them, so no clause is listed twice.
TEST(IndexStore, RestoreDropsFullTextRowsOfADocumentTakenOver)
{
    ScratchDir dir;
    auto crypto = memoryCrypto(std::make_shared<InMemoryVaultKeychain>());
    auto a = makeSyntheticVault("v_a", dir.path().string(), 1, 2);
    {
        HybridTreeIndex index(dir / "vault.idx.enc", crypto);
        index.upsertSyntheticVault(a.mount, a.documents, a.nodes);
        {
            // The rows as the earlier takeover left them: the document moved
            // to v_b, the full-text rows of v_a stayed behind, in a snapshot
            // of that time (user version 0).
            std::lock_guard<std::mutex> guard(index.indexLock());
            // The copy turns 2 full-text rows into 4, 2 for each vault, while the document belongs
            // to v_b alone, so the restore has 2 rows to drop. Setting the version to 0 lets the
            // sweep run, since an index marked 1 skips it. executeScript runs under the lock taken
            // here, so it must not lock the index itself.
            index.executeScript("PRAGMA user_version = 0;"
                                "INSERT INTO vaults (id, display_name, root_path, updated_at) "
                                "VALUES ('v_b','B','/b',0);"
                                "UPDATE documents SET vault_id = 'v_b';"
                                "INSERT INTO nodes_fts (node_id, doc_id, vault_id, doc_name, toc_path, content) "
                                "SELECT node_id, doc_id, 'v_b', doc_name, toc_path, content FROM nodes_fts;");
        }
        EXPECT_EQ(index.search("", std::nullopt, 25).hits.size(), 2u); // browsing reads toc_nodes
        index.persistEncryptedSnapshot();
    }
    HybridTreeIndex index(dir / "vault.idx.enc", crypto);
    EXPECT_EQ(countRows(index, "SELECT COUNT(*) FROM nodes_fts WHERE vault_id = 'v_a';"), 0);
    EXPECT_EQ(countRows(index, "SELECT COUNT(*) FROM nodes_fts WHERE vault_id = 'v_b';"), 2);
    // Each clause once, under the vault that holds its document.
    const SearchOutcome outcome = index.search(a.nodes[0].fullText, std::nullopt, 25);
    // With no hits, the loop over the hits further down would pass without checking anything.
    ASSERT_FALSE(outcome.hits.empty());
    for (const auto& node : a.nodes) {
        SCOPED_TRACE(node.nodeId);
        EXPECT_EQ(std::count_if(outcome.hits.begin(), outcome.hits.end(),
                                [&](const CitationHit& h) { return h.nodeId == node.nodeId; }),
                  1);
    }
    for (const auto& hit : outcome.hits)
        EXPECT_EQ(hit.vaultId, "v_b");
    // The restored index records the sweep, so later restores skip it.
    EXPECT_EQ(countRows(index, "PRAGMA user_version;"), 1);
}

TEST(IndexStore, FailedReplacementRollsBackWhole)
{
    ScratchDir dir;
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    auto before = makeSyntheticVault("v_a", dir.path().string(), 2, 2);
    index.upsertSyntheticVault(before.mount, before.documents, before.nodes);
    {
        std::lock_guard<std::mutex> guard(index.indexLock());
        // The trigger refuses a node by its title. In the replacement that is the last of three
        // nodes, so the upsert may already have changed rows when it fails.
        index.executeScript("CREATE TRIGGER refuse_boom BEFORE INSERT ON toc_nodes WHEN NEW.title = 'boom' "
                            "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;");
    }
    auto after = makeSyntheticVault("v_a", dir.path().string(), 1, 3);
    after.nodes[2].title = "boom";
    try {
        index.upsertSyntheticVault(after.mount, after.documents, after.nodes);
        FAIL() << "replacement succeeded";
    } catch (const IndexError& e) {
        EXPECT_EQ(e.kind(), IndexError::Kind::sqliteError);
        // The text raised by the trigger reaches the caller through SQLite's error message, behind
        // the fixed prefix of sqliteError.
        EXPECT_STREQ(e.what(), "SQLite FTS5 error: boom refused");
    }
    const auto stats = index.corpusStats(std::string("v_a"));
    // The old content is 2 documents with 2 nodes each, hence 4 clauses and 4 full-text rows. A
    // replacement that went through would have left 1 and 3, and a partial one some mixture.
    EXPECT_EQ(stats.documentCount, 2);
    EXPECT_EQ(stats.clauseCount, 4);
    EXPECT_EQ(countRows(index, "SELECT COUNT(*) FROM nodes_fts;"), 4);
    // The index still takes the next change.
    index.upsertSyntheticVault(before.mount, before.documents, before.nodes);
}

TEST(IndexStore, CorpusWordsCountSpacesOnly)
{
    ScratchDir dir;
    HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
    auto v = makeSyntheticVault("v_a", dir.path().string(), 1, 5);
    // The word count is the number of spaces in the trimmed text plus one, or 0 for empty text.
    // "uno  dos" has two spaces and counts 3, "uno\ndos" has none and counts 1, the padded text
    // counts 3 once its ends are trimmed, and the tab in the last text separates nothing, so that
    // one counts 2.
    const char* texts[] = {"uno  dos", "uno\ndos", "", "  tres cuatro cinco  ", "uno\tdos tres"};
    for (int i = 0; i < 5; ++i) v.nodes[i].fullText = texts[i];
    index.upsertSyntheticVault(v.mount, v.documents, v.nodes);
    auto w = makeSyntheticVault("v_b", dir.path().string(), 1, 1);
    w.nodes[0].fullText = "a b";
    index.upsertSyntheticVault(w.mount, w.documents, w.nodes);
    EXPECT_EQ(index.corpusStats(std::string("v_a")), (CorpusStats{1, 2, 5, 3 + 1 + 0 + 3 + 2}));
    // Totals across vaults are plain sums: the words are 9 from v_a plus 2 from "a b", and the
    // clauses are 5 plus 1.
    EXPECT_EQ(index.corpusStats(std::nullopt), (CorpusStats{2, 4, 6, 11}));
    EXPECT_EQ(index.corpusStats(std::string("all")), index.corpusStats(std::nullopt));
    // An unknown vault gives default statistics rather than an error.
    EXPECT_EQ(index.corpusStats(std::string("v_none")), CorpusStats{});
}

TEST(IndexStore, RemoveVaultPersistsEvenForUnknownIds)
{
    ScratchDir dir;
    auto keychain = std::make_shared<InMemoryVaultKeychain>();
    HybridTreeIndex index(dir / "vault.idx.enc", memoryCrypto(keychain));
    auto v = makeSyntheticVault("v_a", dir.path().string(), 1, 2);
    index.upsertSyntheticVault(v.mount, v.documents, v.nodes);
    // Nothing in this test calls persistEncryptedSnapshot, and an upsert does not write, so the
    // file can only come from removeVault. It is written even though no vault matched, and it
    // carries the v_a upsert that was still unsaved.
    index.removeVault("v_unknown");
    ASSERT_TRUE(fs::exists(dir / "vault.idx.enc"));
    EXPECT_EQ(HybridTreeIndex(dir / "vault.idx.enc", memoryCrypto(keychain)).listVaults().size(), 1u);
    index.removeVault("v_a");
    EXPECT_TRUE(index.listVaults().empty());
    EXPECT_EQ(countRows(index, "SELECT COUNT(*) FROM nodes_fts;"), 0);
    // Reading the file through another index shows that the removal reached the disk, not just the
    // database in memory.
    EXPECT_TRUE(HybridTreeIndex(dir / "vault.idx.enc", memoryCrypto(keychain)).listVaults().empty());
}

namespace {

// Holds the first key lookup until released, so a persist can be caught
// between its serialisation and its write.
class GatedKeychain : public InMemoryVaultKeychain {
public:
    // Clearing armed before the wait means that one lookup stops and later ones pass straight
    // through, even while the first is still held; a second persist can therefore finish in the
    // meantime. The wait gives up the mutex, which lets waitUntilHeld, release and other lookups
    // take it.
    KeychainLookup lookup(const std::string& account) const override
    {
        std::unique_lock<std::mutex> guard(gate);
        if (armed) {
            armed = false;
            held = true;
            changed.notify_all();
            changed.wait(guard, [this] { return !held; });
        }
        // The base lookup runs without the gate, so a slow lookup does not block other threads at
        // it.
        guard.unlock();
        return InMemoryVaultKeychain::lookup(account);
    }
    void waitUntilHeld()
    {
        // The predicate covers both orders of arrival: if the lookup is already held, this returns
        // at once, and if not, it sleeps until the lookup announces itself.
        std::unique_lock<std::mutex> guard(gate);
        changed.wait(guard, [this] { return held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(gate);
        held = false;
        changed.notify_all();
    }
    // The members are mutable because lookup is const and still has to lock the gate and change
    // the flags.
    mutable std::mutex gate;
    mutable std::condition_variable changed;
    mutable bool armed = false;
    mutable bool held = false;
};

} // namespace

TEST(IndexStore, OverlappingPersistsLeaveTheNewestSnapshot)
{
    ScratchDir dir;
    auto keychain = std::make_shared<GatedKeychain>();
    const fs::path store = dir / "vault.idx.enc";
    HybridTreeIndex index(store, memoryCrypto(keychain));
    // Arming comes after the index has been opened, so a lookup made during opening would not be
    // caught. It needs no lock because the thread that reads the flag has not started yet.
    keychain->armed = true;
    auto first = makeSyntheticVault("v_first", dir.path().string(), 1, 1);
    index.upsertSyntheticVault(first.mount, first.documents, first.nodes);
    // The first persist has taken its image (without v_second) and waits for its key.
    std::thread slow([&] { index.persistEncryptedSnapshot(); });
    // Only from here on is it certain that the first image lacks v_second. The upsert and the
    // persist that follow must get through while the first persist is held, so a persist must not
    // keep the index lock, or a lock that other persists need, while it waits for its key;
    // otherwise this test would hang.
    keychain->waitUntilHeld();
    auto second = makeSyntheticVault("v_second", dir.path().string(), 1, 1);
    index.upsertSyntheticVault(second.mount, second.documents, second.nodes);
    index.persistEncryptedSnapshot(); // the newer image lands first
    EXPECT_EQ(HybridTreeIndex(store, memoryCrypto(keychain)).listVaults().size(), 2u);
    keychain->release();
    slow.join(); // the older image must not replace it
    EXPECT_EQ(HybridTreeIndex(store, memoryCrypto(keychain)).listVaults().size(), 2u);

    // Many concurrent change-then-persist calls: the file holds every change.
    std::vector<std::thread> threads;
    // The loop counter is captured by value because it changes while the threads run. The index is
    // captured by reference, which holds because every thread is joined before the test ends.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            auto v = makeSyntheticVault("v_t" + std::to_string(i), dir.path().string(), 1, 2);
            index.upsertSyntheticVault(v.mount, v.documents, v.nodes);
            index.persistEncryptedSnapshot();
        });
    for (auto& t : threads) t.join();
    // The expected 10 vaults are v_first, v_second and the 8 from the threads. Each thread
    // persists after its own upsert, so the newest image contains all of them.
    EXPECT_EQ(HybridTreeIndex(store, memoryCrypto(keychain)).listVaults().size(), 10u);
}

TEST(IndexStore, LineBoxColumnEncodingAndDecoding)
{
    // Every size here is at least 1, so the constructor's minimum leaves the values alone and the
    // round trip can be compared exactly.
    const NormalizedBBox box(1.5, 2, 3, 4, 612, 792);
    EXPECT_EQ(IndexRows::encodeLineBBoxes({}), "[]");
    EXPECT_EQ(IndexRows::decodeLineBBoxes(IndexRows::encodeLineBBoxes({box, box})),
              (std::vector<NormalizedBBox>{box, box}));
    // JSON has no NaN, so a list containing one is stored as an empty list rather than as text
    // that could not be read back.
    EXPECT_EQ(IndexRows::encodeLineBBoxes({NormalizedBBox::raw(std::nan(""), 0, 1, 1, 1, 1)}), "[]");
    // Besides the plain empty list, these are empty text, text that is not JSON, an object in
    // place of the array, a box with keys missing and a box with a string where a number belongs.
    // All decode to no boxes without throwing.
    const char* undecodable[] = {"", "[]", "garbage", "{}", R"([{"x":1}])", R"([{"x":1,"y":2,"width":3,"height":4,"pageWidth":5,"pageHeight":"6"}])"};
    for (const char* text : undecodable) EXPECT_TRUE(IndexRows::decodeLineBBoxes(text).empty()) << text;
    // Stored boxes are read as they are, without the initialiser's minimum.
    EXPECT_EQ(IndexRows::decodeLineBBoxes(R"([{"x":1,"y":2,"width":0,"height":4,"pageWidth":5,"pageHeight":6}])"),
              (std::vector<NormalizedBBox>{NormalizedBBox::raw(1, 2, 0, 4, 5, 6)}));
}

// The column keeps the text a JSON library writes for the boxes, whatever
// the numbers: whole, fractional, tiny, huge, negative zero.
TEST(IndexStore, LineBoxColumnIsTheLibrarysJsonText)
{
    // The values strain number formatting: 1.0 / 3 has no finite decimal form, 5e-324 is the
    // smallest positive double, 1e21 is large enough to call for an exponent, and -0.0 has to keep
    // its sign.
    const std::vector<std::vector<NormalizedBBox>> cases = {
        {NormalizedBBox::raw(0.1, 0.25, 0.5, 0.013, 612, 792)},
        {NormalizedBBox::raw(1.0 / 3, 2.0 / 3, 1e-7, 123456789.125, 595.2755905511812, 841.8897637795277),
         NormalizedBBox::raw(-0.0, 0, 1e21, 5e-324, 1, 1)},
        {NormalizedBBox::raw(0.07128514056224899, 0.9, 0.85, 0.0126, 1224, 1584)},
    };
    // The comparison is between whole strings, so key order, spacing and the form of each number
    // count, not just the values.
    for (const auto& boxes : cases)
        EXPECT_EQ(IndexRows::encodeLineBBoxes(boxes), nlohmann::json(boxes).dump());
}

TEST(IndexStore, ReadOnlyBookmarks)
{
    ScratchDir dir;
    fs::create_directories(dir / "vault");
    // The detour through ".." must not end up in the bookmark: resolving it has to give the
    // canonical path.
    const auto bookmark = HybridTreeIndex::createReadOnlyBookmark(dir / "vault" / ".." / "vault");
    ASSERT_TRUE(bookmark);
    auto resolved = HybridTreeIndex::resolveReadOnlyBookmark(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, fs::canonical(dir / "vault"));
    EXPECT_FALSE(resolved->isStale);

    // The old folder is renamed instead of deleted so that it keeps its inode, and the new folder
    // at the path cannot be given the same number. The bookmark still resolves, because something
    // stands at its path, but it is marked stale because the identity differs.
    fs::rename(dir / "vault", dir / "moved");
    fs::create_directories(dir / "vault"); // another folder now stands at the path
    resolved = HybridTreeIndex::resolveReadOnlyBookmark(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->isStale);

    fs::remove_all(dir / "vault");
    // The original folder still exists under its new name, yet nothing is returned: a bookmark is
    // looked up by path and does not follow a folder that has moved.
    EXPECT_FALSE(HybridTreeIndex::resolveReadOnlyBookmark(*bookmark));
    EXPECT_FALSE(HybridTreeIndex::createReadOnlyBookmark(dir / "missing"));
    const std::string moved = fs::canonical(dir / "moved").string();
    // In order: empty input, a missing header, a relative path, a device number given as a string,
    // a negative device number and a path that is not a string. The two cases with a bad device
    // number name a folder that exists, so it is the number that gets them refused.
    for (const std::string& junk : {std::string(), std::string("not a bookmark"),
                                   std::string("QSBOOKMARK1\n{\"path\":\"relative\",\"dev\":1,\"ino\":2}"),
                                   "QSBOOKMARK1\n{\"path\":\"" + moved + "\",\"dev\":\"1\",\"ino\":2}",
                                   "QSBOOKMARK1\n{\"path\":\"" + moved + "\",\"dev\":-1,\"ino\":2}",
                                   std::string("QSBOOKMARK1\n{\"path\":7,\"dev\":1,\"ino\":2}")})
        EXPECT_FALSE(HybridTreeIndex::resolveReadOnlyBookmark(std::vector<std::uint8_t>(junk.begin(), junk.end())))
            << junk;
    // Device and inode numbers use all 64 bits on some file systems.
    const std::string wide = "QSBOOKMARK1\n{\"path\":\"" + moved + "\",\"dev\":1,\"ino\":18446744073709551615}";
    resolved = HybridTreeIndex::resolveReadOnlyBookmark(std::vector<std::uint8_t>(wide.begin(), wide.end()));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, fs::path(moved));
    // The folder exists and the number is readable, so the bookmark resolves, but device 1 and
    // inode 18446744073709551615 are not the folder's own. That makes it stale, not invalid.
    EXPECT_TRUE(resolved->isStale);
}

TEST(IndexStore, ReadOnlyBookmarkOfAFolderWhoseNameIsNotUtf8)
{
    ScratchDir dir;
    // The literal is split because "d" is a hex digit and would otherwise be read as part of the
    // \xf1 escape. Byte f1 followed by "d" is not valid UTF-8, which JSON text has to be, so the
    // bookmark must carry such a name in some form that gives the same bytes back.
    const fs::path odd = dir / std::string("Expe\xf1" "dientes");
    fs::create_directories(odd);
    const auto bookmark = HybridTreeIndex::createReadOnlyBookmark(odd);
    ASSERT_TRUE(bookmark);
    const auto resolved = HybridTreeIndex::resolveReadOnlyBookmark(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.string(), fs::canonical(odd).string());
    EXPECT_FALSE(resolved->isStale);
}

TEST(IndexStore, ErrorDescriptions)
{
    // sqliteError puts a fixed prefix before its message, failClosedBlocked passes its message on
    // unchanged, and invalidBookmark takes no argument and has a fixed text.
    EXPECT_STREQ(IndexError::sqliteError("Database closed").what(), "SQLite FTS5 error: Database closed");
    EXPECT_STREQ(IndexError::failClosedBlocked("blocked").what(), "blocked");
    EXPECT_STREQ(IndexError::invalidBookmark().what(), "Read-only folder bookmark unavailable");
}
