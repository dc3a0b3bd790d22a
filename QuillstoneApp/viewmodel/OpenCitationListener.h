#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

class QDBusMessage;

namespace quillstone {

// Listens on the session bus for open-citation requests (the MCP server's
// signal) and passes on the well-formed ones. Any process of the session may
// send that signal, so only exactly one string argument of bounded size,
// holding a request with a document name of bounded length and a page from 1,
// gets through. Requests that come faster than the window can show them
// are coalesced: the latest waits, replacing any before it, and at most one
// is passed on per deliveryInterval, so a flood costs a parse per message
// and a handful of jumps.
class OpenCitationListener : public QObject {
    Q_OBJECT

public:
    // Largest request text accepted, and longest document name.
    static constexpr qsizetype maxRequestBytes = 4096;
    static constexpr std::size_t maxDocBytes = 512;
    static constexpr std::chrono::milliseconds deliveryInterval{100};

    explicit OpenCitationListener(QObject* parent = nullptr);
    ~OpenCitationListener() override;

    // Subscribes once; tried again on the next call while the bus could not
    // be reached.
    void listen();

public Q_SLOTS:
    // The signal as it arrives from the bus.
    void handleNotification(const QDBusMessage& message);

Q_SIGNALS:
    void requested(const QString& doc, std::int64_t page);

private:
    struct Request {
        QString doc;
        std::int64_t page = 0;
    };
    void deliver();

    bool listening_ = false;
    std::optional<Request> pending_;
    QTimer deliveryTimer_;
    QElapsedTimer sinceDelivery_;
};

} // namespace quillstone
