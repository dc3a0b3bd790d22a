#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace quillstone {

// The anonymous diagnostics record a user can send to support: build,
// machine and vault counts only. No document name, path, text, hash, query,
// user name or machine identifier belongs here. The desktop application
// fills and writes it; the core only defines it and its JSON form.
class SystemDiagnostics {
public:
    SystemDiagnostics(std::string appVersion, std::int64_t buildNumber, std::string bundleId,
                      std::string chipModel, std::string modelIdentifier, std::string macOSVersion,
                      std::int64_t physicalMemoryGB, double residentMemoryMB,
                      std::int64_t tccReadOnlyVaultCount, std::int64_t unreachableVaultCount,
                      std::string onnxRuntimeVersion, std::string generatedAtISO);

    const std::string& appVersion() const { return appVersion_; }
    std::int64_t buildNumber() const { return buildNumber_; }
    const std::string& bundleId() const { return bundleId_; }
    const std::string& chipModel() const { return chipModel_; }
    const std::string& modelIdentifier() const { return modelIdentifier_; }
    const std::string& macOSVersion() const { return macOSVersion_; }
    std::int64_t physicalMemoryGB() const { return physicalMemoryGB_; }
    double residentMemoryMB() const { return residentMemoryMB_; }
    std::int64_t tccReadOnlyVaultCount() const { return tccReadOnlyVaultCount_; }
    std::int64_t unreachableVaultCount() const { return unreachableVaultCount_; }
    const std::string& onnxRuntimeVersion() const { return onnxRuntimeVersion_; }
    const std::string& generatedAtISO() const { return generatedAtISO_; }

    bool operator==(const SystemDiagnostics&) const = default;

private:
    std::string appVersion_;
    std::int64_t buildNumber_;
    std::string bundleId_;
    std::string chipModel_;
    std::string modelIdentifier_;
    std::string macOSVersion_;
    std::int64_t physicalMemoryGB_;
    double residentMemoryMB_;
    std::int64_t tccReadOnlyVaultCount_;
    std::int64_t unreachableVaultCount_;
    std::string onnxRuntimeVersion_;
    std::string generatedAtISO_;
};

} // namespace quillstone

// JSON form: the twelve fields under their own names. Encoding throws
// std::domain_error for a resident memory that is not finite (JSON has no
// such number, and a null would not read back). Decoding requires every key
// with its JSON type, ignores other keys, and throws the JSON library's error
// otherwise.
namespace nlohmann {
template <>
struct adl_serializer<quillstone::SystemDiagnostics> {
    static void to_json(json& out, const quillstone::SystemDiagnostics& record);
    static quillstone::SystemDiagnostics from_json(const json& in);
};
} // namespace nlohmann
