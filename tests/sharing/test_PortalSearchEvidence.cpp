/*
 * Checks search and evidence downloads as a logged-in client sees them, from the JSON of a hit to
 * the text inside the PDF certificate. One corpus is built for the whole suite, while each test
 * starts its own server on it and logs in with that server's PIN. Expected node ids, clause texts
 * and hashes are mostly taken from the corpus. Some checks call PortalEvidence directly, for
 * values that are hard to compare through a reply. The failure test builds a corpus of its own
 * because it ruins a file in it.
 */
#include "index/ZeroKnowledgeGuard.h"
#include "sharing/LANPortalServer.h"
#include "sharing/PortalEvidence.h"
#include "support/PortalCorpus.h"
#include "support/RawHttpClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace quillstone;
using quillstone::test::RawHttpClient;
using quillstone::test::RawHttpReply;

namespace {

// Percent-encodes each byte except ASCII letters, digits and "-_.~", so a letter of two UTF-8
// bytes becomes two escapes. For the byte 0xC3 the upper half is 12 and the lower 3, which gives
// %C3.
std::string urlEncoded(const std::string& text)
{
    std::string out;
    static constexpr char hex[] = "0123456789ABCDEF";
    // As a signed char, a byte such as 0xC3 would be negative: isalnum does not accept that, and
    // the shift would index before the start of the table.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The text of a PDF, through poppler's pdftotext.
std::string pdfText(const std::string& bytes)
{
    // The process id keeps test processes that run side by side apart. Within one process the name
    // is reused, so calls must not overlap.
    const auto file = std::filesystem::temp_directory_path() / ("qs-cert-" + std::to_string(::getpid()) + ".pdf");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before pdftotext opens it.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string text;
    // The lone "-" sends the text to standard output, which is the pipe. If pdftotext is not
    // installed, the shell still starts, its message is discarded and the result is an empty
    // string, so the callers' checks fail with no text to show.
    if (FILE* pipe = ::popen(("pdftotext -enc UTF-8 " + file.string() + " - 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    return text;
}

// The corpus is shared by the tests, so they must leave it unchanged. The server and the cookie
// are new each time, because GoogleTest builds a new fixture object for each test.
class PortalSearchEvidence : public ::testing::Test {
protected:
    // release() gives up the smart pointer's ownership, so TearDownTestSuite has to delete the
    // corpus.
    static void SetUpTestSuite() { corpus = quillstone::test::makePortalCorpus().release(); }
    static void TearDownTestSuite()
    {
        delete corpus;
        corpus = nullptr;
    }
    void SetUp() override
    {
        // The office name given here is the one looked for later, in capitals, as the seal in the
        // PDF.
        server.start(0, corpus->index, "Notaría Ruiz", false);
        ASSERT_TRUE(server.isRunning());
        const auto login = RawHttpClient::exchange(
            server.activePort(), RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":")" + server.pinCode() + R"("})"));
        cookie = quillstone::test::sessionCookieFrom(login);
        // Stops the test here, since without a session later failures would seem to lie in search
        // or evidence.
        ASSERT_FALSE(cookie.empty());
    }
    RawHttpReply get(const std::string& target)
    {
        return RawHttpClient::exchange(server.activePort(), RawHttpClient::request("GET", target, cookie));
    }
    // Encodes both values, so that any character in a name arrives as data. BadTargets uses get()
    // instead, because it needs parameters left out and escapes written by hand.
    RawHttpReply evidence(const std::string& doc, const std::string& node)
    {
        return get("/api/evidence?doc=" + urlEncoded(doc) + "&node_id=" + urlEncoded(node));
    }

    static quillstone::test::PortalCorpus* corpus;
    LANPortalServer server;
    std::string cookie;
};
quillstone::test::PortalCorpus* PortalSearchEvidence::corpus = nullptr;

} // namespace

TEST_F(PortalSearchEvidence, SearchAnswersCitationObjects)
{
    const auto reply = get("/api/search?q=renta%20mensual");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.at("content-type"), "application/json; charset=utf-8");
    const auto body = nlohmann::json::parse(reply.body);
    EXPECT_EQ(body.at("ok"), true);
    EXPECT_TRUE(body.at("latencyMs").is_number());
    ASSERT_FALSE(body.at("results").empty());
    const auto& first = body.at("results").at(0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    // The JSON library keeps object keys sorted, so this checks the exact set of keys: one missing
    // or one too many fails.
    EXPECT_EQ(keys, (std::vector<std::string>{"bbox", "doc", "node_id", "page", "sha256", "snippet", "toc_path"}));
    EXPECT_EQ(first.at("node_id"), corpus->rentNodeId);
    EXPECT_EQ(first.at("doc"), "Contrato_Arrendamiento.pdf");
    EXPECT_EQ(first.at("page"), 2);
    // Checked apart, because the comparison above would accept 2.0 as well.
    EXPECT_TRUE(first.at("page").is_number_integer());
    EXPECT_EQ(first.at("sha256"), corpus->contratoSha256);
    EXPECT_EQ(first.at("bbox"), nlohmann::json::parse("[72,86,460,36]"));
    // Markup characters travel as data; the solidus is escaped on the wire.
    EXPECT_NE(reply.body.find(R"(<b>1.500<\/b>)"), std::string::npos);
}

TEST_F(PortalSearchEvidence, EmptyQueryListsAndRefusedQueryIs403)
{
    // A missing query, an empty one and one of blanks alone are treated alike: they give a list of
    // 10 to 20 entries, not an error.
    for (const char* target : {"/api/search", "/api/search?q=", "/api/search?q=%20%20"}) {
        const auto reply = get(target);
        ASSERT_EQ(reply.status, 200) << target;
        const auto results = nlohmann::json::parse(reply.body).at("results");
        EXPECT_GE(results.size(), 10u) << target;
        EXPECT_LE(results.size(), 20u) << target;
    }
    // Decoded, the query is "select * from sqlite_master". The refusal must be visible as a 403
    // with a code, not look like a search without hits.
    const auto refused = get("/api/search?q=select%20*%20from%20sqlite_master");
    EXPECT_EQ(refused.status, 403);
    const auto body = nlohmann::json::parse(refused.body);
    EXPECT_EQ(body.at("ok"), false);
    EXPECT_EQ(body.at("code"), "403_FAIL_CLOSED");
    EXPECT_FALSE(body.at("error").get<std::string>().empty());
}

TEST_F(PortalSearchEvidence, DownloadCarriesTheCertificateAndItsHeaders)
{
    const auto reply = evidence("Contrato_Arrendamiento.pdf", corpus->rentNodeId);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.headers.at("content-type"), "application/pdf");
    // The name is "Evidencia_", the document's full file name, "_Pag" with the page, and ".pdf",
    // so the document's own extension stays in the middle.
    EXPECT_EQ(reply.headers.at("content-disposition"),
              "attachment; filename=\"Evidencia_Contrato_Arrendamiento.pdf_Pag2.pdf\"; "
              "filename*=UTF-8''Evidencia_Contrato_Arrendamiento.pdf_Pag2.pdf");
    EXPECT_EQ(reply.headers.at("x-quillstone-sha256"), corpus->contratoSha256);
    EXPECT_EQ(reply.headers.at("content-length"), std::to_string(reply.body.size()));
    EXPECT_EQ(reply.body.substr(0, 5), "%PDF-");
    const std::string text = pdfText(reply.body);
    EXPECT_NE(text.find("Contrato_Arrendamiento.pdf"), std::string::npos) << text;
    EXPECT_NE(text.find("Pág. 2 de 4"), std::string::npos) << text;
    EXPECT_NE(text.find(corpus->contratoSha256), std::string::npos) << text;
    EXPECT_NE(text.find("NOTARÍA RUIZ"), std::string::npos) << text; // the portal's seal
    // The document can be named by its id as well as by its file name.
    const std::string docId = corpus->rentNodeId.substr(0, corpus->rentNodeId.rfind("_p2_n1"));
    // The node id is the document's id followed by "_p2_n1"; cutting that off leaves an id that
    // must lead to the same original.
    EXPECT_EQ(evidence(docId, corpus->rentNodeId).headers.at("x-quillstone-sha256"), corpus->contratoSha256);
}

TEST_F(PortalSearchEvidence, CertificateIsForExactlyTheRequestedClause)
{
    // The probe (the clause's first 40 characters, 5 hits) does not reach
    // the long clause: its certificate must still be its own.
    const std::string probe = corpus->longNodeText.substr(0, 40);
    const auto outcome = corpus->index->search(probe, std::nullopt, 5);
    // The test needs a probe that finds something, but not the long clause. Otherwise the checks
    // below could pass by simply taking a search hit. A change to the corpus has to keep this
    // true.
    ASSERT_FALSE(outcome.hits.empty());
    for (const auto& hit : outcome.hits) ASSERT_NE(hit.nodeId, corpus->longNodeId);

    const auto hit = PortalEvidence::citationHitForNode(*corpus->index, "Anexo_Jurisdiccion.pdf", corpus->longNodeId);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->nodeId, corpus->longNodeId);
    EXPECT_EQ(hit->doc, "Anexo_Jurisdiccion.pdf");
    EXPECT_EQ(hit->page, 8);
    EXPECT_EQ(hit->fullText, corpus->longNodeText); // whole, not cut at 4096
    // Tests the corpus itself: with a shorter clause, the equality above would not show that
    // nothing was cut.
    EXPECT_GT(hit->fullText.size(), 5000u);
    EXPECT_EQ(hit->sha256, corpus->anexoSha256);
    EXPECT_EQ(hit->clauseBadge, "NUMERAL 8");
    EXPECT_EQ(hit->totalPages, 8);

    const auto reply = evidence("Anexo_Jurisdiccion.pdf", corpus->longNodeId);
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.headers.at("content-disposition").find("filename=\"Evidencia_Anexo_Jurisdiccion.pdf_Pag8.pdf\""),
              std::string::npos);
    EXPECT_EQ(reply.headers.at("x-quillstone-sha256"), corpus->anexoSha256);
    const std::string text = pdfText(reply.body);
    EXPECT_NE(text.find("Anexo_Jurisdiccion.pdf"), std::string::npos) << text;
    // The search is case-sensitive: the PDF must hold this spelling, while clauseBadge has the
    // word in capitals.
    EXPECT_NE(text.find("Numeral 8"), std::string::npos) << text;
    EXPECT_NE(text.find("Pág. 8 de 8"), std::string::npos) << text;
    EXPECT_NE(text.find("Zamora"), std::string::npos) << text;

