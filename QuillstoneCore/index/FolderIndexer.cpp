// Indexing a folder of PDFs into one vault: folder walk, per-document
// extraction (digest, identifiers, permissions, page text, OCR hand-off,
// outline map, token totals) and the hand-off to the store.

#include "index/ClauseNodeBuilder.h"
#include "index/FolderIndexer.h"
#include "index/IndexStore.h"
#include "index/OCRPagePipeline.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "platform/ReadOnlyBookmark.h"
#include "platform/UnicodeText.h"
#include "platform/Utf8.h"
#include "platform/FileDigest.h"
#include "platform/OriginalFile.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <thread>
#include <unordered_set>

namespace quillstone {
namespace {

namespace fs = std::filesystem;

constexpr const char* textLayerLabel = "FTS5 TOC";
constexpr std::int64_t minimumDocumentTokens = 100;

using OutlineMap = std::map<int, std::pair<std::string, std::string>>;

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

std::string lastComponent(const std::string& pathText)
{
    const std::size_t slash = pathText.find_last_of('/');
    return slash == std::string::npos ? pathText : pathText.substr(slash + 1);
}

// A box side in whole points; a file may give any number, and converting
// one past the integer's range is undefined.
std::int64_t wholePoints(double side)
{
    return std::isfinite(side) ? static_cast<std::int64_t>(std::clamp(side, 0.0, 1e15)) : 0;
}

void collectOutlineEntries(const PdfDocument::OutlineItem& item, const std::optional<std::string>& inheritedTitle,
                           OutlineMap& map)
{
    const std::string label = UnicodeText::trim(item.title);
    if (item.pageIndex && !label.empty() && !map.count(*item.pageIndex))
        map[*item.pageIndex] = {inheritedTitle ? *inheritedTitle : label, label};
    const std::optional<std::string> childInherited = label.empty() ? inheritedTitle : std::optional(label);
    for (const PdfDocument::OutlineItem& child : item.children)
        collectOutlineEntries(child, childInherited, map);
}

// One file's rows, how many of its pages were refused as too costly to read,
// and how many of its scanned pages OCR could not read.
struct ExtractedDocument {
    IndexStore::DocumentWithNodes rows;
    std::int64_t refusedPages = 0;
    std::int64_t unreadScans = 0;
};

std::optional<ExtractedDocument> indexDocument(
    const fs::path& root, const fs::path& fileURL, const std::string& vaultId,
    const std::shared_ptr<OCRProvider>& provider, ThermalProfile profile,
    const std::shared_ptr<OCRPagePipeline::ReadingSlots>& readingSlots)
{
    // Opened once, beneath the folder: the walk's verdict on a name says
    // nothing about what the name points to by now. The digest and the text
    // come from this one descriptor.
    std::optional<OriginalFile> original;
    try {
        original.emplace(OriginalFile::openBeneath(root, fileURL));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(*original);
    if (!document)
        return std::nullopt;

    std::string hex;
    try {
        hex = FileDigest::sha256Hex(*original);
    } catch (const std::exception&) {
        hex.clear();
    }

    // The file name is shown and sent as JSON: valid UTF-8 always. The path
    // keeps its exact bytes so the file can be opened again.
    const std::string filename = Utf8::repaired(fileURL.filename().string());
    const std::string docId = "doc_" + hex.substr(0, 16) + "_" + filename;
    const int pdfPages = document->pageCount();
    const std::int64_t pageCount = std::max(pdfPages, 1);
    const bool allowsCommenting = document->allowsCommenting();
    const bool isEncrypted = document->isEncrypted() || !allowsCommenting;

    OutlineMap outline;
    // The outline's root carries no label: its items start with no inherited title.
    for (const PdfDocument::OutlineItem& item : document->outline())
        collectOutlineEntries(item, std::nullopt, outline);

    std::vector<TOCNode> nodes;
    std::int64_t tokenTotal = 0;
    bool tookEngineText = false;
    // The engine names the model set that read a page; a result under any
    // other name (an engine without its models) is text, not an OCR reading.
    const std::string engineLabel = provider ? provider->providerName() : std::string();
    // A page is divided into nodes once the next one is read: a running
    // header or footer is known by a neighbour that repeats it.
    struct ReadPage {
        std::unique_ptr<PdfPage> page;
        std::string text;
        std::vector<OCRLineBox> ocrBoxes;
        std::int64_t imageWidth = 0, imageHeight = 0;
        ClauseNodeBuilder::PageEdges edges;
    };
    ClauseNodeBuilder::DocumentContext context; // what the pages divided so far leave in force
    ClauseNodeBuilder::PageEdges before;        // the edges of the page divided last
    std::optional<ReadPage> waiting;
    const auto divide = [&](ReadPage& read, const ClauseNodeBuilder::PageEdges* after) {
        const PdfPage& page = *read.page;
        std::optional<std::string> chapter, clause;
        if (auto it = outline.find(page.index()); it != outline.end()) {
            chapter = it->second.first;
            clause = it->second.second;
        }
        context.neighbourTops = before.top;
        context.neighbourBottoms = before.bottom;
        if (after) {
            context.neighbourTops.insert(context.neighbourTops.end(), after->top.begin(), after->top.end());
            context.neighbourBottoms.insert(context.neighbourBottoms.end(), after->bottom.begin(), after->bottom.end());
        }
        for (TOCNode& node : ClauseNodeBuilder::buildTOCNodes(read.text, page, read.ocrBoxes, read.imageWidth,
                                                              read.imageHeight, chapter, page.mediaBox(), clause,
                                                              filename, docId, page.pageNumber(), &context)) {
            tokenTotal += node.tokenCount;
            nodes.push_back(std::move(node));
        }
        before = std::move(read.edges);
    };
    std::int64_t refusedPages = 0;
    std::int64_t unreadScans = 0;
    // Worker threads read their pages from copies opened from this same
    // descriptor, never again by name.
    OCRPagePipeline pages(
        *document, provider, profile, [&original] { return PdfDocument::open(*original); }, readingSlots);
    while (std::optional<OCRPagePipeline::Page> read = pages.next()) {
        const bool refused = !read->page->isReadable();
        if (refused)
            ++refusedPages;
        const PdfRect media = read->page->mediaBox();
        std::string text = std::move(read->text);
        std::int64_t imageWidth = wholePoints(media.width);
        std::int64_t imageHeight = wholePoints(media.height);
        std::vector<OCRLineBox> ocrBoxes;

        // A page that went to OCR and came back without the engine's reading
        // (no runtime or models, or the reading failed) was not read.
        // (A refused page is counted once, as refused.)
        if (!refused && (read->ocrFailure || (read->ocr && read->ocr->engineName != engineLabel)))
            ++unreadScans;
        // An OCR failure (no reading) leaves the page with its own text.
        if (read->ocr && !read->ocr->fullText.empty()) {
            OCRPageResult& result = *read->ocr;
            text = Utf8::repaired(result.fullText);
            ocrBoxes = std::move(result.boxes);
            imageWidth = result.imageWidth;
            imageHeight = result.imageHeight;
            if (result.engineName == engineLabel)
                tookEngineText = true;
        }
        if (text.empty())
            continue;

        ClauseNodeBuilder::PageEdges edges = ClauseNodeBuilder::pageEdges(text);
        if (waiting)
            divide(*waiting, &edges);
        waiting = ReadPage{std::move(read->page), std::move(text), std::move(ocrBoxes), imageWidth, imageHeight,
                           std::move(edges)};
    }
    if (waiting)
        divide(*waiting, nullptr);

    std::string folio = hex.substr(0, 6);
    std::transform(folio.begin(), folio.end(), folio.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    VaultDocument record(docId, vaultId, filename, fileURL.string(), hex, pageCount, isEncrypted, allowsCommenting,
                         tookEngineText ? engineLabel : std::string(textLayerLabel), "EXP-" + folio + " · READ-ONLY",
                         std::max(tokenTotal, minimumDocumentTokens));
    return ExtractedDocument{IndexStore::DocumentWithNodes{std::move(record), std::move(nodes)}, refusedPages,
                             unreadScans};
}

// Every file's extraction, in the files' order. The silent profile reads one
// document after another; the maximum-speed profile reads several at once on
// a small pool of threads (each document on one thread, its pages handed out
// in order while the next scanned pages are read ahead), and the results keep
// the files' order all the same. The documents share one bound on the pages
// in recognition at once. A failure is thrown as the one-by-one reading would
// throw it: the first failing file's, once every thread has stopped.
std::vector<std::optional<ExtractedDocument>> extractDocuments(
    const fs::path& root, const std::vector<fs::path>& files, const std::string& vaultId,
    const std::shared_ptr<OCRProvider>& provider, ThermalProfile profile,
    const std::function<void(const fs::path&)>& beforeOpening)
{
    std::vector<std::optional<ExtractedDocument>> results(files.size());
    const std::size_t workers =
        std::min<std::size_t>(files.size(), static_cast<std::size_t>(ThermalProfiles::documentsInFlight(profile)));
    // As many pages in recognition as documents read at once, and never
    // fewer than one document reads ahead.
    const auto readingSlots = std::make_shared<OCRPagePipeline::ReadingSlots>(
        std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(workers), ThermalProfiles::pagesInFlight(profile)));
    const auto read = [&](std::size_t i) {
        if (beforeOpening)
            beforeOpening(files[i]);
        return indexDocument(root, files[i], vaultId, provider, profile, readingSlots);
    };
    if (workers <= 1) {
        for (std::size_t i = 0; i < files.size(); ++i)
            results[i] = read(i);
        return results;
    }
    std::vector<std::exception_ptr> failures(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (std::size_t i; !failed && (i = next++) < files.size();) {
            try {
                results[i] = read(i);
            } catch (...) {
                failures[i] = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t w = 1; w < workers; ++w)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return results;
}

// Ends the read access of the mounted folder on every way out.
class FolderAccess {
public:
    explicit FolderAccess(const fs::path& folder) : folder_(folder), began_(ReadOnlyBookmark::startAccessing(folder)) {}
    ~FolderAccess()
    {
        if (began_)
            ReadOnlyBookmark::stopAccessing(folder_);
    }
    FolderAccess(const FolderAccess&) = delete;
    FolderAccess& operator=(const FolderAccess&) = delete;

private:
    fs::path folder_;
    bool began_;
};

bool isHidden(const fs::path& entry)
{
    const std::string name = entry.filename().string();
    return !name.empty() && name.front() == '.';
}

bool hasPdfExtension(const fs::path& entry)
{
    const std::string ext = entry.extension().string();
    if (ext.size() != 4 || ext[0] != '.')
        return false;
    return UnicodeText::asciiLowercased(ext) == ".pdf";
}

bool isInside(const fs::path& candidate, const fs::path& root)
{
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *c != *r)
            return false;
    }
    return true;
}

// Entries kept: regular files, or symbolic links whose target is a regular
// file inside the mounted folder (a link may point anywhere on the disk, and
// the file would then be served over the portal and MCP). FIFOs and devices
// would block or never end.
bool isIndexableFile(const fs::directory_entry& entry, const fs::path& canonicalRoot)
{
    std::error_code ec;
    const fs::file_status own = entry.symlink_status(ec);
    if (ec)
        return false;
    if (fs::is_regular_file(own))
        return true;
    if (!fs::is_symlink(own))
        return false;
    const fs::path target = fs::canonical(entry.path(), ec);
    if (ec || !fs::is_regular_file(fs::status(target, ec)) || ec)
        return false;
    return isInside(target, canonicalRoot);
}

void walkFolder(const fs::path& folder, const fs::path& canonicalRoot, std::set<std::pair<dev_t, ino_t>>& visited,
                std::vector<fs::path>& found)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second)
        return;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *it;
        if (isHidden(entry.path()))
            continue;
        std::error_code kindError;
        const fs::file_status own = entry.symlink_status(kindError);
        if (kindError)
            continue;
        if (fs::is_directory(own)) {
            walkFolder(entry.path(), canonicalRoot, visited, found);
            continue;
        }
        if (hasPdfExtension(entry.path()) && isIndexableFile(entry, canonicalRoot))
            found.push_back(entry.path());
    }
}

} // namespace

