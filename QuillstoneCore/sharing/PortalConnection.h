#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include "sharing/PortalConnectionTable.h"
#include "sharing/PortalHttpTransport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillstone {

class PortalFairPool;

// One accepted connection of the office portal. Its reads, writes and
// deadline run on the portal's I/O thread; the router runs on a worker pool
// so that a slow reply (a certificate) never stalls the other connections.
// It collects bytes until one request is complete (within the limits), has
// it routed, sends the one reply and closes. A connection that stays silent,
// sends its head or body too slowly, or does not take its reply in time is
// closed. It never keeps the portal alive: the router is held weakly and a
// vanished router closes the connection.
class PortalConnection : public std::enable_shared_from_this<PortalConnection> {
public:
    // What every connection of one listener shares.
    struct Services {
        std::weak_ptr<const PortalHttpTransport::Router> router;
        // Requests for which this is true go to `slowPool`, all others to
        // `quickPool`, so quick ones keep their own threads. A client whose
        // slow requests fill its share, or a full slow pool, is told to
        // come back later.
        std::function<bool(const HTTPRequest&)> isSlow;
        asio::thread_pool* quickPool = nullptr;
        PortalFairPool* slowPool = nullptr;
        std::shared_ptr<PortalConnectionTable> table;
    };

    // Admits the socket (or closes it when its client or the table is full)
    // and starts reading its request.
    static void acceptConnection(asio::ip::tcp::socket socket, const Services& services);

    // The client a peer counts as: its IPv4 address (IPv4-mapped addresses
    // in dotted form), a link-local IPv6 address whole, or for other IPv6
    // addresses their /64 ("2001:db8:1:2::/64"), since one host may use any
    // address of its /64. "local" when the peer has no such address.
    static std::string clientKeyFor(const asio::ip::tcp::socket& socket);
    static std::string clientKeyFor(const asio::ip::address& address);

    PortalConnection(asio::ip::tcp::socket socket, std::string clientKey, Services services);

    const std::string& clientKey() const { return clientKey_; }
    // Closes the socket and leaves the table; later calls do nothing.
    void close();

private:
    void armDeadline(std::chrono::milliseconds after);
    void receiveRequestData();
    void handleReadable(const asio::error_code& error);
    void dispatch(HTTPRequest request);
    void sendAndClose(std::vector<std::uint8_t> response);

    asio::ip::tcp::socket socket_;
    asio::steady_timer deadline_;
    std::string clientKey_;
    Services services_;
    PortalConnectionTable::Slot slot_{};
    bool inTable_ = false;
    bool closed_ = false;
    bool headDone_ = false;
    std::size_t requestBytes_ = 0; // head and announced body, once the head is in
    std::string buffer_;
    std::vector<std::uint8_t> response_;
};

} // namespace quillstone
