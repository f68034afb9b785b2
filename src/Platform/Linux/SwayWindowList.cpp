/*
 * Talks to sway over its IPC socket and turns the JSON replies into the application's window
 * records. Reads go through request(), which opens a connection, sends one framed message, reads
 * one reply and closes; tree() parses that reply, and collectViews() flattens it with the focused
 * view in front, an order activeApplication() relies on. Focus events take another path: one
 * long-lived socket whose bytes gather in pending_ until whole messages can be cut off. No reply,
 * or one that can't be parsed, ends as nullopt, false or an empty list.
 */
#include "Platform/Linux/SwayWindowList.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 runCommand = 0;
constexpr quint32 getTree = 4;
constexpr quint32 subscribe = 2;
constexpr char magic[] = "i3-ipc";
// Magic, payload length and message type: 6 + 4 + 4 = 14 bytes before each payload.
constexpr int headerSize = 6 + 4 + 4;

// Length and type are copied in the machine's own byte order, and the length covers the payload
// alone: the 10 bytes of ["window"] make a 24-byte message.
QByteArray frame(quint32 type, const QByteArray& payload)
{
    QByteArray message(magic, 6);
    const quint32 length = quint32(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    return message;
}

bool sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the peer into an error return; without it SIGPIPE could end the process.
        const ssize_t n = ::send(fd, data.constData() + sent, std::size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

// Fills exactly `size` bytes or fails; a read of 0 means the peer closed early. The deadline is
// the caller's, so several calls can share one time budget. A size of 0 succeeds at once.
bool receive(int fd, char* into, qsizetype size, const QDeadlineTimer& deadline)
{
    qsizetype got = 0;
    while (got < size) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime()))) <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, into + got, std::size_t(size - got));
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    return true;
}

// The views (windows) under `node`, the focused one first, then in tree order.
void collectViews(const QJsonObject& node, QList<QJsonObject>& views)
{
    const bool isView = node.contains(QStringLiteral("pid"))
        && node.value(QStringLiteral("type")).toString() != QLatin1String("workspace");
    if (isView) {
        if (node.value(QStringLiteral("focused")).toBool()) {
            views.prepend(node);
        } else {
            views.append(node);
        }
    }
    // Descends whether or not `node` was itself a view. A missing key reads as an empty array,
    // which ends the recursion at the leaves.
    for (const char* key : { "nodes", "floating_nodes" }) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            collectViews(child.toObject(), views);
        }
    }
}

QString applicationOf(const QJsonObject& view)
{
    // A null or missing app_id reads as an empty string, so such a view falls through to its
    // window class; with neither, the result is empty.
    const QString appID = view.value(QStringLiteral("app_id")).toString();
    if (!appID.isEmpty()) {
        return appID;
    }
    return view.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
}

QRect rectOf(const QJsonObject& view)
{
    const QJsonObject rect = view.value(QStringLiteral("rect")).toObject();
    return QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
        rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
}

} // namespace

// The environment is read once, here. If it gives no path either, request() returns nullopt and
// setActivationHandler() never connects.
SwayWindowList::SwayWindowList(QString socketPath)
    : socketPath_(socketPath.isEmpty() ? qEnvironmentVariable("SWAYSOCK") : std::move(socketPath))
{
}

// Defined here because the header only forward-declares QLocalSocket, and unique_ptr needs the
// complete type to delete it.
SwayWindowList::~SwayWindowList() = default;

std::optional<QByteArray> SwayWindowList::request(const QString& socketPath, quint32 type, const QByteArray& payload)
{
    const QByteArray path = socketPath.toLocal8Bit();
    // The path must be shorter than sun_path, so that the zeroed address keeps a terminating null
    // after the copy.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(sockaddr_un::sun_path)) {
        return std::nullopt;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    std::optional<QByteArray> reply;
    // One budget for header and body together: if the header takes 300 ms, the body has 200 left.
    const QDeadlineTimer deadline(500);
    char header[headerSize];
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && sendAll(fd, frame(type, payload))
        && receive(fd, header, headerSize, deadline) && std::memcmp(header, magic, 6) == 0) {
        quint32 length = 0;
        // Copied rather than cast, since offset 6 isn't aligned for a quint32.
        std::memcpy(&length, header + 6, 4);
        QByteArray body(qsizetype(length), Qt::Uninitialized);
        if (receive(fd, body.data(), body.size(), deadline)) {
            reply = body;
        }
    }
    ::close(fd);
    return reply;
}

