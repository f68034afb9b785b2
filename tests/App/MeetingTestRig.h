#pragma once
// The application object of AppStateRig with real meeting sessions on fake captures: a chunk
// pipeline whose transcription names the chunk's first sample, timers fired by hand, the
// application object's own tagger, and the notices of the meeting's end.
#include "App/AppStateTestRig.h"
#include "App/MeetingRoad.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/Notifications.h"
#include "Transcription/ChunkedTranscriptionPipeline.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QPromise>

namespace appstatetest {

class MeetingRig : public AppStateRig {
protected:
    MeetingRig()
    {
        QObject::connect(&Notifications::instance(), &Notifications::meetingRecordingStopped, &receiver,
            [this](const QVariant& object) { stoppedNotices << object; });
    }

    struct Meeting {
        std::shared_ptr<MeetingSession> session;
        std::shared_ptr<FakeMeetingAudioCapture> capture;
        // set when the session starts
        std::shared_ptr<ChunkedTranscriptionPipeline*> pipeline
            = std::make_shared<ChunkedTranscriptionPipeline*>(nullptr);
        void transcribed(AudioStreamSource source, double start, const QString& text) const
        {
            (*pipeline)->onSegmentTranscribed({ source, start, start + 30, text });
        }
    };

    // The application object whose meetings record on fake captures and fake timers.
    AppState& buildWithFakeMeetingCaptures()
    {
        auto deps = dependencies();
        deps.meetingCaptureFactory = [] { return std::make_shared<FakeMeetingAudioCapture>(); };
        deps.meetingTimers = std::make_shared<FakeMeetingTimerSource>();
        return build(std::move(deps));
    }

    // A session of `app` on a fake capture, with the application object's tagger.
    Meeting makeMeeting(AppState& app, const QString& name = QStringLiteral("Weekly sync"))
    {
        Meeting m;
        m.capture = std::make_shared<FakeMeetingAudioCapture>();
        MeetingSession::Options o;
        o.capture = m.capture;
        o.timers = std::make_shared<FakeMeetingTimerSource>();
        o.consoleLine = [](const QString&) {};
        o.remoteSpeakerTagger = app.meeting().remoteSpeakerTagger();
        o.pipelineFactory = [pipelineOut = m.pipeline](const QString& directory, double interval) {
            auto made = std::make_unique<ChunkedTranscriptionPipeline>(
                [](std::vector<float> samples) {
                    const float first = samples.empty() ? 0.0f : samples.front();
                    return QtFuture::makeReadyFuture(
                        std::optional<QString>(QStringLiteral("heard %1").arg(qRound(first * 100))));
                },
                directory, interval);
            *pipelineOut = made.get();
            return made;
        };
        m.session = std::make_shared<MeetingSession>(name, &app.transcriber(), archive(), std::move(o));
        return m;
    }

    // Holds the application object's speaker tagging until the test answers the promise.
    static std::shared_ptr<QPromise<std::optional<SpeakerTaggedTranscriptionResult>>> holdTagging(AppState& app)
    {
        auto tagging = std::make_shared<QPromise<std::optional<SpeakerTaggedTranscriptionResult>>>();
        tagging->start();
        app.meeting().speakerTaggingOverride = [tagging](const std::vector<float>&) { return tagging->future(); };
        return tagging;
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }

    static QString read(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    QObject receiver;
    QList<QVariant> stoppedNotices;
};

} // namespace appstatetest
