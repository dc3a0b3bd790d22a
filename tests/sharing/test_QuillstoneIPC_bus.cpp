/*
 * Posts citation events through QuillstoneIPC and checks what a separate connection to a real
 * session bus receives. Receiver subscribes when it is built but takes signals in only inside
 * waitFor, so each test builds it before posting and asserts on received afterwards. Two tests
 * change DBUS_SESSION_BUS_ADDRESS around a post and put it back, so they rely on the variable
 * being set and on nothing else in the process using it meanwhile.
 */
#include "sharing/QuillstoneIPC.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quillstone;

namespace {

// A listener on the session bus, as the desktop application would be.
struct Receiver {
    // Owned: opened in the constructor, closed and released in the destructor.
    sd_bus* bus = nullptr;
    std::vector<std::string> received;

    Receiver()
    {
        EXPECT_GE(sd_bus_open_user(&bus), 0);
        // The null sender accepts signals from whoever posts them. The match keeps this object's
        // address, so a Receiver must stay where it was built.
        EXPECT_GE(sd_bus_match_signal(bus, nullptr, nullptr, QuillstoneIPC::busObjectPath,
                                      QuillstoneIPC::busInterface, QuillstoneIPC::busMember, &Receiver::onSignal, this),
                  0);
        // The match is in place once the bus has answered a round trip.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping",
                           &error, &reply, "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    ~Receiver() { sd_bus_flush_close_unref(bus); }

    static int onSignal(sd_bus_message* message, void* self, sd_bus_error*)
    {
        const char* text = nullptr;
        // The text belongs to the message, so it is copied. A signal whose body is not a string is
        // skipped and shows up as a missing entry.
        if (sd_bus_message_read(message, "s", &text) >= 0 && text) static_cast<Receiver*>(self)->received.emplace_back(text);
        return 0;
    }

    // The count is the total since construction. Running out of time is not reported here, so
    // callers assert on the size themselves.
    void waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            // A positive result means something was handled and more may be queued, so it tries
            // again at once; otherwise it sleeps at most 100 ms before looking at the deadline.
            if (sd_bus_process(bus, nullptr) > 0) continue;
            sd_bus_wait(bus, 100000);
        }
    }
};

} // namespace

TEST(QuillstoneIPCBus, ListenerReceivesTheEventAsJsonText)
{
    Receiver receiver;
    QuillstoneIPC::postOpenCitation({"Contrato_Obra_Tramo4_2026.pdf", 4, std::vector<double> {72.5, 140, 300.25, 28}});
    QuillstoneIPC::postOpenCitation({"doc_0123456789abcdef_NDA.pdf", 1, std::nullopt});
    receiver.waitFor(2);
    ASSERT_EQ(receiver.received.size(), 2u);

    // Parsed values are compared, so key order and 140 against 140.0 make no difference.
    EXPECT_EQ(nlohmann::json::parse(receiver.received[0]),
              nlohmann::json::parse(R"({"bbox":[72.5,140,300.25,28],"doc":"Contrato_Obra_Tramo4_2026.pdf","page":4})"));
    EXPECT_EQ(nlohmann::json::parse(receiver.received[1]),
              nlohmann::json::parse(R"({"doc":"doc_0123456789abcdef_NDA.pdf","page":1})"));
    const auto decoded = MCPOpenCitationEvent::decode(receiver.received[0]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->page, 4);
}

TEST(QuillstoneIPCBus, BusFoundWithoutTheVariableAsUnderAReducedEnvironment)
{
    // The private bus of this test is not at a standard place: expose it as
    // $XDG_RUNTIME_DIR/bus and drop the variable, as an AI client would.
    const std::string given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    if (given.rfind(prefix, 0) != 0) GTEST_SKIP() << "bus address is not a socket path: " << given;
    // For "unix:path=/tmp/b,guid=1" the comma is at 16 and the prefix is 10 long, giving the 6
    // characters "/tmp/b". Without a comma the length is huge and substr stops at the end.
    const std::string socketPath = given.substr(prefix.size(), given.find(',') - prefix.size());
    // Connects while the variable is still set; only the post below has to find the bus through
    // the link.
    Receiver receiver;
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string link = runtime + "/bus";
    ASSERT_EQ(::symlink(socketPath.c_str(), link.c_str()), 0);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    QuillstoneIPC::postOpenCitation({"a.pdf", 2, std::nullopt});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", given.c_str(), 1);
    ::unlink(link.c_str());
    receiver.waitFor(1);
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(receiver.received[0]), nlohmann::json::parse(R"({"doc":"a.pdf","page":2})"));
}

TEST(QuillstoneIPCBus, NoBusAnywhereDropsTheEventQuietly)
{
    const std::string given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    Receiver receiver;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qs/bus", 1);
    QuillstoneIPC::postOpenCitation({"lost.pdf", 2, std::nullopt});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", given.c_str(), 1);
    // The dropped event is not kept for later: once a bus is there again,
    // only what is posted from then on arrives.
    QuillstoneIPC::postOpenCitation({"b.pdf", 3, std::nullopt});
    // Asks for two although one is expected, so the full 500 ms pass and a late "lost.pdf" would
    // be seen.
    receiver.waitFor(2, std::chrono::milliseconds(500));
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(receiver.received[0]), nlohmann::json::parse(R"({"doc":"b.pdf","page":3})"));
}
