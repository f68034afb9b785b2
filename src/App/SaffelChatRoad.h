#pragma once
#include "App/AppWindows.h"
#include "Debug/DebugLogCategory.h"
#include "Platform/GlobalClickMonitor.h"
#include "Platform/WindowListService.h"
#include "SaffelChat/TrelloBoard.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class AudioRecorder;
class FrontmostWindowOCRService;
class MeetingTimerSource;
class SaffelChatSession;
class SoundEffects;
class WindowCaptureServing;
class DebugLogStore;
class SaffelChatBackend;

// The voice chat: its recording with the windows captured meanwhile, the chat backend of each
// request, the Trello boards, the Trello card the chat panel asks for, and the panel's other hooks. Owned by the
// application object, which hands in the services below; they must outlive the road. Main thread only.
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
        // Runs the function on the main thread once the keys are loaded (AppSettings's
        // whenStoredIntegrationKeysLoaded).
        std::function<void(QObject* context, std::function<void()> then)> whenIntegrationKeysLoaded;
        std::function<void()> showSettings;
        std::function<void()> showMainWindow;
        std::function<void(const QString& path)> openInMainWindow;
        // The recording's share: the windows, the chat session (made on first use), the sounds,
        // whether the speech engine may be shared now, the chosen input, handing the chord
        // monitor the current bindings, the window text, and the hooks handed in through the
        // application object's dependencies (empty ones take the desktop's own).
        std::shared_ptr<AppWindows> windows;
        std::function<SaffelChatSession&()> session;
        std::function<SoundEffects&()> soundEffects;
        std::function<bool()> canStartSpeechAnalyzerConsumer;
        std::function<std::optional<std::uint32_t>()> selectedInputDeviceID;
        std::function<void()> updateChordBindings;
        std::shared_ptr<FrontmostWindowOCRService> frontmostWindowOCRService;
        std::shared_ptr<GlobalClickMonitor> clickMonitor;
        std::shared_ptr<WindowListService> windowList;
        std::function<std::shared_ptr<WindowCaptureServing>()> windowCaptureFactory;
        std::function<std::shared_ptr<AudioRecorder>()> recorderFactory;
        std::shared_ptr<MeetingTimerSource> timers;
        std::function<QDateTime()> clock;
        // The speech engine kept ready while the result lives (ModelManager::
        // keepReadyForTranscription()); none: no hold.
        std::function<std::shared_ptr<void>()> keepSpeechEngineReady;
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

    // The recorder of a running voice-chat recording; absent otherwise.
    const std::shared_ptr<AudioRecorder>& saffelChatRecorder() const { return saffelChatRecorder_; }
    void setSaffelChatRecorder(std::shared_ptr<AudioRecorder> recorder) { saffelChatRecorder_ = std::move(recorder); }

    // ---- The voice-chat recording (SaffelChatRoadRecording.cpp) -------------------------
    // The chat chord's first press: once the keys are loaded (a press meanwhile takes it back),
    // nothing (and no line) unless
    // "saffelChatEnabled" is on and the chat key is stored; while the speech engine cannot be
    // shared it logs "Zazovor Orevuzo start skipped because the SpeechAnalyzer model is loading."
    // Otherwise it empties the bundle under review, captures the frontmost window and watches left
    // clicks (each captures again `saffelChatCaptureDelay` later, while the recording runs) when
    // "saffelChatIncludeScreenContext" is on, starts a new recorder on the chosen input, plays the
    // start sound, shows the panel and logs "Zazovor Orevuzo recording started.". The speech engine
    // is kept ready from the press until the recording's transcription has answered. A recorder that
    // does not start leaves no recording: the line "Zazovor Orevuzo recording failed to start:
    // <error>", the click watch removed and the panel showing "Error: <error>".
    void beginSaffelChatRecording();
    // The next press: nothing without a chat recording. Ends the recording and the click watch,
    // hands the chord monitor the bindings, plays the stop sound, logs "Zazovor Orevuzo recording
    // stopped.", then the session turns the samples into a bundle for review and the panel comes
    // forward if it is open.
    void endSaffelChatRecording();
    static constexpr std::chrono::milliseconds saffelChatCaptureDelay { 300 };
    // Key of the window captured last ("<application identifier>:<window title>"); none outside a
    // recording.
    const std::optional<QString>& lastCapturedWindowTitle() const { return lastCapturedWindowTitle_; }
    // Window captures of the chat whose picture or text is still on its way.
    int saffelChatCapturesInFlight() const { return saffelChatCapturesInFlight_; }

Q_SIGNALS:
    void trelloBoardsChanged();

private:
    void log(const QString& message);
    void log(DebugLogCategory category, const QString& message);
    // Asks the desktop for the frontmost window off the main thread; its answer adds the
    // window's name, then its picture and text on the way, all dropped once another recording
    // has begun.
    void captureContextForBundler();
    void beginSaffelChatRecordingWithKeys();
    void fetchTrelloBoardsWithKeys(const std::shared_ptr<QPromise<void>>& promise);
    void sendToTrelloWithKeys(const QString& command, const std::optional<QString>& description,
        const std::shared_ptr<QPromise<void>>& promise);
    void captureActiveApplication(const WindowListService::ActiveApplication& application, int recording);

    // first: the click watch below goes before the monitor it was installed on
    Services services_;
    std::unique_ptr<GlobalClickMonitor::Token> contextCaptureMonitor_;
    std::optional<QString> lastCapturedWindowTitle_;
    // Counts the chat recordings begun; a capture keeps the count of its own.
    int saffelChatRecordingNumber_ = 0;
    // The start that waits for the keys, if one does, by its number.
    std::optional<int> startAwaitingKeys_;
    int startsAwaitingKeys_ = 0;
    int saffelChatCapturesInFlight_ = 0;
    // Counts the asks for the frontmost window; the latest answered one (an earlier answer that
    // comes after it is stale).
    int activeApplicationAsks_ = 0;
    int latestActiveApplicationAnswer_ = 0;
    std::shared_ptr<AudioRecorder> saffelChatRecorder_;
    // the speech engine's hold of the recording under way
    std::shared_ptr<void> speechEngineHold_;
    QList<TrelloBoard> trelloBoards_;
};
