/*
 * Exercises the mounting of a folder of PDFs: a test writes fixture files into a scratch folder,
 * mounts it with indexFolderReadOnly, then checks the returned VaultMount against the rows stored
 * in SQLite and, in places, against listVaults, search and readTOCTree. The helpers at the top
 * read those rows in stored order, so checks by position also pin the order in which documents and
 * nodes were recorded. FakeOcr takes the place of a real engine; its answers, failures and
 * callback have to be set before the mount starts, since indexing may call it from several
 * threads. The last two tests mount the same folder under two thermal profiles and require equal
 * results.
 */
#include "index/FolderIndexer.h"
#include "index/HybridTreeIndex.h"
#include "index/IndexRows.h"

#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "platform/Utf8.h"
#include "sharing/AutoUpdateVerifier.h"
#include "support/PdfFixtures.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using namespace quillstone;
using namespace quillstone::test;
namespace fs = std::filesystem;

namespace {

// ---- reading back what the store holds

// The rows of a query with one text parameter, each read by `read`.
template <typename Read>
auto storedRows(HybridTreeIndex& index, const char* sql, const std::string& key, Read read)
{
    // Held until the rows are returned, because the statement runs on the index's own connection.
    // std::mutex is not recursive, so `read` must not take indexLock() again.
    std::lock_guard<std::mutex> guard(index.indexLock());
    // The element type is what `read` returns. The call with nullptr sits inside decltype and is
    // never run, so `read` need not cope with a null statement.
    std::vector<decltype(read(nullptr))> rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(index.database(), sql, -1, &st, nullptr);
    // SQLite counts parameters from 1. SQLITE_TRANSIENT makes it copy the key, and the length -1
    // means it reads up to the terminating zero.
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back(read(st));
    sqlite3_finalize(st);
    return rows;
}

std::vector<VaultDocument> storedDocuments(HybridTreeIndex& index, const std::string& vaultId)
{
    // Rowid order stands for the order of storing, which is what lets tests rely on docs[0] or
    // compare whole lists of names.
    return storedRows(index,
                      "SELECT doc_id, vault_id, filename, file_path, sha256, page_count, is_encrypted, "
                      "allows_commenting, ocr_engine, folio_label, total_tokens_est FROM documents "
                      "WHERE vault_id = ? ORDER BY rowid;",
                      vaultId, [](sqlite3_stmt* st) {
                          // The column numbers follow the SELECT list above, from 0 for doc_id to
                          // 10 for total_tokens_est. A column added in the middle shifts every
                          // number after it.
                          return VaultDocument(
                              IndexRows::columnText(st, 0), IndexRows::columnText(st, 1),
                              IndexRows::columnText(st, 2), IndexRows::columnText(st, 3),
                              IndexRows::columnText(st, 4), sqlite3_column_int64(st, 5),
                              sqlite3_column_int(st, 6) != 0, sqlite3_column_int(st, 7) != 0,
                              IndexRows::columnText(st, 8), IndexRows::columnText(st, 9),
                              sqlite3_column_int64(st, 10));
                      });
}

std::vector<TOCNode> storedNodes(HybridTreeIndex& index, const std::string& docId)
{
    // The row reader is handed only the statement, so this column list has to stay in step with
    // what readTOCNodeRow expects.
    return storedRows(index,
                      "SELECT node_id, doc_id, parent_id, title, level, page, toc_path, chapter_title, "
                      "clause_title, bbox_x, bbox_y, bbox_w, bbox_h, page_w, page_h, before_text, full_text, "
                      "after_text, token_count, line_bboxes_json FROM toc_nodes WHERE doc_id = ? ORDER BY rowid;",
                      docId, IndexRows::readTOCNodeRow);
}

const VaultDocument* byName(const std::vector<VaultDocument>& docs, const std::string& filename)
{
    // The pointer leads into the caller's vector: it is valid only while that vector lives and is
    // not changed, so do not pass a temporary. The first match wins if a name occurs twice, and an
    // absent name gives null.
    for (const auto& d : docs)
        if (d.filename == filename)
            return &d;
    return nullptr;
}

// ---- fixtures

const std::vector<std::string> kContractPage1 = {
    "EXP-2291 · Notaría de prueba",
    "CAPÍTULO I. DISPOSICIONES GENERALES",
    "CLÁUSULA PRIMERA. OBJETO",
    "El arrendador cede al arrendatario el uso",
    "del local comercial situado en la calle Mayor.",
    "CLÁUSULA SEGUNDA. PRECIO",
    "La renta mensual será de mil doscientos euros.",
};
// This page opens with a clause and has no chapter heading of its own. A line's position in these
// lists fixes its place on the page: the box checks expect the baseline at 100 + 18 * position, so
// position 2 lies at 136.
const std::vector<std::string> kContractPage2 = {
    "CLÁUSULA TERCERA. FIANZA",
    "El arrendatario entrega una fianza de dos mensualidades",
    "que se devolverá al término del contrato.",
};

void writeContract(const fs::path& file)
{
    // Two clauses on the first page and one on the second, hence the three nodes, three clauses
    // and two pages that tests expect of such a file.
    writePdf(file, {linesPage(kContractPage1), linesPage(kContractPage2)});
}

// A provider that answers from a table by page number and records its calls.
// The maximum-speed profile calls it from several threads at once.
class FakeOcr : public OCRProvider {
public:
    // Keyed by page number alone: page 1 of every document gets the same answer. It is only read
    // during indexing, so lookups need no lock as long as nobody changes it then.
    std::map<std::int64_t, OCRPageResult> answers;
    // Filled under mutex_ in the order of arrival, which varies between runs when several threads
    // call. Read it directly only after indexing has returned.
    std::vector<std::int64_t> calls;
    std::map<std::int64_t, std::string> pageTexts; // what each called page held in its text layer
    // Makes each call throw, whereas failingPages picks out single page numbers.
    bool fail = false;
    std::set<std::int64_t> failingPages;
    // Runs on the calling thread and without the lock, so a callback has to bear being entered by
    // several threads at once.
    std::function<void(std::int64_t pageNumber)> onCall;

