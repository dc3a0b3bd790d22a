/*
 * Checks how the session bus address is found, escaped and exported, using real environment
 * variables and a real socket file. An Environment clears the process-wide variables first, each
 * case that needs a runtime directory then points XDG_RUNTIME_DIR at the scratch one, and the
 * destructor puts the old values back. The escaping case is pure string work and needs none of
 * this.
 */
#include "platform/SessionBus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

struct Environment {
    // Each case starts from the reduced environment an AI client gives.
    Environment()
    {
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
            ::unsetenv(name);
        }
        // mkdtemp overwrites the X's in place, so it needs a mutable string. The spaces put bytes
        // that need escaping into every socket path.
        std::string pattern = (fs::temp_directory_path() / "qs bus XXXXXX").string();
        runtime = ::mkdtemp(pattern.data());
    }
    ~Environment()
    {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("XDG_RUNTIME_DIR");
        // A variable that was unset at the start has no entry here, so it stays unset.
        for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
        if (fd >= 0) ::close(fd);
        std::error_code e;
        fs::remove_all(runtime, e);
    }
    // Binding is enough to create the socket file; nothing listens or accepts. Call it once per
    // Environment, since fd holds a single descriptor for the destructor to close.
    void listenAt(const fs::path& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    std::vector<std::pair<std::string, std::string>> saved;
    fs::path runtime;
    int fd = -1;
};

// A machine with a live session may have a bus at the per-user path, for uid 1000
// unix:path=/run/user/1000/bus, so both outcomes are accepted.
bool isRunUserAddressOrNothing(const std::optional<std::string>& found)
{
    return !found || *found == "unix:path=/run/user/" + std::to_string(::getuid()) + "/bus";
}

} // namespace

TEST(SessionBus, AddressPrefersVariableThenRuntimeSocket)
{
    Environment env;
    ::setenv("XDG_RUNTIME_DIR", env.runtime.c_str(), 1);

    // No socket yet, or a plain file named "bus": not a bus.
    EXPECT_TRUE(isRunUserAddressOrNothing(SessionBus::address()));
    std::ofstream(env.runtime / "bus") << "x";
    EXPECT_TRUE(isRunUserAddressOrNothing(SessionBus::address()));
    // bind fails if the path already exists, even as a plain file.
    fs::remove(env.runtime / "bus");

    env.listenAt(env.runtime / "bus");
    const std::string expected = SessionBus::unixPathAddress((env.runtime / "bus").string());
    EXPECT_EQ(SessionBus::address(), expected);
    // The expected value comes from the code under test, so its escaping is checked separately.
    EXPECT_NE(expected.find("qs%20bus%20"), std::string::npos) << expected;

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/given", 1);
    EXPECT_EQ(SessionBus::address(), "unix:abstract=/tmp/given");
}

TEST(SessionBus, ExportSetsTheVariableOnlyWhenMissing)
{
    Environment env;
    ::setenv("XDG_RUNTIME_DIR", env.runtime.c_str(), 1);
    env.listenAt(env.runtime / "bus");

    SessionBus::exportAddressIfMissing();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
              SessionBus::unixPathAddress((env.runtime / "bus").string()));

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere/else", 1);
    SessionBus::exportAddressIfMissing();
    EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), "unix:path=/somewhere/else");
}

TEST(SessionBus, UnixPathAddressEscapesEverythingButTheSafeBytes)
{
    EXPECT_EQ(SessionBus::unixPathAddress("/run/user/1000/bus"), "unix:path=/run/user/1000/bus");
    // The two UTF-8 bytes of é are escaped one by one, as %C3%A9.
    EXPECT_EQ(SessionBus::unixPathAddress("/tmp/a b,c=d;\xC3\xA9"), "unix:path=/tmp/a%20b%2Cc%3Dd%3B%C3%A9");
}
