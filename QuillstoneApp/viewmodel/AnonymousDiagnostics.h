#pragma once

#include "sharing/SystemDiagnostics.h"

#include <QString>

#include <cstdint>

namespace quillstone {

// The diagnostics report a user may send: the program, the machine and this
// process, and of their own data only how many vaults there are.
class AnonymousDiagnostics {
public:
    static SystemDiagnostics collect(std::int64_t vaultCount, std::int64_t unreachableVaultCount);
    // "Does not read" (empty, not a decimal integer, out of range) gives 4.
    static std::int64_t parseBuildNumber(const QString& text);
};

} // namespace quillstone
