/*
 * Checks the page that PortalPage::render returns as one string, by looking for pieces that must
 * or must not occur in it. The first argument chooses between the PIN gate and the search view.
 * The other arguments are text from outside, which has to be escaped before it lands in the
 * markup.
 */
#include "sharing/PortalPage.h"

#include <gtest/gtest.h>

using namespace quillstone;

namespace {
bool contains(const std::string& page, const std::string& piece) { return page.find(piece) != std::string::npos; }
} // namespace

TEST(PortalPage, GateAndSearchViews)
{
    const std::string gate = PortalPage::render(false, "Bufete Ruiz", 43123, "192.168.1.20");
    // The title says :3080 although 43123 is passed; the address in the gate is what follows the
    // port argument.
    EXPECT_TRUE(contains(gate, "<title>Quillstone · Acceso en Oficina :3080</title>"));
    EXPECT_TRUE(contains(gate, "http://192.168.1.20:43123</span>"));
    EXPECT_TRUE(contains(gate, R"(id="pin")"));
    EXPECT_TRUE(contains(gate, R"(maxlength="6")"));
    EXPECT_TRUE(contains(gate, "Desbloquear"));
    EXPECT_FALSE(contains(gate, R"(id="q")"));
    EXPECT_FALSE(contains(gate, "Cerrar Sesión PIN"));

    const std::string search = PortalPage::render(true, "Bufete Ruiz", 43123, "192.168.1.20");
    EXPECT_TRUE(contains(search, "<title>Quillstone · Acceso en Oficina :3080</title>"));
    EXPECT_TRUE(contains(search, R"(id="q")"));
    EXPECT_TRUE(contains(search, "Cerrar Sesión PIN"));
    for (const char* id : {"list", "docHdr", "tocHdr", "snip", "sha", "dlBtn"})
        EXPECT_TRUE(contains(search, std::string("id=\"") + id + "\"")) << id;
    EXPECT_FALSE(contains(search, R"(id="pin")"));
    EXPECT_FALSE(contains(search, "43123"));
    for (const auto* page : {&gate, &search}) {
        EXPECT_TRUE(contains(*page, "Quillstone · Bufete Ruiz</b>"));
        EXPECT_FALSE(contains(*page, "src=")) << "no external resource";
        EXPECT_FALSE(contains(*page, "<link"));
    }
}

TEST(PortalPage, OutsideValuesAreEscaped)
{
    const std::string page = PortalPage::render(false, "A&B <script>alert(1)</script> \"x\" 'y'", 3080,
                                                "<img src=x onerror=alert(1)>");
    EXPECT_TRUE(contains(page, "Quillstone · A&amp;B &lt;script&gt;alert(1)&lt;/script&gt; &quot;x&quot; &#39;y&#39;</b>"));
    EXPECT_TRUE(contains(page, "http://&lt;img src=x onerror=alert(1)&gt;:3080"));
    EXPECT_FALSE(contains(page, "<img"));
    // Equal positions mean that the tag occurs at most once. With no tag at all both are npos, and
    // the check would hold too.
    EXPECT_EQ(page.find("<script>"), page.rfind("<script>")); // only the page's own script
}
