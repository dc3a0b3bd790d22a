#include "sharing/QuillstoneIPC.h"

#include "platform/SessionBus.h"

#include <systemd/sd-bus.h>

namespace quillstone::QuillstoneIPC {

void postOpenCitation(const MCPOpenCitationEvent& event) noexcept
{
    try {
        const auto text = event.encoded();
        if (!text) return;
        const auto address = SessionBus::address();
        if (!address) return;

        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return;
        // A private connection to the bus we found, so the poster does not
        // depend on which variables its parent passed down.
        if (sd_bus_set_address(bus, address->c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0
            && sd_bus_start(bus) >= 0) {
            sd_bus_emit_signal(bus, busObjectPath, busInterface, busMember, "s", text->c_str());
            sd_bus_flush(bus);
        }
        sd_bus_flush_close_unref(bus);
    } catch (...) {
        // dropped, as every other failure here
    }
}

} // namespace quillstone::QuillstoneIPC