    // A clause whose opening words the query guard refuses still gets its own certificate.
    const auto guarded = evidence("Contrato_Arrendamiento.pdf", corpus->guardedNodeId);
    ASSERT_EQ(guarded.status, 200) << guarded.body;
    EXPECT_NE(guarded.headers.at("content-disposition").find("_Pag4.pdf\""), std::string::npos);
}

TEST_F(PortalSearchEvidence, BadTargets)
{
    const std::string invalid = R"({"code":"403_FAIL_CLOSED","error":"Invalid evidence target","ok":false})";
    const std::string missing = R"({"error":"Node not found","ok":false})";
    // 403 is for targets refused by their form: a slash in the name, an empty or missing
    // parameter, or the .onnx name. 404 is for well-formed ones that match nothing. A real node
    // paired with the wrong document gets the same body as an unknown node, so the reply does not
    // tell that it exists elsewhere.
    const struct {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {"/api/evidence?doc=..%2Fetc&node_id=" + corpus->rentNodeId, 403, invalid},
        {"/api/evidence?doc=a%2Fb.pdf&node_id=" + corpus->rentNodeId, 403, invalid},
        {"/api/evidence?doc=Contrato_Arrendamiento.pdf&node_id=", 403, invalid},
        {"/api/evidence?doc=Contrato_Arrendamiento.pdf", 403, invalid},
        {"/api/evidence?node_id=" + corpus->rentNodeId, 403, invalid},
        {"/api/evidence?doc=modelo.onnx&node_id=x", 403, invalid},
        {"/api/evidence?doc=Contrato_Arrendamiento.pdf&node_id=nope", 404, missing},
        {"/api/evidence?doc=Nada.pdf&node_id=" + corpus->rentNodeId, 404, missing},
        // a node of another document
        {"/api/evidence?doc=Anexo_Jurisdiccion.pdf&node_id=" + corpus->rentNodeId, 404, missing},
    };
    for (const auto& c : cases) {
        const auto reply = get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
    }
}

