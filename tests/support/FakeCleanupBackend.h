#pragma once
#include "Cleanup/CleanupBackend.h"

#include <QFuture>
#include <QPromise>

#include <exception>
#include <vector>

// A cleanup backend that records each call and answers with the scripted outcome: an answer, a
// backend error, an exception of another kind, or (held) nothing until the test answers.
class FakeCleanupBackend : public CleanupBackend {
public:
    struct Call {
        QString text;
        QString prompt;
        std::optional<LocalCleanupModelKind> modelKind;
    };

    CleanResult outcome = QStringLiteral("Cleaned text.");
    std::exception_ptr exception;
    bool hold = false;
    std::vector<Call> calls;
    std::shared_ptr<QPromise<CleanResult>> held;

    QFuture<CleanResult> clean(
        const QString& text, const QString& prompt, std::optional<LocalCleanupModelKind> modelKind) override
    {
        calls.push_back({ text, prompt, modelKind });
        auto promise = std::make_shared<QPromise<CleanResult>>();
        promise->start();
        auto future = promise->future();
        if (hold) {
            held = promise;
            return future;
        }
        if (exception) {
            promise->setException(exception);
        } else {
            promise->addResult(outcome);
        }
        promise->finish();
        return future;
    }

    void answer(CleanResult result)
    {
        held->addResult(std::move(result));
        held->finish();
    }
};
