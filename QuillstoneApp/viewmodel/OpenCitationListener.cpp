#include "viewmodel/OpenCitationListener.h"

#include "sharing/MCPOpenCitationEvent.h"
#include "sharing/QuillstoneIPC.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaType>

#include <algorithm>
#include <string_view>

namespace quillstone {

OpenCitationListener::OpenCitationListener(QObject* parent) : QObject(parent)
{
    deliveryTimer_.setSingleShot(true);
    connect(&deliveryTimer_, &QTimer::timeout, this, &OpenCitationListener::deliver);
}

OpenCitationListener::~OpenCitationListener()
{
    if (listening_)
        QDBusConnection::sessionBus().disconnect(QString(), QString::fromLatin1(QuillstoneIPC::busObjectPath),
                                                 QString::fromLatin1(QuillstoneIPC::busInterface),
                                                 QString::fromLatin1(QuillstoneIPC::busMember), this,
                                                 SLOT(handleNotification(QDBusMessage)));
}

void OpenCitationListener::listen()
{
    if (listening_) return;
    // A slot taking only the message receives every signature, so a request
    // of the wrong shape is seen (and dropped) here rather than elsewhere.
    listening_ = QDBusConnection::sessionBus().connect(
        QString(), QString::fromLatin1(QuillstoneIPC::busObjectPath), QString::fromLatin1(QuillstoneIPC::busInterface),
        QString::fromLatin1(QuillstoneIPC::busMember), this, SLOT(handleNotification(QDBusMessage)));
}

void OpenCitationListener::handleNotification(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 1 || arguments.constFirst().metaType() != QMetaType::fromType<QString>()) return;
    const QByteArray text = arguments.constFirst().toString().toUtf8();
    if (text.size() > maxRequestBytes) return;
    const auto event =
        MCPOpenCitationEvent::decode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!event || event->doc.empty() || event->doc.size() > maxDocBytes || event->page < 1) return;
    pending_ = Request{QString::fromStdString(event->doc), event->page};
    if (deliveryTimer_.isActive()) return;
    // The first request after a quiet spell goes on at the next turn of the
    // event loop (never from inside the bus's delivery); later ones wait for
    // the interval to run out.
    std::chrono::milliseconds wait{0};
    if (sinceDelivery_.isValid())
        wait = std::max(std::chrono::milliseconds(0),
                        deliveryInterval - std::chrono::milliseconds(sinceDelivery_.elapsed()));
    deliveryTimer_.start(wait);
}

void OpenCitationListener::deliver()
{
    if (!pending_) return;
    const Request request = std::move(*pending_);
    pending_.reset();
    sinceDelivery_.start();
    Q_EMIT requested(request.doc, request.page);
}

} // namespace quillstone