    std::string providerName() const override { return "PP-OCRv5"; }
    OCRPageResult recognizePDFPage(const PdfPage& page, std::int64_t pageNumber, ThermalProfile) override
    {
        {
            // The lock covers only the bookkeeping and is released before onCall. Held any longer,
            // a sleeping callback would make the calls wait for one another, and pages could no
            // longer finish out of order.
            std::lock_guard lock(mutex_);
            calls.push_back(pageNumber);
            pageTexts[pageNumber] = page.text().utf8();
        }
        if (onCall)
            onCall(pageNumber);
        // Thrown after the call was recorded, so a failed page still shows up in `calls`.
        if (fail || failingPages.count(pageNumber))
            throw std::runtime_error("engine failure");
        auto it = answers.find(pageNumber);
        // A page without an entry counts as read and found blank: empty text, no lines, but the
        // name of the real engine.
        if (it == answers.end())
            return OCRPageResult{pageNumber, 100, 100, {}, "", "PP-OCRv5"};
        return it->second;
    }
    void unload() override {}

    std::vector<std::int64_t> sortedCalls() const
    {
        // Works on a copy, so the recorded order stays as it was and the caller holds no reference
        // into guarded data.
        std::lock_guard lock(mutex_);
        std::vector<std::int64_t> sorted = calls;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    // Mutable so that the const sortedCalls can lock it.
    mutable std::mutex mutex_;
};

struct FileState {
    std::uintmax_t size;
    fs::file_time_type mtime;
    std::string sha;
    // Compares size, time and digest together, which lets EXPECT_EQ compare two whole folder
    // snapshots in one step.
    bool operator==(const FileState&) const = default;
};

// Everything under a folder (hidden entries too): kind, size, time, digest.
std::map<std::string, FileState> folderState(const fs::path& root)
{
    // Keyed by path, so a file that was added, removed or renamed makes two snapshots differ even
    // if all the other entries are equal.
    std::map<std::string, FileState> state;
    // The iterator does not descend into symbolic links to folders by default, and it yields the
    // entries below `root`, not `root` itself.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // symlink_status looks at the link and not at its target, so a link is neither sized nor
        // hashed as if it were the file it points to.
        const auto status = it->symlink_status();
        // Anything that is not a regular file keeps size 0 and an empty digest; links and pipes
        // keep the default time as well.
        FileState s{0, {}, ""};
        if (fs::is_regular_file(status)) {
            s.size = it->file_size();
            s.sha = AutoUpdateVerifier::streamingSHA256(it->path());
        }
        // last_write_time follows links and would throw on a dangling one. Folders do get their
        // time recorded, so a file created and deleted again inside a subfolder would still show.
        if (!fs::is_symlink(status) && !fs::is_fifo(status))
            s.mtime = it->last_write_time();
        state[it->path().string()] = s;
    }
    return state;
}

// Gives each test its own scratch folder, keychain and index. The index file lives in "store",
// beside the mounted folder and not in it, so saving the index does not alter what is being
// indexed.
class IndexFolderTest : public testing::Test {
protected:
    IndexFolderTest()
        : keychain_(std::make_shared<InMemoryVaultKeychain>()),
          index_(std::make_unique<HybridTreeIndex>(dir_ / "store" / "vault.idx.enc", memoryCrypto(keychain_)))
    {
        fs::create_directories(folder());
    }

    // The last part of this path is the display name a mount is expected to get, and one relative
    // symlink in the walk test spells it out too.
    fs::path folder() const { return dir_ / "Expedientes"; }

    // The order of these members matters: the constructor builds index_ from dir_ and keychain_,
    // and destruction runs backwards, so the index goes before the folder that holds its file.
    ScratchDir dir_;
    // Shared and not owned by the index alone, so that a second index object can be given the same
    // keychain and open the same sealed file.
    std::shared_ptr<InMemoryVaultKeychain> keychain_;
    std::unique_ptr<HybridTreeIndex> index_;
};

} // namespace

// Calls listPDFFiles directly, without a mount. Each entry below is either a case to keep or one
// to leave out because of its name, type or place.
TEST_F(IndexFolderTest, WalkKeepsRegularPdfFilesInsideTheFolderInPathOrder)
{
    const fs::path f = folder();
    writeContract(f / "b.pdf");
    writeContract(f / "A.PDF");
    fs::create_directories(f / "sub" / "deeper");
    writeContract(f / "sub" / "c.Pdf");
    writeContract(f / "sub" / "deeper" / "d.pdf");
    writeContract(f / "z-after-sub.pdf");
    writeContract(f / ".hidden.pdf");
    fs::create_directories(f / ".hiddendir");
    writeContract(f / ".hiddendir" / "e.pdf");
    writeContract(f / "c.pdfx");
    writeContract(f / "notes.txt");
    // A folder with a PDF name: the extension alone must not be enough.
    fs::create_directories(f / "carpeta.pdf");
    // Opening a pipe for reading blocks until a writer turns up, so one that slipped into the list
    // could stall whoever opens it.
    ASSERT_EQ(mkfifo((f / "pipe.pdf").c_str(), 0600), 0);
    writeContract(dir_ / "outside.pdf");
    fs::create_symlink(dir_ / "outside.pdf", f / "link-out.pdf");
    // The target is relative to the link's own folder, so it leads back to b.pdf inside the
    // mounted folder. That is why this link is kept and link-out.pdf is not.
    fs::create_symlink("../Expedientes/b.pdf", f / "link-in.pdf");
    fs::create_symlink(dir_.path(), f / "dirlink"); // a link to a folder is not walked
    fs::create_symlink(f / "missing.pdf", f / "dangling.pdf");

    const auto files = FolderIndexer::listPDFFiles(f);
    // The extension matches in any case, and a kept link is listed under its own path, not its
    // target's. Names compare by character code, which puts "A.PDF" before "b.pdf"; the files in
    // "sub" come between link-in.pdf and z-after-sub.pdf.
    const std::vector<fs::path> expected = {f / "A.PDF", f / "b.pdf", f / "link-in.pdf", f / "sub" / "c.Pdf",
                                            f / "sub" / "deeper" / "d.pdf", f / "z-after-sub.pdf"};
    EXPECT_EQ(files, expected);

    // A folder that does not exist, or a path that is a plain file, gives an empty list and no
    // exception.
    EXPECT_TRUE(FolderIndexer::listPDFFiles(dir_ / "does-not-exist").empty());
    EXPECT_TRUE(FolderIndexer::listPDFFiles(f / "b.pdf").empty());
}

