#pragma once
#include "QA/LLMProvider.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

// A language-model provider whose replies a test scripts, one turn per `complete` call (the last
// turn repeats). A turn's events are sent one per main-loop pass, then the stream finishes (with
// the turn's error when it has one). A held turn sends nothing until `release()`. Every call is
// recorded with what the model was sent.
class ScriptedLLMProvider : public LLMProvider {
public:
    struct Turn {
        Turn(QList<ProviderEvent> events = {}, std::optional<QString> error = std::nullopt, bool held = false)
            : events(std::move(events))
            , error(std::move(error))
            , held(held)
        {
        }
        QList<ProviderEvent> events;
        std::optional<QString> error;
        bool held = false;
    };
    struct Call {
        QString system;
        QList<LLMMessage> messages;
        QList<LLMTool> tools;
    };

    QList<Turn> turns;
    QList<Call> calls;
    int cancelledStreams = 0;

    std::shared_ptr<Stream> complete(
        const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools) override
    {
        calls.append(Call { system, messages, tools });
        const Turn turn = turns.isEmpty() ? Turn {} : turns[std::min<qsizetype>(calls.size() - 1, turns.size() - 1)];
        return Stream::make([this, turn](Stream& stream, Stream::Continuation continuation) {
            auto state = std::make_shared<State>();
            state->turn = turn;
            state->continuation = continuation;
            stream.setTerminationHandler([this] { ++cancelledStreams; });
            if (turn.held) {
                held_.append(state);
            } else {
                step(state);
            }
        });
    }

    // Lets the held turns go on.
    void release()
    {
        for (const auto& state : std::exchange(held_, {})) {
            step(state);
        }
    }

    // A turn that says `text` and ends it.
    static Turn textTurn(const QString& text, qint64 inputTokens = 0, qint64 outputTokens = 0)
    {
        return Turn { { ProviderEvent::textDelta(text),
            ProviderEvent::stop(StopReason::endTurn(), { inputTokens, outputTokens, 0, 0 }) } };
    }

private:
    struct State {
        Turn turn;
        Stream::Continuation continuation;
        qsizetype next = 0;
    };
    QList<std::shared_ptr<State>> held_;

    static void step(std::shared_ptr<State> state)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                if (state->next < state->turn.events.size()) {
                    state->continuation.yield(state->turn.events[state->next++]);
                    step(state);
                } else {
                    state->continuation.finish(state->turn.error);
                }
            },
            Qt::QueuedConnection);
    }
};

// The bytes of a file of tests/fixtures/interop.
inline QByteArray interopFixture(const QString& name)
{
    QFile file(QStringLiteral(VS_INTEROP_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
