/*
 * Holds the record of one indexed PDF and declares its JSON conversion, which nlohmann::json finds
 * by argument-dependent lookup because both functions share the type's namespace.
 */
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace quillstone {

// One indexed PDF. Identified by `docId`.
struct VaultDocument {
    std::string docId;
    std::string vaultId;
    std::string filename;
    std::string filePath;
    std::string sha256;
    std::int64_t pageCount = 0;
    bool isEncrypted = false;
    bool allowsCommenting = true;
    std::string ocrEngine;
    std::string folioLabel;
    // Starts at the same minimum that the full constructor enforces.
    std::int64_t totalTokensEst = 1;

    VaultDocument() = default;
    // `totalTokensEst` is kept at 1 or more.
    VaultDocument(std::string docId, std::string vaultId, std::string filename, std::string filePath,
                  std::string sha256, std::int64_t pageCount, bool isEncrypted, bool allowsCommenting,
                  std::string ocrEngine, std::string folioLabel, std::int64_t totalTokensEst);

    const std::string& id() const { return docId; }
    // Compares every field, so records with the same docId but different page counts are unequal.
    bool operator==(const VaultDocument&) const = default;
};

void to_json(nlohmann::json& j, const VaultDocument& document);
void from_json(const nlohmann::json& j, VaultDocument& document);

} // namespace quillstone