TEST_F(IndexFolderTest, MountRecordsDocumentsNodesAndBoxes)
{
    writeContract(folder() / "Contrato.pdf");
    writePdf(folder() / "Otro.pdf", {linesPage({"CLÁUSULA ÚNICA", "Texto breve de la cláusula única del anexo."})});
    // Unlike requirePassword, this leaves the file readable: it is still indexed, but recorded as
    // encrypted and closed to comments.
    restrictPermissions(folder() / "Otro.pdf");

    const VaultMount mount = index_->indexFolderReadOnly(folder());
    EXPECT_EQ(mount.id, HybridTreeIndex::vaultIdentifierForFolderPath(folder().string()));
    EXPECT_EQ(mount.displayName, "Expedientes");
    EXPECT_EQ(mount.rootPath, folder().string());
    // No bookmark was passed in, so this one was made during the mount.
    EXPECT_TRUE(mount.bookmarkBase64.has_value());
    EXPECT_EQ(mount.documentCount, 2);
    // Two pages of Contrato.pdf and one of Otro.pdf.
    EXPECT_EQ(mount.pageCount, 3);
    EXPECT_EQ(mount.ocrEngineLabel, "FTS5 TOC");
    EXPECT_TRUE(mount.isReachable);

    const auto vaults = index_->listVaults();
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].id, mount.id);
    EXPECT_EQ(vaults[0].bookmarkBase64, mount.bookmarkBase64);

    const auto docs = storedDocuments(*index_, mount.id);
    ASSERT_EQ(docs.size(), 2u);
    // Files are recorded in path order, so "Contrato.pdf" comes ahead of "Otro.pdf".
    const VaultDocument& contract = docs[0];
    const std::string hex = AutoUpdateVerifier::streamingSHA256(folder() / "Contrato.pdf");
    // The id joins the first 16 hex digits of the content digest with the file name. Equal bytes
    // under an equal name therefore give an equal id, wherever the file lies.
    EXPECT_EQ(contract.docId, "doc_" + hex.substr(0, 16) + "_Contrato.pdf");
    EXPECT_EQ(contract.vaultId, mount.id);
    EXPECT_EQ(contract.filename, "Contrato.pdf");
    EXPECT_EQ(contract.filePath, (folder() / "Contrato.pdf").string());
    EXPECT_EQ(contract.sha256, hex);
    EXPECT_EQ(contract.pageCount, 2);
    EXPECT_FALSE(contract.isEncrypted);
    EXPECT_TRUE(contract.allowsCommenting);
    EXPECT_EQ(contract.ocrEngine, "FTS5 TOC");
    // The label takes six digits of the same digest in capitals: a digest that starts with 3fa9c1
    // gives "EXP-3FA9C1 · READ-ONLY".
    std::string upper = hex.substr(0, 6);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(contract.folioLabel, "EXP-" + upper + " · READ-ONLY");

    const VaultDocument& restricted = docs[1];
    EXPECT_EQ(restricted.filename, "Otro.pdf");
    EXPECT_TRUE(restricted.isEncrypted);
    EXPECT_FALSE(restricted.allowsCommenting);
    EXPECT_EQ(restricted.totalTokensEst, 100); // 8 tokens raised to 100

    const auto nodes = storedNodes(*index_, contract.docId);
    // One node per clause: the chapter line yields no node of its own but becomes the chapterTitle
    // of all three.
    ASSERT_EQ(nodes.size(), 3u);
    const struct {
        std::string title;
        std::int64_t page;
        std::string body;
        std::int64_t tokens;
        std::vector<int> lines; // line positions on the page (i of linesPage)
    } expected[] = {
        {"CLÁUSULA PRIMERA. OBJETO", 1,
         "El arrendador cede al arrendatario el uso del local comercial situado en la calle Mayor.", 20, {3, 4}},
        {"CLÁUSULA SEGUNDA. PRECIO", 1, "La renta mensual será de mil doscientos euros.", 10, {6}},
        {"CLÁUSULA TERCERA. FIANZA", 2,
         "El arrendatario entrega una fianza de dos mensualidades que se devolverá al término del contrato.", 20,
         {1, 2}},
    };
    std::int64_t total = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        const TOCNode& n = nodes[i];
        // Node numbers start again at 1 on each page, so the three ids end in _p1_n1, _p1_n2 and
        // _p2_n1.
        EXPECT_EQ(n.nodeId, contract.docId + "_p" + std::to_string(expected[i].page) + "_n" +
                                std::to_string(i == 2 ? 1 : i + 1));
        EXPECT_EQ(n.title, expected[i].title);
        EXPECT_EQ(n.page, expected[i].page);
        // Page 2 has no chapter heading: the chapter of page 1 goes on.
        EXPECT_EQ(n.chapterTitle, "CAPÍTULO I. DISPOSICIONES GENERALES");
        EXPECT_EQ(n.fullText, expected[i].body);
        EXPECT_EQ(n.tokenCount, expected[i].tokens);
        total += n.tokenCount;
        // Asserted, not just expected, because the loop below indexes `lines` by the number of
        // boxes.
        ASSERT_EQ(n.lineBBoxes.size(), expected[i].lines.size());
        const auto& pageLines = expected[i].page == 1 ? kContractPage1 : kContractPage2;
        for (std::size_t k = 0; k < n.lineBBoxes.size(); ++k) {
            const int line = expected[i].lines[k];
            const auto& box = n.lineBBoxes[k];
            // Distances run downwards from the top of the page. Position 3 has its baseline at
            // 154, so its box should reach from about 140.5 (154 - 12 - 1.5) to about 158.9 (154 +
            // 2.4 + 2.5).
            const double baseline = 100 + 18.0 * line;
            // Text starts at 72 and the box is padded by about 3.5 on either side, so its left
            // edge lies near 68.5.
            EXPECT_NEAR(box.x, 72 - 3.5, 1.5);
            EXPECT_NEAR(box.x + box.width, 72 + textWidth(pageLines[static_cast<std::size_t>(line)]) + 3.5, 2);
            EXPECT_NEAR(box.y, baseline - 12 - 1.5, 2);
            EXPECT_NEAR(box.y + box.height, baseline + 2.4 + 2.5, 2);
        }
    }
    // The nodes add up to 20 + 10 + 20 = 50 tokens, which the document raises to the minimum of
    // 100.
    EXPECT_EQ(contract.totalTokensEst, std::max<std::int64_t>(total, 100));
    // The running header line never reaches a node.
    for (const auto& n : nodes)
        EXPECT_EQ(n.fullText.find("EXP-2291"), std::string::npos);
}