std::string FolderIndexer::vaultIdentifierForFolderPath(const std::string& folderPath)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : folderPath) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    const bool negative = (hash >> 63) != 0;
    const std::uint64_t magnitude = negative ? (~hash + 1) : hash;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    std::uint64_t v = magnitude;
    do {
        hex.insert(hex.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    return std::string("v_") + (negative ? "n" : "") + hex;
}

std::string FolderIndexer::folderPathText(const fs::path& folderURL)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(folderURL, ec);
    if (ec)
        absolute = folderURL;
    std::string text = absolute.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<fs::path> FolderIndexer::listPDFFiles(const fs::path& folderURL)
{
    std::vector<fs::path> found;
    std::error_code ec;
    const fs::path canonicalRoot = fs::canonical(folderURL, ec);
    if (ec || !fs::is_directory(canonicalRoot, ec))
        return found;
    std::set<std::pair<dev_t, ino_t>> visited;
    // Paths as found in the folder (not resolved), made absolute.
    walkFolder(fs::path(folderPathText(folderURL)), canonicalRoot, visited, found);

    // Whole path texts compared as Unicode text on the composed form, then
    // by their bytes so that distinct names never tie.
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(found.size());
    for (fs::path& path : found)
        keyed.emplace_back(UnicodeText::nfc(Utf8::repaired(path.string())), std::move(path));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.string() < b.second.string();
    });
    std::vector<fs::path> result;
    result.reserve(keyed.size());
    for (auto& entry : keyed)
        result.push_back(std::move(entry.second));
    return result;
}

