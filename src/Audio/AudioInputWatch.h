#pragma once
#include "Platform/AudioSourceWatcher.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// Follows the sound server's input sources for the application object: whether the server is
// reachable and whether a microphone is there, as the platform's watcher reports them (it also
// tries a vanished server again with a bounded back-off). Every change reaches onChange on the
// main thread, with the availability before it (absent for the first answer).
//
// Main thread. Without an installed watcher nothing is reported.
class AudioInputWatch : public QObject {
    Q_OBJECT

public:
    using Availability = AudioSourceWatcher::Availability;

    // The installed platform's watcher unless one is given.
    explicit AudioInputWatch(std::unique_ptr<AudioSourceWatcher> watcher = nullptr, QObject* parent = nullptr);
    ~AudioInputWatch() override;

    std::function<void(const std::optional<Availability>& before, const Availability& now)> onChange;

    void start();
    void stop();
    bool isWatching() const { return watching_; }
    // The last availability reported; absent before the first answer.
    const std::optional<Availability>& availability() const { return availability_; }

    // The debug-log line for a change ("Audio input: …").
    static QString describe(const Availability& availability);

private:
    std::unique_ptr<AudioSourceWatcher> watcher_;
    std::optional<Availability> availability_;
    bool watching_ = false;
};
