/*
 * Holds a diagnostics record as plain values and converts it to and from a JSON object. Decoding
 * gathers the twelve fields and builds the record in one constructor call. The key names are
 * spelled out separately for each direction, so both lists must match for a written record to read
 * back.
 */
#include "sharing/SystemDiagnostics.h"

#include "platform/JsonFields.h"

#include <cmath>
#include <stdexcept>

namespace quillstone {

// Values are stored as given, without range checks: a NaN residentMemoryMB is accepted here, makes
// the record unequal even to itself, and is refused only on encoding.
SystemDiagnostics::SystemDiagnostics(std::string appVersion, std::int64_t buildNumber, std::string bundleId,
                                     std::string chipModel, std::string modelIdentifier,
                                     std::string macOSVersion, std::int64_t physicalMemoryGB,
                                     double residentMemoryMB, std::int64_t tccReadOnlyVaultCount,
                                     std::int64_t unreachableVaultCount, std::string onnxRuntimeVersion,
                                     std::string generatedAtISO)
    : appVersion_(std::move(appVersion))
    , buildNumber_(buildNumber)
    , bundleId_(std::move(bundleId))
    , chipModel_(std::move(chipModel))
    , modelIdentifier_(std::move(modelIdentifier))
    , macOSVersion_(std::move(macOSVersion))
    , physicalMemoryGB_(physicalMemoryGB)
    , residentMemoryMB_(residentMemoryMB)
    , tccReadOnlyVaultCount_(tccReadOnlyVaultCount)
    , unreachableVaultCount_(unreachableVaultCount)
    , onnxRuntimeVersion_(std::move(onnxRuntimeVersion))
    , generatedAtISO_(std::move(generatedAtISO))
{
}

} // namespace quillstone

void nlohmann::adl_serializer<quillstone::SystemDiagnostics>::to_json(json& out,
                                                                      const quillstone::SystemDiagnostics& r)
{
    // Runs before out is touched, so a throw leaves the caller's value as it was.
    if (!std::isfinite(r.residentMemoryMB())) {
        throw std::domain_error("residentMemoryMB is not a finite number");
    }
    out = json::object();
    out["appVersion"] = r.appVersion();
    out["buildNumber"] = r.buildNumber();
    out["bundleId"] = r.bundleId();
    out["chipModel"] = r.chipModel();
    out["modelIdentifier"] = r.modelIdentifier();
    out["macOSVersion"] = r.macOSVersion();
    out["physicalMemoryGB"] = r.physicalMemoryGB();
    out["residentMemoryMB"] = r.residentMemoryMB();
    out["tccReadOnlyVaultCount"] = r.tccReadOnlyVaultCount();
    out["unreachableVaultCount"] = r.unreachableVaultCount();
    out["onnxRuntimeVersion"] = r.onnxRuntimeVersion();
    out["generatedAtISO"] = r.generatedAtISO();
}

// Returns the record by value, the form the JSON library needs for a type without a default
// constructor.
quillstone::SystemDiagnostics nlohmann::adl_serializer<quillstone::SystemDiagnostics>::from_json(const json& in)
{
    using namespace quillstone::JsonFields;
    // Arguments must follow the constructor's order: swapping two neighbouring texts would still
    // compile and silently misplace them. C++ leaves the evaluation order of arguments open, so
    // with several bad fields the one reported may vary.
    return quillstone::SystemDiagnostics(
        text(in, "appVersion"), integer(in, "buildNumber"), text(in, "bundleId"), text(in, "chipModel"),
        text(in, "modelIdentifier"), text(in, "macOSVersion"), integer(in, "physicalMemoryGB"),
        number(in, "residentMemoryMB"), integer(in, "tccReadOnlyVaultCount"),
        integer(in, "unreachableVaultCount"), text(in, "onnxRuntimeVersion"), text(in, "generatedAtISO"));
}
