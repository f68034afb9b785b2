/*
 * Reads a Trello account's boards and open lists, creates cards, uploads a file to a card and
 * picks a list from a text hint. The two entry points that read boards and create cards build
 * their address first, ask `refusal` about it, and only then send an authorized request whose
 * answer arrives in a callback. `answerError` sorts out failed answers before any JSON is read,
 * and results or errors reach the caller through a promise's future. Creating a card with an
 * attachment chains two requests: the upload needs the id from the first answer, and the card's
 * future waits for both. The callbacks hold a copy of the backend, so it may be destroyed while a
 * request is running.
 */
#include "SaffelChat/TrelloBackend.h"

#include "SaffelChat/TrelloError.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/HttpAnswer.h"
#include "Support/NetworkAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <expected>
#include <functional>
#include <memory>

namespace {

// Given to `setTransferTimeout`, which aborts a transfer when no bytes move for that long. They
// therefore limit silence, not the total length of an upload that keeps progressing.
constexpr int boardsTimeoutMilliseconds = 60'000;
constexpr int cardTimeoutMilliseconds = 30'000;
constexpr int attachmentTimeoutMilliseconds = 60'000;

// A function-local static, so one value is shared by the whole process and a pinned boundary stays
// in force until it is set to none again.
std::optional<QString>& pinnedBoundary()
{
    static std::optional<QString> boundary;
    return boundary;
}

// Without a pin each call gives a fresh random UUID in upper case, so a caller must keep the
// value: the header and the body of one upload have to name the same boundary.
QString multipartBoundary()
{
    if (pinnedBoundary()) {
        return *pinnedBoundary();
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Sends the request once and hands its answer to `done` on the main thread.
void send(QNetworkRequest request, const QByteArray& method, const std::optional<QByteArray>& body,
    std::function<void(HttpAnswer)> done)
{
    // Sent once: a redirect is an answer like any other status, and the credentials go nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager& network = NetworkAccess::shared();
    // An absent body and an empty one take different overloads; card creation sends a POST with no
    // body at all, since its fields travel in the query.
    QNetworkReply* reply
        = body ? network.sendCustomRequest(request, method, *body) : network.sendCustomRequest(request, method);
    HttpAnswer::whenFinished(reply, std::move(done));
}

// The body as UTF-8 text, or absent when it is not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    // The error state is only known after decoding, because invalid bytes are replaced in the text
    // rather than stopping the decoder.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The error of an answer that is not a complete 200, if it is one.
std::optional<TrelloError> answerError(const HttpAnswer& answer, const QString& undecodableBody)
{
    // The order matters: a transport failure is reported with its own text even if a status had
    // arrived, and the status is dereferenced only once it is known to exist. Any status but 200
    // counts as an error, so a 201 or a 302 fails too, with the answer's body as the message.
    if (answer.failure) {
        return TrelloError::requestFailed(*answer.failure);
    }
    if (!answer.status) {
        return TrelloError::invalidResponse();
    }
    if (*answer.status != 200) {
        return TrelloError::apiError(utf8Text(answer.body).value_or(undecodableBody));
    }
    return std::nullopt;
}

// Finishes the promise, so the caller must return right after it; a result added later would be
// ignored.
template <class T> void fail(QPromise<T>& promise, const TrelloError& error)
{
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
}

// A JSON array whose elements are all objects, else absent.
std::optional<QList<QJsonObject>> objectArray(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        // One element of another kind rejects the whole array, while an empty array is accepted
        // and gives an empty list.
        if (!element.isObject()) {
            return std::nullopt;
        }
        objects.append(element.toObject());
    }
    return objects;
}

// Strict about the outer shape and lenient inside: the body must be an array of objects, or the
// result is absent. A board without a text id or name is skipped, and one whose `lists` is missing
// or malformed is kept with no lists. For example, `[{"id":"1","name":"A"},{"id":"2"}]` gives the
// single board A, without lists.
std::optional<QList<TrelloBoard>> parseBoards(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    const auto boardObjects = objectArray(document.isArray() ? QJsonValue(document.array()) : QJsonValue());
    if (!boardObjects) {
        return std::nullopt;
    }
    QList<TrelloBoard> boards;
    for (const QJsonObject& object : *boardObjects) {
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        if (!id.isString() || !name.isString()) {
            continue;
        }
        TrelloBoard board { id.toString(), name.toString(), {} };
        for (const QJsonObject& listObject :
            objectArray(object.value(QStringLiteral("lists"))).value_or(QList<QJsonObject>())) {
            if (auto list = TrelloList::fromJson(listObject)) {
                board.lists.append(std::move(*list));
            }
        }
        boards.append(std::move(board));
    }
    return boards;
}

// The filename parameter's value: backslash and double quote escaped, line breaks dropped.
QString quotedStringContent(QString text)
{
    // Backslashes must be doubled before quotes are escaped. For `a"b` this gives `a\"b`; in the
    // reverse order the backslash added for the quote would be doubled as well and the quote would
    // end the value early.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// Keeps a quote or backslash inside a credential from ending the quoted value in the Authorization
// header; the backslash goes first, as in `quotedStringContent`.
QString escapedCredential(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return value;
}

} // namespace

TrelloBackend::TrelloBackend(QString apiKey, QString token, QUrl baseAddress)
    : apiKey_(std::move(apiKey))
    , token_(std::move(token))
    , baseAddress_(std::move(baseAddress))
{
}

QUrl TrelloBackend::defaultBaseAddress()
{
    return QUrl(QStringLiteral("https://api.trello.com"));
}

bool TrelloBackend::isConfigured() const
{
    // Tests only that both values are present; whether Trello accepts them shows in the answer to
    // a request.
    return !apiKey_.isEmpty() && !token_.isEmpty();
}

void TrelloBackend::Testing::pinMultipartBoundary(std::optional<QString> boundary)
{
    pinnedBoundary() = std::move(boundary);
}

// None means the request may go out. Missing credentials are reported before the address is
// judged, and the message names only the host, so the query with the card's text stays out of it.
std::optional<TrelloError> TrelloBackend::refusal(const QUrl& url) const
{
    if (!isConfigured()) {
        return TrelloError::notConfigured();
    }
    if (!NetworkAccess::allowsCredentials(url)) {
        return TrelloError::requestFailed(QStringLiteral("Trello's address must use HTTPS: ") + url.host());
    }
    return std::nullopt;
}

// The credentials travel in a header, not in the query, so they are not part of the URL.
void TrelloBackend::applyAuthorization(QNetworkRequest& request) const
{
    const QString value = QStringLiteral("OAuth oauth_consumer_key=\"") + escapedCredential(apiKey_)
        + QStringLiteral("\", oauth_token=\"") + escapedCredential(token_) + QStringLiteral("\"");
    request.setRawHeader("Authorization", value.toUtf8());
}

QUrl TrelloBackend::address(const QString& path, const QList<std::pair<QString, QString>>& query) const
{
    QUrl url = baseAddress_;
    QString basePath = url.path(QUrl::FullyEncoded);
    // Each `path` begins with a slash, so trailing ones are cut from the base: `/proxy/` and
    // `/1/cards` join as `/proxy/1/cards`.
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path, QUrl::TolerantMode);
    QStringList items;
    for (const auto& [name, value] : query) {
        // Names and values are encoded before joining, so a card named `a&b=c` is sent as
        // `a%26b%3Dc` and cannot add a parameter of its own.
        items << QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    }
    if (!items.isEmpty()) {
        url.setQuery(items.join(QLatin1Char('&')));
    }
    return url;
}

QFuture<QList<TrelloBoard>> TrelloBackend::fetchBoardsAndLists() const
{
    const QUrl url = address(QStringLiteral("/1/members/me/boards"),
        { { QStringLiteral("fields"), QStringLiteral("name") }, { QStringLiteral("lists"), QStringLiteral("open") },
            { QStringLiteral("list_fields"), QStringLiteral("name") } });
    // A refusal comes back as an already failed future, so callers handle it the same way as a
    // failed request.
    if (const auto refused = refusal(url)) {
        return QtFuture::makeExceptionalFuture<QList<TrelloBoard>>(std::make_exception_ptr(*refused));
    }
    auto promise = FutureCallback::startedPromise<QList<TrelloBoard>>();
    QFuture<QList<TrelloBoard>> future = promise->future();
    QNetworkRequest request(url);
    request.setTransferTimeout(boardsTimeoutMilliseconds);
    applyAuthorization(request);
    send(request, "GET", std::nullopt, [promise](HttpAnswer answer) {
        if (auto error = answerError(answer, QStringLiteral("Failed to fetch boards"))) {
            fail(*promise, *error);
            return;
        }
        auto boards = parseBoards(answer.body);
        if (!boards) {
            fail(*promise, TrelloError::invalidResponse());
            return;
        }
        promise->addResult(std::move(*boards));
        promise->finish();
    });
    return future;
}

// The result is the card's short URL. With an attachment path it is delivered only after the
// upload has succeeded; if the upload fails the future carries that error, although the card has
// already been created by then.
QFuture<QString> TrelloBackend::createCard(const QString& name, const QString& description, const QString& listId,
    const std::optional<QString>& attachmentPath) const
{
    const QUrl url = address(QStringLiteral("/1/cards"),
        { { QStringLiteral("idList"), listId }, { QStringLiteral("name"), name },
            { QStringLiteral("desc"), description } });
    if (const auto refused = refusal(url)) {
        return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(*refused));
    }
    auto promise = FutureCallback::startedPromise<QString>();
    QFuture<QString> future = promise->future();
    QNetworkRequest request(url);
    request.setTransferTimeout(cardTimeoutMilliseconds);
    applyAuthorization(request);
    send(request, "POST", std::nullopt, [promise, backend = *this, attachmentPath](HttpAnswer answer) {
        if (auto error = answerError(answer, QStringLiteral("Unknown error"))) {
            fail(*promise, *error);
            return;
        }
        // No parse error is requested here: malformed JSON gives a null document, which the
        // `isObject` test below rejects.
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        const QJsonValue id = document.object().value(QStringLiteral("id"));
        const QJsonValue shortUrl = document.object().value(QStringLiteral("shortUrl"));
        if (!document.isObject() || !id.isString() || !shortUrl.isString()) {
            fail(*promise, TrelloError::invalidResponse());
            return;
        }
        if (!attachmentPath) {
            promise->addResult(shortUrl.toString());
            promise->finish();
            return;
        }
        FutureCallback::whenFinished(backend.attachFile(id.toString(), *attachmentPath), nullptr,
            [promise, shortUrl = shortUrl.toString()](QFuture<void> attached) {
                try {
                    // The future has already finished, so this does not block; it is called
                    // because it rethrows the upload's stored exception, which is then passed on
                    // to the card's future.
                    attached.waitForFinished();
                } catch (...) {
                    promise->setException(std::current_exception());
                    promise->finish();
                    return;
                }
                promise->addResult(shortUrl);
                promise->finish();
            });
    });
    return future;
}

