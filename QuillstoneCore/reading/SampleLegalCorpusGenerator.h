#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// One clause of a sample instrument.
struct ClauseBlock {
    std::string title;
    std::vector<std::string> paragraphs;

    // The paragraphs joined by one space.
    std::string combinedBody() const;
};

// One page of a sample instrument: a chapter heading and its clauses.
struct PageContent {
    int pageNumber = 1;
    std::string chapter;
    std::vector<ClauseBlock> clauses;
};

// One sample instrument, written as one PDF file.
struct InstrumentSpec {
    std::string filename;
    std::string instrumentTitle;
    std::string headerCode;
    bool restricted = false;
    std::vector<PageContent> pages;
};

// Where the generator wrote the sample corpus.
struct GeneratedCorpus {
    std::filesystem::path rootURL;
    std::filesystem::path encryptedContractURL;
    std::filesystem::path ndaURL;
    std::filesystem::path fiscalURL;
};

// One entry of the clause catalogue.
struct SampleClauseEntry {
    std::string doc;
    int page = 1;
    std::string clauseTitle;
    std::string body;
};

// Writes the three Spanish sample instruments (a works contract, a partners'
// confidentiality deed, a fiscal opinion) as real PDFs with a text layer.
namespace SampleLegalCorpusGenerator {

inline constexpr std::string_view corpusVersion = "sample_corpus_v3";

// Creates `folder` (with parents), removes the PDFs already in it (regular
// files only: never a folder, never through a link), then writes the three
// instruments. With `createEncryptedRestrictedPDF`, the first two carry an
// owner password and allow only copying and accessibility.
// Throws std::filesystem::filesystem_error / std::system_error for file
// errors and DomainError("QuillstoneSample", 1) when a PDF cannot be made.
GeneratedCorpus createRealPDFCorpus(const std::filesystem::path& folder, bool createEncryptedRestrictedPDF);

// Every clause of the three instruments, in instrument, page and clause order.
std::vector<SampleClauseEntry> allSampleClausesCatalog();

// The three instruments as data; the first two restricted when `restricted`.
std::vector<InstrumentSpec> sampleInstrumentSpecs(bool restricted);

// Writes one instrument to `fileURL` atomically.
void writeInstrumentPDF(const InstrumentSpec& spec, const std::filesystem::path& fileURL);

// The owner password of restricted samples (setting SAMPLE_OWNER_PASSWORD).
std::string ownerPassword();

} // namespace SampleLegalCorpusGenerator
} // namespace quillstone
