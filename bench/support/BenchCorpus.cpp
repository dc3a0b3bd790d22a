/*
 * Generates Spanish legal text and loads it into an index as ready-made vaults; no PDF is written
 * or read. The two seeded fill functions go document by document: first the titles and bodies of
 * up to 40 clauses, then the nodes, because a node also carries the text of the clause after it.
 * One draws words evenly; the other takes its prose from LegalProse, whose one generator advances
 * with each draw, so adding or moving a call changes the text that follows. The contract corpus
 * uses no random numbers and combines fixed phrases by index. Each builder hands over its vault in
 * one call at the end.
 */
#include "support/BenchCorpus.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

namespace quillstone::bench {

// The position of a word matters: LegalProse takes it as the word's rank, so the first entries
// turn up most often, and reordering or inserting words changes the text of existing seeds. No
// entry holds a space, which the word counts below rely on.
const std::vector<std::string>& legalVocabulary()
{
    static const std::vector<std::string> words = [] {
        // clang-format off
        return std::vector<std::string>{
            "arrendador", "arrendatario", "renta", "fianza", "inmueble", "contrato", "cláusula", "obligación", "plazo",
            "prórroga", "resolución", "rescisión", "indemnización", "daños", "perjuicios", "penalización", "interés",
            "demora", "notario", "escritura", "pública", "registro", "propiedad", "hipoteca", "garantía", "aval",
            "bancario", "transferencia", "pago", "mensualidad", "anualidad", "actualización", "índice", "precios",
            "consumo", "comprador", "vendedor", "compraventa", "precio", "contado", "entrega", "posesión", "llaves",
            "vicios", "ocultos", "saneamiento", "evicción", "apoderado", "poderdante", "mandato", "representación",
            "sociedad", "administrador", "junta", "general", "accionistas", "acuerdo", "mayoría", "quórum", "estatutos",
            "domicilio", "social", "jurisdicción", "tribunales", "competencia", "arbitraje", "laudo", "mediación",
            "notificación", "fehaciente", "burofax", "requerimiento", "incumplimiento", "grave", "reiterado", "parte",
            "partes", "contratantes", "firmantes", "testigos", "confidencialidad", "información", "datos", "personales",
            "protección", "tratamiento", "responsable", "encargado", "cesión", "subrogación", "subarriendo", "obras",
            "mejoras", "conservación", "reparaciones", "suministros", "gastos", "comunidad", "impuestos", "tributos",
            "IVA", "retención", "factura", "honorarios", "costas", "procesales", "vigencia", "duración", "inicio",
            "terminación", "desistimiento", "preaviso", "días", "hábiles", "naturales", "meses", "años", "fuerza",
            "mayor", "caso", "fortuito", "seguro", "póliza", "siniestro", "beneficiario", "herederos", "sucesores",
            "legítima", "testamento", "albacea", "usufructo", "nuda", "servidumbre", "linderos", "finca", "catastral",
            "referencia", "licencia", "urbanística", "ayuntamiento", "Madrid", "Barcelona", "Sevilla", "Valencia",
            "conforme", "dispuesto", "artículo", "Código", "Civil", "Ley", "Arrendamientos", "Urbanos", "Hipotecaria",
            "Enjuiciamiento", "salvo", "pacto", "contrario", "expresamente", "sin", "perjuicio", "derecho", "acción",
        };
        // clang-format on
    }();
    return words;
}

void fillRealisticVault(HybridTreeIndex& index, const std::string& vaultId, int clauses, unsigned seed)
{
    const std::vector<std::string>& vocabulary = legalVocabulary();
    // The C++ standard fixes the sequence of the engine but not that of the distributions, so a
    // seed repeats its text with the same standard library, not necessarily with another.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> word(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> length(25, 110);
    constexpr int perDocument = 40;
    // Rounds up, so a shorter last document takes the rest: 90 clauses give (90 + 39) / 40 = 3
    // documents of 40, 40 and 10 clauses.
    const int documentCount = (clauses + perDocument - 1) / perDocument;
    const std::string root = "/bench/" + vaultId;
    VaultMount mount{vaultId, "Bench " + vaultId, root, std::nullopt, documentCount, documentCount * 10,
                     "FTS5 TOC", true, std::chrono::system_clock::now()};
    std::vector<VaultDocument> documents;
    std::vector<TOCNode> nodes;
    nodes.reserve(static_cast<std::size_t>(clauses));
    for (int d = 0; d < documentCount; ++d) {
        const std::string filename = "Contrato_" + std::to_string(d) + ".pdf";
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(random()) * 2654435761ull + d);
        const std::string docId = "doc_" + std::string(hash) + "_" + filename;
        documents.emplace_back(docId, vaultId, filename, root + "/" + filename, std::string(64, 'b'), 10, false,
                               true, "FTS5 TOC", "EXP-BENCH · READ-ONLY", 0);
        const int here = std::min(perDocument, clauses - d * perDocument);
        // The bodies of the whole document must exist before its first node is built, since node n
        // is given bodies[n + 1].
        std::vector<std::string> titles, bodies;
        std::vector<int> wordCounts;
        for (int n = 0; n < here; ++n) {
            titles.push_back("Cláusula " + std::to_string(n + 1) + " " + vocabulary[word(random)]);
            std::string text = titles.back() + ".";
            const int words = length(random);
            for (int w = 0; w < words; ++w) text += " " + vocabulary[word(random)];
            text += ".";
            bodies.push_back(std::move(text));
            // The title adds three words to those drawn: Cláusula, its number and one vocabulary
            // word. Counts run from 28 to 113.
            wordCounts.push_back(words + 3);
        }
        std::int64_t totalWords = 0;
        for (int n = 0; n < here; ++n) {
            // Four clauses to a page: n = 39 lands on page 10 in slot 3, which matches the 10
            // pages given for a document.
            const int page = 1 + n / 4;
            const int slot = n % 4;
            std::vector<NormalizedBBox> lines;
            // About twelve words to a line: 28 words give 1 + 2 = 3 lines, 113 give 1 + 9 = 10.
            // Ten lines at a pitch of 14 take 140, less than the 160 between slots, so the clauses
            // of a page do not overlap.
            for (int l = 0; l < 1 + wordCounts[n] / 12; ++l)
                lines.emplace_back(72, 90 + 160 * slot + 14 * l, 460, 12, 612, 792);
            // The lines must be counted here, because the vector is given away by std::move in the
            // next statement.
            const NormalizedBBox box(72, 90 + 160 * slot, 460, 14.0 * static_cast<double>(lines.size()), 612, 792);
            // Page and slot make the id unique within the document: n = 5 gives _p2_n2. The first
            // and last clause pass an empty text for the missing neighbour; neighbours do not
            // reach across documents.
            nodes.emplace_back(docId + "_p" + std::to_string(page) + "_n" + std::to_string(slot + 1), docId,
                               std::nullopt, titles[n], 2, page, filename + " > " + titles[n], "Capítulo I",
                               titles[n], box, std::move(lines), n > 0 ? bodies[n - 1] : std::string(), bodies[n],
                               n + 1 < here ? bodies[n + 1] : std::string(), wordCounts[n]);
            totalWords += wordCounts[n];
        }
        documents.back().totalTokensEst = totalWords;
    }
    index.upsertSyntheticVault(mount, documents, nodes);
}

