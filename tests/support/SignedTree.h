#pragma once

#include "support/Ed25519TestKey.h"

#include <filesystem>
#include <string>

namespace quillstone::test {

// A small staged application tree (programs, a library with a versioned
// symbolic link, a resource) under `root`, which must not exist yet.
void makeStagedTree(const std::filesystem::path& root);

// Writes the tree's detached signature file, signed by `key` for the given
// identity. Throws when the tree cannot be described.
void signTree(const std::filesystem::path& root, const Ed25519TestKey& key, const std::string& identifier,
              const std::string& teamIdentifier);

} // namespace quillstone::test