// Works in two steps: the whole file is read into memory on the background pool, then the callback
// wraps the bytes in a multipart body and posts it. A file that cannot be read ends the future
// with `fileUnreadable` and nothing is sent.
QFuture<void> TrelloBackend::attachFile(const QString& cardId, const QString& filePath) const
{
    auto promise = FutureCallback::startedPromise<void>();
    QFuture<void> future = promise->future();
    const QString boundary = multipartBoundary();
    // The card's identifier as one path segment: a "/" or "?" in it cannot change the path.
    const QUrl url = address(QStringLiteral("/1/cards/") + QString::fromLatin1(QUrl::toPercentEncoding(cardId))
        + QStringLiteral("/attachments"));
    QFuture<std::expected<QByteArray, QString>> read
        = QtConcurrent::run(BackgroundWork::pool(), [filePath]() -> std::expected<QByteArray, QString> {
              QFile file(filePath);
              if (!file.open(QIODevice::ReadOnly)) {
                  return std::unexpected(QStringLiteral("Could not read \"") + QFileInfo(filePath).fileName()
                      + QStringLiteral("\": ") + file.errorString());
              }
              QByteArray bytes = file.readAll();
              // `readAll` can return partial data when reading fails, so the error state is
              // checked before the bytes are accepted.
              if (file.error() != QFileDevice::NoError) {
                  return std::unexpected(QStringLiteral("Could not read \"") + QFileInfo(filePath).fileName()
                      + QStringLiteral("\": ") + file.errorString());
              }
              return bytes;
          });
    FutureCallback::whenFinished(read, nullptr,
        [promise, backend = *this, url, boundary, filePath](QFuture<std::expected<QByteArray, QString>> finished) {
            const auto contents = finished.result();
            if (!contents) {
                fail(*promise, TrelloError::fileUnreadable(contents.error()));
                return;
            }
            const QByteArray fileName = quotedStringContent(QFileInfo(filePath).fileName()).toUtf8();
            QByteArray body;
            body += "--" + boundary.toUtf8() + "\r\n";
            body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"\r\n";
            // The blank line ends the part's headers; the file's bytes follow unchanged. The line
            // break before the closing boundary belongs to the delimiter, not to the file.
            body += "Content-Type: application/octet-stream\r\n\r\n";
            body += *contents;
            body += "\r\n--" + boundary.toUtf8() + "--\r\n";

            QNetworkRequest request(url);
            request.setHeader(
                QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + boundary.toUtf8()));
            request.setTransferTimeout(attachmentTimeoutMilliseconds);
            backend.applyAuthorization(request);
            send(request, "POST", body, [promise](HttpAnswer answer) {
                if (auto error = answerError(answer, QStringLiteral("Unknown error"))) {
                    fail(*promise, *error);
                    return;
                }
                promise->finish();
            });
        });
    return future;
}

std::optional<QString> TrelloBackend::findList(
    const QString& hint, const QList<TrelloBoard>& boards, const std::optional<QString>& defaultListId)
{
    const QString lowered = hint.toLower();
    const auto mentions
        = [&lowered](const QString& name) { return !name.isEmpty() && lowered.contains(name.toLower()); };
    for (const TrelloBoard& board : boards) {
        for (const TrelloList& list : board.lists) {
            if (mentions(list.name)) {
                return list.id;
            }
        }
        if (mentions(board.name)) {
            // A named board without lists ends the search with none; neither later boards nor the
            // default list are tried.
            return board.lists.isEmpty() ? std::nullopt : std::optional(board.lists.first().id);
        }
    }
    if (defaultListId && !defaultListId->isEmpty()) {
        // Returned as given, without checking that the list occurs in `boards`.
        return defaultListId;
    }
    if (boards.isEmpty() || boards.first().lists.isEmpty()) {
        return std::nullopt;
    }
    return boards.first().lists.first().id;
}
