#pragma once
#include "UI/SaffelChat/ContextBubbleView.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QPropertyAnimation;
class QWidget;
class SaffelChatPanel;
class SaffelChatSession;
class TranslucentWindowBackdrop;

// The voice chat's one floating panel: a frameless, translucent tool window of 380×560 that stays
// above other windows, hosts the chat bubble (ContextBubbleView) for the session it was first
// shown for, and fades in and out. The panel is built by the first `show` and kept for the run;
// closing it (the bubble's crosses, the window manager's close) only fades it out and hides it
// (`isMinimized`), and the next show fades it back in. It is dragged by its background.
//
// Fades run on the window's opacity over `fadeDuration` (ease-out in, ease-in out); without a
// compositor the opacity shows nothing, but showing and hiding still happen. A show during a
// fade-out stops the fade and keeps the panel shown. Only the bubble is the window (its shape,
// with the shadow's room where a compositor draws it): the rest of the panel covers nothing and
// takes no clicks, and without a compositor nothing is drawn black (TranslucentWindowBackdrop).
// The panel takes the keyboard only while it shows the review, whose keys are its controls: it is
// activated then, except when shown for a running chat recording (the focus stays in the user's
// window, which the recording captures). Otherwise it never takes the focus, so that a dictation
// pastes into the window the user was typing in. No other window of the application is raised.
//
// The hooks are the application object's (installed once); until then Trello counts as not
// configured and nothing opens. Main thread.
class SaffelChatWindowController : public QObject {
    Q_OBJECT

public:
    // the panel's window title, by which a compositor's window rules find it
    static inline const QString windowTitle = QStringLiteral("Zazovor Orevuzo");
    static constexpr QSize panelSize { 380, 560 };
    // The panel sits this far above the centre of the primary screen's available area.
    static constexpr int aboveCentre = 50;
    static constexpr std::chrono::milliseconds fadeDuration { 300 };

    SaffelChatWindowController();
    ~SaffelChatWindowController() override;

    // The panel once built.
    QWidget* window() const;
    ContextBubbleView* bubble() const { return bubble_; }
    bool isMinimized() const { return isMinimized_; }
    // Bubbles built so far (one for the run).
    int bubblesBuilt() const { return bubblesBuilt_; }

    std::function<void(const QUrl& note)> onOpenInMeetings;
    // The bubble's "Open Settings" (no chat key stored).
    std::function<void()> onOpenSettings;
    std::function<void(const QString& command, const std::optional<QString>& description)> onSendToTrello;
    std::function<bool()> isTrelloConfigured = [] { return false; };

    // Builds and shows the panel for `session` the first time; later a minimized or fading panel
    // fades back in and a shown one is brought to the front (the bubble keeps its first session).
    void show(SaffelChatSession& session);
    // Fades a minimized (or fading-out) panel back in; nothing without a panel.
    void popUp();
    // Fades the panel out and hides it; nothing without a panel.
    void minimize();
    // A minimized panel pops up, a shown one comes to the front; nothing without a panel.
    void showIfOpen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takesKeyboard() const;
    void followKeyboardNeed();
    void build(SaffelChatSession& session);
    void bringToFront();
    void fadeTo(qreal opacity, bool fadingIn);

    QPointer<SaffelChatPanel> panel_;
    QPointer<ContextBubbleView> bubble_;
    TranslucentWindowBackdrop* backdrop_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    bool isMinimized_ = false;
    bool fadingOut_ = false;
    // the show under way leaves the focus where it is
    bool leaveFocus_ = false;
    int bubblesBuilt_ = 0;
};
