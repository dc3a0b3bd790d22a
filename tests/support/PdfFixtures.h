#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// PDFs drawn by the tests themselves (cairo, Liberation Sans) and rewritten
// with qpdf, with text at known positions.
namespace quillstone::test {

struct TextLine {
    double x = 72;        // left edge of the text, points from the page's left
    double baseline = 0;  // points down from the page's top
    std::string text;     // UTF-8
    double size = 12;
};

struct FixturePage {
    double width = 612;
    double height = 792;
    std::vector<TextLine> lines;
    bool grayBlock = false; // an image-like filled area with no text
};

struct FixtureOutline {
    std::string title;
    int page = 1;    // 1-based destination
    int parent = -1; // index of the parent entry in the list, -1 for the top level
};

// Lines laid out from the top: the i-th at x 72, baseline 100 + 18 i.
FixturePage linesPage(const std::vector<std::string>& lines, double size = 12);

void writePdf(const std::filesystem::path& file, const std::vector<FixturePage>& pages,
              const std::vector<FixtureOutline>& outline = {});

// Horizontal advance of a text in the fixture font.
double textWidth(const std::string& text, double size = 12);

// qpdf rewrites, in place.
void setRotation(const std::filesystem::path& file, int pageIndex, int degrees);
// Moves the media box by (dx, dy) and the drawing with it, so text keeps its
// place relative to the box's top-left corner.
void shiftMediaBox(const std::filesystem::path& file, double dx, double dy);
// Encrypted with an owner password only: opens without a password, but
// commenting (and modifying) is not allowed.
void restrictPermissions(const std::filesystem::path& file);
// Encrypted with a password needed to open it.
void requirePassword(const std::filesystem::path& file, const std::string& password);

// A well-formed PDF with no pages at all.
void writeEmptyPdf(const std::filesystem::path& file);

void writeBytes(const std::filesystem::path& file, const std::string& bytes);
std::string readBytes(const std::filesystem::path& file);

// A fresh empty directory, removed with its contents at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// One page as poppler itself reads it, not through our PDF layer, so a test
// checks the file as any reader sees it. Boxes are per character of `text`
// (line feeds included), top-left origin, points; `pages` is 0 when the
// document does not open.
struct CharBox {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct RawPageLayout {
    int pages = 0;
    double width = 0, height = 0;
    std::string text;
    std::vector<CharBox> boxes;
};
RawPageLayout rawPageLayout(const std::filesystem::path& file, int index);
RawPageLayout rawPageLayout(const std::vector<std::uint8_t>& pdf, int index);

} // namespace quillstone::test
