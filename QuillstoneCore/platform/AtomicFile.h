#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace quillstone::AtomicFile {

// Writes `bytes` whole and atomically: a hidden temporary file beside `path`
// gets the bytes, `mode` (when given; otherwise 0666 less the umask), is
// flushed to disk and renamed over `path`; the folder is flushed too. A
// reader sees the old file or the new one, never half of one. On failure the
// temporary is removed and std::system_error names the step and the path.
void write(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode);

// The same, for content made piece by piece: `produce` is called once and
// hands each piece to `append`, which writes it at once. Whatever `produce`
// throws removes the temporary and leaves the old file as it was.
using Append = std::function<void(std::string_view)>;
void write(const std::filesystem::path& path, const std::function<void(const Append& append)>& produce,
           std::optional<mode_t> mode);

} // namespace quillstone::AtomicFile