TEST_F(PortalSearchEvidence, FileNameCannotBreakTheHeaders)
{
    const auto reply = evidence(corpus->oddFileName, corpus->oddNodeId);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.headers.count("x-injected"), 0u);
    // "final" and "X-Injected" end up on one line in both forms. The colon stays in the quoted
    // name and becomes %3A in filename*.
    EXPECT_EQ(reply.headers.at("content-disposition"),
              "attachment; filename=\"Evidencia_Acta finalX-Injected: 1.pdf_Pag1.pdf\"; "
              "filename*=UTF-8''Evidencia_Acta%20finalX-Injected%3A%201.pdf_Pag1.pdf");
    const std::string head = reply.raw.substr(0, reply.raw.find("\r\n\r\n"));
    // Catches a lone CR as well as a lone LF. A CR at the very end would be compared with the
    // string's terminating null and fail, without reading out of range.
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\n') {
            ASSERT_EQ(head[i - 1], '\r') << i;
        }
        if (head[i] == '\r') {
            ASSERT_EQ(head[i + 1], '\n') << i;
        }
    }

    // The backslash and both quotes are dropped, as they would escape or end the quoted name. The
    // plain form keeps ñ as it is; filename* writes it as %C3%B1 and the blank as %20.
    EXPECT_EQ(PortalEvidence::contentDisposition("Evidencia_Año \\\"x\".pdf"),
              "attachment; filename=\"Evidencia_Año x.pdf\"; filename*=UTF-8''Evidencia_A%C3%B1o%20x.pdf");
}