LegalProse::LegalProse(unsigned seed) : random_(seed)
{
    // Zipf's law: the word of rank r about 1/r as often as the first.
    std::vector<double> weights;
    // Ranks start at 1, as rank 0 would divide by zero; rank r belongs to index r - 1. The weights
    // need not add up to 1, because the distribution scales them.
    for (std::size_t r = 1; r <= legalVocabulary().size(); ++r)
        weights.push_back(1.0 / static_cast<double>(r));
    rank_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
}

std::string LegalProse::word() { return legalVocabulary()[rank_(random_)]; }

std::string LegalProse::rareWord()
{
    static const std::vector<std::string> stems = {"Villa", "Castro", "Mont", "Valde", "Fuen", "Torre", "Alba",
                                                   "Peña", "Santi", "Olme", "Riba", "Cerve"};
    static const std::vector<std::string> ends = {"castín", "verde", "rubio", "llana", "moros", "seca", "ñosa",
                                                  "dares", "lobos", "rreal", "lejo", "dueña"};
    // The three cases are equally likely. The first and last have 12 x 12 = 144 names each, the
    // middle one 2000 numbers, so a given number turns up far less often than a given name.
    switch (random_() % 3) {
    case 0: return pick(stems) + pick(ends);
    case 1: return "B" + std::to_string(40000000 + random_() % 2000);
    default: return pick(stems) + pick(ends) + "s";
    }
}

