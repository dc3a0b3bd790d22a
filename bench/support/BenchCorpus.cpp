#include "support/BenchCorpus.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>

namespace quillstone::bench {

void buildContractCorpus(HybridTreeIndex& index, const std::string& rootPath)
{
    const char* subjects[] = {"La penalización por retraso", "La fianza solidaria", "La confidencialidad de los socios",
                              "La renta mensual", "El plazo de entrega", "La garantía bancaria", "La resolución anticipada"};
    const char* tails[] = {"se calculará por semana natural", "quedará depositada ante notario",
                           "se mantendrá durante cinco años", "se abonará dentro de los cinco primeros días",
                           "podrá prorrogarse una sola vez", "se regirá por la legislación vigente"};
    const std::filesystem::path root(rootPath);
    VaultMount mount{"vault_bench", "Bench", rootPath, std::nullopt, 60, 600, "FTS5 TOC", true,
                     std::chrono::system_clock::now()};
    std::vector<VaultDocument> documents;
    std::vector<TOCNode> nodes;
    for (int d = 0; d < 60; ++d) {
        const std::string file = "Contrato_" + std::to_string(d) + ".pdf";
        const std::string docId = "doc_" + std::string(16, static_cast<char>('a' + d % 6)) + "_" + file;
        documents.emplace_back(docId, "vault_bench", file, (root / file).string(), std::string(64, 'c'), 10, false, true,
                               "FTS5 TOC", "EXP", 8000);
        for (int n = 0; n < 40; ++n) {
            std::string text;
            for (int s = 0; s < 4; ++s) {
                text += std::string(subjects[(d + n + s) % 7]) + " del tramo " + std::to_string(n) + " " +
                        tails[(d * 3 + n + s) % 6] + ". ";
            }
            const std::string title = "Cláusula " + std::to_string(n + 1);
            const NormalizedBBox box(72, 100 + n % 30 * 20, 440, 36, 612, 792);
            nodes.emplace_back(docId + "_p" + std::to_string(1 + n / 4) + "_n" + std::to_string(n % 4 + 1), docId,
                               std::nullopt, title, 2, 1 + n / 4, "Contrato > " + title, "Contrato", title, box,
                               std::vector<NormalizedBBox>{box}, "", text, "", 80);
        }
    }
    index.upsertSyntheticVault(mount, documents, nodes);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

std::string fixed3(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
}

} // namespace quillstone::bench