bool SwayWindowList::keepFloatingWithoutFocus(const QString& appID, const QString& title) const
{
    const auto escaped = [](QString text) {
        static const QRegularExpression special(QStringLiteral("([\\\\^$.|?*+()\\[\\]{}\"])"));
        // Puts two backslashes before each special character, so the title v1.2 goes out as
        // v1\\.2.
        return text.replace(special, QStringLiteral("\\\\\\1"));
    };
    // Both values go into a single arg() call: chained calls would also replace a %2 that came in
    // with the app ID.
    const QString criteria = QStringLiteral("[app_id=\"^%1$\" title=\"^%2$\"]").arg(escaped(appID), escaped(title));
    const QByteArray commands = (QStringLiteral("no_focus ") + criteria + QStringLiteral("; for_window ") + criteria
        + QStringLiteral(" floating enable, sticky enable"))
                                    .toUtf8();
    const auto reply = request(socketPath_, runCommand, commands);
    if (!reply) {
        return false;
    }
    const QJsonArray results = QJsonDocument::fromJson(*reply).array();
    // all_of is true for an empty array, which is also what an unparsable reply gives, so
    // emptiness is checked first.
    return !results.isEmpty() && std::all_of(results.begin(), results.end(), [](const QJsonValue& result) {
        return result.toObject().value(QStringLiteral("success")).toBool();
    });
}

bool SwayWindowList::isAvailable() const
{
    // Needs a parsable tree in reply, not merely a socket that accepts connections.
    return tree().has_value();
}

std::optional<QJsonDocument> SwayWindowList::tree() const
{
    const auto reply = request(socketPath_, getTree, {});
    if (!reply) {
        return std::nullopt;
    }
    QJsonDocument document = QJsonDocument::fromJson(*reply);
    if (!document.isObject()) {
        return std::nullopt;
    }
    return document;
}

std::optional<WindowListService::ActiveApplication> SwayWindowList::activeApplication()
{
    const auto document = tree();
    if (!document) {
        return std::nullopt;
    }
    QList<QJsonObject> views;
    collectViews(document->object(), views);
    // The first view is the focused one only if some view has focus; otherwise it is just the
    // first in the tree.
    if (views.isEmpty() || !views.constFirst().value(QStringLiteral("focused")).toBool()) {
        return std::nullopt;
    }
    const QJsonObject& view = views.constFirst();
    ActiveApplication active;
    active.bundleIdentifier = applicationOf(view);
    if (active.bundleIdentifier.isEmpty()) {
        return std::nullopt;
    }
    active.processID = view.value(QStringLiteral("pid")).toInteger();
    active.localizedName = active.bundleIdentifier;
    active.windowID = quint32(view.value(QStringLiteral("id")).toInteger());
    active.windowTitle = view.value(QStringLiteral("name")).toString();
    active.windowFrame = rectOf(view);
    return active;
}

QList<QVariantMap> SwayWindowList::windowList()
{
    QList<QVariantMap> list;
    const auto document = tree();
    if (!document) {
        return list;
    }
    QList<QJsonObject> views;
    collectViews(document->object(), views);
    for (const QJsonObject& view : views) {
        // A view without a "visible" field counts as visible.
        if (!view.value(QStringLiteral("visible")).toBool(true)) {
            continue;
        }
        const QRect rect = rectOf(view);
        list.append(QVariantMap {
            { QString::fromLatin1(Key::ownerPID), view.value(QStringLiteral("pid")).toInteger() },
            { QString::fromLatin1(Key::layer), 0 },
            { QString::fromLatin1(Key::alpha), 1.0 },
            { QString::fromLatin1(Key::windowNumber), quint32(view.value(QStringLiteral("id")).toInteger()) },
            { QString::fromLatin1(Key::bounds),
                QVariantMap { { QStringLiteral("X"), rect.x() }, { QStringLiteral("Y"), rect.y() },
                    { QStringLiteral("Width"), rect.width() }, { QStringLiteral("Height"), rect.height() } } },
            { QString::fromLatin1(Key::ownerName), applicationOf(view) },
            { QString::fromLatin1(Key::name), view.value(QStringLiteral("name")).toString() },
        });
    }
    return list;
}

void SwayWindowList::setActivationHandler(std::function<void()> handler)
{
    // Stored before the early return, so a later call swaps the handler on the existing socket. An
    // empty handler leaves that socket open, and its events are read and dropped.
    handler_ = std::move(handler);
    if (events_ || !handler_ || socketPath_.isEmpty()) {
        return;
    }
    events_ = std::make_unique<QLocalSocket>();
    QObject::connect(events_.get(), &QLocalSocket::readyRead, events_.get(), [this] {
        pending_ += events_->readAll();
        // One readyRead may bring several messages or part of one. With a length of 20, nothing is
        // taken until 34 bytes are there; the remainder waits in pending_.
        while (pending_.size() >= headerSize) {
            quint32 length = 0;
            std::memcpy(&length, pending_.constData() + 6, 4);
            if (pending_.size() < headerSize + qsizetype(length)) {
                return;
            }
            const QJsonObject event = QJsonDocument::fromJson(pending_.mid(headerSize, qsizetype(length))).object();
            pending_.remove(0, headerSize + qsizetype(length));
            // The reply to the subscription arrives here too; having no "change" field, it is
            // skipped.
            if (event.value(QStringLiteral("change")).toString() == QLatin1String("focus") && handler_) {
                handler_();
            }
        }
    });
    events_->connectToServer(socketPath_);
    events_->write(frame(subscribe, QByteArrayLiteral("[\"window\"]")));
}
