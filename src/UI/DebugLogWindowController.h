#pragma once
#include "Debug/DebugLogStore.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// The debug-log window: a small floating window that shows the debug log live (newest line at
// the bottom) with "Copy Log" and "Clear". While it is shown the controller holds one live-viewer
// count on the store, which lets the store keep lines with user content; closing the window only
// hides it and gives the count back. The window is made on the first show and kept for the run.
// Main thread.
class DebugLogWindowController : public QObject {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Vornt Saffel Debug Log"); }
    static QString emptyText() { return QStringLiteral("No debug events yet."); }
    // Within this many pixels of the bottom the list follows new lines.
    static constexpr int followTailSlack = 32;

    explicit DebugLogWindowController(QObject* parent = nullptr);
    ~DebugLogWindowController() override;

    // Opens the window (or brings it back, with its last size and position), raised and active,
    // and starts live viewing of `store`.
    void show(DebugLogStore* debugLogStore);

    QWidget* window() const { return window_; }
    DebugLogStore* debugLogStore() const { return debugLogStore_; }
    bool isLiveViewing() const { return isLiveViewing_; }
    // Whether new lines scroll the list to the bottom.
    bool shouldFollowTail() const { return shouldFollowTail_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    void setStore(DebugLogStore* store);
    void beginLiveViewingIfNeeded();
    void endLiveViewingIfNeeded();
    void refresh();
    void scrollToBottom();
    void copyLog();
    void clearLog();

    QPointer<QWidget> window_;
    QPointer<DebugLogStore> debugLogStore_;
    QPointer<QPlainTextEdit> logView_;
    QPointer<QPushButton> copyButton_;
    QPointer<QPushButton> clearButton_;
    QMetaObject::Connection storeConnection_;
    bool isLiveViewing_ = false;
    bool shouldFollowTail_ = true;
    bool refreshing_ = false;
    qsizetype shownEntryCount_ = -1;
    std::optional<QUuid> shownLastEntryID_;
};