TEST_F(IndexFolderTest, OutlineNamesChapterAndClauseOfPagesWithoutHeadings)
{
    // The last number of an outline item is the position of its parent, with -1 for the top level:
    // both "parte" items hang under the chapter. The spaces around the chapter's title are there
    // to be trimmed.
    writePdf(folder() / "outline.pdf",
             {linesPage({"Texto de la primera página sin encabezados."}),
              linesPage({"Texto de la segunda página sin encabezados."}),
              linesPage({"Texto de la tercera página sin encabezados."})},
             {{"  CAPÍTULO I  ", 1, -1}, {"Primera parte", 1, 0}, {"Segunda parte", 2, 0}, {"", 3, -1}});
    const VaultMount mount = index_->indexFolderReadOnly(folder());
    const auto docs = storedDocuments(*index_, mount.id);
    ASSERT_EQ(docs.size(), 1u);
    const auto nodes = storedNodes(*index_, docs[0].docId);
    ASSERT_EQ(nodes.size(), 3u);
    // Two items point to page 1. The first of them, the chapter itself, names the clause too, and
    // "Primera parte" is passed over.
    EXPECT_EQ(nodes[0].chapterTitle, "CAPÍTULO I");
    EXPECT_EQ(nodes[0].clauseTitle, "CAPÍTULO I");
    // Page 2 takes its clause from its own outline item and its chapter from the item above that
    // one.
    EXPECT_EQ(nodes[1].chapterTitle, "CAPÍTULO I");
    EXPECT_EQ(nodes[1].clauseTitle, "Segunda parte");
    // An item without a label names nothing.
    EXPECT_EQ(nodes[2].chapterTitle, "Sección General · Pág. 3");
    EXPECT_EQ(nodes[2].clauseTitle, "Pág. 3 · Extracto Verificado");
}

// Pins the limit from both sides and shows which text wins for each kind of OCR answer: usable,
// blank, from another engine, or none because the call failed.
TEST_F(IndexFolderTest, PagesOfAtMost23CharactersGoToOcr)
{
    FixturePage scan;
    // A drawn block without any text, so the page has an empty text layer, as a scan does.
    scan.grayBlock = true;
    // 23 and 24 characters of cleaned text.
    writePdf(folder() / "a.pdf", {scan, linesPage({"abcdefghijklmnopqrstuvw"}), linesPage({"abcdefghijklmnopqrstuvwx"}),
                                  linesPage({"corto"})});
    auto ocr = std::make_shared<FakeOcr>();
    // Line boxes are given as left, top, right and bottom in raster pixels. The raster measures
    // 1224 by 1584 for a page of 612 by 792, so coordinates are halved on the way into the index.
    ocr->answers[1] = OCRPageResult{1, 1224, 1584,
                                    {{144, 200, 800, 230, "CLÁUSULA QUINTA. PLAZO"},
                                     {144, 240, 900, 270, "El plazo es de cinco años."}},
                                    "CLÁUSULA QUINTA. PLAZO\nEl plazo es de cinco años.",
                                    "PP-OCRv5"};
    // A result with no text leaves the page's own text; so does a failure.
    ocr->answers[2] = OCRPageResult{2, 1224, 1584, {}, "", "PP-OCRv5"};
    // The text differs from the page's own "corto", so the node shows which of the two was used;
    // the engine name decides whether the page counts as read.
    ocr->answers[4] = OCRPageResult{4, 10, 10, {{0, 0, 5, 5, "x"}}, "texto de otro motor", "CGPDF-NoWeights"};

    const VaultMount mount = index_->indexFolderReadOnly(folder(), std::nullopt, std::nullopt, std::nullopt, ocr,
                                                         ThermalProfile::turboM4);
    // Page 3 has 24 characters and stays with its text layer; page 2 with 23 is sent. The calls
    // are compared sorted, as the turbo profile may make them in any order.
    EXPECT_EQ(ocr->sortedCalls(), (std::vector<std::int64_t>{1, 2, 4}));
    EXPECT_EQ(ocr->pageTexts[1], "");
    EXPECT_EQ(mount.ocrEngineLabel, "PP-OCRv5");
    // Page 4 came back from no engine: the mount says one scan went unread
    // (page 2 was read and is blank), and the index keeps that.
    EXPECT_EQ(mount.unreadScannedPages, 1);
    EXPECT_EQ(index_->listVaults().at(0).unreadScannedPages, 1);
    const auto docs = storedDocuments(*index_, mount.id);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].ocrEngine, "PP-OCRv5");
    const auto nodes = storedNodes(*index_, docs[0].docId);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].clauseTitle, "CLÁUSULA QUINTA. PLAZO");
    EXPECT_EQ(nodes[0].fullText, "El plazo es de cinco años.");
    // Only the body's OCR line is the clause's, as on a page with a text
    // layer: the heading shares one word ("plazo") of three with it. The
    // raster is at twice the page size.
    ASSERT_EQ(nodes[0].lineBBoxes.size(), 1u);
    // Left edge 144 / 2 = 72 less 3.5 of padding; the top below is 240 / 2 = 120 less 1.5.
    EXPECT_DOUBLE_EQ(nodes[0].lineBBoxes[0].x, 68.5);
    EXPECT_DOUBLE_EQ(nodes[0].lineBBoxes[0].y, 118.5);
    // OCR found nothing on this page, so its short text layer is kept.
    EXPECT_EQ(nodes[1].fullText, "abcdefghijklmnopqrstuvw");
    EXPECT_EQ(nodes[2].fullText, "abcdefghijklmnopqrstuvwx");
    // The other engine's text is used even though the page was counted as unread.
    EXPECT_EQ(nodes[3].fullText, "texto de otro motor");

    // Another engine's text alone does not mark the document as read by OCR;
    // a failing engine leaves every page its own text.
    fs::remove(folder() / "a.pdf");
    writePdf(folder() / "b.pdf", {linesPage({"corto"})});
    auto other = std::make_shared<FakeOcr>();
    other->answers[1] = OCRPageResult{1, 10, 10, {}, "texto", "CGPDF-NoWeights"};
    EXPECT_EQ(index_->indexFolderReadOnly(folder(), std::nullopt, std::nullopt, std::nullopt, other).ocrEngineLabel,
              "FTS5 TOC");
    auto failing = std::make_shared<FakeOcr>();
    failing->fail = true;
    const VaultMount again = index_->indexFolderReadOnly(folder(), std::nullopt, std::nullopt, std::nullopt, failing);
    // The page was offered once and not tried again after the failure.
    EXPECT_EQ(failing->calls.size(), 1u);
    // A page whose OCR call failed counts as an unread scan, although its own short text is still
    // indexed.
    EXPECT_EQ(again.unreadScannedPages, 1);
    const auto kept = storedDocuments(*index_, again.id);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(storedNodes(*index_, kept[0].docId).at(0).fullText, "corto");
    // Without a provider nothing is sent anywhere.
    EXPECT_EQ(index_->indexFolderReadOnly(folder()).documentCount, 1);
}

