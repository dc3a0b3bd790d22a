#pragma once

#include <filesystem>
#include <vector>

namespace quillstone::bench {

// A folder of legal documents made the ways a firm's files are made, varied
// in length, layout and producer: HTML printed by headless Chromium
// (contracts with running headers, opinions with tables, agreements in two
// columns), judgments and minutes typeset by groff (one and two columns,
// page headers), some of both rewritten by qpdf (object streams,
// linearized), and a few drawn straight with cairo. Spanish prose from a
// seeded generator: the same seed gives the same files. Roughly
// `documents` files of 3 to 40 pages each. Throws when a tool is missing.
std::vector<std::filesystem::path> writeVariedPdfCorpus(const std::filesystem::path& folder, int documents,
                                                        unsigned seed);

} // namespace quillstone::bench
