/*
 * Plays 16-bit mono samples. PulsePlaybackServer keeps one connection and replaces it once it has
 * died; a PulsePlaybackVoice has one current stream on it, which the next play replaces. play()
 * connects the stream, the state and write callbacks run feed() as the server gets room, and a
 * final drain leads through onDrained() to end(). The voice's state is guarded by the main loop's
 * lock, which the callbacks already hold and other callers of its methods must take. Streams have
 * to be released before their connection goes, so disconnect() calls releaseStreams_ first.
 */
#include "Platform/Linux/PulsePlayback.h"

namespace {

// How long one wait for the server may take on a player's thread, and how long after a failed
// connection the plays are skipped before the next try.
constexpr pa_usec_t connectLimit = 2 * PA_USEC_PER_SEC;
constexpr qint64 retryAfterMs = 1000;

} // namespace

PulsePlaybackServer::PulsePlaybackServer(QString server, const char* clientName, std::function<void()> releaseStreams)
    : server_(std::move(server))
    , clientName_(clientName)
    , releaseStreams_(std::move(releaseStreams))
{
}

PulsePlaybackServer::~PulsePlaybackServer()
{
    disconnect();
}

void PulsePlaybackServer::disconnect()
{
    if (connection_) {
        {
            // The inner block gives up the lock before the connection, and the main loop with it,
            // is destroyed.
            PulseAudioConnection::Lock lock(connection_->mainloop());
            releaseStreams_();
        }
        connection_.reset();
    }
}

PulseAudioConnection* PulsePlaybackServer::ready()
{
    if (connection_) {
        PulseAudioConnection::Lock lock(connection_->mainloop());
        if (pa_context_get_state(connection_->context()) == PA_CONTEXT_READY) {
            return connection_.get();
        }
    }
    disconnect();
    // Keeps plays from waiting on an absent server each time: 400 ms after a failure this returns
    // null at once, and from 1,000 ms on it tries again. error_ still holds the reason of the last
    // failed try.
    if (sinceFailure_.isValid() && sinceFailure_.elapsed() < retryAfterMs) {
        return nullptr;
    }
    auto opened = PulseAudioConnection::open(server_, clientName_, connectLimit);
    if (!opened) {
        error_ = opened.error();
        sinceFailure_.start();
        return nullptr;
    }
    sinceFailure_.invalidate();
    ++connections_;
    connection_ = std::move(*opened);
    return connection_.get();
}

PulsePlayback PulsePlaybackServer::playback(const PulsePlaybackVoice& voice) const
{
    PulsePlayback answer;
    if (connection_) {
        // The stream callbacks change the counts, so they are copied under the lock. Without a
        // connection no callback can run, and none is needed.
        PulseAudioConnection::Lock lock(connection_->mainloop());
        answer = voice.counts();
        answer.playing = voice.playing();
    } else {
        answer = voice.counts();
    }
    answer.connections = connections_;
    return answer;
}

PulsePlaybackVoice::PulsePlaybackVoice(const char* streamName)
    : name_(streamName)
{
}

PulsePlaybackVoice::~PulsePlaybackVoice()
{
    // (the owner releases every stream with the lock held before the connection goes)
}

bool PulsePlaybackVoice::play(
    pa_context* context, QByteArray pcm, int sampleRate, std::uint32_t bufferBytes, std::function<void()> ended)
{
    // Must come before release(), which resets done_. A stream that has finished or failed is
    // already done and does not count as cut short.
    if (stream_ != nullptr && !done_) {
        ++counts_.cutShort;
    }
    // Clears the samples and the ended handler of the previous play, so the new ones are stored
    // after it. The handler of a play that is cut short is dropped without being called.
    release();
    pcm_ = std::move(pcm);
    written_ = 0;
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = std::uint32_t(sampleRate);
    sampleFormat.channels = 1;
    stream_ = pa_stream_new(context, name_, &sampleFormat, nullptr);
    if (stream_ == nullptr) {
        counts_.lastError = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        ++counts_.skipped;
        return false;
    }
    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    // All bits set leaves a value to the server. tlength is the amount of audio it tries to keep
    // buffered.
    attributes.tlength = bufferBytes == 0 ? std::uint32_t(-1) : bufferBytes;
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(-1);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWritable, this);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        counts_.lastError = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        ++counts_.skipped;
        release();
        return false;
    }
    // Stored only after the connect succeeded, so a play that returns false does not call it.
    ended_ = std::move(ended);
    ++counts_.starts;
    return true;
}

