/*
 * Carries one socket from admission to its single reply: bytes are collected until the head and
 * the announced body are in, a worker runs the router, and the response is posted back to the
 * socket's executor, written and followed by close(). The pending read wait, the routed task and
 * the write hold shared pointers to the connection, while the timer and the table's callback hold
 * weak ones, so it lives as long as work is pending. One timer serves head, body and send in turn
 * and is off while the router works.
 */
#include "sharing/PortalConnection.h"

#include "sharing/PortalFairPool.h"
#include "sharing/PortalReplies.h"

#include <algorithm>
#include <array>

namespace quillstone {

void PortalConnection::acceptConnection(asio::ip::tcp::socket socket, const Services& services)
{
    std::string key = clientKeyFor(socket);
    const auto now = std::chrono::steady_clock::now();
    // Admission may close another connection to make room. A refused peer gets no HTTP reply, just
    // a closed socket.
    if (!services.table->admit(key, now)) {
        asio::error_code ignored;
        socket.close(ignored);
        return;
    }
    auto connection = std::make_shared<PortalConnection>(std::move(socket), key, services);
    PortalConnectionEntry entry;
    entry.clientKey = key;
    entry.acceptedAt = now;
    // Weak, because the connection owns the table through services_: a shared pointer here would
    // close a cycle.
    entry.close = [weak = std::weak_ptr<PortalConnection>(connection)] {
        if (const auto self = weak.lock()) self->close();
    };
    // The slot must be set before any handler can run, since handleReadable() writes through it
    // and close() hands it back.
    connection->slot_ = services.table->add(std::move(entry));
    connection->inTable_ = true;
    connection->armDeadline(services.table->limits().headTimeout);
    connection->receiveRequestData();
}

std::string PortalConnection::clientKeyFor(const asio::ip::tcp::socket& socket)
{
    asio::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error) return "local";
    return clientKeyFor(endpoint.address());
}

std::string PortalConnection::clientKeyFor(const asio::ip::address& given)
{
    // IPv4-mapped addresses differ only in their last four bytes, which the /64 cut below would
    // zero, leaving all those clients with one key.
    auto address = given;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4()) return address.to_string();
    // Every host on the link has an address in fe80::/64: there the whole
    // address is the client.
    if (address.to_v6().is_link_local()) return address.to_string();
    auto bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

PortalConnection::PortalConnection(asio::ip::tcp::socket socket, std::string clientKey, Services services)
    : socket_(std::move(socket)), deadline_(socket_.get_executor()), clientKey_(std::move(clientKey)),
      services_(std::move(services))
{
    // The reads in handleReadable() and close() run on the I/O thread and must return at once when
    // nothing is there.
    asio::error_code ignored;
    socket_.non_blocking(true, ignored);
}

void PortalConnection::armDeadline(std::chrono::milliseconds after)
{
    // Setting a new expiry cancels the wait before it, whose handler then gets an error and
    // returns.
    deadline_.expires_after(after);
    deadline_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
        if (error) return;
        if (const auto self = weak.lock()) self->close();
    });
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
    // The deadline or the table may have closed the connection while this handler was queued;
    // slot_ is then no longer valid.
    if (closed_) return;
    if (waitError || services_.router.expired()) {
        close();
        return;
    }
    const PortalLimits& limits = services_.table->limits();
    // Connections on one thread can share this chunk because its bytes are copied into buffer_
    // before the handler returns.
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
    // The table ranks receiving connections by seconds per byte, so this count decides who makes
    // room.
    slot_->receivedBytes += received;
    // Never more is kept than the request may hold: anything after it would
    // go unanswered anyway. (Before the head ends, one receive past the head
    // limit at most.)
    if (headDone_) buffer_.append(chunk.data(), std::min(received, requestBytes_ - std::min(buffer_.size(), requestBytes_)));
    else buffer_.append(chunk.data(), received);

    if (!headDone_) {
        // The whole buffer is searched, as the blank line may be split between two receives.
        const auto headEnd = buffer_.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            if (buffer_.size() > limits.maxHeadBytes) close();
            else receiveRequestData();
            return;
        }
        const std::size_t body = PortalHttpTransport::announcedBodyLength(std::string_view(buffer_).substr(0, headEnd));
        // The head is measured again because one receive can bring its end and still pass the
        // limit.
        if (headEnd > limits.maxHeadBytes || body > limits.maxBodyBytes) {
            close();
            return;
        }
        headDone_ = true;
        // A head of 200 bytes, the 4 of the separator and a body of 50 make 254; whatever follows
        // is cut off.
        requestBytes_ = headEnd + 4 + body;
        if (buffer_.size() > requestBytes_) buffer_.resize(requestBytes_);
        // Armed once, when the head ends, so a body that trickles in does not extend its time.
        armDeadline(limits.bodyTimeout);
    }

    if (auto request = PortalHttpTransport::parseHTTPRequest(buffer_)) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        deadline_.cancel();
        services_.table->finishedReceiving(slot_);
        dispatch(std::move(*request));
        return;
    }
    receiveRequestData();
}