TEST_F(IndexFolderTest, IdentifiersAndGivenValues)
{
    // Fixed expected values, because the id is how a later mount finds the vault it replaces: if
    // the function gave other ids, a folder already stored would be taken for a new one. The id is
    // not padded to one length, as "ab" shows with a digit fewer than its neighbours.
    const struct {
        const char* path;
        const char* id;
    } cases[] = {{"", "v_n340d631b7bdddcdb"},
                 {"a", "v_n509c23b379fe1374"},
                 {"ab", "v_89c4407b545986a"},
                 {"/Users/ana/Expedientes", "v_5ccb72f406caef4e"},
                 {"/home/b", "v_n7bf48d1584d4dd58"}};
    for (const auto& c : cases)
        EXPECT_EQ(HybridTreeIndex::vaultIdentifierForFolderPath(c.path), c.id) << c.path;

    writeContract(folder() / "Contrato.pdf");
    // The zero byte in the middle checks that the bookmark is encoded by its length and not cut
    // short like a C string. Five bytes give eight Base64 characters, the last of them padding.
    const std::vector<std::uint8_t> bookmark = {'b', 'm', 0, 1, 2};
    const VaultMount mount =
        index_->indexFolderReadOnly(folder(), "vault_sample_b2b", "Corpus de ejemplo", bookmark, nullptr);
    EXPECT_EQ(mount.id, "vault_sample_b2b");
    EXPECT_EQ(mount.displayName, "Corpus de ejemplo");
    EXPECT_EQ(mount.bookmarkBase64, "Ym0AAQI=");
    EXPECT_EQ(storedDocuments(*index_, "vault_sample_b2b").size(), 1u);

    // A trailing separator names the same folder, hence the same vault.
    const VaultMount slash = index_->indexFolderReadOnly(folder().string() + "/");
    EXPECT_EQ(slash.id, HybridTreeIndex::vaultIdentifierForFolderPath(folder().string()));
    EXPECT_EQ(slash.rootPath, folder().string());

    // No bookmark given and none can be made: the vault is stored without one.
    const VaultMount gone = index_->indexFolderReadOnly(dir_ / "no-such-folder");
    EXPECT_FALSE(gone.bookmarkBase64.has_value());
    EXPECT_EQ(gone.documentCount, 0);
    bool stored = false;
    // Searched by id, because the index by now also holds the vaults of the mounts above.
    for (const VaultMount& v : index_->listVaults()) {
        if (v.id == gone.id) {
            stored = true;
            EXPECT_FALSE(v.bookmarkBase64.has_value());
        }
    }
    EXPECT_TRUE(stored);
}

TEST_F(IndexFolderTest, RemountReplacesTheVaultAndPersistsIt)
{
    writeContract(folder() / "uno.pdf");
    writePdf(folder() / "dos.pdf", {linesPage({"CLÁUSULA ÚNICA", "Contenido del segundo documento."})});
    const VaultMount first = index_->indexFolderReadOnly(folder());
    EXPECT_EQ(storedDocuments(*index_, first.id).size(), 2u);
    const std::string goneDoc = storedDocuments(*index_, first.id)[0].docId;

    fs::remove(folder() / "dos.pdf");
    // Same path, same id: the second mount replaces the rows of the first instead of adding to
    // them.
    const VaultMount second = index_->indexFolderReadOnly(folder());
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(index_->listVaults().size(), 1u);
    const auto docs = storedDocuments(*index_, second.id);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].filename, "uno.pdf");
    EXPECT_EQ(index_->corpusStats(std::nullopt).documentCount, 1);
    // Only the three clauses of uno.pdf are left; a leftover from dos.pdf would make it four.
    EXPECT_EQ(index_->corpusStats(std::nullopt).clauseCount, 3);

    // The sealed file holds the new rows: a second index object reads them.
    HybridTreeIndex reopened(dir_ / "store" / "vault.idx.enc", memoryCrypto(keychain_));
    const auto vaults = reopened.listVaults();
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].id, first.id);
    EXPECT_EQ(vaults[0].documentCount, 1);
    EXPECT_EQ(storedDocuments(reopened, first.id).size(), 1u);
}

TEST_F(IndexFolderTest, CopiesOfOneFileInTwoSubfoldersAreOneDocument)
{
    fs::create_directories(folder() / "a");
    fs::create_directories(folder() / "b");
    writeContract(folder() / "a" / "contrato.pdf");
    // A byte copy under the same name has the same digest and file name, and so the same document
    // id as the first.
    fs::copy_file(folder() / "a" / "contrato.pdf", folder() / "b" / "contrato.pdf");
    const VaultMount mount = index_->indexFolderReadOnly(folder());
    const auto docs = storedDocuments(*index_, mount.id);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(mount.documentCount, 1);
    EXPECT_EQ(index_->corpusStats(mount.id).documentCount, 1);
    // Each clause is found once, not once per copy.
    const SearchOutcome outcome = index_->search(docs[0].filename, mount.id, 25);
    std::set<std::string> nodeIds;
    // insert reports false when the id is already in the set, so a node that comes back twice
    // fails here by name.
    for (const CitationHit& hit : outcome.hits) EXPECT_TRUE(nodeIds.insert(hit.nodeId).second) << hit.nodeId;
    EXPECT_EQ(static_cast<std::int64_t>(outcome.hits.size()), index_->corpusStats(mount.id).clauseCount);
}

