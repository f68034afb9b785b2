// The voice chat's outside services as the application object offers them: the chat backend,
// the Trello boards, the Trello card hook and whether Trello is set up.
#include "App/AppState.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/SettingsWindow/SettingsSection.h"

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
    // Rethrowing a null exception pointer is undefined behaviour, so the empty case has to leave
    // first.
    if (!error) {
        return QStringLiteral("Unknown error");
    }
    try {
        // Rethrowing is how the stored exception's type is recovered. Handlers are tried in order,
        // so TrelloError comes first to give its own description, and what() serves the other
        // standard exceptions.
        std::rethrow_exception(error);
    } catch (const TrelloError& trelloError) {
        return trelloError.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    // Reached for a thrown value that is not a std::exception, which the last handler swallows.
    return QStringLiteral("Unknown error");
}

} // namespace

// Returns null when no API key is stored, so callers must check the result before using it.
std::shared_ptr<SaffelChatBackend> AppState::makeSaffelChatBackend()
{
    loadStoredIntegrationKeysIfNeeded();
    const QString apiKey = settings_->saffelChatApiKey();
    if (apiKey.isEmpty()) {
        return nullptr;
    }
    const QString host = settings_->saffelChatHost();
    // An empty host setting falls back to the default host.
    return std::make_shared<ZoBackend>(host.isEmpty() ? AppSettings::defaultSaffelChatHost : host, apiKey);
}

void AppState::clearTrelloBoards()
{
    // Listeners are notified only when there was something to clear.
    if (trelloBoards_.isEmpty()) {
        return;
    }
    trelloBoards_.clear();
    Q_EMIT trelloBoardsChanged();
}

// Needs both the key and the token, and looks only at what the settings hold now. The callers here
// load the stored keys first, as otherwise a configured account could look unconfigured.
bool AppState::isTrelloConfigured() const
{
    return !settings_->trelloApiKey().isEmpty() && !settings_->trelloToken().isEmpty();
}

// The returned future says only that the attempt is over: it also finishes normally when Trello is
// not set up or the fetch fails. New boards are announced through trelloBoardsChanged, and a
// failure leaves the earlier boards in place.
QFuture<void> AppState::fetchTrelloBoards()
{
    loadStoredIntegrationKeysIfNeeded();
    if (!isTrelloConfigured()) {
        return QtFuture::makeReadyFuture();
    }
    auto promise = FutureCallback::startedPromise<void>();
    QFuture<void> future = promise->future();
    const TrelloBackend backend(settings_->trelloApiKey(), settings_->trelloToken(), trelloBaseAddress_);
    FutureCallback::whenFinished(
        backend.fetchBoardsAndLists(), this, [this, promise](QFuture<QList<TrelloBoard>> fetched) {
            std::exception_ptr error;
            if (auto boards = FutureCallback::outcomeOf(fetched, error)) {
                // Counted before the boards are moved away below. Two boards with 3 and 4 lists
                // are logged as 2 boards with 7 lists.
                qsizetype lists = 0;
                for (const TrelloBoard& board : *boards) {
                    lists += board.lists.size();
                }
                trelloBoards_ = std::move(*boards);
                Q_EMIT trelloBoardsChanged();
                log(DebugLogCategory::model,
                    QStringLiteral("Trello: fetched %1 boards with %2 lists").arg(trelloBoards_.size()).arg(lists));
            } else {
                log(DebugLogCategory::model, QStringLiteral("Trello fetch failed: ") + errorDescription(error));
            }
            // Runs after success and failure alike; without it, whoever waits on the future would
            // wait forever.
            promise->finish();
        });
    return future;
}

// Turns a command into a card on the list that fits best. The future finishes whether or not a
// card was created, and the outcome is only logged.
QFuture<void> AppState::sendToTrello(const QString& command, const std::optional<QString>& description)
{
    loadStoredIntegrationKeysIfNeeded();
    if (!isTrelloConfigured()) {
        return QtFuture::makeReadyFuture();
    }
    const ParsedTrelloCommand parsed = TrelloCommandParser::parse(command);
    const auto quoted = [](const std::optional<QString>& value) -> QString {
        // A part the parser did not find is logged as "auto".
        return QLatin1Char('"') + value.value_or(QStringLiteral("auto")) + QLatin1Char('"');
    };
    log(DebugLogCategory::model,
        QStringLiteral("Trello parsed: title=") + quoted(parsed.cardTitle) + QStringLiteral(" board=")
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
    // Searches the boards already held in memory and fetches nothing itself, so fetchTrelloBoards
    // has to have run for a new list to be found by name.
    const auto listId = TrelloBackend::findList(hint, trelloBoards_, settings_->trelloDefaultListId());
    if (!listId) {
        log(DebugLogCategory::model, QStringLiteral("Trello: no list found. Fetch boards in Settings first."));
        return QtFuture::makeReadyFuture();
    }
    auto promise = FutureCallback::startedPromise<void>();
    QFuture<void> future = promise->future();
    const TrelloBackend backend(settings_->trelloApiKey(), settings_->trelloToken(), trelloBaseAddress_);
    // The title is copied into the callback because the parsed command is a local that is gone
    // when the reply arrives.
    FutureCallback::whenFinished(backend.createCard(parsed.cardTitle, description.value_or(QString()), *listId), this,
        [this, promise, title = parsed.cardTitle](QFuture<QString> created) {
            std::exception_ptr error;
            if (const auto shortUrl = FutureCallback::outcomeOf(created, error)) {
                log(DebugLogCategory::model,
                    QStringLiteral("Trello card created: \"") + title + QStringLiteral("\" \u2192 ") + *shortUrl);
            } else {
                log(DebugLogCategory::model, QStringLiteral("Trello error: ") + errorDescription(error));
            }
            promise->finish();
        });
    return future;
}

SaffelChatHooks AppState::saffelChatHooks()
{
    // The hooks may be kept longer than the application object, so each one checks this pointer
    // before using it.
    const QPointer<AppState> self(this);
    SaffelChatHooks hooks;
    hooks.isTrelloConfigured = [self] {
        if (!self) {
            return false;
        }
        self->loadStoredIntegrationKeysIfNeeded();
        return self->isTrelloConfigured();
    };
    hooks.onSendToTrello = [self](const QString& command, const std::optional<QString>& description) {
        if (self) {
            // The future is dropped on purpose-neutral grounds: the callback inside sendToTrello
            // holds the promise, so the request still runs to its end.
            self->sendToTrello(command, description);
        }
    };
    hooks.onOpenSettings = [self] {
        if (self) {
            self->showSettings(rawValue(SettingsSection::saffelChat));
        }
    };
    hooks.onOpenInMeetings = [self](const QUrl& note) {
        if (!self) {
            return;
        }
        self->showMeetingTranscriptWindow();
        // The window is shown first and the note opened after a delay. The application object is
        // the timer's context, so the callback does not run once it is destroyed and needs no
        // check of its own.
        QTimer::singleShot(noteOpenDelay, self.data(), [self, path = note.toLocalFile()] {
            // Without a window state at that moment, the note is not opened.
            if (MeetingWindowState* state = self->meetingTranscriptWindowController()->windowState()) {
                state->openFile(path);
            }
        });
    };
    return hooks;
}
