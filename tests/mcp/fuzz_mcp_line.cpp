// libFuzzer harness for the MCP line handler: any bytes in, never a crash, a
// hang or an answer that is not one line of valid UTF-8 JSON.

#include "index/HybridTreeIndex.h"
#include "platform/Utf8.h"
#include "sharing/QuillstoneMCPService.h"
#include "support/InMemoryVaultKeychain.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quillstone;

namespace {

// Builds a small synthetic vault in memory, so that inputs which form valid requests have nodes to
// find instead of an empty index.
std::shared_ptr<HybridTreeIndex> makeIndex()
{
    // A constant machine id and an in-memory keychain keep the harness independent of the host's
    // hardware and secret store.
    auto crypto = std::make_shared<VaultCrypto>(std::make_shared<InMemoryVaultKeychain>(),
                                                [] { return std::string("00000000-0000-0000-0000-000000000001"); });
    auto index = std::make_shared<HybridTreeIndex>(std::nullopt, crypto);
    const std::string vault = "vault_fixture_contracts";
    const std::string file = "Contrato_Obra_Tramo4_2026.pdf";
    const std::string doc = "doc_0123456789abcdef_" + file;
    const VaultMount mount {vault, "Contratos", "/tmp", std::nullopt, 1, 3, "FTS5 TOC", true,
                            std::chrono::system_clock::now()};
    const NormalizedBBox box(72, 140.5, 300, 28, 612, 792);
    std::vector<TOCNode> nodes;
    nodes.emplace_back("n1", doc, std::nullopt, "CAPÍTULO I", 1, 1, "CAPÍTULO I", "CAPÍTULO I", "", box,
                       std::vector<NormalizedBBox> {box}, "", "Obligaciones del contratista.", "", 4);
    // Five clauses under n1. The integer division puts n = 2 to 6 on pages 1, 1, 2, 2, 3, within
    // the document's 3 pages.
    for (int n = 2; n <= 6; ++n) {
        nodes.emplace_back("n" + std::to_string(n), doc, std::string("n1"), "Cláusula", 2, n / 2, "CAPÍTULO I > Cláusula",
                           "CAPÍTULO I", "Cláusula", box, std::vector<NormalizedBBox> {box}, "",
                           "La penalización por retraso del tramo " + std::to_string(n) + " será semanal.", "", 10);
    }
    index->upsertSyntheticVault(
        mount, {VaultDocument(doc, vault, file, "/tmp/" + file, std::string(64, 'a'), 3, false, true, "FTS5 TOC", "EXP", 100)},
        nodes);
    return index;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first input and kept for the rest of the process, since rebuilding per input
    // would slow fuzzing. Service state therefore carries over from one input to the next.
    static const auto index = makeIndex();
    // Each call a minute after the last, so the rate window never shuts the tools.
    static std::chrono::steady_clock::time_point now {};
    // The clock lambda moves time forward by 61 seconds at each reading. It captures nothing,
    // which works because now is static.
    static QuillstoneMCPService service(
        index, [] { return now += std::chrono::seconds(61); }, [](const MCPOpenCitationEvent&) {});

    // The bytes are passed with their length and no terminator, so NULs inside the input reach the
    // handler.
    const auto answer = service.handleJSONLine(std::string_view(reinterpret_cast<const char*>(data), size));
    // No answer is a legitimate outcome, as for a JSON-RPC notification.
    if (!answer) return 0;
    // Aborting is what makes the fuzzer record the input as a failure.
    if (answer->empty() || answer->find('\n') != std::string::npos || !Utf8::isValid(*answer)) std::abort();
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // aborts below.
    const auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("jsonrpc")) std::abort();
    return 0;
}
