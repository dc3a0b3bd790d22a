#include "platform/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

namespace quillstone {

struct ServiceAdvertiser::Impl {
    std::string name;
    std::string type;
    std::uint16_t port = 0;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;

    // Runs on Avahi's own thread (or inside avahi_client_new).
    static void onClientState(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (state == AVAHI_CLIENT_S_RUNNING) {
            if (!self->group) self->group = avahi_entry_group_new(client, nullptr, nullptr);
            if (!self->group || !avahi_entry_group_is_empty(self->group)) return;
            if (avahi_entry_group_add_service(self->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                              self->name.c_str(), self->type.c_str(), nullptr, nullptr, self->port,
                                              nullptr) == 0)
                avahi_entry_group_commit(self->group);
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            if (self->group) avahi_entry_group_reset(self->group);
        }
    }
};

ServiceAdvertiser::ServiceAdvertiser(const std::string& name, const std::string& type, std::uint16_t port)
    : impl_(std::make_unique<Impl>())
{
    impl_->name = name;
    impl_->type = type;
    impl_->port = port;
    impl_->poll = avahi_threaded_poll_new();
    if (!impl_->poll) return;
    int error = 0;
    impl_->client = avahi_client_new(avahi_threaded_poll_get(impl_->poll), AvahiClientFlags(0), &Impl::onClientState,
                                     impl_.get(), &error);
    if (!impl_->client || avahi_threaded_poll_start(impl_->poll) != 0) {
        if (impl_->client) avahi_client_free(impl_->client);
        impl_->client = nullptr;
        avahi_threaded_poll_free(impl_->poll);
        impl_->poll = nullptr;
    }
}

ServiceAdvertiser::~ServiceAdvertiser()
{
    if (!impl_->poll) return;
    avahi_threaded_poll_stop(impl_->poll);
    if (impl_->client) avahi_client_free(impl_->client); // frees the entry group too
    avahi_threaded_poll_free(impl_->poll);
}

bool ServiceAdvertiser::isConnected() const { return impl_->client != nullptr; }

} // namespace quillstone
