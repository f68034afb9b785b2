#pragma once
#include "SaffelChat/TrelloBoard.h"
#include "SaffelChat/TrelloError.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkRequest;

// The client of Trello's REST API that the voice chat needs: the user's open boards with their
// open lists, a new card in a list (optionally with a file attached), and the choice of a list
// for a spoken hint.
//
// An immutable value built from the user's API key and token for each use. Every request is
// sent once (redirects are not followed), to the base address (Trello's, or a loopback server in tests: plain http is
// refused for any other host), with the key and token only in the "Authorization" header:
//   OAuth oauth_consumer_key="<key>", oauth_token="<token>"
// where each value has "\" doubled first and then '"' escaped with a backslash. Nothing else
// carries them: no address, log line or error text. Only status 200 counts as success.
//
// The futures fail with a TrelloError (QPromise::setException with the value itself). Main
// thread only: the requests run in Qt's network thread, a file to attach is read on a worker,
// and the futures finish on the main thread.
class TrelloBackend {
public:
    TrelloBackend(QString apiKey, QString token, QUrl baseAddress = defaultBaseAddress());

    // "https://api.trello.com"
    static QUrl defaultBaseAddress();

    const QString& apiKey() const { return apiKey_; }
    const QString& token() const { return token_; }
    const QUrl& baseAddress() const { return baseAddress_; }
    // Both the key and the token are non-empty.
    bool isConfigured() const;

    // GET /1/members/me/boards?fields=name&lists=open&list_fields=name (60 s). The boards in the
    // server's order, read leniently: a board or list without a string "id" and a string "name"
    // is skipped, and a board whose "lists" is not an array of objects has no lists.
    // Fails with notConfigured (nothing sent), requestFailed, apiError (the body, or "Failed to
    // fetch boards" when it is not UTF-8) or invalidResponse (not a JSON array of objects).
    QFuture<QList<TrelloBoard>> fetchBoardsAndLists() const;

    // POST /1/cards?idList=…&name=…&desc=… without a body (30 s); each value is percent-encoded
    // as one component, so "&", "=", "+", "#" and any other text arrive as typed. Gives the new
    // card's "shortUrl". Fails with notConfigured (nothing sent), requestFailed, apiError (the
    // body, or "Unknown error" when it is not UTF-8) or invalidResponse (no string "id" and
    // "shortUrl" in a JSON object).
    //
    // With a file, it is then uploaded to the new card (attachFile); when that fails the card
    // stays created and this fails with the upload's error.
    QFuture<QString> createCard(const QString& name, const QString& description, const QString& listId,
        const std::optional<QString>& attachmentPath = std::nullopt) const;

    // The list for a spoken hint, compared without case as plain substrings of the hint. Board by
    // board in order: a list whose name the hint contains, else, when the hint contains the
    // board's name, that board's first list (or none when it has no lists; the search ends
    // there). Nothing matched: the non-empty default, else the first list of the first board, else
    // none. An empty list or board name never matches.
    static std::optional<QString> findList(
        const QString& hint, const QList<TrelloBoard>& boards, const std::optional<QString>& defaultListId);

    // The boundary of the attachment's multipart body: a fresh upper-case UUID, or the pinned one.
    struct Testing {
        static void pinMultipartBoundary(std::optional<QString> boundary);
    };

private:
    // POST /1/cards/<card id as one path segment>/attachments (60 s) with the file's bytes as the
    // multipart field "file". The file is read on a worker; a read failure (fileUnreadable) ends
    // it before anything is sent. Only status 200 succeeds; otherwise apiError with the body
    // ("Unknown error" when it is not UTF-8).
    QFuture<void> attachFile(const QString& cardId, const QString& filePath) const;
    // Why nothing may be sent to `url`: no key or token, or plain http to another host.
    std::optional<TrelloError> refusal(const QUrl& url) const;
    // Sets the "Authorization" header.
    void applyAuthorization(QNetworkRequest& request) const;
    // The base address with `path` and the query items in order, each value encoded whole.
    QUrl address(const QString& path, const QList<std::pair<QString, QString>>& query = {}) const;

    QString apiKey_;
    QString token_;
    QUrl baseAddress_;
};
