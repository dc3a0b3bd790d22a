#include "sharing/PortalConnection.h"

#include <array>

namespace quillstone {

void PortalConnection::acceptConnection(asio::ip::tcp::socket socket,
                                        std::weak_ptr<const PortalHttpTransport::Router> router)
{
    std::string key = clientKeyFor(socket);
    auto connection = std::make_shared<PortalConnection>(std::move(socket), std::move(key), std::move(router));
    connection->receiveRequestData();
}

std::string PortalConnection::clientKeyFor(const asio::ip::tcp::socket& socket)
{
    asio::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error) return "local";
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

PortalConnection::PortalConnection(asio::ip::tcp::socket socket, std::string clientKey,
                                   std::weak_ptr<const PortalHttpTransport::Router> router)
    : socket_(std::move(socket)), clientKey_(std::move(clientKey)), router_(std::move(router))
{
    asio::error_code ignored;
    socket_.non_blocking(true, ignored);
}

// Waiting for readability instead of reading into a per-connection buffer
// keeps an idle connection down to its socket.
void PortalConnection::receiveRequestData()
{
    socket_.async_wait(asio::ip::tcp::socket::wait_read,
                       [self = shared_from_this()](const asio::error_code& error) { self->handleReadable(error); });
}

void PortalConnection::handleReadable(const asio::error_code& waitError)
{
    const auto router = router_.lock();
    if (!router || waitError) {
        close();
        return;
    }
    thread_local std::array<char, PortalHttpTransport::maxReceiveBytes> chunk;
    asio::error_code error;
    const std::size_t received = socket_.read_some(asio::buffer(chunk), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        receiveRequestData();
        return;
    }
    if (error || received == 0) { // the peer finished sending, or the receive failed
        close();
        return;
    }
    buffer_.append(chunk.data(), received);

    if (auto request = PortalHttpTransport::parseHTTPRequest(buffer_)) {
        std::vector<std::uint8_t> response;
        try {
            response = (*router)(*request, clientKey_);
        } catch (...) {
            close();
            return;
        }
        buffer_.clear();
        buffer_.shrink_to_fit();
        sendAndClose(std::move(response));
        return;
    }
    if (buffer_.size() > PortalHttpTransport::maxBufferedBytes) {
        close();
        return;
    }
    receiveRequestData();
}

void PortalConnection::sendAndClose(std::vector<std::uint8_t> response)
{
    response_ = std::move(response);
    asio::async_write(socket_, asio::buffer(response_),
                      [self = shared_from_this()](const asio::error_code&, std::size_t) { self->close(); });
}

void PortalConnection::close()
{
    asio::error_code ignored;
    // Unread bytes (a pipelined second request) would turn the close into a
    // reset that can destroy the reply on its way; read them away first.
    std::array<char, 4096> sink;
    for (int i = 0; i < 64; ++i) {
        const std::size_t n = socket_.read_some(asio::buffer(sink), ignored);
        if (ignored || n == 0) break;
    }
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

} // namespace quillstone
