#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Broken and hostile PDFs, each made by the test that needs it, small on
// disk and quick to make: what a mounted folder may hold on a bad day.
namespace quillstone::test {

struct HostilePdf {
    std::string name;                        // also the file name, with ".pdf"
    std::function<std::string()> bytes;      // the file
    // Text a careful reader still finds on page 1 (empty when none is due).
    std::string readableText;
    // Page 1 would cost poppler or cairo past any sane bound (a crash, a
    // hang, gigabytes): it must give no text and not be drawn, while
    // page 2, an ordinary page of text, stays whole.
    bool refusedFirstPage = false;
};

// Text every well-formed fixture page carries.
inline const std::string kHostileBodyText = "CLAUSULA PRIMERA. OBJETO";

const std::vector<HostilePdf>& hostilePdfs();
const HostilePdf& hostilePdf(const std::string& name);

} // namespace quillstone::test
