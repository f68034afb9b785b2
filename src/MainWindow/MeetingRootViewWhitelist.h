#pragma once
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class WorkspaceService;

// How an allow-list request leaves: a mailto link for the default mail application, or the
// webmail service's compose page in the default browser.
enum class WhitelistTransport { mailClient, webmail };

// The calendar beta's allow-list request of the home tab's signed-out panel, without widgets:
// whether a typed address looks like one, whether the default mail application is one known to
// handle mailto links well (it decides which route the panel offers first), the panel's labels,
// and the prepared message opened with the default handler. Nothing is sent here: the user
// sends the message. Every failure is silent (nothing opens). Main thread (the workspace).
struct MeetingRootViewWhitelist {
    // The button titles and routes of the panel.
    struct Labels {
        QString primaryButton;
        WhitelistTransport primaryRoute = WhitelistTransport::webmail;
        QString secondaryPrompt;
        QString secondaryButton;
        WhitelistTransport secondaryRoute = WhitelistTransport::mailClient;
    };

    static inline const QString subject = QStringLiteral("Whitelist request for Vornt Saffel");
    static inline const QString bodyPrefix
        = QStringLiteral("Please allow-list this email address for Vornt Saffel calendar integration: ");
    // The address that receives the requests and the webmail host: build settings
    // (VS_WHITELIST_RECIPIENT, VS_WEBMAIL_HOST).
    static QString recipient();
    static QString webmailHost();
    // The mailto link whose default handler is probed (never written to).
    static QUrl mailClientProbe();

    // Blanks and tabs trimmed at both ends: an "@" that is not the first character, with a full
    // stop somewhere after it (the first "@" decides).
    static bool isLikelyEmail(const QString& text);
    // The identifiers of the mail applications known to handle mailto links well.
    static const QSet<QString>& knownReliableMailClients();
    // The identifier of a desktop application ID the table knows (the Thunderbird and Proton Mail
    // desktop files); none for any other.
    static std::optional<QString> mailClientIdentifier(const QString& desktopID);
    // Asks the workspace afresh for the default handler of mailto links.
    static bool hasReliableMailClient(WorkspaceService& workspace);
    static Labels labels(bool reliableMailClient);

    // The message for the typed address on that route: "mailto:<recipient>?subject=…&body=…" or
    // "https://<host>/mail/?view=cm&fs=1&to=<recipient>&su=…&body=…"; subject and body keep
    // only the unreserved characters and "@" as they are, everything else is percent-encoded (so
    // "+" and "&" in an address stay part of it). None when the address is not likely.
    static std::optional<QUrl> requestURL(WhitelistTransport route, const QString& email);
    // Opens requestURL with the default handler of its scheme; whether it opened is not examined.
    static void sendWhitelistRequest(WhitelistTransport route, const QString& email, WorkspaceService& workspace);
};
