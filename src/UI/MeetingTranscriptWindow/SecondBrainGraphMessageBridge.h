#pragma once
#include <QObject>
#include <QVariant>

#include <functional>

// The object the graph page reaches through the web channel: the page's
// `window.webkit.messageHandlers.vorntSaffelGraph.postMessage(m)` lands in `postMessage`, which
// hands the message on unchanged. Main thread.
class SecondBrainGraphMessageBridge : public QObject {
    Q_OBJECT
public:
    explicit SecondBrainGraphMessageBridge(std::function<void(const QVariant&)> onMessage, QObject* parent = nullptr)
        : QObject(parent)
        , onMessage_(std::move(onMessage))
    {
    }

    Q_INVOKABLE void postMessage(const QVariant& message)
    {
        if (onMessage_) {
            onMessage_(message);
        }
    }

private:
    std::function<void(const QVariant&)> onMessage_;
};