void PulsePlaybackVoice::release()
{
    ended_ = nullptr;
    if (drain_ != nullptr) {
        // Without the cancel, onDrained() could still be called for a stream that is being given
        // up.
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }
    if (stream_ != nullptr) {
        // The callbacks go first, because disconnecting changes the state and would lead back into
        // onState().
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        switch (pa_stream_get_state(stream_)) {
        case PA_STREAM_CREATING:
            // it cannot be disconnected until the server has made it; then it is, so that it
            // never stays behind on the server
            pa_stream_set_state_callback(stream_, onLeavingState, nullptr);
            leaving_.push_back(stream_);
            break;
        case PA_STREAM_READY:
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            break;
        // A stream that has failed, has terminated or was not connected has nothing to disconnect;
        // only the reference is dropped.
        default:
            pa_stream_unref(stream_);
            break;
        }
        stream_ = nullptr;
    }
    pcm_.clear();
    written_ = 0;
    done_ = false;
    sweep();
}

// Used before the connection goes: unlike sweep(), it does not wait for leaving streams to end.
void PulsePlaybackVoice::releaseAll()
{
    release();
    for (pa_stream* gone : leaving_) {
        pa_stream_set_state_callback(gone, nullptr, nullptr);
        pa_stream_unref(gone);
    }
    leaving_.clear();
}

void PulsePlaybackVoice::sweep()
{
    std::erase_if(leaving_, [](pa_stream* gone) {
        // Good means still being created or ready, so a leaving stream is kept until its
        // disconnect is complete or it has failed.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(gone))) {
            return false;
        }
        pa_stream_set_state_callback(gone, nullptr, nullptr);
        pa_stream_unref(gone);
        return true;
    });
}

void PulsePlaybackVoice::onLeavingState(pa_stream* stream, void*)
{
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    }
}

// Writes as much of the samples as the server takes now; once all are written, drains them
// (a drain also starts a stream that waits for more data before it plays).
void PulsePlaybackVoice::feed()
{
    // Once a drain is pending nothing more is written; a second drain would overwrite drain_ and
    // lose the first operation.
    if (done_ || drain_ != nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return;
    }
    const std::size_t room = pa_stream_writable_size(stream_);
    if (room == std::size_t(-1)) {
        return;
    }
    // With 10,000 bytes to play and room for 4,096 each time, three calls write 4,096, 4,096 and
    // 1,808 bytes.
    const auto bytes = std::min(qsizetype(room), pcm_.size() - written_);
    if (bytes > 0) {
        // With no free callback given, the library copies the data, so pcm_ may be cleared
        // afterwards.
        if (pa_stream_write(stream_, pcm_.constData() + written_, std::size_t(bytes), nullptr, 0, PA_SEEK_RELATIVE)
            != 0) {
            return;
        }
        written_ += bytes;
        counts_.bytesWritten += bytes;
    }
    // Also true for empty samples, which are drained at once and so still reach end().
    if (written_ == pcm_.size()) {
        drain_ = pa_stream_drain(stream_, onDrained, this);
    }
}

void PulsePlaybackVoice::end()
{
    done_ = true;
    // Taken out before the call so that it runs at most once: after a drain, the disconnect can
    // bring a terminated state and with it a second end().
    if (auto ended = std::exchange(ended_, nullptr)) {
        ended();
    }
}

void PulsePlaybackVoice::onState(pa_stream* stream, void* userdata)
{
    auto* voice = static_cast<PulsePlaybackVoice*>(userdata);
    if (stream != voice->stream_) {
        return;
    }
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        voice->feed();
        break;
    case PA_STREAM_FAILED:
        voice->counts_.lastError = QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        voice->end();
        break;
    case PA_STREAM_TERMINATED:
        voice->end();
        break;
    default:
        break;
    }
}

void PulsePlaybackVoice::onWritable(pa_stream* stream, std::size_t, void* userdata)
{
    auto* voice = static_cast<PulsePlaybackVoice*>(userdata);
    if (stream == voice->stream_) {
        voice->feed();
    }
}

void PulsePlaybackVoice::onDrained(pa_stream* stream, int success, void* userdata)
{
    auto* voice = static_cast<PulsePlaybackVoice*>(userdata);
    if (stream != voice->stream_) {
        return;
    }
    if (voice->drain_ != nullptr) {
        pa_operation_unref(voice->drain_);
        voice->drain_ = nullptr;
    }
    // A drain that did not succeed still ends the play below, but is not counted as finished.
    if (success != 0) {
        ++voice->counts_.finished;
    }
    // played: the server lets its stream go (so that an idle output may sleep); the stream
    // object itself goes with the next play
    pa_stream_disconnect(stream);
    voice->end();
}
