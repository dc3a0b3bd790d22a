/*
 * Registers one service with the Avahi daemon and keeps it registered from a background thread.
 * The constructor creates poll loop, client and thread in that order; the client's state callback
 * then publishes once the daemon is running, and the group's callback publishes again under
 * another name after a collision. Name and group are shared between these callbacks, and the
 * destructor stops the thread before freeing anything they use.
 */
#include "platform/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace quillstone {

// Its address is handed to Avahi as userdata, so it must stay in place while the client lives; the
// unique_ptr keeps it there even though the advertiser is built around it.
struct ServiceAdvertiser::Impl {
    std::string name;
    std::string type;
    std::uint16_t port = 0;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    // Created on the first publish and reused later; it belongs to the client.
    AvahiEntryGroup* group = nullptr;

    // Publishes under the current name; a name taken on the network moves
    // to Avahi's alternative ("quillstone #2"), as mDNS responders rename.
    void publish(AvahiClient* client)
    {
        if (!group) group = avahi_entry_group_new(client, &Impl::onGroupState, this);
        if (!group) return;
        // Clears entries from an earlier publish, so a repeated call does not add the service
        // twice.
        avahi_entry_group_reset(group);
        // Each collision reported at once changes the name and tries again, at most 16 times;
        // after that nothing is committed. Other errors end the attempt immediately.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int result = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             AvahiPublishFlags(0), name.c_str(), type.c_str(), nullptr,
                                                             nullptr, port, nullptr);
            if (result == AVAHI_ERR_COLLISION) {
                takeAlternativeName();
                continue;
            }
            // Added entries are announced only once the group is committed. A collision with
            // another host shows up later, through onGroupState.
            if (result == 0) avahi_entry_group_commit(group);
            return;
        }
    }

    void takeAlternativeName()
    {
        // The returned string is allocated by Avahi, so it is copied into `name` and released with
        // avahi_free.
        char* alternative = avahi_alternative_service_name(name.c_str());
        if (alternative) name = alternative;
        avahi_free(alternative);
    }

    // Both callbacks run on Avahi's own thread (or inside avahi_client_new).
    static void onClientState(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (state == AVAHI_CLIENT_S_RUNNING) {
            // The client is passed on from the callback because this can run inside
            // avahi_client_new, before the constructor has stored it in the member.
            self->publish(client);
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            // The host name is being registered or is in conflict, so the entries are withdrawn;
            // the next RUNNING state publishes them again.
            if (self->group) avahi_entry_group_reset(self->group);
        }
    }

    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Stored so that publish reuses this group rather than creating another.
            self->group = group;
            self->takeAlternativeName();
            self->publish(avahi_entry_group_get_client(group));
        }
    }
};

ServiceAdvertiser::ServiceAdvertiser(const std::string& name, const std::string& type, std::uint16_t port)
    : impl_(std::make_unique<Impl>())
{
    // Name, type and port must be set before avahi_client_new, which may already call back and
    // publish.
    impl_->name = name;
    impl_->type = type;
    impl_->port = port;
    impl_->poll = avahi_threaded_poll_new();
    if (!impl_->poll) return;
    int error = 0;
    // Without the AVAHI_CLIENT_NO_FAIL flag, creation fails when no daemon is running, which leads
    // to the clean-up below.
    impl_->client = avahi_client_new(avahi_threaded_poll_get(impl_->poll), AvahiClientFlags(0), &Impl::onClientState,
                                     impl_.get(), &error);
    // The client is freed before the poll loop it is attached to, and both pointers are cleared so
    // that isConnected() reports false and the destructor has nothing left to do.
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
    // Stopping first ends the thread, so no callback can run while the client is being freed.
    avahi_threaded_poll_stop(impl_->poll);
    if (impl_->client) avahi_client_free(impl_->client); // frees the entry group too
    avahi_threaded_poll_free(impl_->poll);
}

bool ServiceAdvertiser::isConnected() const { return impl_->client != nullptr; }

} // namespace quillstone
