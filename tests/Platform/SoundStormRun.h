#pragma once
// vs_sound_storm run against a private PulseAudio server on a busy machine whose output goes away
// and comes back (a headset unplugged, the default output changed), is suspended and resumed, and
// whose server is restarted meanwhile.
#include "Audio/PulseAudioTestServer.h"
#include "support/EventLoop.h"
#include "support/NarrowedAffinity.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace SoundStormRun {

// Threads that keep a CPU busy while they live, as other work on a loaded machine does.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                while (!stop_) {
                    spins_ = spins_ + 1;
                }
            });
        }
    }
    ~BusyLoops()
    {
        stop_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<unsigned long> spins_ = 0;
    std::vector<std::thread> threads_;
};

struct Outcome {
    // no private server could be started: nothing ran
    bool serverMissing = false;
    bool serverRestarted = true;
    // turns of the output's coming and going
    int turns = 0;
    // the storm ended by itself, in time
    bool ended = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QString printed;
    QString errors;
};

// Runs the storm for `stormMs` (its first argument) with the rest of `arguments`, and waits for it
// to end at most `endWithin` after.
inline Outcome run(int stormMs, QStringList arguments, std::chrono::milliseconds endWithin)
{
    Outcome outcome;
    PulseAudioTestServer server(QStringLiteral("load-module module-null-sink sink_name=out\nset-default-sink out"));
    if (!server.isReady()) {
        outcome.serverMissing = true;
        return outcome;
    }
    // one CPU for the player, the server and two busy loops
    NarrowedAffinity narrowed(1);
    BusyLoops load(2);

    QProcess storm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server.server());
    storm.setProcessEnvironment(env);
    arguments.prepend(QString::number(stormMs));
    storm.start(QStringLiteral(VS_SOUND_STORM), arguments);
    if (!storm.waitForStarted(scaledWaitMs())) {
        return outcome;
    }

    const auto pactl = [&server](const QString& line) { server.pactl(line.split(QLatin1Char(' '))); };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pause(10, 60);
    QElapsedTimer clock;
    clock.start();
    for (; clock.elapsed() < stormMs && storm.state() == QProcess::Running; ++outcome.turns) {
        happensWithin([] { return false; }, std::chrono::milliseconds(pause(random)));
        if (outcome.turns % 10 == 9) {
            server.kill();
            if (!server.start()) {
                outcome.serverRestarted = false;
                break;
            }
        } else if (outcome.turns % 5 == 2) {
            pactl(QStringLiteral("suspend-sink out 1"));
            pactl(QStringLiteral("suspend-sink out 0"));
        } else {
            pactl(QStringLiteral("unload-module module-null-sink"));
            pactl(QStringLiteral("load-module module-null-sink sink_name=out"));
            pactl(QStringLiteral("set-default-sink out"));
        }
    }
    // (waitForFinished answers false for a process that has already ended)
    outcome.ended
        = storm.state() == QProcess::NotRunning || storm.waitForFinished(int(scaledWaitLimit(endWithin).count()));
    if (!outcome.ended) {
        storm.kill();
        storm.waitForFinished();
    }
    outcome.exitStatus = storm.exitStatus();
    outcome.exitCode = storm.exitCode();
    outcome.printed = QString::fromUtf8(storm.readAllStandardOutput());
    outcome.errors = QString::fromUtf8(storm.readAllStandardError().right(2000));
    return outcome;
}

// The storm ran through its turns of the output's coming and going and ended by itself, normally.
inline testing::AssertionResult endedNormally(const Outcome& outcome)
{
    if (!outcome.serverRestarted) {
        return testing::AssertionFailure() << "the server did not start again";
    }
    if (outcome.turns <= 10) {
        return testing::AssertionFailure() << "only " << outcome.turns << " turns of the output";
    }
    if (!outcome.ended) {
        return testing::AssertionFailure() << "the player hung the process";
    }
    if (outcome.exitStatus != QProcess::NormalExit || outcome.exitCode != 0) {
        return testing::AssertionFailure()
            << "the player ended the process (" << outcome.exitCode << "): " << outcome.errors.toStdString();
    }
    return testing::AssertionSuccess();
}

} // namespace SoundStormRun
