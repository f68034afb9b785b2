#pragma once
#include "Platform/PasteboardService.h"

#include <QClipboard>
#include <QDeadlineTimer>

#include <atomic>
#include <memory>

class X11ClipboardMirror;

// The X11 CLIPBOARD selection through QClipboard. Every QMimeData format is saved and restored;
// what we put on the clipboard is a data object that counts the reads of other applications
// (Qt asks it for its data when a client requests the selection). Needs a QGuiApplication.
//
// Another application's clipboard is never read from the calling thread: a worker keeps a copy
// of it (X11ClipboardMirror) whenever it changes, and a save that comes while that copy is still
// being read waits at most 50 ms and then saves nothing. Without an X connection of its own the
// clipboard is read through Qt, bounded by `readBudgetMs`.
class QtClipboardPasteboard : public PasteboardService {
public:
    // `readBudgetMs` bounds reading a foreign clipboard's formats (each single read is bounded by
    // Qt's own clipboard time-out as well).
    // `mode`: the CLIPBOARD selection, or PRIMARY (QClipboard::Selection) for the terminals that
    // paste the primary selection.
    explicit QtClipboardPasteboard(int readBudgetMs = 2000, QClipboard::Mode mode = QClipboard::Clipboard);
    ~QtClipboardPasteboard() override;

    std::optional<QList<Item>> items() override;
    void clearContents() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    void writeItems(const QList<Item>& items) override;
    quint64 servedReadCount() const override;

    // X11 selection plumbing that is never a representation of the content.
    static bool isSelectionMetaTarget(const QString& format);

private:
    int readBudgetMs_;
    QClipboard::Mode mode_;
    std::shared_ptr<std::atomic<quint64>> servedReads_;
    std::shared_ptr<std::atomic<int>> ownReads_;
    std::unique_ptr<X11ClipboardMirror> mirror_;
};
