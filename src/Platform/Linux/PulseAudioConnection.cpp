/*
 * Opens a connection to a PulseAudio server and turns libpulse's asynchronous queries into
 * blocking calls. A caller takes the loop's lock, starts an operation and sleeps on the loop; a
 * callback on the loop's thread stores the answer and signals, and the caller wakes and checks the
 * state again. A Deadline adds a timer that signals the same way, which is what bounds the waits.
 * Results are copied into Qt and standard types inside the callbacks, because libpulse's
 * structures are valid only during the call.
 */
#include "Platform/Linux/PulseAudioConnection.h"

#include <pulse/rtclock.h>

namespace {

// Lives on the stack of the waiting method; the callback fills `found` and signals `loop`.
struct SourceQuery {
    pa_threaded_mainloop* loop;
    std::vector<PulseAudioConnection::SourceInfo> found;
};

struct SinkQuery {
    pa_threaded_mainloop* loop;
    std::optional<PulseAudioConnection::SinkInfo> found;
};

struct ServerQuery {
    pa_threaded_mainloop* loop;
    std::optional<PulseAudioConnection::ServerInfo> found;
};

// Only wakes the waiter in open(), which reads the new state itself.
void onContextState(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SourceQuery*>(userdata);
    // libpulse calls this once per source with eol 0, then once more with a nonzero eol and no
    // source, at the end of the list or on an error.
    if (eol == 0 && info != nullptr) {
        PulseAudioConnection::SourceInfo source;
        source.index = info->index;
        source.name = QString::fromUtf8(info->name ? info->name : "");
        if (info->description != nullptr) {
            source.description = QString::fromUtf8(info->description);
        }
        source.sampleSpec = info->sample_spec;
        source.channelMap = info->channel_map;
        // A source that monitors no sink carries PA_INVALID_INDEX here, as a microphone does.
        source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        query->found.push_back(std::move(source));
    }
    // Signalled for each entry too; waitFor() goes back to sleep until the operation has ended.
    pa_threaded_mainloop_signal(query->loop, 0);
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* query = static_cast<SinkQuery*>(userdata);
    if (eol == 0 && info != nullptr) {
        PulseAudioConnection::SinkInfo sink;
        sink.name = QString::fromUtf8(info->name ? info->name : "");
        sink.monitorSourceName = QString::fromUtf8(info->monitor_source_name ? info->monitor_source_name : "");
        sink.sampleSpec = info->sample_spec;
        sink.channelMap = info->channel_map;
        query->found = std::move(sink);
    }
    pa_threaded_mainloop_signal(query->loop, 0);
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<ServerQuery*>(userdata);
    if (info != nullptr) {
        query->found = PulseAudioConnection::ServerInfo { QString::fromUtf8(
                                                              info->default_sink_name ? info->default_sink_name : ""),
            QString::fromUtf8(info->default_source_name ? info->default_source_name : "") };
    }
    pa_threaded_mainloop_signal(query->loop, 0);
}

} // namespace

std::expected<std::unique_ptr<PulseAudioConnection>, QString> PulseAudioConnection::open(
    const QString& server, const char* clientName, pa_usec_t waitLimit)
{
    // Owned from the start, so each early return below cleans up through the destructor.
    std::unique_ptr<PulseAudioConnection> connection(new PulseAudioConnection);
    connection->waitLimit_ = waitLimit;
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (connection->mainloop_ == nullptr) {
        return std::unexpected(QStringLiteral("cannot create the PulseAudio main loop"));
    }
    pa_threaded_mainloop* loop = connection->mainloop_;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "VorntSaffel");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vorntsaffel");
    connection->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), clientName, props);
    pa_proplist_free(props);
    if (connection->context_ == nullptr) {
        return std::unexpected(QStringLiteral("cannot create a PulseAudio context"));
    }
    pa_context_set_state_callback(connection->context_, onContextState, loop);
    if (pa_threaded_mainloop_start(loop) < 0) {
        return std::unexpected(QStringLiteral("cannot start the PulseAudio main loop"));
    }
    // Declared after `connection`, so on an early return it is unlocked before the destructor
    // takes the lock again and stops the loop.
    Lock lock(loop);
    const QByteArray serverName = server.toUtf8();
    if (pa_context_connect(
            connection->context_, server.isEmpty() ? nullptr : serverName.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        return std::unexpected(connection->lastError());
    }
    Deadline deadline(*connection);
    while (true) {
        // The state is read before each wait: a signal sent while nobody waits is lost, and with
        // the lock held the state cannot change between this check and the wait.
        const pa_context_state_t state = pa_context_get_state(connection->context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return std::unexpected(connection->lastError());
        }
        if (deadline.expired()) {
            return std::unexpected(QStringLiteral("the audio server did not answer"));
        }
        pa_threaded_mainloop_wait(loop);
    }
    return connection;
}

