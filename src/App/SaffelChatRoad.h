#pragma once
#include "App/AppWindows.h"
#include "SaffelChat/TrelloBoard.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class DebugLogStore;
class SaffelChatBackend;

// The voice chat's outside services: the chat backend of each request, the Trello boards, the
// Trello card the chat panel asks for, and the panel's other hooks. Owned by the application
// object, which hands in the services below; they must outlive the road. Main thread only.
class SaffelChatRoad : public QObject {
    Q_OBJECT

public:
    // The settings and secrets, the debug log, where Trello is asked, and what the application
    // object does for the panel: load the stored keys, show the chat's settings page, show the
    // main window and open a note in it (nothing without its state).
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<DebugLogStore> debugLogStore;
        QUrl trelloBaseAddress;
        std::function<void()> loadStoredIntegrationKeysIfNeeded;
        std::function<void()> showSettings;
        std::function<void()> showMainWindow;
        std::function<void(const QString& path)> openInMainWindow;
    };

    explicit SaffelChatRoad(Services services, QObject* parent = nullptr);
    ~SaffelChatRoad() override;

    // ---- Voice chat services: the chat backend and Trello (SaffelChatRoad.cpp) -------------
    // The chat backend for one request, made anew on every call so that a changed key or host
    // counts from the next request: after loading the keys, none without a chat API key, else a
    // ZoBackend with the key on the "saffelChatHost" setting, or AppSettings::defaultSaffelChatHost
    // when that is empty. The session's backend provider and the settings page's connection test
    // call it.
    std::shared_ptr<SaffelChatBackend> makeSaffelChatBackend();
    // The boards with their open lists from the last successful fetch; empty before one.
    const QList<TrelloBoard>& trelloBoards() const { return trelloBoards_; }
    // Loads the keys; without the Trello key or token it sends nothing and logs nothing. Success
    // replaces trelloBoards() and logs "Trello: fetched <boards> boards with <lists> lists";
    // failure logs "Trello fetch failed: <description>" and keeps the earlier boards (category
    // model). The future finishes when that is done.
    QFuture<void> fetchTrelloBoards();
    // Forgets the fetched boards (the settings page's Disconnect).
    void clearTrelloBoards();
    // The Trello key and token are both non-empty (as loaded; this does not load them).
    bool isTrelloConfigured() const;
    // The chat panel's Trello action: loads the keys and does nothing without the key and token.
    // Parses the spoken command (TrelloCommandParser) and logs 'Trello parsed: title="…"
    // board="…" list="…"' ("auto" for an absent hint); finds the list for the board and list
    // hints (joined by a blank; the whole command when there are none) over trelloBoards() and
    // "trelloDefaultListId"; then logs "Trello: no list found. Fetch boards in Settings first.",
    // or creates the card with the title and the description (empty when absent) and logs
    // 'Trello card created: "<title>" → <short link>' or "Trello error: <description>". All lines
    // have the category model. The future finishes after the last line.
    QFuture<void> sendToTrello(const QString& command, const std::optional<QString>& description);
    // The chat panel's hooks, each holding the road weakly and doing nothing once it is gone:
    // isTrelloConfigured (false then), sendToTrello, and opening a saved note: the main window
    // is shown and, `noteOpenDelay` later, the note opened in its state (nothing without one).
    SaffelChatHooks saffelChatHooks();
    static constexpr std::chrono::milliseconds noteOpenDelay { 300 };

Q_SIGNALS:
    void trelloBoardsChanged();

private:
    void log(const QString& message);

    Services services_;
    QList<TrelloBoard> trelloBoards_;
};
