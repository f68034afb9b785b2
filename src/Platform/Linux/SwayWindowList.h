#pragma once
#include "Platform/WindowListService.h"

#include <QJsonDocument>
#include <QString>

#include <memory>

class QLocalSocket;

// The windows of a sway session and the one in front, from sway's own IPC ($SWAYSOCK): the
// compositor's answer, since a Wayland client cannot see other clients' windows. An application
// is its Wayland app_id (an X client's window class behind XWayland), its process the view's pid,
// a window's number sway's container id. Each read opens a connection of its own, bounded by
// half a second, so any thread may read; the activation handler follows sway's window events on
// the main thread.
class SwayWindowList : public WindowListService {
public:
    // `socketPath`: empty for $SWAYSOCK.
    explicit SwayWindowList(QString socketPath = {});
    ~SwayWindowList() override;

    // sway answers on the socket.
    bool isAvailable() const;

    std::optional<ActiveApplication> activeApplication() override;
    QList<QVariantMap> windowList() override;
    void setActivationHandler(std::function<void()> handler) override;

    // Window rules for the windows of `appID` titled exactly `title` (the recording overlay):
    // they float above the others and never take the focus when they appear, so that the field
    // the user dictates into keeps it (a Wayland client cannot ask for that itself). False when
    // sway refused them.
    bool keepFloatingWithoutFocus(const QString& appID, const QString& title) const;

    // One request and its reply ("i3-ipc" framing); nullopt when sway did not answer in time.
    static std::optional<QByteArray> request(const QString& socketPath, quint32 type, const QByteArray& payload);

private:
    std::optional<QJsonDocument> tree() const;

    QString socketPath_;
    std::function<void()> handler_;
    std::unique_ptr<QLocalSocket> events_;
    QByteArray pending_;
};
