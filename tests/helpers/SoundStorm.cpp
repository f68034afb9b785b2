// Plays the start and stop sounds in a tight loop, as fast dictations would, in a process of its
// own, so that a test can stop its sound server, suspend its sink or load the machine meanwhile
// and check that the process ends normally.
//
//   vs_sound_storm MILLISECONDS [SEED [PAUSE]]
//     plays one of the two sounds every 0 to PAUSE ms (default 40; the pick and the pause drawn
//     from SEED) for MILLISECONDS, then drops the player and exits 0 after printing
//     "plays:<count>".
// PULSE_SERVER picks the sound server, as for the app.
#include "Platform/Linux/PulseSoundPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <random>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int milliseconds = arguments.size() > 1 ? arguments.at(1).toInt() : 2000;
    const unsigned seed = arguments.size() > 2 ? arguments.at(2).toUInt() : 1;
    const int longestPause = arguments.size() > 3 ? arguments.at(3).toInt() : 40;

    auto player = std::make_unique<PulseSoundPlayer>();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, longestPause);
    std::bernoulli_distribution pickStart(0.5);
    QElapsedTimer clock;
    clock.start();
    int plays = 0;

    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (clock.elapsed() >= milliseconds) {
            player.reset();
            std::printf("plays:%d\n", plays);
            std::fflush(stdout);
            app.quit();
            return;
        }
        player->play(pickStart(random) ? SoundPlayer::Sound::start : SoundPlayer::Sound::stop);
        ++plays;
        timer.start(pause(random));
    });
    timer.start(0);
    return app.exec();
}