std::string LegalProse::sentence()
{
    static const std::vector<std::string> openings = {
        "El arrendatario se obliga a", "La parte vendedora declara que procede", "Las partes acuerdan",
        "Conforme a lo dispuesto en el artículo", "Sin perjuicio de lo anterior, el administrador deberá",
        "A los efectos del presente contrato se entenderá por", "En caso de incumplimiento grave, la otra parte podrá",
        "El notario autorizante advierte de que", "Queda expresamente pactado que", "La sociedad responderá de",
        "Dentro del plazo de preaviso de", "Corresponde al comprador el pago de", "El tribunal considera que",
        "Resulta acreditado en autos que", "La junta general de accionistas aprueba por mayoría",
    };
    static const std::vector<std::string> links = {"de la", "del", "en el", "por el", "con la", "a los", "y de",
                                                   "sobre la", "para el", "según el", "desde la", "sin"};
    std::string s = pick(openings);
    const auto add = [&s](const std::string& w) {
        s += ' ';
        s += w;
    };
    const int phrases = 2 + static_cast<int>(random_() % 5);
    for (int p = 0; p < phrases; ++p) {
        // One phrase in 40 gets a rare word; at four phrases to an average sentence, that is about
        // one sentence in ten.
        add(random_() % 40 == 0 ? rareWord() : word());
        if (random_() % 3 == 0)
            add(word());
        add(pick(links));
    }
    // The loop leaves the sentence on a linking word such as "de la", so something must follow it:
    // in one case of four a reference like 120 de la Ley 12/1999, otherwise a plain word. The
    // years run from 1980 to 2024.
    if (random_() % 4 == 0) {
        add(std::to_string(1 + random_() % 1800));
        add("de la Ley");
        add(std::to_string(1 + random_() % 60));
        s += '/';
        s += std::to_string(1980 + random_() % 45);
    } else {
        add(word());
    }
    s += '.';
    return s;
}

std::string LegalProse::paragraph(int minSentences, int maxSentences)
{
    std::string p;
    const int n = between(minSentences, maxSentences);
    for (int i = 0; i < n; ++i) {
        if (i)
            p += ' ';
        p += sentence();
    }
    return p;
}

// Both ends are included: between(8, 60) adds a remainder of 0 to 52 to 8. The high end must not
// be below the low one, since an empty range would make the divisor zero.
int LegalProse::between(int low, int high) { return low + static_cast<int>(random_() % (high - low + 1)); }

// The reference points into the caller's vector, which must outlive it and must not be empty.
const std::string& LegalProse::pick(const std::vector<std::string>& from) { return from[random_() % from.size()]; }