TEST_F(IndexFolderTest, NothingUnderTheMountedFolderChanges)
{
    writeContract(folder() / "Contrato.pdf");
    fs::create_directories(folder() / "sub");
    // A page with no text layer, so that the mount below also takes the OCR path for a file in a
    // subfolder.
    writePdf(folder() / "sub" / "escaneado.pdf", {FixturePage{612, 792, {}, true}});
    writeBytes(folder() / "danado.pdf", "%PDF-1.4 roto");
    writeBytes(folder() / ".oculto", "nota");
    // Read-only files too: the indexer must not need to write anything.
    fs::permissions(folder() / "Contrato.pdf", fs::perms::owner_read);
    // Taken after the last change to the fixtures, permissions included; whatever differs from
    // here on was done by indexing.
    const auto before = folderState(folder());

    auto ocr = std::make_shared<FakeOcr>();
    ocr->answers[1] = OCRPageResult{1, 612, 792, {{72, 100, 300, 120, "Texto leído"}}, "Texto leído por OCR",
                                    "PP-OCRv5"};
    // Mounted once with OCR and once without, so that both ways of reading are covered by the one
    // comparison below.
    index_->indexFolderReadOnly(folder(), std::nullopt, std::nullopt, std::nullopt, ocr);
    index_->indexFolderReadOnly(folder());

    EXPECT_EQ(folderState(folder()), before);
    fs::permissions(folder() / "Contrato.pdf", fs::perms::owner_all);
}

TEST_F(IndexFolderTest, BadInputIsLeftOutWithoutHarm)
{
    // An empty folder: an empty vault, stored and persisted.
    VaultMount empty = index_->indexFolderReadOnly(folder());
    EXPECT_EQ(empty.documentCount, 0);
    EXPECT_EQ(empty.pageCount, 0);
    EXPECT_EQ(empty.ocrEngineLabel, "FTS5 TOC");
    EXPECT_EQ(index_->listVaults().size(), 1u);
    // The index file is written even when there is nothing to put in it.
    EXPECT_TRUE(fs::exists(dir_ / "store" / "vault.idx.enc"));

    writeContract(folder() / "bueno.pdf");
    writeBytes(folder() / "danado.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog >> garbage");
    writeBytes(folder() / "vacio-de-bytes.pdf", "");
    writeEmptyPdf(folder() / "sin-paginas.pdf");
    writeContract(folder() / "con-clave.pdf");
    // This file cannot be opened without its password and is left out, while one that merely
    // restricts permissions would be stored.
    requirePassword(folder() / "con-clave.pdf", "clave");
    // A default page has neither text nor block: the document is kept, but yields no node.
    FixturePage blank;
    writePdf(folder() / "en-blanco.pdf", {blank});
    ASSERT_EQ(mkfifo((folder() / "tuberia.pdf").c_str(), 0600), 0);

    const VaultMount mount = index_->indexFolderReadOnly(folder());
    const auto docs = storedDocuments(*index_, mount.id);
    std::vector<std::string> names;
    for (const auto& d : docs)
        names.push_back(d.filename);
    // Path order again. The damaged file, the one of zero bytes, the locked one and the pipe are
    // missing, and none of them stops the rest from being indexed.
    EXPECT_EQ(names, (std::vector<std::string>{"bueno.pdf", "en-blanco.pdf", "sin-paginas.pdf"}));
    EXPECT_EQ(mount.documentCount, 3);
    const VaultDocument* none = byName(docs, "sin-paginas.pdf");
    ASSERT_TRUE(none);
    // The file without pages is still recorded with a page count of 1 and the minimum of 100
    // tokens, but has no nodes.
    EXPECT_EQ(none->pageCount, 1);
    EXPECT_EQ(none->totalTokensEst, 100);
    EXPECT_TRUE(storedNodes(*index_, none->docId).empty());
    const VaultDocument* blankDoc = byName(docs, "en-blanco.pdf");
    ASSERT_TRUE(blankDoc);
    EXPECT_TRUE(storedNodes(*index_, blankDoc->docId).empty());
    // Two pages of bueno.pdf and one each for the blank file and the one without pages.
    EXPECT_EQ(mount.pageCount, 2 + 1 + 1);
}

TEST_F(IndexFolderTest, FolderVanishingWhileReadGivesAPartialVault)
{
    FixturePage scan;
    scan.grayBlock = true;
    // The scan has to come first in the first file: it triggers the OCR call that deletes the
    // folder while a.pdf is open and its second page is still unread.
    writePdf(folder() / "a.pdf", {scan, linesPage({"CLÁUSULA 1", "texto de la primera página siguiente"})});
    writeContract(folder() / "b.pdf");
    writeContract(folder() / "c.pdf");
    auto ocr = std::make_shared<FakeOcr>();
    const fs::path doomed = folder();
    // The path is captured by value. Should the callback run again, remove_all on a path that is
    // already gone simply removes nothing.
    ocr->onCall = [doomed](std::int64_t) { fs::remove_all(doomed); };
    const VaultMount mount = index_->indexFolderReadOnly(folder(), std::nullopt, std::nullopt, std::nullopt, ocr);
    // The open document is read to its end; the others are gone.
    EXPECT_EQ(mount.documentCount, 1);
    const auto docs = storedDocuments(*index_, mount.id);
    ASSERT_EQ(docs.size(), 1u);
    // The scan got a blank OCR answer and gives no node; the one node is the clause on page 2,
    // read after the file had been deleted.
    EXPECT_EQ(storedNodes(*index_, docs[0].docId).size(), 1u);
    // Reachability follows the folder as it is now: the rows remain, but the vault is shown as not
    // reachable.
    EXPECT_FALSE(index_->listVaults().at(0).isReachable);
}

