#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include "sharing/PortalHttpTransport.h"

#include <memory>
#include <string>
#include <vector>

namespace quillstone {

// One accepted connection of the office portal. It lives in the completions
// of its own pending operations on the portal's work thread: it collects
// bytes until one request is complete (within the transport's limits), has
// it routed, sends the one reply and closes. It never keeps the portal alive:
// the router is held weakly and a vanished router closes the connection.
class PortalConnection : public std::enable_shared_from_this<PortalConnection> {
public:
    static void acceptConnection(asio::ip::tcp::socket socket,
                                 std::weak_ptr<const PortalHttpTransport::Router> router);

    // The remote host's address without the port (IPv4-mapped addresses in
    // dotted form), or "local" when the peer has no such address.
    static std::string clientKeyFor(const asio::ip::tcp::socket& socket);

    PortalConnection(asio::ip::tcp::socket socket, std::string clientKey,
                     std::weak_ptr<const PortalHttpTransport::Router> router);

private:
    void receiveRequestData();
    void handleReadable(const asio::error_code& error);
    void sendAndClose(std::vector<std::uint8_t> response);
    void close();

    asio::ip::tcp::socket socket_;
    std::string clientKey_;
    std::weak_ptr<const PortalHttpTransport::Router> router_;
    std::string buffer_;
    std::vector<std::uint8_t> response_;
};

} // namespace quillstone