void fillProseVault(HybridTreeIndex& index, const std::string& vaultId, int clauses, unsigned seed)
{
    // One generator runs through the whole vault, so the text of a document depends on the
    // documents before it.
    LegalProse prose(seed);
    constexpr int perDocument = 40;
    const int documentCount = (clauses + perDocument - 1) / perDocument;
    const std::string root = "/bench/" + vaultId;
    VaultMount mount{vaultId, "Bench " + vaultId, root, std::nullopt, documentCount, documentCount * 10,
                     "FTS5 TOC", true, std::chrono::system_clock::now()};
    std::vector<VaultDocument> documents;
    std::vector<TOCNode> nodes;
    nodes.reserve(static_cast<std::size_t>(clauses));
    for (int d = 0; d < documentCount; ++d) {
        const std::string filename = "Escritura_" + std::to_string(d) + ".pdf";
        char hash[17];
        // Made from the seed and the document number without a draw, so the ids stay the same when
        // the text generation changes.
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(seed) * 2654435761ull + d);
        const std::string docId = "doc_" + std::string(hash) + "_" + filename;
        documents.emplace_back(docId, vaultId, filename, root + "/" + filename, std::string(64, 'b'), 10, false,
                               true, "FTS5 TOC", "EXP-BENCH · READ-ONLY", 0);
        const int here = std::min(perDocument, clauses - d * perDocument);
        std::vector<std::string> titles, bodies;
        for (int n = 0; n < here; ++n) {
            titles.push_back("Cláusula " + std::to_string(n + 1) + ". " + prose.word());
            bodies.push_back(titles.back() + ". " + prose.paragraph(2, 6));
        }
        std::int64_t totalWords = 0;
        for (int n = 0; n < here; ++n) {
            // Title and sentences are joined by single spaces with none at the end, so the spaces
            // plus one are the words.
            const int words = static_cast<int>(std::count(bodies[n].begin(), bodies[n].end(), ' ')) + 1;
            const int page = 1 + n / 4;
            const int slot = n % 4;
            std::vector<NormalizedBBox> lines;
            for (int l = 0; l < 1 + words / 12; ++l)
                lines.emplace_back(72, 90 + 160 * slot + 14 * l, 460, 12, 612, 792);
            const NormalizedBBox box(72, 90 + 160 * slot, 460, 14.0 * static_cast<double>(lines.size()), 612, 792);
            nodes.emplace_back(docId + "_p" + std::to_string(page) + "_n" + std::to_string(slot + 1), docId,
                               std::nullopt, titles[n], 2, page, filename + " > " + titles[n], "Capítulo I",
                               titles[n], box, std::move(lines), n > 0 ? bodies[n - 1] : std::string(), bodies[n],
                               n + 1 < here ? bodies[n + 1] : std::string(), words);
            totalWords += words;
        }
        documents.back().totalTokensEst = totalWords;
    }
    index.upsertSyntheticVault(mount, documents, nodes);
}

void buildContractCorpus(HybridTreeIndex& index, const std::string& rootPath)
{
    // The remainders by 7 and 6 below make the wording repeat every 14 documents: contract 14 has
    // the clause texts of contract 0, so equal texts occur under different ids.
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
        // Six letters serve 60 documents, so it is the file name that keeps the ids apart.
        const std::string docId = "doc_" + std::string(16, static_cast<char>('a' + d % 6)) + "_" + file;
        documents.emplace_back(docId, "vault_bench", file, (root / file).string(), std::string(64, 'c'), 10, false, true,
                               "FTS5 TOC", "EXP", 8000);
        for (int n = 0; n < 40; ++n) {
            std::string text;
            for (int s = 0; s < 4; ++s) {
                // Four consecutive indexes into 7 subjects and 6 endings, so neither repeats
                // within a clause. For d = 1, n = 2, s = 0 they are 3 and 5: La renta mensual del
                // tramo 2 se regirá por la legislación vigente.
                text += std::string(subjects[(d + n + s) % 7]) + " del tramo " + std::to_string(n) + " " +
                        tails[(d * 3 + n + s) % 6] + ". ";
            }
            const std::string title = "Cláusula " + std::to_string(n + 1);
            // Evaluated as (n % 30) * 20: y runs from 100 to 680 and starts again at 100 for n =
            // 30.
            const NormalizedBBox box(72, 100 + n % 30 * 20, 440, 36, 612, 792);
            nodes.emplace_back(docId + "_p" + std::to_string(1 + n / 4) + "_n" + std::to_string(n % 4 + 1), docId,
                               std::nullopt, title, 2, 1 + n / 4, "Contrato > " + title, "Contrato", title, box,
                               std::vector<NormalizedBBox>{box}, "", text, "", 80);
        }
    }
    index.upsertSyntheticVault(mount, documents, nodes);
}

std::string fixed3(double value)
{
    char text[64];
    // std::to_chars writes no closing zero, hence the string built from two pointers. The buffer
    // holds a sign, 59 digits, the point and three decimals; 0.5 becomes 0.500.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
}

} // namespace quillstone::bench
