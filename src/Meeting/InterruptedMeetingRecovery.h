#pragma once
#include "Meeting/MeetingAudioSpool.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

// Meetings whose app ended while they recorded, found at the next launch in the audio spool
// (MeetingAudioSpool) and turned into their notes: the kept audio of each stream is transcribed
// in 30-second pieces (the microphone's as "me", the system audio's as the far side, at the
// piece's place on the meeting's clock; a piece without a sample above the loudness a recording
// counts as no audio is silence and not transcribed), the note the meeting had begun (or a new
// one in its archive folder) gets those segments and an end at the start plus the audio's length,
// and the spool folder goes once the note is written. What the note already held that the
// recording does not make (its title, attendees, notes, kept sections) stays.
//
// `find` reads the disk (any thread); `recover` runs on the main thread and transcribes through
// the given function, one piece at a time.
struct InterruptedMeetingRecovery {
    struct Interrupted {
        QString folder;
        MeetingAudioSpool::Record record;
    };
    struct Recovered {
        QString noteFile;
        QString meetingName;
        int segments = 0;
    };
    using Transcribe = std::function<QFuture<std::optional<QString>>(std::vector<float> samples)>;

    static constexpr double pieceSeconds = 30;

    // The spool folders under `root` whose lock no live process holds, oldest start first.
    static QList<Interrupted> find(const QString& root);
    // Whether the app is ending: a recovery that sees it before the note is written stops there,
    // since the engine's answers may then be cut short.
    using Ending = std::function<bool()>;

    // The note of one interrupted meeting, or why it could not be written (the spool then stays;
    // so it does when the speech model answered none of the pieces, and when the app is ending).
    static QFuture<std::expected<Recovered, QString>> recover(
        const Interrupted& meeting, Transcribe transcribe, Ending ending = {});
    // What the user is told of a recovered meeting.
    static QString recoveredMessage(const Recovered& recovered);
};
