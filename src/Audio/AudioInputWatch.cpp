/*
 * Relays the platform watcher's reports to the main thread and passes on the ones that differ from
 * the last. The last availability outlives stop(), so a restart that finds the same state does not
 * call onChange.
 */
#include "Audio/AudioInputWatch.h"

#include "Platform/AudioPlatform.h"
#include "Support/MainThread.h"

AudioInputWatch::AudioInputWatch(std::unique_ptr<AudioSourceWatcher> watcher, QObject* parent)
    : QObject(parent)
    , watcher_(watcher ? std::move(watcher) : AudioPlatform::makeSourceWatcher())
{
}

AudioInputWatch::~AudioInputWatch()
{
    stop();
}

void AudioInputWatch::start()
{
    if (!watcher_ || watching_) {
        return;
    }
    // Set before the watcher starts, so that an answer arriving during start() is not dropped by
    // the check below.
    watching_ = true;
    QPointer<AudioInputWatch> self(this);
    watcher_->start([self](const Availability& now) {
        MainThread::post(self, [now](AudioInputWatch& watch) {
            // A report posted before stop() may run after it and is ignored.
            if (!watch.watching_ || watch.availability_ == now) {
                return;
            }
            const auto before = std::exchange(watch.availability_, now);
            if (watch.onChange) {
                watch.onChange(before, now);
            }
        });
    });
}

void AudioInputWatch::stop()
{
    if (!watcher_ || !watching_) {
        return;
    }
    // Cleared first, so that reports arriving while the watcher stops are dropped.
    watching_ = false;
    watcher_->stop();
}

QString AudioInputWatch::describe(const Availability& availability)
{
    if (!availability.serverReachable) {
        return QStringLiteral("Audio input: the sound server is not reachable (") + availability.detail
            + QStringLiteral("); trying again.");
    }
    if (!availability.inputAvailable) {
        return QStringLiteral("Audio input: the sound server has no input source.");
    }
    return QStringLiteral("Audio input: input source available (") + availability.detail + QStringLiteral(").");
}