// Also runs after an open() that failed partway, so either pointer may still be null.
PulseAudioConnection::~PulseAudioConnection()
{
    if (mainloop_ == nullptr) {
        return;
    }
    if (context_ != nullptr) {
        {
            Lock lock(mainloop_);
            // Detached first, so that disconnecting does not call back into a loop being torn
            // down.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        context_ = nullptr;
    }
    // Stopping joins the loop's thread, which needs the lock to finish; holding it here would
    // deadlock, hence the inner scope above.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool PulseAudioConnection::isReady()
{
    // Takes the lock itself, so it must not be called from a callback on the loop's thread.
    Lock lock(mainloop_);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

QString PulseAudioConnection::lastError() const
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
}

PulseAudioConnection::Deadline::Deadline(PulseAudioConnection& connection)
    : loop_(connection.mainloop_)
    , api_(pa_threaded_mainloop_get_api(connection.mainloop_))
{
    // The timer takes an absolute time on libpulse's clock, in microseconds: with the default
    // limit, now plus 5,000,000.
    event_ = pa_context_rttime_new(connection.context_, pa_rtclock_now() + connection.waitLimit_, fire, this);
}

PulseAudioConnection::Deadline::~Deadline()
{
    if (event_ != nullptr) {
        // Freed before the object goes, since the event holds a pointer to it.
        api_->time_free(event_);
    }
}

void PulseAudioConnection::Deadline::fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    // Runs on the loop's thread with the lock held, as expired() is read, so the flag needs no
    // atomic.
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->expired_ = true;
    pa_threaded_mainloop_signal(deadline->loop_, 0);
}

// Takes over the caller's reference to `op`. A null `op`, from a request that could not be issued,
// counts as not completed.
bool PulseAudioConnection::waitFor(pa_operation* op)
{
    if (op == nullptr) {
        return false;
    }
    Deadline deadline(*this);
    // Waiting gives up the lock while asleep, which lets the callbacks run. Any signal on the loop
    // can end the wait, so both conditions are tested again.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !deadline.expired()) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (!done) {
        // The callback's userdata is on the caller's stack. Cancelling keeps a late answer from
        // writing to it after the caller has returned.
        pa_operation_cancel(op);
    }
    pa_operation_unref(op);
    return done;
}

std::optional<PulseAudioConnection::ServerInfo> PulseAudioConnection::serverInfo()
{
    ServerQuery query { mainloop_, std::nullopt };
    Lock lock(mainloop_);
    if (!waitFor(pa_context_get_server_info(context_, onServerInfo, &query))) {
        return std::nullopt;
    }
    return query.found;
}

std::optional<std::vector<PulseAudioConnection::SourceInfo>> PulseAudioConnection::sources()
{
    SourceQuery query { mainloop_, {} };
    Lock lock(mainloop_);
    pa_operation* op = pa_context_get_source_info_list(context_, onSourceInfo, &query);
    // Null means the query did not complete, while an empty list can come from one that did.
    if (!waitFor(op)) {
        return std::nullopt;
    }
    return query.found;
}

std::optional<PulseAudioConnection::SourceInfo> PulseAudioConnection::sourceByIndex(std::uint32_t index)
{
    SourceQuery query { mainloop_, {} };
    Lock lock(mainloop_);
    // The result of the wait is not needed: `found` stays empty on a timeout as well as for an
    // unknown index, and both give null.
    waitFor(pa_context_get_source_info_by_index(context_, index, onSourceInfo, &query));
    if (query.found.empty()) {
        return std::nullopt;
    }
    return query.found.front();
}

std::optional<PulseAudioConnection::SourceInfo> PulseAudioConnection::sourceByName(const QString& name)
{
    if (name.isEmpty()) {
        return std::nullopt;
    }
    SourceQuery query { mainloop_, {} };
    const QByteArray utf8 = name.toUtf8();
    Lock lock(mainloop_);
    waitFor(pa_context_get_source_info_by_name(context_, utf8.constData(), onSourceInfo, &query));
    if (query.found.empty()) {
        return std::nullopt;
    }
    return query.found.front();
}

std::optional<PulseAudioConnection::SinkInfo> PulseAudioConnection::sinkByName(const QString& name)
{
    if (name.isEmpty()) {
        return std::nullopt;
    }
    SinkQuery query { mainloop_, std::nullopt };
    const QByteArray utf8 = name.toUtf8();
    Lock lock(mainloop_);
    waitFor(pa_context_get_sink_info_by_name(context_, utf8.constData(), onSinkInfo, &query));
    return query.found;
}

std::expected<void, QString> PulseAudioConnection::connectRecordStream(
    pa_stream*& stream, const QByteArray& source, std::uint32_t fragmentBytes, pa_stream_flags_t flags)
{
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. tlength, prebuf and minreq concern playback only;
    // fragsize sets how much recorded data arrives at a time.
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = fragmentBytes;
    if (pa_stream_connect_record(stream, source.constData(), &attr, flags) < 0) {
        // Read before the clean-up, whose calls could change the context's last error. The stream
        // was never connected, so it is released without a disconnect.
        const QString error = lastError();
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        stream = nullptr;
        return std::unexpected(error);
    }
    Deadline deadline(*this);
    while (true) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            return {};
        }
        // Readiness is tested first, so a stream that becomes ready just as the time runs out
        // still succeeds.
        if (!PA_STREAM_IS_GOOD(state) || deadline.expired()) {
            const QString error = deadline.expired() ? QStringLiteral("the audio server did not answer") : lastError();
            releaseStream(stream);
            return std::unexpected(error);
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
}

void PulseAudioConnection::releaseStream(pa_stream*& stream)
{
    if (stream == nullptr) {
        return;
    }
    // Callbacks go first, so that the disconnect cannot reach an owner that is letting the stream
    // go.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

QString PulseAudioConnection::describe(const pa_sample_spec& sampleFormat, const pa_channel_map& map)
{
    // libpulse's own maximum lengths for these texts, so neither is cut short.
    char formatText[PA_SAMPLE_SPEC_SNPRINT_MAX];
    char mapText[PA_CHANNEL_MAP_SNPRINT_MAX];
    pa_sample_spec_snprint(formatText, sizeof formatText, &sampleFormat);
    pa_channel_map_snprint(mapText, sizeof mapText, &map);
    return QStringLiteral("<%1 %2>").arg(QString::fromUtf8(formatText), QString::fromUtf8(mapText));
}
