#pragma once
#include <QByteArray>
#include <QString>

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

// One connection to a PulseAudio server (PipeWire's Pulse server too) with its own threaded main
// loop. The queries below take the loop's lock themselves and wait for the answer: never call
// them with the lock held or from a stream callback. Every wait is bounded (`timeout`, or the limit
// given to open()), so a server that stops answering makes a call fail instead of hanging its caller.
class PulseAudioConnection {
public:
    struct ServerInfo {
        QString defaultSinkName;
        QString defaultSourceName;
    };

    struct SourceInfo {
        std::uint32_t index = PA_INVALID_INDEX;
        QString name;
        std::optional<QString> description;
        pa_sample_spec sampleSpec {};
        pa_channel_map channelMap {};
        bool isMonitor = false;
    };

    struct SinkInfo {
        QString name;
        QString monitorSourceName;
        pa_sample_spec sampleSpec {};
        pa_channel_map channelMap {};
    };

    // How long any one wait for the server may take unless open() is given another limit.
    static constexpr pa_usec_t timeout = 5 * PA_USEC_PER_SEC;

    // Connects to `server` (empty: the default server, $PULSE_SERVER included) without starting
    // one; the server's error text on failure. `waitLimit` bounds each wait of this connection.
    static std::expected<std::unique_ptr<PulseAudioConnection>, QString> open(
        const QString& server, const char* clientName, pa_usec_t waitLimit = timeout);
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    bool isReady();
    // The text of the context's last error; call with the loop's lock held.
    QString lastError() const;

    std::optional<ServerInfo> serverInfo();
    std::optional<std::vector<SourceInfo>> sources();
    std::optional<SourceInfo> sourceByIndex(std::uint32_t index);
    std::optional<SourceInfo> sourceByName(const QString& name);
    std::optional<SinkInfo> sinkByName(const QString& name);

    // Waits, with the lock held, until `op` is done (or cancels it after the wait limit), then releases
    // it. False when it did not complete.
    bool waitFor(pa_operation* op);

    // A time limit on a wait with the lock held: while it lives, the loop is woken when the
    // connection's wait limit is up and expired() turns true. Make and destroy it with the lock held.
    class Deadline {
    public:
        explicit Deadline(PulseAudioConnection& connection);
        ~Deadline();
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;
        bool expired() const { return expired_; }

    private:
        static void fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
        pa_threaded_mainloop* loop_;
        pa_mainloop_api* api_;
        pa_time_event* event_ = nullptr;
        bool expired_ = false;
    };

    // Scoped lock of the main loop.
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop)
            : loop_(loop)
        {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Connects a record stream (its callbacks already set) to `source` with fragments of
    // `fragmentBytes`, and waits until it records. On failure the stream is released and set to
    // null, and the error says why. Call with the lock held.
    std::expected<void, QString> connectRecordStream(
        pa_stream*& stream, const QByteArray& source, std::uint32_t fragmentBytes, pa_stream_flags_t flags);
    // Detaches the stream's callbacks, disconnects and releases it, and sets it to null. Call with
    // the lock held.
    static void releaseStream(pa_stream*& stream);

    // Hands each fragment a record stream has ready to `deliver(const void* data, std::size_t
    // bytes)` and drops it; a hole in the stream is dropped unseen. Call from the read callback.
    template <typename Deliver> static void readAvailable(pa_stream* stream, Deliver&& deliver)
    {
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
                return;
            }
            if (data != nullptr) {
                deliver(data, bytes);
            }
            pa_stream_drop(stream);
        }
    }

    // "<float32le 2ch 44100Hz front-left,front-right>"
    static QString describe(const pa_sample_spec& sampleFormat, const pa_channel_map& map);

private:
    PulseAudioConnection() = default;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_usec_t waitLimit_ = timeout;
};