TEST_F(IndexFolderTest, FileNamesThatAreNotUtf8)
{
    // Neither byte is valid UTF-8 where it stands. The test needs a file system that accepts any
    // bytes in a name.
    const std::string rawName = std::string("caf\xe9 ") + "\xff.pdf";
    writeContract(folder() / rawName);
    const VaultMount mount = index_->indexFolderReadOnly(folder());
    const auto docs = storedDocuments(*index_, mount.id);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].filePath, (folder() / rawName).string()); // the exact bytes: the file opens again
    EXPECT_TRUE(PdfDocument::open(docs[0].filePath));
    EXPECT_TRUE(Utf8::isValid(docs[0].filename));
    // The shown name is a repaired copy, while filePath keeps the raw bytes, so the two must not
    // be used in place of each other.
    EXPECT_EQ(docs[0].filename, Utf8::repaired(rawName));
    // The id contains the file name, so it has to be built from the repaired one; node ids start
    // with the document id and inherit this.
    EXPECT_TRUE(Utf8::isValid(docs[0].docId));
    for (const auto& node : storedNodes(*index_, docs[0].docId)) {
        EXPECT_TRUE(Utf8::isValid(node.nodeId));
        EXPECT_TRUE(Utf8::isValid(node.tocPath));
    }

    // A folder whose own name is not UTF-8: a valid display name.
    const fs::path oddFolder = dir_ / std::string("Expe\xf1" "dientes");
    fs::create_directories(oddFolder);
    const VaultMount odd = index_->indexFolderReadOnly(oddFolder);
    EXPECT_TRUE(Utf8::isValid(odd.displayName));
    EXPECT_EQ(odd.rootPath, oddFolder.string());
}

TEST_F(IndexFolderTest, SearchFindsTheMountedClauseWithItsPageAndBoxes)
{
    writeContract(folder() / "Contrato.pdf");
    FixturePage scan;
    scan.grayBlock = true;
    writePdf(folder() / "Escaneado.pdf", {scan});
    auto ocr = std::make_shared<FakeOcr>();
    // Only the scan is answered from here: the pages of Contrato.pdf have enough text of their own
    // and are not sent to OCR.
    ocr->answers[1] = OCRPageResult{1, 1224, 1584,
                                    {{144, 200, 800, 230, "CLÁUSULA CUARTA. SUMINISTROS"},
                                     {144, 240, 900, 270, "Los suministros de agua y luz corren a cargo del inquilino."}},
                                    "CLÁUSULA CUARTA. SUMINISTROS\nLos suministros de agua y luz corren a cargo del "
                                    "inquilino.",
                                    "PP-OCRv5"};
    const VaultMount mount = index_->indexFolderReadOnly(folder(), std::nullopt, std::nullopt, std::nullopt, ocr);

    SearchOutcome outcome = index_->search("fianza mensualidades", mount.id, 10);
    ASSERT_FALSE(outcome.hits.empty());
    const CitationHit& hit = outcome.hits[0];
    EXPECT_EQ(hit.doc, "Contrato.pdf");
    EXPECT_EQ(hit.clauseTitle, "CLÁUSULA TERCERA. FIANZA");
    EXPECT_EQ(hit.page, 2);
    EXPECT_EQ(hit.totalPages, 2);
    EXPECT_EQ(hit.filePath, (folder() / "Contrato.pdf").string());
    ASSERT_EQ(hit.lineBBoxes.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        // The heading is at position 0, so the two body lines are at positions 1 and 2, with
        // baselines at 118 and 136 and tops near 104.5 and 122.5.
        const double baseline = 100 + 18.0 * static_cast<double>(k + 1);
        EXPECT_NEAR(hit.lineBBoxes[k].x, 72 - 3.5, 1.5);
        EXPECT_NEAR(hit.lineBBoxes[k].y, baseline - 12 - 1.5, 2);
    }
    // The box of the whole hit begins at the top of its first line.
    EXPECT_DOUBLE_EQ(hit.bbox.y, hit.lineBBoxes[0].y);

    // Accents and case folded; the OCR'd clause is found with its raster boxes.
    outcome = index_->search("SUMINISTROS inquilino", std::nullopt, 10);
    ASSERT_FALSE(outcome.hits.empty());
    EXPECT_EQ(outcome.hits[0].doc, "Escaneado.pdf");
    EXPECT_EQ(outcome.hits[0].ocrEngine, "PP-OCRv5");
    EXPECT_EQ(outcome.hits[0].page, 1);
    ASSERT_FALSE(outcome.hits[0].lineBBoxes.empty());
    // The raster's 144 halved is 72, less 3.5 of padding, as for a page with a text layer.
    EXPECT_DOUBLE_EQ(outcome.hits[0].lineBBoxes[0].x, 68.5);

    const auto toc = index_->readTOCTree("Contrato.pdf");
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->nodes.size(), 3u);
    EXPECT_EQ(toc->nodes[2].page, 2);
}

// The maximum-speed profile reads several documents at once; the vault must
// come out exactly as the silent profile's one-by-one reading makes it:
// the same documents in the same order, with the same nodes, the copy of a
// file kept once (the first in path order) and a damaged file left out.
TEST_F(IndexFolderTest, BothProfilesStoreTheSameVault)
{
    // Each document is one line longer than the one before, so all seven differ in content, and
    // each has two pages.
    for (int i = 0; i < 7; ++i) {
        std::vector<std::string> lines = {"CLÁUSULA " + std::to_string(i + 1) + ". OBJETO",
                                          "Documento " + std::to_string(i) + " del expediente de arrendamiento."};
        for (int l = 0; l < i; ++l) lines.push_back("Línea adicional " + std::to_string(l) + " de la cláusula.");
        writePdf(folder() / ("doc_" + std::to_string(i) + ".pdf"), {linesPage(lines), linesPage(kContractPage2)});
    }
    fs::create_directories(folder() / "z");
    // "z/doc_3.pdf" sorts after "doc_3.pdf", so the copy in the top folder is the one to be kept,
    // even if another thread finishes with the later one first.
    fs::copy_file(folder() / "doc_3.pdf", folder() / "z" / "doc_3.pdf");
    // The stream is a temporary and closes at the end of the statement, so the bytes are on file
    // before indexing starts.
    std::ofstream(folder() / "roto.pdf") << "%PDF-1.7 esto no es un PDF";

    const auto vaultOf = [&](ThermalProfile profile) {
        // A fresh index without a file and with its own keychain for each run, so the second
        // profile cannot pick up rows of the first.
        HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        const VaultMount mount =
            index.indexFolderReadOnly(folder(), std::string("v_expedientes"), std::nullopt, std::nullopt, nullptr,
                                      profile);
        // Documents are kept in stored order together with their nodes, so comparing two lists
        // also compares the order.
        std::vector<std::pair<VaultDocument, std::vector<TOCNode>>> stored;
        for (const VaultDocument& doc : storedDocuments(index, mount.id))
            stored.emplace_back(doc, storedNodes(index, doc.docId));
        return std::make_tuple(mount.documentCount, mount.pageCount, stored);
    };
    const auto silent = vaultOf(ThermalProfile::coldAir);
    const auto fast = vaultOf(ThermalProfile::turboM4);
    // Nine files with a PDF name, less the copy and the damaged one, leave 7 documents of 2 pages
    // each.
    EXPECT_EQ(std::get<0>(silent), 7);
    EXPECT_EQ(std::get<1>(silent), 14);
    EXPECT_EQ(std::get<0>(fast), std::get<0>(silent));
    EXPECT_EQ(std::get<1>(fast), std::get<1>(silent));
    // Stops the test if the counts differ, as the loop below uses the same index on both lists.
    ASSERT_EQ(std::get<2>(fast).size(), std::get<2>(silent).size());
    for (std::size_t i = 0; i < std::get<2>(silent).size(); ++i) {
        EXPECT_EQ(std::get<2>(fast)[i].first, std::get<2>(silent)[i].first) << i;
        EXPECT_EQ(std::get<2>(fast)[i].second, std::get<2>(silent)[i].second) << i;
    }
    EXPECT_EQ(std::get<2>(silent)[3].first.filePath, (folder() / "doc_3.pdf").string());
}

