#pragma once
#include "Platform/PasteboardService.h"

#include <memory>

// The Wayland clipboard through the compositor's data-control protocol
// (zwlr_data_control_manager_v1: wlroots compositors such as sway, and KWin), the way a
// clipboard manager sees it: it needs no window of ours and no keyboard focus.
//
// A thread of its own with its own Wayland connection follows the selection: whenever another
// client offers one, it reads every representation of it (the whole read bounded by
// `readBudgetMs`; a type that has not come by then is left out), so that saving the clipboard
// never waits on another application from the main thread. What we put on the clipboard is
// served from that thread, and every read of it by another client counts in servedReadCount().
// Only the first item of a write is offered (a Wayland selection holds one).
//
// Unavailable (isAvailable() false, an empty clipboard, writes dropped) without a compositor or
// without the protocol. Main thread.
class WaylandDataControlPasteboard : public PasteboardService {
public:
    explicit WaylandDataControlPasteboard(int readBudgetMs = 2000);
    ~WaylandDataControlPasteboard() override;

    // The compositor offers the protocol and the thread follows the selection.
    bool isAvailable() const;

    std::optional<QList<Item>> items() override;
    void clearContents() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    void writeItems(const QList<Item>& items) override;
    quint64 servedReadCount() const override;

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};
