/*
 * Gathers facts about the program, the machine and the process into one SystemDiagnostics value at
 * the time of the call. The two vault counts are the only input from the caller. The build number
 * starts as text, from a build macro or a default, and parseBuildNumber() makes it a number.
 */
#include "viewmodel/AnonymousDiagnostics.h"

#include "viewmodel/ProcessMetricsSampler.h"

#include "platform/AppIdentity.h"
#include "platform/HardwareIdentity.h"
#include "reading/qs_ort.h"

#include <QDateTime>

#include <charconv>
#include <string>
#include <system_error>

namespace quillstone {

SystemDiagnostics AnonymousDiagnostics::collect(std::int64_t vaultCount, std::int64_t unreachableVaultCount)
{
    const std::string appVersion = std::string(AppIdentity::version).empty() ? "1.0.4" : AppIdentity::version;
#ifdef QUILLSTONE_BUILD_NUMBER
    // The macro has to expand to a string literal, as QStringLiteral accepts nothing else.
    const std::int64_t buildNumber = parseBuildNumber(QStringLiteral(QUILLSTONE_BUILD_NUMBER));
#else
    const std::int64_t buildNumber = parseBuildNumber(QStringLiteral("4"));
#endif
    const std::string bundleId = AppIdentity::identifier;
    const std::string chip = HardwareIdentity::chipModel();
    const std::string model = HardwareIdentity::modelIdentifier();
    const std::string system = HardwareIdentity::macOSVersionString();
    const std::int64_t memory = HardwareIdentity::physicalMemoryGigabytes();
    const double resident = ProcessMetricsSampler::residentMB();
    const char* runtime = qs_ort_runtime_version(nullptr);
    // The null check comes first because a std::string must not be built from a null pointer.
    const std::string runtimeVersion = runtime ? runtime : "unavailable";
    const std::string generatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    // The arguments go by position and neighbours share types, so swapping the two vault counts
    // would still compile.
    return SystemDiagnostics(appVersion, buildNumber, bundleId, chip, model, system, memory, resident, vaultCount,
                             unreachableVaultCount, runtimeVersion, generatedAt);
}

std::int64_t AnonymousDiagnostics::parseBuildNumber(const QString& text)
{
    constexpr std::int64_t fallback = 4;
    const std::string raw = text.toStdString();
    std::size_t start = 0;
    bool negative = false;
    if (!raw.empty() && (raw[0] == '+' || raw[0] == '-')) {
        negative = raw[0] == '-';
        start = 1;
    }
    // A sign with nothing after it ends here, as does empty text.
    if (start >= raw.size()) return fallback;
    // Checking the digits first rejects "4a" and " 4", and also "+-4", which from_chars would read
    // as -4 once the plus is skipped.
    for (std::size_t i = start; i < raw.size(); ++i)
        if (raw[i] < '0' || raw[i] > '9') return fallback;
    // from_chars reads a leading minus but no plus.
    const char* first = negative ? raw.data() : raw.data() + start;
    const char* last = raw.data() + raw.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Catches values beyond 64 bits: 9223372036854775808 gives 4, while the same digits with a
    // minus are the lowest value and do read.
    if (error != std::errc() || end != last) return fallback;
    return value;
}

} // namespace quillstone
