/*
 * Puts a meeting session together from fakes, so that a test decides when capture answers, what a
 * chunk is transcribed as and when a timer fires. options() wires the fakes and a pipeline
 * factory, and make() builds the session from them. The pipeline pointer stays null until the
 * session has called that factory. notes() and read() then show what reached the archive on disk.
 */
#pragma once
// A meeting session on a fake capture, a chunk pipeline whose transcription the test answers, and
// timers the test fires; the archive is a temporary folder and the chunk audio goes into a
// throw-away home's cache.
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Transcription/ChunkedTranscriptionPipeline.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/QtPrinters.h"
#include "support/ScopedHome.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class MeetingSessionRig : public ::testing::Test {
protected:
    MeetingSession::Options options()
    {
        MeetingSession::Options o;
        o.capture = capture;
        o.timers = timers;
        o.consoleLine = [this](const QString& line) { console << line; };
        o.pipelineFactory = [this](const QString& directory, double interval) {
            auto made = std::make_unique<ChunkedTranscriptionPipeline>(
                [this](std::vector<float> samples) {
                    // the chunk's first sample names what was "heard"
                    const float first = samples.empty() ? 0.0f : samples.front();
                    // A chunk starting with 0.25f comes back as "heard 25", an empty one as "heard
                    // 0".
                    return QtFuture::makeReadyFuture(
                        std::optional<QString>(QStringLiteral("heard %1").arg(qRound(first * 100))));
                },
                directory, interval);
            // Borrowed before the unique_ptr is handed over: whoever called the factory owns the
            // pipeline, and this pointer is good only as long as that owner keeps it.
            pipeline = made.get();
            return made;
        };
        return o;
    }

    MeetingSession& make(const QString& name = QStringLiteral("Weekly sync"), MeetingSession::Options o = {})
    {
        // Options without a capture count as not given. The new session is built before the
        // assignment destroys the earlier one.
        session = std::make_unique<MeetingSession>(name, nullptr, archive.path(), o.capture ? std::move(o) : options());
        return *session;
    }

    static bool finishes(QFuture<void> future)
    {
        return spinUntil([&] { return future.isFinished(); });
    }

    // Every note file in the archive.
    QStringList notes() const
    {
        QStringList files;
        QDirIterator it(archive.path(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        return files;
    }

    static QString read(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    ScopedHome home;
    QTemporaryDir archive;
    std::shared_ptr<FakeMeetingAudioCapture> capture = std::make_shared<FakeMeetingAudioCapture>();
    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    ChunkedTranscriptionPipeline* pipeline = nullptr;
    QStringList console;
    // Declared last so that it is destroyed first, while the console, fakes and folders its
    // callbacks use still exist.
    std::unique_ptr<MeetingSession> session;
};
