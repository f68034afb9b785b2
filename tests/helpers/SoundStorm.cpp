// Plays the start and stop sounds, or the lab's clips, in a tight loop, as fast dictations (or a
// user clicking through recordings) would, in a process of its own, so that a test can stop its
// sound server, suspend its sink or load the machine meanwhile and check that the process ends
// normally.
//
//   vs_sound_storm MILLISECONDS [SEED [PAUSE [clips]]]
//     plays one of the two sounds every 0 to PAUSE ms (default 40; the pick and the pause drawn
//     from SEED) for MILLISECONDS, then drops the player and exits 0 after printing
//     "plays:<count>". With "clips", plays a clip of 50 to 400 ms instead (now and then stops the
//     clip playing instead), asks whether one plays after each step, and also prints
//     " longest-call-ms:<ms>": the longest the main thread spent in one call of the clip player.
// PULSE_SERVER picks the sound server, as for the app.
#include "Platform/Linux/PulseAudioClipPlayer.h"
#include "Platform/Linux/PulseSoundPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>

namespace {

std::vector<float> clipTone(int milliseconds)
{
    std::vector<float> samples(std::size_t(milliseconds) * 16);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 16000.0));
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int milliseconds = arguments.size() > 1 ? arguments.at(1).toInt() : 2000;
    const unsigned seed = arguments.size() > 2 ? arguments.at(2).toUInt() : 1;
    const int longestPause = arguments.size() > 3 ? arguments.at(3).toInt() : 40;
    const bool clips = arguments.size() > 4 && arguments.at(4) == QLatin1String("clips");

    std::unique_ptr<PulseSoundPlayer> sounds;
    std::unique_ptr<PulseAudioClipPlayer> clipPlayer;
    if (clips) {
        clipPlayer = std::make_unique<PulseAudioClipPlayer>();
    } else {
        sounds = std::make_unique<PulseSoundPlayer>();
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, longestPause);
    std::uniform_int_distribution<int> clipLength(50, 400);
    std::bernoulli_distribution pickStart(0.5);
    std::bernoulli_distribution pickStop(0.2);
    QElapsedTimer clock;
    clock.start();
    int plays = 0;
    qint64 longestCallNs = 0;

    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (clock.elapsed() >= milliseconds) {
            sounds.reset();
            clipPlayer.reset();
            std::printf("plays:%d", plays);
            if (clips) {
                std::printf(" longest-call-ms:%lld", static_cast<long long>(longestCallNs / 1000000));
            }
            std::printf("\n");
            std::fflush(stdout);
            app.quit();
            return;
        }
        if (clips) {
            const bool stopping = pickStop(random);
            std::vector<float> clip = stopping ? std::vector<float>() : clipTone(clipLength(random));
            QElapsedTimer call;
            call.start();
            if (stopping) {
                clipPlayer->stop();
            } else {
                clipPlayer->play(std::move(clip), 16000);
            }
            (void)clipPlayer->isPlaying();
            longestCallNs = std::max(longestCallNs, call.nsecsElapsed());
        } else {
            sounds->play(pickStart(random) ? SoundPlayer::Sound::start : SoundPlayer::Sound::stop);
        }
        ++plays;
        timer.start(pause(random));
    });
    timer.start(0);
    return app.exec();
}