// Under the maximum-speed profile the scanned pages of a document are read
// ahead on other threads (several documents at once) and finish in any
// order; the vault must come out as the silent profile's one page after
// another makes it: each page with its own reading, the chapter carried from
// page to page, and a page whose reading failed with its own text.
TEST_F(IndexFolderTest, ScannedPagesReadAheadStoreTheSameVault)
{
    constexpr int kPages = 9;
    constexpr std::int64_t kFailing = 5;
    FixturePage scan;
    scan.grayBlock = true;
    for (int d = 0; d < 3; ++d) {
        std::vector<FixturePage> pages;
        for (int n = 1; n <= kPages; ++n) {
            // Of the nine pages, 4 and 8 have a full text layer, 5 has a short one, and 1, 2, 3,
            // 6, 7 and 9 are scans. The document number in the text keeps the three files from
            // being taken for copies of one another.
            if (n % 4 == 0)
                pages.push_back(linesPage({"CLÁUSULA " + std::to_string(n) + ". TEXTO PROPIO",
                                           "Documento " + std::to_string(d) + ", página con su capa de texto."}));
            else if (n == kFailing)
                pages.push_back(linesPage({"corto " + std::to_string(d)}));
            else
                pages.push_back(scan);
        }
        writePdf(folder() / ("escaneado_" + std::to_string(d) + ".pdf"), pages);
    }

    const auto vaultOf = [&](ThermalProfile profile) {
        auto ocr = std::make_shared<FakeOcr>();
        for (std::int64_t n = 1; n <= kPages; ++n) {
            // Only page 1 names a chapter. The others bring just a clause heading, so their
            // chapter can come only from an earlier page.
            const std::string heading =
                n == 1 ? "CAPÍTULO I. DEL ARRENDAMIENTO" : "CLÁUSULA " + std::to_string(n) + ". OBJETO";
            const std::string body = "Texto leído de la página " + std::to_string(n) + " del expediente.";
            // The right edge 900 + n differs from page to page, so boxes that ended up on the
            // wrong page would show in the comparison, not just swapped text.
            ocr->answers[n] = OCRPageResult{n, 1224, 1584,
                                            {{144, 200, 800, 230, heading}, {144, 240, 900 + n, 270, body}},
                                            heading + "\n" + body, "PP-OCRv5"};
        }
        ocr->failingPages = {kFailing};
        // Earlier pages take longer, so that later ones finish first.
        ocr->onCall = [](std::int64_t n) {
            // Among the pages sent to OCR, 1 and 7 wait 30 ms and 2, 3, 5, 6 and 9 wait 2 ms, so
            // with several threads pages 2 and 3 can be done before page 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(n % 3 == 1 ? 30 : 2));
        };
        HybridTreeIndex index(std::nullopt, memoryCrypto(std::make_shared<InMemoryVaultKeychain>()));
        const VaultMount mount = index.indexFolderReadOnly(folder(), std::string("v_escaneados"), std::nullopt,
                                                           std::nullopt, ocr, profile);
        EXPECT_EQ(mount.ocrEngineLabel, "PP-OCRv5");
        std::vector<std::pair<VaultDocument, std::vector<TOCNode>>> stored;
        for (const VaultDocument& doc : storedDocuments(index, mount.id))
            stored.emplace_back(doc, storedNodes(index, doc.docId));
        return stored;
    };
    const auto silent = vaultOf(ThermalProfile::coldAir);
    const auto fast = vaultOf(ThermalProfile::turboM4);

    ASSERT_EQ(silent.size(), 3u);
    // The silent result is first checked for content by itself; otherwise two runs that were wrong
    // in the same way would pass the comparison below.
    for (const auto& [doc, nodes] : silent) {
        SCOPED_TRACE(doc.filename);
        std::set<std::int64_t> pages;
        for (const TOCNode& node : nodes) {
            pages.insert(node.page);
            if (node.page == kFailing) {
                // The character before the four of ".pdf" is the document number:
                // "escaneado_2.pdf" must give "corto 2".
                EXPECT_EQ(node.fullText, "corto " + doc.filename.substr(doc.filename.size() - 5, 1));
            } else if (node.page % 4 != 0) {
                EXPECT_EQ(node.fullText,
                          "Texto leído de la página " + std::to_string(node.page) + " del expediente.");
            }
            // Carried over pages 4 and 8 with their own text and over page 5 with its failed
            // reading. Page 1 is left out, as it is the one that names the chapter.
            if (node.page > 1) {
                EXPECT_EQ(node.chapterTitle, "CAPÍTULO I. DEL ARRENDAMIENTO") << node.page;
            }
        }
        // Each of the nine pages left at least one node, including the one whose reading failed.
        EXPECT_EQ(pages.size(), static_cast<std::size_t>(kPages));
    }
    ASSERT_EQ(fast.size(), silent.size());
    for (std::size_t i = 0; i < silent.size(); ++i) {
        // Equality covers the document row and, below, its nodes in order, so a page stored out of
        // turn by a fast thread would fail here.
        EXPECT_EQ(fast[i].first, silent[i].first) << i;
        EXPECT_EQ(fast[i].second, silent[i].second) << i;
    }
}
