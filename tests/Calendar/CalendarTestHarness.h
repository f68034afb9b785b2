#pragma once
#include "Calendar/GoogleCalendarService.h"
#include "Platform/KeychainHelper.h"
#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/FileContents.h"
#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QStringList>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The recorded calendar list's endpoint, the calendars it selects (as a request path encodes
// them) and a calendar's events endpoint.
namespace calendarfixture {
inline const QString listPath = QStringLiteral("/calendar/v3/users/me/calendarList");
inline const QStringList listedCalendars = {
    QStringLiteral("libgdata.test@googlemail.com"),
    QStringLiteral("h0g17fas6es1gt2obhhgs8bsro@group.calendar.google.com"),
    QStringLiteral("tulvlm6fiatm3a32l7f3i98bek@group.calendar.google.com"),
    QStringLiteral("4v0gftqkoct5skn7t3ushbnsfg@group.calendar.google.com"),
    QStringLiteral("%23contacts@group.v.calendar.google.com"),
    QStringLiteral("en.uk%23holiday@group.v.calendar.google.com"),
};
inline QString eventsPath(const QString& encodedID)
{
    return QStringLiteral("/calendar/v3/calendars/") + encodedID + QStringLiteral("/events");
}
} // namespace calendarfixture

// A GoogleCalendarService over a fake secret store, in-memory preferences, a clock the test sets,
// a recording URL opener and Google's endpoints on a LocalHttpServer.
struct CalendarTestHarness {
    std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    LocalHttpServer server;
    QDateTime now = QDateTime(QDate(2015, 5, 7), QTime(15, 58), Qt::UTC);
    QList<QUrl> opened;
    bool browserOpens = true;
    GoogleCalendarService::Environment environment;
    std::unique_ptr<GoogleCalendarService> service;

    CalendarTestHarness()
    {
        KeychainHelper::setStore(store);
        environment.clientID
            = QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");
        environment.clientSecret = QStringLiteral("GOCSPX-abcdefghijklmnop-qrstuvwxyz0");
        environment.authorizationHost = QUrl(server.baseAddress());
        environment.tokenHost = QUrl(server.baseAddress());
        environment.calendarHost = QUrl(server.baseAddress());
        environment.defaults = defaults;
        environment.now = [this] { return now; };
        environment.openUrl = [this](const QUrl& address) {
            opened.append(address);
            return browserOpens;
        };
        // Distinct, repeatable bytes for each verifier and state.
        environment.randomBytes = [counter = std::make_shared<int>(0)](qsizetype count) -> std::optional<QByteArray> {
            QByteArray bytes(count, '\0');
            for (qsizetype i = 0; i < count; ++i) {
                bytes[i] = char(++*counter * 37 + i);
            }
            return bytes;
        };
        environment.listenerReadTimeout = std::chrono::milliseconds(200);
    }
    ~CalendarTestHarness()
    {
        service.reset();
        KeychainHelper::setStore(nullptr);
    }

    GoogleCalendarService& make()
    {
        service = std::make_unique<GoogleCalendarService>(environment);
        return *service;
    }

    // The recorded calendar list, and the recorded events list behind every calendar it selects.
    void serveFixtureDay()
    {
        server.setRoute(calendarfixture::listPath, reply(200, fixture("gcal-calendarlist.json")));
        for (const QString& id : calendarfixture::listedCalendars) {
            server.setRoute(calendarfixture::eventsPath(id), reply(200, fixture("gcal-events-list.json")));
        }
    }
    // Every selected calendar answers `route`.
    void serveEveryCalendar(const LocalHttpServer::Route& route)
    {
        for (const QString& id : calendarfixture::listedCalendars) {
            server.setRoute(calendarfixture::eventsPath(id), route);
        }
    }
    // Connected, with tokens in the keyring that stay fresh for a day.
    void connectAccount()
    {
        putToken(GoogleCalendarService::Keys::accessToken, "tok");
        putToken(GoogleCalendarService::Keys::refreshToken, "1/refresh");
        defaults->set(GoogleCalendarService::Keys::connected, true);
        defaults->set(GoogleCalendarService::Keys::tokenExpiry, now.addDays(1));
    }
    // The requests for a calendar's events so far.
    qsizetype eventRequests() const
    {
        qsizetype count = 0;
        for (const auto& request : server.requests()) {
            count += request.target.contains(QStringLiteral("/events")) ? 1 : 0;
        }
        return count;
    }

    void putToken(const QString& key, const QByteArray& value)
    {
        store->items[{ AppIdentity::bundleIdentifier(), key }] = value;
    }
    std::optional<QByteArray> storedToken(const QString& key)
    {
        const auto items = store->itemsSnapshot();
        const auto it = items.find({ AppIdentity::bundleIdentifier(), key });
        return it == items.end() ? std::nullopt : std::optional(it->second);
    }

    static QByteArray fixture(const char* name)
    {
        return fileContents(QStringLiteral(VS_INTEROP_FIXTURES_DIR "/") + QLatin1String(name));
    }
    static LocalHttpServer::Route reply(int status, const QByteArray& body)
    {
        return LocalHttpServer::Route { status, body, {} };
    }
};

// Sends `request` to 127.0.0.1:`port` over a new connection and returns all that comes back.
inline QByteArray httpExchange(std::uint16_t port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) {
        ADD_FAILURE() << "no connection: " << socket.errorString().toStdString();
        return {};
    }
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000)) {
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

// What the browser does after consent: a GET of the redirect address with the given query.
inline QByteArray followRedirect(std::uint16_t port, const QByteArray& query)
{
    return httpExchange(port, "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// The port turns connections away (within a few seconds).
inline bool refusesConnections(std::uint16_t port)
{
    return spinUntil([port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return !socket.waitForConnected(500);
    });
}

// The decoded form fields of an application/x-www-form-urlencoded body, in order.
inline QList<std::pair<QString, QString>> formFields(const QByteArray& body)
{
    QList<std::pair<QString, QString>> fields;
    for (const QByteArray& piece : body.split('&')) {
        const qsizetype equals = piece.indexOf('=');
        fields.append({ QString::fromUtf8(QByteArray::fromPercentEncoding(piece.left(equals))),
            QString::fromUtf8(QByteArray::fromPercentEncoding(piece.mid(equals + 1))) });
    }
    return fields;
}
