#include "Platform/Linux/DesktopPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <atomic>

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Waits for one Response signal on one request path, then goes away.
class ResponseWaiter : public QObject {
    Q_OBJECT

public:
    ResponseWaiter(QDBusConnection bus, QObject* context, DesktopPortal::Done done)
        : QObject(context)
        , bus_(std::move(bus))
        , done_(std::move(done))
    {
    }

    bool listen(const QString& path)
    {
        if (!path_.isEmpty()) {
            bus_.disconnect(DesktopPortal::service, path_, requestInterface, QStringLiteral("Response"), this,
                SLOT(onResponse(uint, QVariantMap)));
        }
        path_ = path;
        return bus_.connect(DesktopPortal::service, path_, requestInterface, QStringLiteral("Response"), this,
            SLOT(onResponse(uint, QVariantMap)));
    }
    const QString& path() const { return path_; }

    void finish(const DesktopPortal::Response& response)
    {
        if (finished_) {
            return;
        }
        finished_ = true;
        bus_.disconnect(DesktopPortal::service, path_, requestInterface, QStringLiteral("Response"), this,
            SLOT(onResponse(uint, QVariantMap)));
        deleteLater();
        if (done_) {
            done_(response);
        }
    }

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results)
    {
        DesktopPortal::Response response;
        response.answered = true;
        response.code = code;
        response.results = results;
        finish(response);
    }

private:
    QDBusConnection bus_;
    DesktopPortal::Done done_;
    QString path_;
    bool finished_ = false;
};

} // namespace

QString DesktopPortal::Response::failure() const
{
    if (!answered) {
        return error.isEmpty() ? QStringLiteral("the desktop portal did not answer") : error;
    }
    switch (code) {
    case 0:
        return {};
    case 1:
        return QStringLiteral("you cancelled the desktop's dialog");
    default:
        return QStringLiteral("the desktop refused");
    }
}

QString DesktopPortal::objectPathText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

QString DesktopPortal::newToken()
{
    static std::atomic<quint64> counter { 0 };
    return QStringLiteral("vorntsaffel_%1").arg(++counter);
}

QString DesktopPortal::handlePath(const QDBusConnection& bus, const QString& kind, const QString& token)
{
    // ":1.42" becomes "1_42"
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) {
        sender.remove(0, 1);
    }
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3").arg(kind, sender, token);
}

void DesktopPortal::request(QDBusConnection bus, const QString& interface, const QString& method,
    const QVariantList& arguments, QVariantMap options, QObject* context, Done done)
{
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    auto* waiter = new ResponseWaiter(bus, context, std::move(done));
    if (!bus.isConnected() || !waiter->listen(handlePath(bus, QStringLiteral("request"), token))) {
        DesktopPortal::Response response;
        response.error = QStringLiteral("no session bus");
        waiter->finish(response);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    QVariantList all = arguments;
    all << options;
    call.setArguments(all);
    // the reply only names the request: the user may take long over the dialog, the Response
    // comes whenever it does
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), waiter);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, waiter, [waiter, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            DesktopPortal::Response response;
            response.error = reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
            waiter->finish(response);
            return;
        }
        // an older portal names its own path: follow it
        if (const QString handle = reply.value().path(); handle != waiter->path()) {
            waiter->listen(handle);
        }
    });
}

void DesktopPortal::version(
    QDBusConnection bus, const QString& interface, QObject* context, std::function<void(std::optional<uint>)> done)
{
    if (!bus.isConnected()) {
        done(std::nullopt);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({ interface, QStringLiteral("version") });
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            done(std::nullopt);
            return;
        }
        bool ok = false;
        const uint value = reply.value().variant().toUInt(&ok);
        done(ok ? std::optional<uint>(value) : std::nullopt);
    });
}

#include "DesktopPortal.moc"
