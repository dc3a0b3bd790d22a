#include "support/SignedTree.h"

#include "platform/BundleSignature.h"
#include "platform/HexBytes.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>

namespace quillstone::test {

namespace fs = std::filesystem;

void makeStagedTree(const fs::path& root)
{
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    fs::create_directories(root / "share/quillstone/Resources");
    auto write = [&](const char* relative, const std::string& bytes, fs::perms perms) {
        std::ofstream(root / relative, std::ios::binary) << bytes;
        fs::permissions(root / relative, perms);
    };
    const auto executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    const auto plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    write("bin/Quillstone", std::string("\x7f" "ELF desktop", 12), executable);
    write("bin/quillstone-mcp", std::string("\x7f" "ELF server", 11), executable);
    write("lib/libonnxruntime.so.1", std::string(300000, '\x5a'), plain);
    write("share/quillstone/Resources/guide.txt", "Guía de operaciones\n", plain);
    fs::create_symlink("libonnxruntime.so.1", root / "lib/libonnxruntime.so");
}

void signTree(const fs::path& root, const Ed25519TestKey& key, const std::string& identifier,
              const std::string& teamIdentifier)
{
    const auto content = BundleSignature::signedContent(root, identifier, teamIdentifier);
    if (!content) throw std::runtime_error("tree cannot be signed: " + root.string());
    const nlohmann::json info = {{"identifier", identifier},
                                 {"teamIdentifier", teamIdentifier},
                                 {"signature", HexBytes::encode(key.sign(*content))}};
    std::ofstream(root / BundleSignature::kSignatureFileName) << info.dump(2);
}

} // namespace quillstone::test
