// The voice chat's outside services: the chat backend, the Trello boards, the Trello card hook
// and whether Trello is set up.
#include "App/SaffelChatRoad.h"

#include "App/AppSettings.h"
#include "Debug/DebugLogStore.h"

#include "SaffelChat/TrelloBackend.h"
#include "SaffelChat/TrelloCommandParser.h"
#include "SaffelChat/TrelloError.h"
#include "SaffelChat/ZoBackend.h"
#include "Support/FutureCallback.h"

#include <QStringList>
#include <QTimer>

namespace {

// What a failed Trello call says to the user.
QString errorDescription(const std::exception_ptr& error)
{
    // Rethrowing a null exception pointer is undefined, so it is answered before the try.
    if (!error) {
        return QStringLiteral("Unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const TrelloError& trelloError) {
        // Caught ahead of std::exception, so that a Trello failure speaks through its own
        // description.
        return trelloError.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

} // namespace

// The pointers and callbacks in the services are used without a null check, so the caller has to
// fill them in.
SaffelChatRoad::SaffelChatRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

SaffelChatRoad::~SaffelChatRoad() = default;

void SaffelChatRoad::log(const QString& message)
{
    // The Trello messages use this form and therefore land in the model category.
    log(DebugLogCategory::model, message);
}

void SaffelChatRoad::log(DebugLogCategory category, const QString& message)
{
    services_.debugLogStore->record(category, message);
}

std::shared_ptr<SaffelChatBackend> SaffelChatRoad::makeSaffelChatBackend()
{
    // Has to come before the key is read, because an empty key means that no backend is made.
    services_.loadStoredIntegrationKeysIfNeeded();
    const QString apiKey = services_.settings->saffelChatApiKey();
    if (apiKey.isEmpty()) {
        return nullptr;
    }
    const QString host = services_.settings->saffelChatHost();
    // Each call makes a new backend from the settings of that moment; a backend handed out earlier
    // keeps the host and key it was given.
    return std::make_shared<ZoBackend>(host.isEmpty() ? AppSettings::defaultSaffelChatHost : host, apiKey);
}

void SaffelChatRoad::clearTrelloBoards()
{
    // Clearing an empty list is no change and sends no signal.
    if (trelloBoards_.isEmpty()) {
        return;
    }
    trelloBoards_.clear();
    Q_EMIT trelloBoardsChanged();
}

bool SaffelChatRoad::isTrelloConfigured() const
{
    // Reads the settings as they stand and loads nothing. Callers that depend on stored keys load
    // them first, as the hook and the two Trello calls do.
    return !services_.settings->trelloApiKey().isEmpty() && !services_.settings->trelloToken().isEmpty();
}

QFuture<void> SaffelChatRoad::fetchTrelloBoards()
{
    // The promise is shared with the callbacks, which finish it after this method has returned.
    // The future carries no result: it finishes after a failure too, and the boards are announced
    // by trelloBoardsChanged.
    auto promise = FutureCallback::startedPromise<void>();
    QFuture<void> future = promise->future();
    services_.whenIntegrationKeysLoaded(this, [this, promise] { fetchTrelloBoardsWithKeys(promise); });
    return future;
}

void SaffelChatRoad::fetchTrelloBoardsWithKeys(const std::shared_ptr<QPromise<void>>& promise)
{
    // Without a key and token the call finishes quietly, with no log entry and the boards
    // unchanged.
    if (!isTrelloConfigured()) {
        promise->finish();
        return;
    }
    const TrelloBackend backend(
        services_.settings->trelloApiKey(), services_.settings->trelloToken(), services_.trelloBaseAddress);
    FutureCallback::whenFinished(
        backend.fetchBoardsAndLists(), this, [this, promise](QFuture<QList<TrelloBoard>> fetched) {
            std::exception_ptr error;
            // Yields the boards or fills in the error. On failure the boards fetched earlier stay
            // in place.
            if (auto boards = FutureCallback::outcomeOf(fetched, error)) {
                qsizetype lists = 0;
                for (const TrelloBoard& board : *boards) {
                    lists += board.lists.size();
                }
                // The lists are counted before this move empties the fetched value. The member is
                // replaced before the signal, so receivers already read the new boards.
                trelloBoards_ = std::move(*boards);
                Q_EMIT trelloBoardsChanged();
                log(QStringLiteral("Trello: fetched %1 boards with %2 lists").arg(trelloBoards_.size()).arg(lists));
            } else {
                log(QStringLiteral("Trello fetch failed: ") + errorDescription(error));
            }
            promise->finish();
        });
}

QFuture<void> SaffelChatRoad::sendToTrello(const QString& command, const std::optional<QString>& description)
{
    auto promise = FutureCallback::startedPromise<void>();
    QFuture<void> future = promise->future();
    // The command and description are captured by value, because the callback may run after the
    // caller's strings are gone.
    services_.whenIntegrationKeysLoaded(
        this, [this, promise, command, description] { sendToTrelloWithKeys(command, description, promise); });
    return future;
}

void SaffelChatRoad::sendToTrelloWithKeys(
    const QString& command, const std::optional<QString>& description, const std::shared_ptr<QPromise<void>>& promise)
{
    if (!isTrelloConfigured()) {
        promise->finish();
        return;
    }
    const ParsedTrelloCommand parsed = TrelloCommandParser::parse(command);
    // A part the parser did not find is logged as "auto".
    const auto quoted = [](const std::optional<QString>& value) -> QString {
        return QLatin1Char('"') + value.value_or(QStringLiteral("auto")) + QLatin1Char('"');
    };
    log(QStringLiteral("Trello parsed: title=") + quoted(parsed.cardTitle) + QStringLiteral(" board=")
        + quoted(parsed.boardName) + QStringLiteral(" list=") + quoted(parsed.listName));

    QStringList hints;
    for (const auto& hint : { parsed.boardName, parsed.listName }) {
        if (hint) {
            hints << *hint;
        }
    }
    QString hint = hints.join(QLatin1Char(' '));
    if (hint.isEmpty()) {
        hint = command;
    }
    // The search uses the boards already in memory and does not fetch them, so fetchTrelloBoards
    // has to have run for a board or list name to match.
    const auto listId = TrelloBackend::findList(hint, trelloBoards_, services_.settings->trelloDefaultListId());
    if (!listId) {
        log(QStringLiteral("Trello: no list found. Fetch boards in Settings first."));
        promise->finish();
        return;
    }
    const TrelloBackend backend(
        services_.settings->trelloApiKey(), services_.settings->trelloToken(), services_.trelloBaseAddress);
    // The title is captured on its own, since the parsed command is gone when the answer arrives.
    // A missing description is sent as an empty text.
    FutureCallback::whenFinished(backend.createCard(parsed.cardTitle, description.value_or(QString()), *listId), this,
        [this, promise, title = parsed.cardTitle](QFuture<QString> created) {
            std::exception_ptr error;
            if (const auto shortUrl = FutureCallback::outcomeOf(created, error)) {
                log(QStringLiteral("Trello card created: \"") + title + QStringLiteral("\" \u2192 ") + *shortUrl);
            } else {
                log(QStringLiteral("Trello error: ") + errorDescription(error));
            }
            promise->finish();
        });
}

SaffelChatHooks SaffelChatRoad::saffelChatHooks()
{
    // The hooks may outlive this object. The guarded pointer turns null when it is destroyed, and
    // the hooks then do nothing or answer false.
    const QPointer<SaffelChatRoad> self(this);
    SaffelChatHooks hooks;
    hooks.isTrelloConfigured = [self] {
        if (!self) {
            return false;
        }
        self->services_.loadStoredIntegrationKeysIfNeeded();
        return self->isTrelloConfigured();
    };
    hooks.onSendToTrello = [self](const QString& command, const std::optional<QString>& description) {
        if (self) {
            // The returned future is dropped, so the outcome of the card shows only in the log.
            self->sendToTrello(command, description);
        }
    };
    hooks.onOpenSettings = [self] {
        if (self) {
            self->services_.showSettings();
        }
    };
    hooks.onOpenInMeetings = [self](const QUrl& note) {
        if (!self) {
            return;
        }
        self->services_.showMainWindow();
        // The window is shown first and the note opened after the delay. This object is the
        // timer's context, so the timer does not fire once it is destroyed, and the inner function
        // needs no check of its own. A URL that is not a local file gives an empty path.
        QTimer::singleShot(
            noteOpenDelay, self.data(), [self, path = note.toLocalFile()] { self->services_.openInMainWindow(path); });
    };
    return hooks;
}
