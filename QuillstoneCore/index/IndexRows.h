#pragma once

#include "index/NormalizedBBox.h"
#include "index/SQLBinding.h"
#include "index/TOCNode.h"

#include <string>
#include <vector>

struct sqlite3_stmt;

namespace quillstone::IndexRows {

// Binds in list order to parameters 1, 2, ...; returns the first non-OK code.
int bindAll(sqlite3_stmt* statement, const std::vector<SQLBinding>& bindings);
// Copy of a text column; NULL reads as "".
std::string columnText(sqlite3_stmt* statement, int column);
// One TOCNode from the current row of the node query (20 columns:
// node_id, doc_id, parent_id, title, level, page, toc_path, chapter_title,
// clause_title, bbox_x, bbox_y, bbox_w, bbox_h, page_w, page_h,
// before_text, full_text, after_text, token_count, line_bboxes_json).
TOCNode readTOCNodeRow(sqlite3_stmt* statement);
// The line-box column: "[]" for none or on failure; decoding never fails.
std::string encodeLineBBoxes(const std::vector<NormalizedBBox>& boxes);
std::vector<NormalizedBBox> decodeLineBBoxes(const std::string& text);

} // namespace quillstone::IndexRows
