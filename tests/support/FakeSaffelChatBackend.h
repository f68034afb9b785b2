#pragma once
#include "SaffelChat/SaffelChatBackend.h"
#include "SaffelChat/SaffelChatBackendError.h"

#include <QList>
#include <QPromise>
#include <QString>

#include <memory>
#include <optional>

// A chat backend a test drives by hand: every `send` is recorded as a call that stays open until
// the test sends it pieces (`chunk`) and ends it (`succeed`, `fail`). The pieces go to the caller's
// callback at once, on the calling (main) thread, as the backend contract asks.
class FakeSaffelChatBackend : public SaffelChatBackend {
public:
    struct Call {
        QString prompt;
        std::optional<QString> screenContext;
        ChunkHandler onChunk;
        std::shared_ptr<QPromise<void>> promise;

        void chunk(const QString& text) const { onChunk(text); }
        void succeed() const { promise->finish(); }
        void fail(const SaffelChatBackendError& error) const
        {
            promise->setException(std::make_exception_ptr(error));
            promise->finish();
        }
        bool isOpen() const { return !promise->future().isFinished(); }
    };

    QList<Call> calls;

    QFuture<void> send(
        const QString& prompt, const std::optional<QString>& screenContext, ChunkHandler onChunk) override
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        calls.append(Call { prompt, screenContext, std::move(onChunk), promise });
        return promise->future();
    }
};
