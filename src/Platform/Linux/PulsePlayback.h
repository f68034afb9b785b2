#pragma once
#include "Platform/Linux/PulseAudioConnection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// What a player has done so far on the sound server, for checks.
struct PulsePlayback {
    // Plays begun (a stream made for each), played to their end, cut short by the next play, and
    // skipped (no server to play them on).
    int starts = 0;
    int finished = 0;
    int cutShort = 0;
    int skipped = 0;
    // Bytes of sound handed to the server.
    qint64 bytesWritten = 0;
    // A stream is set up or playing now.
    bool playing = false;
    // Connections to the server opened so far (by the player).
    int connections = 0;
    // Why the last connection or stream failed; empty when none did.
    QString lastError;
};

// The connection of a player to the PulseAudio server, opened when a play needs it and opened
// again after the server went away. Opening waits on the server (for long when the machine is
// busy), so it is only ever used on the player's own thread; while there is no server, a failed
// connection is tried again at most once a second.
class PulsePlaybackVoice;

class PulsePlaybackServer {
public:
    // `server`: where the sound server is (empty: the default one, $PULSE_SERVER included).
    // `releaseStreams` lets every stream on the connection go; it is called with the lock held
    // before the connection is dropped.
    PulsePlaybackServer(QString server, const char* clientName, std::function<void()> releaseStreams);
    ~PulsePlaybackServer();
    PulsePlaybackServer(const PulsePlaybackServer&) = delete;
    PulsePlaybackServer& operator=(const PulsePlaybackServer&) = delete;

    // A connection that is ready; none while there is no server (`error()` says why).
    PulseAudioConnection* ready();
    // Lets the streams go and drops the connection.
    void disconnect();
    PulseAudioConnection* connection() const { return connection_.get(); }
    // What `voice` (a voice whose streams live on this connection) has done so far.
    PulsePlayback playback(const PulsePlaybackVoice& voice) const;
    int connections() const { return connections_; }
    const QString& error() const { return error_; }

private:
    QString server_;
    const char* clientName_;
    std::function<void()> releaseStreams_;
    std::unique_ptr<PulseAudioConnection> connection_;
    QElapsedTimer sinceFailure_;
    int connections_ = 0;
    QString error_;
};

// The plays of one sound source, each on a fresh playback stream: its samples (16-bit mono PCM)
// are written as the server asks for them, then drained, and the stream is let go once they have
// been played; a new play lets the earlier stream go. No stream is ever restarted or waited on,
// so a stream whose setup or drain is under way when the server goes, an output is suspended or
// the next play comes is only ever dropped. Everything here, callbacks included, runs with the
// lock of the connection's main loop held.
class PulsePlaybackVoice {
public:
    explicit PulsePlaybackVoice(const char* streamName);
    ~PulsePlaybackVoice();
    PulsePlaybackVoice(const PulsePlaybackVoice&) = delete;
    PulsePlaybackVoice& operator=(const PulsePlaybackVoice&) = delete;

    // Plays `pcm` at `sampleRate`; `bufferBytes` is the server's target buffer (0: its default).
    // `ended` is called (on the main loop's thread) once this play has ended by itself: played,
    // failed, or its stream gone with the server; never after it was let go. False when no stream
    // could be made (the play is counted as skipped).
    bool play(pa_context* context, QByteArray pcm, int sampleRate, std::uint32_t bufferBytes,
        std::function<void()> ended = {});
    // Lets the stream go, its callbacks detached first so that none of them comes afterwards.
    void release();
    // Every stream let go, also those still being set up (the connection ends right after and
    // takes them with it).
    void releaseAll();
    bool playing() const { return stream_ != nullptr && !done_; }
    PulsePlayback& counts() { return counts_; }
    const PulsePlayback& counts() const { return counts_; }

private:
    void feed();
    void end();
    void sweep();
    static void onState(pa_stream* stream, void* userdata);
    static void onWritable(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onDrained(pa_stream* stream, int success, void* userdata);
    static void onLeavingState(pa_stream* stream, void*);

    const char* name_;
    QByteArray pcm_;
    qsizetype written_ = 0;
    pa_stream* stream_ = nullptr;
    // the drain of the stream's samples, under way
    pa_operation* drain_ = nullptr;
    bool done_ = false;
    std::function<void()> ended_;
    // streams let go while the server was still making them
    std::vector<pa_stream*> leaving_;
    PulsePlayback counts_;
};