void PortalConnection::dispatch(HTTPRequest request)
{
    // Asked before the request is moved into the task.
    const bool slow = services_.isSlow && services_.isSlow(request);
    auto route = [self = shared_from_this(), request = std::move(request)]() mutable {
        std::vector<std::uint8_t> response;
        bool failed = false;
        // The locked pointer keeps the router alive during the call. An exception must not leave
        // the worker, so it becomes a close without a reply.
        if (const auto router = self->services_.router.lock()) {
            try {
                response = (*router)(request, self->clientKey_);
            } catch (...) {
                failed = true;
            }
        } else {
            failed = true;
        }
        // Socket, timer and table belong to the I/O thread, so the worker only hands the result
        // over.
        asio::post(self->socket_.get_executor(), [self, response = std::move(response), failed]() mutable {
            if (failed) self->close();
            else self->sendAndClose(std::move(response));
        });
    };
    if (!slow || !services_.slowPool) {
        if (services_.quickPool) asio::post(*services_.quickPool, std::move(route));
        else route();
        return;
    }
    switch (services_.slowPool->submit(clientKey_, std::move(route))) {
    case PortalFairPool::Admission::accepted: break;
    case PortalFairPool::Admission::clientFull:
        sendAndClose(PortalReplies::failure(429, "429_BUSY", "Too many certificate requests at once",
                                            {{"Retry-After", "5"}}));
        break;
    case PortalFairPool::Admission::poolFull:
        sendAndClose(PortalReplies::failure(503, "503_BUSY", "Certificate service busy", {{"Retry-After", "10"}}));
        break;
    }
}

void PortalConnection::sendAndClose(std::vector<std::uint8_t> response)
{
    if (closed_) return;
    // async_write does not copy the bytes; the member keeps them in place until the handler has
    // run.
    response_ = std::move(response);
    armDeadline(services_.table->limits().sendTimeout);
    asio::async_write(socket_, asio::buffer(response_),
                      [self = shared_from_this()](const asio::error_code&, std::size_t) { self->close(); });
}

void PortalConnection::close()
{
    if (closed_) return;
    // Set first, so that handlers still queued, and the read wait that closing the socket aborts,
    // find it and do nothing.
    closed_ = true;
    asio::error_code ignored;
    deadline_.cancel();
    // Unread bytes (a pipelined second request) would turn the close into a
    // reset that can destroy the reply on its way; read them away first.
    std::array<char, 4096> sink;
    // At most 64 * 4096 = 262,144 bytes, so a peer that keeps sending cannot hold the I/O thread.
    for (int i = 0; i < 64; ++i) {
        const std::size_t n = socket_.read_some(asio::buffer(sink), ignored);
        if (ignored || n == 0) break;
    }
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // A connection that was never added has no slot to give back, and a slot may be removed only
    // once.
    if (inTable_) {
        inTable_ = false;
        services_.table->remove(slot_);
    }
}

} // namespace quillstone
