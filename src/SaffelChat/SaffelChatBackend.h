#pragma once
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

// The one seam through which the voice chat reaches a chat service: the session builds the whole
// prompt (history and screen context folded in) and never learns which service or wire format
// answers it.
//
// `send` returns a future that finishes when the request has ended: with no exception on
// success, or failed with a `SaffelChatBackendError` (thrown through `QPromise::setException`).
// The answer arrives only through `onChunk`, possibly in several pieces, each on the main thread
// and all of them before the future finishes; after a failure no further piece arrives. Call
// `send` on the main thread.
class SaffelChatBackend {
public:
    using ChunkHandler = std::function<void(const QString& chunk)>;

    virtual ~SaffelChatBackend() = default;

    virtual QFuture<void> send(const QString& prompt, const std::optional<QString>& screenContext, ChunkHandler onChunk)
        = 0;
};