VaultMount FolderIndexer::indexFolderReadOnly(const fs::path& folderURL, const std::optional<std::string>& vaultId,
                                              const std::optional<std::string>& displayName,
                                              const std::optional<std::vector<std::uint8_t>>& bookmarkData,
                                              std::shared_ptr<OCRProvider> ocrProvider,
                                              ThermalProfile thermalProfile)
{
    std::optional<std::string> bookmarkText;
    if (bookmarkData)
        bookmarkText = base64(*bookmarkData);
    else if (const auto made = ReadOnlyBookmark::create(folderURL))
        bookmarkText = base64(*made);

    FolderAccess access(folderURL);

    const std::string rootPath = folderPathText(folderURL);
    const std::string identifier = vaultId ? *vaultId : vaultIdentifierForFolderPath(rootPath);
    const std::string name = displayName ? *displayName : Utf8::repaired(lastComponent(rootPath));

    std::vector<IndexStore::DocumentWithNodes> results;
    std::int64_t pageTotal = 0;
    std::int64_t refusedTotal = 0;
    std::int64_t unreadTotal = 0;
    const std::string engineLabel = ocrProvider ? ocrProvider->providerName() : std::string();
    bool anyOcr = false;
    // Copies of one file under one name (in two subfolders) share a document
    // identifier: the vault keeps the first, so its rows and counts agree.
    std::unordered_set<std::string> seenDocIds;
    const std::vector<fs::path> files = listPDFFiles(folderURL);
    std::vector<std::optional<ExtractedDocument>> extracted =
        extractDocuments(fs::path(rootPath), files, identifier, ocrProvider, thermalProfile, beforeOpening_);
    for (std::optional<ExtractedDocument>& result : extracted) {
        if (!result || !seenDocIds.insert(result->rows.first.docId).second)
            continue;
        pageTotal += result->rows.first.pageCount;
        refusedTotal += result->refusedPages;
        unreadTotal += result->unreadScans;
        if (ocrProvider && result->rows.first.ocrEngine == engineLabel)
            anyOcr = true;
        results.push_back(std::move(result->rows));
    }

    VaultMount mount;
    mount.id = identifier;
    mount.displayName = name;
    mount.rootPath = rootPath;
    mount.bookmarkBase64 = bookmarkText;
    mount.documentCount = static_cast<std::int64_t>(results.size());
    mount.pageCount = pageTotal;
    mount.refusedPageCount = refusedTotal;
    mount.ocrEngineLabel = anyOcr ? engineLabel : std::string(textLayerLabel);
    mount.isReachable = true;
    mount.lastIndexedAt = std::chrono::system_clock::now();
    mount.unreadScannedPages = unreadTotal;

    store_.loadSnapshotIfPending();
    {
        std::lock_guard<std::mutex> guard(store_.indexLock());
        store_.replaceVaultContents(mount, results);
    }
    store_.persistEncryptedSnapshot();
    return mount;
}

} // namespace quillstone
