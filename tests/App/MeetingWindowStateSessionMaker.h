#pragma once
// Meeting sessions for the window state's recording tests: made on a fake capture, fake timers and
// a pipeline that never transcribes, saving into a given folder; `startedSession` waits until the
// session records.
#include "Meeting/MeetingSession.h"
#include "Transcription/ChunkedTranscriptionPipeline.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"

#include <QStringList>

#include <memory>

namespace windowedits {

struct SessionMaker {
    explicit SessionMaker(QString folder)
        : saveDirectory(std::move(folder))
    {
    }

    QString saveDirectory;
    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    QStringList consoleLines;

    std::shared_ptr<MeetingSession> session(const QString& name)
    {
        MeetingSession::Options options;
        options.capture = std::make_shared<FakeMeetingAudioCapture>();
        options.timers = timers;
        options.consoleLine = [this](const QString& line) { consoleLines << line; };
        options.pipelineFactory = [](const QString& directory, double interval) {
            return std::make_unique<ChunkedTranscriptionPipeline>(
                [](std::vector<float>) { return QtFuture::makeReadyFuture(std::optional<QString>()); }, directory,
                interval);
        };
        return std::make_shared<MeetingSession>(name, nullptr, saveDirectory, std::move(options));
    }

    std::shared_ptr<MeetingSession> startedSession(const QString& name)
    {
        auto made = session(name);
        const auto started = awaitResult(made->start());
        EXPECT_TRUE(started.has_value());
        return made;
    }
};

} // namespace windowedits
