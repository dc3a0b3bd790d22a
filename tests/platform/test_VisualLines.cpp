// Visual lines of a page built from parts, in the order poppler gives them.
#include "platform/PageText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillstone;

namespace {

struct Placed {
    std::string text; // ASCII
    double x, y;      // display space, top left of the first character
};

// Pieces in the given order, a line each, five points a character and ten high.
PageText pageOf(const std::vector<Placed>& pieces)
{
    std::string text;
    std::vector<PdfRect> rects;
    for (const Placed& piece : pieces) {
        for (std::size_t i = 0; i < piece.text.size(); ++i) {
            text += piece.text[i];
            rects.push_back(PdfRect{piece.x + 5.0 * static_cast<double>(i), piece.y, 5, 10});
        }
        text += '\n';
        rects.push_back(PdfRect{piece.x + 5.0 * static_cast<double>(piece.text.size()), piece.y, 0, 10});
    }
    const PdfRect page{0, 0, 612, 792};
    return PageText(text, rects, PageGeometry(page, page, 0));
}

std::vector<std::string> linesOf(const PageText& text)
{
    std::vector<std::string> lines;
    for (const auto& part : text.selectionsByLine(PageText::Range{0, text.length()})) {
        std::string line = part.text;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// poppler gives a table whose cells hold two lines column by column, each
// cell's lines together or the second lines of the cells last; a reader
// reads each row across, the second line of a cell under its row.
TEST(VisualLines, TableRowsReadAcrossWithTheirCellsSecondLines)
{
    const Placed alicia{"Alicia Carrasco Prieto", 50, 100}, benito{"Benito Cuesta Alonso", 50, 122},
        carmen{"Carmen Delgado Ruiz", 50, 144}, adolfo{"representado por Adolfo", 50, 111},
        byBenito{"representado por Benito", 50, 133};
    const std::vector<Placed> figures = {{"900", 300, 100},    {"1.500", 300, 122},  {"600", 300, 144},
                                         {"3,00 %", 400, 100}, {"5,00 %", 400, 122}, {"2,00 %", 400, 144}};
    const auto order = [&](std::vector<Placed> names, const std::vector<Placed>& after) {
        names.insert(names.end(), figures.begin(), figures.end());
        names.insert(names.end(), after.begin(), after.end());
        return names;
    };
    const struct {
        const char* name;
        std::vector<Placed> pieces;
    } cases[] = {
        {"each cell's lines together", order({alicia, adolfo, benito, byBenito, carmen}, {})},
        {"the cells' second lines last", order({alicia, benito, carmen}, {adolfo, byBenito})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(pageOf(c.pieces)),
                  (std::vector<std::string>{"Alicia Carrasco Prieto 900 3,00 %", "representado por Adolfo",
                                            "Benito Cuesta Alonso 1.500 5,00 %", "representado por Benito",
                                            "Carmen Delgado Ruiz 600 2,00 %"}));
    }
}

// Two short blocks of lines side by side, too short to be taken for text
// columns, are no table: each is read whole, as poppler gives them, while
// a table above them, apart, is still read row by row.
TEST(VisualLines, BlocksSideBySideStayWhole)
{
    const std::vector<Placed> page = {
        {"Alicia Carrasco Prieto", 50, 100},    {"900", 300, 100},
        {"Benito Cuesta Alonso", 50, 122},      {"1.500", 300, 122},
        {"representado por Adolfo", 50, 111},
        {"De una parte la sociedad", 50, 200},  {"vendedora con domicilio", 50, 211},  {"en Valladolid.", 50, 222},
        {"De otra parte la sociedad", 300, 200}, {"compradora con domicilio", 300, 211}, {"en Salamanca.", 300, 222},
    };
    EXPECT_EQ(linesOf(pageOf(page)),
              (std::vector<std::string>{"Alicia Carrasco Prieto 900", "representado por Adolfo",
                                        "Benito Cuesta Alonso 1.500", "De una parte la sociedad",
                                        "vendedora con domicilio", "en Valladolid.", "De otra parte la sociedad",
                                        "compradora con domicilio", "en Salamanca."}));
}
