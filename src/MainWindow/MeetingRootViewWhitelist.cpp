/*
 * Prepares an allow-list request as a link and hands it to the workspace to open. The default
 * mailto handler is looked up and translated to an identifier; whether that is in the known set
 * decides which route `labels` puts first. The route then comes back with the typed address to
 * sendWhitelistRequest, which opens what requestURL builds. No state is kept between calls.
 */
#include "MainWindow/MeetingRootViewWhitelist.h"

#include "Platform/WorkspaceService.h"

#include <array>
#include <utility>

#ifndef VS_WHITELIST_RECIPIENT
// A build may define either macro beforehand. The value must be a string literal, because it is
// placed inside QStringLiteral.
#define VS_WHITELIST_RECIPIENT "allowlist@vorntsaffel.example"
#endif
#ifndef VS_WEBMAIL_HOST
#define VS_WEBMAIL_HOST "mail.google.com"
#endif

namespace {

// Strips only these two characters, so a line break at either end stays. Text made up of nothing
// else comes back empty.
QString trimmedBlanksAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) {
        ++start;
    }
    while (end > start && blank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QString strictlyEncoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "@"));
}

} // namespace

QString MeetingRootViewWhitelist::recipient()
{
    return QStringLiteral(VS_WHITELIST_RECIPIENT);
}

QString MeetingRootViewWhitelist::webmailHost()
{
    return QStringLiteral(VS_WEBMAIL_HOST);
}

QUrl MeetingRootViewWhitelist::mailClientProbe()
{
    return QUrl(QStringLiteral("mailto:someone@example.com"));
}

bool MeetingRootViewWhitelist::isLikelyEmail(const QString& text)
{
    const QString address = trimmedBlanksAndTabs(text);
    const qsizetype at = address.indexOf(u'@');
    if (at < 0) {
        return false;
    }
    const QStringView domain = QStringView(address).mid(at + 1);
    if (domain.isEmpty() || !domain.contains(u'.')) {
        return false;
    }
    return at > 0;
}

const QSet<QString>& MeetingRootViewWhitelist::knownReliableMailClients()
{
    static const QSet<QString> clients {
        QStringLiteral("com.readdle.smartemail-Mac"),
        QStringLiteral("it.bloop.airmail"),
        QStringLiteral("it.bloop.airmail3"),
        QStringLiteral("com.mimestream.Mimestream"),
        QStringLiteral("com.microsoft.Outlook"),
        QStringLiteral("com.flashlightsoft.flashemail"),
        QStringLiteral("com.freron.MailMate"),
        QStringLiteral("com.postbox-inc.postbox"),
        QStringLiteral("org.mozilla.thunderbird"),
        QStringLiteral("com.canarymail.macos"),
        QStringLiteral("com.proton.mail"),
    };
    return clients;
}

std::optional<QString> MeetingRootViewWhitelist::mailClientIdentifier(const QString& desktopID)
{
    // Bridges two naming schemes: the workspace's answer is compared with desktop file names,
    // while the known set holds application identifiers. The comparison is case-sensitive and
    // exact, so each spelling needs its own row. A new client needs a row here and its identifier
    // in knownReliableMailClients().
    static constexpr std::array<std::pair<const char*, const char*>, 4> table { {
        { "thunderbird.desktop", "org.mozilla.thunderbird" },
        { "org.mozilla.Thunderbird.desktop", "org.mozilla.thunderbird" },
        { "net.thunderbird.Thunderbird.desktop", "org.mozilla.thunderbird" },
        { "proton-mail.desktop", "com.proton.mail" },
    } };
    for (const auto& [id, identifier] : table) {
        if (desktopID == QLatin1String(id)) {
            return QString::fromLatin1(identifier);
        }
    }
    return std::nullopt;
}

bool MeetingRootViewWhitelist::hasReliableMailClient(WorkspaceService& workspace)
{
    // No handler, an ID outside the table and an identifier outside the set all give false, which
    // puts webmail first.
    const std::optional<QString> handler = workspace.defaultHandler(mailClientProbe());
    if (!handler) {
        return false;
    }
    const std::optional<QString> identifier = mailClientIdentifier(*handler);
    return identifier && knownReliableMailClients().contains(*identifier);
}

MeetingRootViewWhitelist::Labels MeetingRootViewWhitelist::labels(bool reliableMailClient)
{
    // The second route is the opposite of the first in both cases, so the panel offers both routes
    // whatever the probe found.
    if (reliableMailClient) {
        return { QStringLiteral("Request whitelist"), WhitelistTransport::mailClient, QStringLiteral("Prefer Gmail?"),
            QStringLiteral("Send via Gmail in browser"), WhitelistTransport::webmail };
    }
    return { QStringLiteral("Send via Gmail"), WhitelistTransport::webmail,
        QStringLiteral("Want to use your mail app instead?"), QStringLiteral("Try default mail app"),
        WhitelistTransport::mailClient };
}

std::optional<QUrl> MeetingRootViewWhitelist::requestURL(WhitelistTransport route, const QString& email)
{
    const QString address = trimmedBlanksAndTabs(email);
    // The address is already trimmed here, and the same trimmed text goes into the body.
    if (!isLikelyEmail(address)) {
        return std::nullopt;
    }
    // Subject and body are encoded before the link is put together, so an "&" in the address
    // cannot begin a new field. The recipient and host are inserted as they are, so those build
    // settings must already be valid within a URL.
    const QString encodedSubject = strictlyEncoded(subject);
    const QString encodedBody = strictlyEncoded(bodyPrefix + address);
    const QString text = route == WhitelistTransport::mailClient
        ? QString(QStringLiteral("mailto:") + recipient() + QStringLiteral("?subject=") + encodedSubject
            + QStringLiteral("&body=") + encodedBody)
        : QString(QStringLiteral("https://") + webmailHost() + QStringLiteral("/mail/?view=cm&fs=1&to=") + recipient()
            + QStringLiteral("&su=") + encodedSubject + QStringLiteral("&body=") + encodedBody);
    // Strict mode rejects a malformed link instead of repairing it, so the caller gets either the
    // text as built or none.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

void MeetingRootViewWhitelist::sendWhitelistRequest(
    WhitelistTransport route, const QString& email, WorkspaceService& workspace)
{
    if (const std::optional<QUrl> url = requestURL(route, email)) {
        workspace.openURL(*url);
    }
}
