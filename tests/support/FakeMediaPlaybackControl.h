/*
 * Moves player names between `playing` and `paused` as pauses and resumes come in, answering at
 * once or on demand.
 */
#pragma once
#include "Platform/MediaPlaybackControl.h"

// Players by name; `playing` are the ones currently playing. Records every call. With
// `deferPauses` the pause answers wait until finishPauses().
class FakeMediaPlaybackControl : public MediaPlaybackControl {
public:
    QStringList playing;
    QStringList paused;
    QStringList calls;
    bool deferPauses = false;
    QList<std::function<void()>> pendingAnswers;

    void pausePlayingPlayers(std::function<void(QStringList)> done) override
    {
        calls << QStringLiteral("pause");
        // Copied before the list is cleared, so a deferred answer still names the players this
        // call paused.
        const QStringList now = playing;
        paused += now;
        playing.clear();
        if (deferPauses) {
            pendingAnswers.append([done, now] { done(now); });
        } else {
            done(now);
        }
    }
    void resumePlayers(const QStringList& players) override
    {
        calls << QStringLiteral("resume:") + players.join(QLatin1Char(','));
        for (const QString& player : players) {
            // Only players paused here start again; a name held twice returns once.
            if (paused.removeAll(player) > 0) {
                playing << player;
            }
        }
    }
    void finishPauses()
    {
        // Emptied first, so a pause requested by an answer waits for the next call.
        const auto answers = std::exchange(pendingAnswers, {});
        for (const auto& answer : answers) {
            answer();
        }
    }
};
