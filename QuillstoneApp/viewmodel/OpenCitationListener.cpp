#include "viewmodel/OpenCitationListener.h"

#include "sharing/MCPOpenCitationEvent.h"
#include "sharing/QuillstoneIPC.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaType>

#include <string_view>

namespace quillstone {

OpenCitationListener::OpenCitationListener(QObject* parent) : QObject(parent) {}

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
    Q_EMIT requested(QString::fromStdString(event->doc), event->page);
}

} // namespace quillstone