TEST_F(PortalSearchEvidence, CertificateFailureIs500AndThePortalCarriesOn)
{
    // An original that can no longer be read as a file.
    auto broken = quillstone::test::makePortalCorpus();
    const auto path = broken->folder / "acta.pdf";
    std::filesystem::remove(path);
    // A directory under the same name still exists as a path but cannot be read as a file, even by
    // root, whom a change of permissions would not stop.
    std::filesystem::create_directory(path);
    // A separate server, since the fixture's one serves the shared corpus. The session must come
    // from this server too, so the test logs in again with its PIN.
    LANPortalServer other;
    other.start(0, broken->index, "", false);
    ASSERT_TRUE(other.isRunning());
    const auto login = RawHttpClient::exchange(
        other.activePort(), RawHttpClient::request("POST", "/api/auth", {}, R"({"pin":")" + other.pinCode() + R"("})"));
    const std::string token = quillstone::test::sessionCookieFrom(login);
    const auto reply = RawHttpClient::exchange(
        other.activePort(), RawHttpClient::request("GET", "/api/evidence?doc=" + urlEncoded(broken->oddFileName) +
                                                              "&node_id=" + urlEncoded(broken->oddNodeId),
                                                   token));
    // A 500 and not a 404 shows that the node was still found in the index and that the failure
    // came later, while the certificate was made.
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"error":"Failed to generate forensic certificate","ok":false})");
    EXPECT_EQ(RawHttpClient::exchange(other.activePort(), RawHttpClient::request("GET", "/api/health")).status, 200);
}
