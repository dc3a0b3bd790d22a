#pragma once

#include "platform/FileSystem.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone::AtomicFile {

// Writes `bytes` whole and atomically: a hidden temporary file beside `path`
// gets the bytes, `mode` (when given; otherwise 0666 less the umask), is
// flushed to disk and renamed over `path`; the folder is flushed too. A
// reader sees the old file or the new one, never half of one. On failure the
// temporary is removed and std::system_error names the step and the path.
// The temporary is locked while written (see FileSystem::createNew), so one
// left by a writer that died is told from one still being written.
void write(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode,
           FileSystem& fileSystem = *FileSystem::standard());

// The same, for content made piece by piece: `produce` is called once and
// hands each piece to `append`, which writes it at once. Whatever `produce`
// throws removes the temporary and leaves the old file as it was.
using Append = std::function<void(std::string_view)>;
void write(const std::filesystem::path& path, const std::function<void(const Append& append)>& produce,
           std::optional<mode_t> mode, FileSystem& fileSystem = *FileSystem::standard());

// Name prefix of the temporaries written for `path`: ".<file name>.tmp-".
std::string temporaryPrefix(const std::filesystem::path& path);

// Removes the temporaries for `path` whose writers died between creating and
// renaming them; those of live writers stay. Returns how many went.
int removeDeadTemporaries(const std::filesystem::path& path, FileSystem& fileSystem = *FileSystem::standard());

} // namespace quillstone::AtomicFile
