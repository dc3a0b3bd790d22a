/*
 * Stores a document and its nodes through three prepared inserts that are bound and run again for
 * each row. A call to write sends the document row first, then for each node a toc_nodes row
 * followed by its search row in nodes_fts. No transaction is opened or committed here, so rows
 * written before a failure stay until the caller rolls back.
 */
#include "index/VaultRowWriter.h"

#include "index/IndexRows.h"

namespace quillstone {

using namespace IndexRows;

// The bind numbers in write follow these column lists, so the two must change together. The first
// two inserts can replace a conflicting row, but the one into nodes_fts is a plain INSERT: a
// caller rewriting a document has to remove its earlier search rows first.
VaultRowWriter::VaultRowWriter(sqlite3* db)
    : insertDocument_(
          db, "INSERT OR REPLACE INTO documents (doc_id, vault_id, filename, file_path, sha256, page_count, "
              "is_encrypted, allows_commenting, ocr_engine, folio_label, total_tokens_est)\n"
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"),
      insertNode_(
          db, "INSERT OR REPLACE INTO toc_nodes (node_id, doc_id, parent_id, title, level, page, toc_path, "
              "chapter_title, clause_title, bbox_x, bbox_y, bbox_w, bbox_h, page_w, page_h, line_bboxes_json, "
              "before_text, full_text, after_text, token_count)\n"
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"),
      insertText_(db, "INSERT INTO nodes_fts (node_id, doc_id, vault_id, doc_name, toc_path, content)\n"
                      "VALUES (?, ?, ?, ?, ?, ?);")
{
}

void VaultRowWriter::write(const VaultDocument& doc, const std::vector<TOCNode>& nodes)
{
    insertDocument_.text(1, doc.docId);
    insertDocument_.text(2, doc.vaultId);
    insertDocument_.text(3, doc.filename);
    insertDocument_.text(4, doc.filePath);
    insertDocument_.text(5, doc.sha256);
    insertDocument_.integer(6, doc.pageCount);
    insertDocument_.integer(7, doc.isEncrypted ? 1 : 0);
    insertDocument_.integer(8, doc.allowsCommenting ? 1 : 0);
    insertDocument_.text(9, doc.ocrEngine);
    insertDocument_.text(10, doc.folioLabel);
    insertDocument_.integer(11, doc.totalTokensEst);
    insertDocument_.run();
    for (const auto& node : nodes) {
        const std::string lineBoxes = encodeLineBBoxes(node.lineBBoxes);
        insertNode_.text(1, node.nodeId);
        insertNode_.text(2, node.docId);
        // NULL is bound explicitly because the statement is reused, and sqlite3_reset by itself
        // keeps the values of the row before.
        if (node.parentId) insertNode_.text(3, *node.parentId);
        else insertNode_.null(3);
        insertNode_.text(4, node.title);
        insertNode_.integer(5, node.level);
        insertNode_.integer(6, node.page);
        insertNode_.text(7, node.tocPath);
        insertNode_.text(8, node.chapterTitle);
        insertNode_.text(9, node.clauseTitle);
        insertNode_.real(10, node.bbox.x);
        insertNode_.real(11, node.bbox.y);
        insertNode_.real(12, node.bbox.width);
        insertNode_.real(13, node.bbox.height);
        insertNode_.real(14, node.bbox.pageWidth);
        insertNode_.real(15, node.bbox.pageHeight);
        insertNode_.text(16, lineBoxes);
        insertNode_.text(17, node.beforeText);
        insertNode_.text(18, node.fullText);
        insertNode_.text(19, node.afterText);
        insertNode_.integer(20, node.tokenCount);
        insertNode_.run();

        // Title and body are joined so a search can match either: "Scope" and "Applies to pumps."
        // give "Scope Applies to pumps.". beforeText and afterText go to toc_nodes only.
        const std::string content = node.clauseTitle + " " + node.fullText;
        insertText_.text(1, node.nodeId);
        insertText_.text(2, node.docId);
        // Vault and file name come from doc but the document identifier from the node, so
        // node.docId must equal doc.docId for the rows to belong together.
        insertText_.text(3, doc.vaultId);
        insertText_.text(4, doc.filename);
        insertText_.text(5, node.tocPath);
        insertText_.text(6, content);
        insertText_.run();
    }
}

} // namespace quillstone
