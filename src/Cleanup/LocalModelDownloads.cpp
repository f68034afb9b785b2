/*
 * Fetches model files over HTTP, either a single file or a whole hub repository, and moves the
 * result to its destination only once the transfer has ended without error. An operation holds
 * itself through self_, opens a temporary file near the target and gives it to a Transfer, which
 * feeds the reply's body to a StreamingFileWriter. The writer stores and hashes chunks on a pool
 * thread and posts back to the main thread, where drain() decides whether to feed more, wait or
 * end. The end travels back through the transfer's callback to the operation's checks and renames,
 * then to finish(), which calls the completion once.
 */
#include "Cleanup/LocalModelDownloads.h"

#include "Cleanup/ModelFileVerifier.h"
#include "Support/AtomicFile.h"
#include "Support/MainThread.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace {

using Error = LocalModelDownloadError;
using Code = LocalModelDownloadError::Code;

Error makeError(Code code, QString description)
{
    return Error { code, std::move(description) };
}

std::optional<QUrl> validUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return std::nullopt;
    }
    return url;
}

// The SHA-256 the hub states for a file it serves ("X-Linked-Etag", a quoted hex digest).
QString hubDigestOf(const QNetworkReply* reply)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // A value such as W/"AB…" loses its weak prefix and quotes and is lowered before the test.
    // Anything but 64 hex digits gives an empty string, which callers read as "no digest stated".
    QString value = QString::fromLatin1(reply->rawHeader("X-Linked-Etag")).trimmed();
    if (value.startsWith(QLatin1String("W/"))) {
        value.remove(0, 2);
    }
    value.remove(QLatin1Char('"'));
    value = value.toLower();
    return hex.match(value).hasMatch() ? value : QString();
}

} // namespace

// The transfer types have names of their own (not an anonymous namespace): the downloads' classes,
// which the header names, hold them as members.
namespace LocalModelTransfers {

// Writes a transfer's body to its file on a worker thread, in arrival order, and hashes it as it
// goes, so that the file is never read back. The transfer hands over chunks while fewer than
// `maxPendingBytes` wait to be written and reads on once the writer has caught up (`onWritten`,
// on the main thread), so a slow disk holds back the network instead of filling memory.
class StreamingFileWriter : public std::enable_shared_from_this<StreamingFileWriter> {
public:
    static constexpr qint64 maxPendingBytes = 4 * 1024 * 1024;

    explicit StreamingFileWriter(QFile* file)
        : file_(file)
        , hash_(QCryptographicHash::Sha256)
    {
    }

    // Main thread: called after every written chunk and once the writer is idle.
    std::function<void()> onWritten;

    // Counts the queued chunks and the one being written: a chunk leaves the sum only after its
    // write has ended.
    qint64 pendingBytes() const
    {
        const std::lock_guard lock(mutex_);
        return pending_;
    }
    // False from the first queued chunk until its run has ended, so a true answer means that no
    // pool thread is using the file.
    bool isIdle() const
    {
        const std::lock_guard lock(mutex_);
        return queue_.empty() && !running_;
    }
    bool failed() const
    {
        const std::lock_guard lock(mutex_);
        return failed_;
    }
    // Once idle: the digest of everything written.
    QString digest() const
    {
        const std::lock_guard lock(mutex_);
        return QString::fromLatin1(hash_.result().toHex());
    }

    // Does nothing after a failure or a drop. The size is added before this returns, so the loop
    // in drain() sees the new pendingBytes() on its next test.
    void append(QByteArray data)
    {
        const std::lock_guard lock(mutex_);
        if (failed_ || dropped_ || data.isEmpty()) {
            return;
        }
        pending_ += data.size();
        queue_.push_back(std::move(data));
        scheduleLocked();
    }
    // Queued chunks are dropped (a cancelled or failed transfer); a write under way ends first.
    void drop()
    {
        const std::lock_guard lock(mutex_);
        dropped_ = true;
        queue_.clear();
        pending_ = 0;
    }

private:
    static QThreadPool& pool()
    {
        // Created on first use and never deleted, so program exit does not run the pool's
        // destructor, which would wait for its threads.
        static QThreadPool* p = [] {
            auto* created = new QThreadPool();
            created->setObjectName(QStringLiteral("VorntSaffel.model-download-writes"));
            return created;
        }();
        return *p;
    }

    // The caller holds mutex_, which is not recursive, so this must not lock it again.
    void scheduleLocked()
    {
        if (running_ || queue_.empty()) {
            return;
        }
        // Set here and not in run(): a second append() before the pool thread starts would
        // otherwise schedule a second run, and two threads would write to one file. The captured
        // shared_ptr keeps the writer alive until the run ends, even if its Transfer has gone.
        running_ = true;
        pool().start([self = shared_from_this()] { self->run(); });
    }

    // One chunk, then the next run is scheduled: one writer per file at a time, in order.
    void run()
    {
        QByteArray data;
        {
            const std::lock_guard lock(mutex_);
            // drop() can empty the queue between the scheduling and this point. The run still has
            // to clear running_ and notify, or a transfer waiting for an idle writer would never
            // end.
            if (queue_.empty()) {
                running_ = false;
                notify();
                return;
            }
            data = std::move(queue_.front());
            queue_.pop_front();
        }
        if (const auto& hook = LocalModelDownloads::Testing::beforeWrite()) {
            hook(data.size());
        }
        // Written without the lock, so the main thread can go on queueing during a slow write;
        // running_ keeps other runs away from the file. A short write counts as a failure.
        const bool ok = file_->write(data) == data.size();
        {
            const std::lock_guard lock(mutex_);
            // drop() has already set the sum to 0; subtracting a 1 MiB chunk from that would leave
            // −1 MiB.
            pending_ = dropped_ ? 0 : pending_ - data.size();
            if (ok) {
                // Hashed only after the whole chunk was written, and under the lock because
                // digest() reads the same hash. Runs follow each other in queue order, so the
                // digest matches the file's byte order.
                hash_.addData(data);
            } else {
                failed_ = true;
                queue_.clear();
                pending_ = 0;
            }
            // Must come before scheduleLocked(), which returns at once while running_ is set. Both
            // happen under one lock, so isIdle() cannot report true between two queued chunks.
            running_ = false;
            scheduleLocked();
        }
        notify();
    }

    void notify()
    {
        // A weak pointer, so that a posted call arriving after the writer has gone does nothing.
        // onWritten is read on the main thread, where the Transfer also sets and clears it, so it
        // needs no lock.
        std::weak_ptr<StreamingFileWriter> weak = weak_from_this();
        MainThread::post([weak] {
            if (auto writer = weak.lock(); writer && writer->onWritten) {
                writer->onWritten();
            }
        });
    }

    // Not owned. It has to stay open until the writer is idle.
    QFile* file_;
    mutable std::mutex mutex_;
    std::deque<QByteArray> queue_;
    qint64 pending_ = 0;
    bool running_ = false;
    bool failed_ = false;
    bool dropped_ = false;
    QCryptographicHash hash_;
};

// One GET into a file (or into memory when `file` is null), with the HTTP status checked. A file
// is written as the body arrives, with at most a few MiB held in memory (the reply's bounded read
// buffer and the writer's queue).
class Transfer : public QObject {
public:
    // `announcedLength`: the Content-Length of the answer, −1 when it gave none. `digest`: the
    // SHA-256 of what was written to the file (empty for a body in memory or after an error).
    using Done = std::function<void(
        std::optional<Error>, QByteArray body, QString hubDigest, qint64 announcedLength, QString digest)>;
    static constexpr qint64 readBufferSize = 1024 * 1024;

    Transfer(QNetworkAccessManager* network, const QUrl& url, QFile* file, int timeout,
        std::function<void(qint64, qint64)> progress, Done done)
        : file_(file)
        , done_(std::move(done))
    {
        QNetworkRequest request(url);
        // Qt aborts the request when no bytes move for this long, in milliseconds; it does not
        // limit the length of the whole download.
        request.setTransferTimeout(timeout);
        // Redirects are followed from http to https or within the same scheme, but not from https
        // down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        reply_ = network->get(request);
        if (file_ != nullptr) {
            reply_->setReadBufferSize(readBufferSize);
            writer_ = std::make_shared<StreamingFileWriter>(file_);
            // Holds a bare `this`; finished() and the destructor clear it before the Transfer goes
            // away.
            writer_->onWritten = [this] { drain(); };
        }
        connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl&) { captureDigest(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { drain(); });
        connect(reply_, &QNetworkReply::downloadProgress, this,
            [progress = std::move(progress)](qint64 received, qint64 total) {
                if (progress) {
                    progress(received, total);
                }
            });
        connect(reply_, &QNetworkReply::finished, this, [this] {
            // Set before drain(), which ends the transfer only when it sees this flag.
            replyFinished_ = true;
            drain();
        });
    }

    ~Transfer() override
    {
        if (writer_) {
            writer_->onWritten = nullptr;
            writer_->drop();
        }
        if (reply_ != nullptr) {
            // Disconnected first, because abort() emits finished() and that would run drain() on
            // an object being destroyed.
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
        }
    }

    // Ends the transfer through the reply's finished signal, so the callback still comes. Once the
    // reply has finished this does nothing, even if chunks are still being written; the operations
    // check cancelled_ for that case.
    void abort()
    {
        if (reply_ != nullptr && !replyFinished_) {
            // Set before the abort, since finished() may run inside it and uses this flag to tell
            // a cancel from a time-out.
            aborted_ = true;
            reply_->abort();
        }
    }

private:
    // Asked at each redirect and again at the end; the first digest found is kept, so a later
    // answer in the chain cannot replace one stated earlier.
    void captureDigest()
    {
        if (hubDigest_.isEmpty()) {
            hubDigest_ = hubDigestOf(reply_);
        }
    }

    bool acceptsBody() const
    {
        // Without an HTTP answer the attribute is missing and reads as 0, which is refused like a
        // 404.
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    }

    // The one step function of a transfer, run when data arrives, after each written chunk and at
    // the reply's end. It may run many times after the reply has finished, until the buffer is
    // empty and the writer idle; finished() then clears reply_, which turns later calls into
    // no-ops.
    void drain()
    {
        if (reply_ == nullptr) {
            return;
        }
        if (!acceptsBody()) {
            reply_->readAll(); // an error page: not stored
        } else if (file_ == nullptr) {
            body_ += reply_->readAll();
        } else {
            if (writer_->failed() && !writeFailed_) {
                writeFailed_ = true;
                if (!replyFinished_) {
                    reply_->abort();
                }
            }
            LocalModelDownloads::Testing::noteHeldBytes(writer_->pendingBytes() + reply_->bytesAvailable());
            // hand over what arrived while the writer keeps up; the rest waits in the reply's
            // bounded buffer, which holds the connection back
            while (!writeFailed_ && reply_->bytesAvailable() > 0
                && writer_->pendingBytes() < StreamingFileWriter::maxPendingBytes) {
                // The limit is tested before a chunk of at most 1 MiB is added: with one byte less
                // than 4 MiB pending, one more full chunk still goes in, so the queue stays just
                // under 5 MiB.
                writer_->append(reply_->read(std::min(reply_->bytesAvailable(), readBufferSize)));
            }
        }
        if (!replyFinished_) {
            return;
        }
        if (writer_) {
            // A stopped transfer gives up its queued chunks but still waits below for the write
            // under way, because the callback closes the file.
            const bool stopped = writeFailed_ || reply_->error() != QNetworkReply::NoError || !acceptsBody();
            if (stopped) {
                writer_->drop();
            } else if (reply_->bytesAvailable() > 0) {
                return; // the rest follows as the writer catches up
            }
            if (!writer_->isIdle()) {
                return; // the writer calls back once its last write has ended
            }
        }
        finished();
    }

    // Turns the reply's end into one error or none and calls the callback. The order of the tests
    // matters, since several can hold at once and the first one names the cause.
    void finished()
    {
        // Has to run before reply_ is cleared, as it reads the headers through it.
        captureDigest();
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        std::optional<Error> error;
        // Tested first: a reply aborted because of a failed write also reports
        // OperationCanceledError and would otherwise pass for a time-out.
        if (writeFailed_ || (writer_ && writer_->failed())) {
            error = makeError(
                Code::fileSystem, QStringLiteral("Could not write the downloaded file: ") + file_->errorString());
        } else if (reply->error() == QNetworkReply::OperationCanceledError && !aborted_) {
            // Qt ends a transfer that outlived its time-out this way
            error = makeError(Code::transferFailed, QStringLiteral("The request timed out."));
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            error = makeError(Code::cancelled, QStringLiteral("The download was cancelled."));
        } else if (status != 0 && (status < 200 || status >= 300)) {
            // Comes before the general reply error because Qt reports an error for a 404 too, and
            // the status says more. Status 0 means no answer came and falls through to Qt's own
            // text.
            error = makeError(
                Code::badServerResponse, QStringLiteral("The server answered with HTTP status %1.").arg(status));
        } else if (reply->error() != QNetworkReply::NoError) {
            error = makeError(Code::transferFailed, reply->errorString());
        } else if (file_ != nullptr && !file_->flush()) {
            // QFile buffers what it is given, so a full disk may show only at this flush.
            error = makeError(
                Code::fileSystem, QStringLiteral("Could not write the downloaded file: ") + file_->errorString());
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Left empty after an error, so a digest of a partial file is never handed on.
        const QString digest = writer_ && !error ? writer_->digest() : QString();
        if (writer_) {
            writer_->onWritten = nullptr;
        }
        // Moved out so that it can run only once. The call is the last step here: the operation
        // may already have arranged this object's deletion when it returns.
        auto done = std::move(done_);
        done(error, std::move(body_), hubDigest_, length.isValid() ? length.toLongLong() : -1, digest);
    }

    // True only for an abort() made through this class; Qt's time-out ends the reply with the same
    // error code.
    bool aborted_ = false;
    bool replyFinished_ = false;
    QFile* file_;
    Done done_;
    QNetworkReply* reply_ = nullptr;
    std::shared_ptr<StreamingFileWriter> writer_;
    QByteArray body_;
    QString hubDigest_;
    bool writeFailed_ = false;
};

// The part every download shares: the one completion, called once; the running transfer, which
// cancel() aborts; and the operation holding itself until it ends. It may end inside a signal of
// its own transfer, so the transfer and itself are let go of from the event loop.
template <class Self> class HeldOperation : public LocalModelDownloads::Operation {
public:
    // Does nothing on a second call or after the end, which shows as an empty completion_. The
    // completion still follows, with the code `cancelled`, and may run before this returns.
    void cancel() override
    {
        if (cancelled_ || !completion_) {
            return;
        }
        cancelled_ = true;
        if (transfer_) {
            transfer_->abort();
        }
    }

protected:
    explicit HeldOperation(LocalModelDownloads::Completion completion)
        : completion_(std::move(completion))
    {
    }

    // Every ending, good or bad, passes through here.
    void finish(std::expected<void, Error> result)
    {
        // Taken out first, so that a cancel() made from within the completion finds the operation
        // already ended.
        auto completion = std::exchange(completion_, nullptr);
        if (transfer_) {
            transfer_.release()->deleteLater();
        }
        // The empty lambda only carries the last self-reference to the event loop. Releasing it
        // here could destroy this object while its own methods are still on the call stack.
        MainThread::post([self = std::move(self_)] {});
        if (completion) {
            completion(std::move(result));
        }
    }

    LocalModelDownloads::Completion completion_;
    // the file being written, when one is (declared before the transfer that writes it)
    std::unique_ptr<QTemporaryFile> temporary_;
    std::unique_ptr<Transfer> transfer_;
    // Keeps the operation alive when the caller drops the returned handle; finish() breaks this
    // cycle.
    std::shared_ptr<Self> self_;
};

} // namespace LocalModelTransfers

using LocalModelTransfers::HeldOperation;
using LocalModelTransfers::Transfer;

// ---------------------------------------------------------------------------------------------

class LocalModelDownloads::FileDownload : public HeldOperation<FileDownload> {
public:
    FileDownload(LocalModelDownloads* owner, FileRequest request, Progress progress, Completion completion)
        : HeldOperation(std::move(completion))
        , owner_(owner)
        , request_(std::move(request))
        , progress_(std::move(progress))
    {
    }

    // `self` must own this object. Call it once, since the completion can be used only once.
    void start(std::shared_ptr<FileDownload> self)
    {
        self_ = std::move(self);
        const auto url = validUrl(request_.url);
        if (!url) {
            return fail(
                makeError(Code::badURL, QStringLiteral("The download address is not a valid URL: ") + request_.url));
        }
        const QFileInfo destination(request_.destination);
        // The result is not tested: without the folder, opening the temporary file fails and
        // reports the error.
        QDir().mkpath(destination.absolutePath());
        // Made in the destination's own folder, so the final rename stays on one volume. For
        // /m/a.gguf the name is like /m/.a.gguf.Ab12Cd.part.
        temporary_ = std::make_unique<QTemporaryFile>(destination.absolutePath() + QStringLiteral("/.")
            + destination.fileName() + QStringLiteral(".XXXXXX.part"));
        // The code below renames or removes the file by path, so its lifetime is not tied to the
        // QTemporaryFile object.
        temporary_->setAutoRemove(false);
        if (!temporary_->open()) {
            return fail(makeError(
                Code::fileSystem, QStringLiteral("Could not create a temporary file: ") + temporary_->errorString()));
        }
        transfer_ = std::make_unique<Transfer>(
            owner_->network_, *url, temporary_.get(), owner_->transferTimeout_,
            [this](qint64 received, qint64 total) {
                // Qt gives a total of −1 when the length is unknown; no progress is reported then.
                // Otherwise 50 of 200 bytes gives 0.25.
                if (total > 0 && progress_ && !cancelled_) {
                    progress_(double(received) / double(total));
                }
            },
            [this](std::optional<Error> error, QByteArray, QString hubDigest, qint64 announced, QString digest) {
                announcedSize_ = announced;
                transferEnded(std::move(error), std::move(hubDigest), std::move(digest));
            });
    }

private:
    void transferEnded(std::optional<Error> error, QString hubDigest, QString digest)
    {
        const QString temporaryPath = temporary_->fileName();
        // Closed before the size check and the rename reach the file by its path.
        temporary_->close();
        // A cancel that arrives after the reply has finished, while the last chunks are being
        // written, aborts nothing, so the transfer ends without an error.
        if (cancelled_ && !error) {
            error = makeError(Code::cancelled, QStringLiteral("The download was cancelled."));
        }
        if (error) {
            QFile::remove(temporaryPath);
            return fail(*error);
        }
        // A digest given with the request wins over the hub's; with neither, only the size
        // decides. The comparison is exact and the computed digest is lower-case hex, so a pinned
        // one must be lower case as well.
        const QString expected = !request_.expectedSHA256.isEmpty() ? request_.expectedSHA256 : hubDigest;
        // a size that is not pinned: the length the server announced. Without either, a
        // connection closed early cannot be told from a complete file: refused.
        const qint64 expectedSize = request_.expectedByteCount >= 0 ? request_.expectedByteCount : announcedSize_;
        if (expectedSize < 0) {
            QFile::remove(temporaryPath);
            return fail(makeError(Code::cannotDecodeContentData,
                QStringLiteral("The server did not say how long the model file is, so a complete download "
                               "cannot be told from a cut-off one.")));
        }
        // the digest was computed while the body was written: the file is not read again
        const bool passed = ModelFileVerifier::isPlausibleFile(temporaryPath, expectedSize) && !digest.isEmpty()
            && (expected.isEmpty() || digest == expected);
        verified(temporaryPath, passed, digest);
    }

    // Until the checks here have passed, a file already at the destination stays untouched.
    void verified(const QString& temporaryPath, bool passed, const QString& digest)
    {
        if (cancelled_) {
            QFile::remove(temporaryPath);
            return fail(makeError(Code::cancelled, QStringLiteral("The download was cancelled.")));
        }
        if (!passed) {
            QFile::remove(temporaryPath);
            return fail(makeError(Code::cannotDecodeContentData,
                QStringLiteral("The downloaded model file failed its size or SHA-256 check.")));
        }
        // QFile::rename() does not overwrite, so the old file has to go first.
        QFile::remove(request_.destination);
        if (!QFile::rename(temporaryPath, request_.destination)) {
            QFile::remove(temporaryPath);
            return fail(makeError(Code::fileSystem, QStringLiteral("Could not move the downloaded model into place.")));
        }
        // Follows the rename because the digest is stored for the destination path, where the file
        // now is.
        ModelFileVerifier::remember(request_.destination, digest);
        if (request_.expectedSHA256.isEmpty()) {
            ModelFileVerifier::recordDigest(request_.destination, digest);
        }
        finish({});
    }

    void fail(Error error) { finish(std::unexpected(std::move(error))); }

    LocalModelDownloads* owner_;
    FileRequest request_;
    // Stays −1 when the server gave no Content-Length.
    qint64 announcedSize_ = -1;
    Progress progress_;
};

// ---------------------------------------------------------------------------------------------

class LocalModelDownloads::RepositoryDownload : public HeldOperation<RepositoryDownload> {
public:
    RepositoryDownload(
        LocalModelDownloads* owner, QString repoID, QString destination, Progress progress, Completion completion)
        : HeldOperation(std::move(completion))
        , owner_(owner)
        , repoID_(std::move(repoID))
        , destination_(std::move(destination))
        , progress_(std::move(progress))
    {
    }

    // Fetches the listing first. listingEnded() then fills entries_, next() and fileEnded() take
    // turns for each entry, and complete() moves the finished folder into place.
    void start(std::shared_ptr<RepositoryDownload> self)
    {
        self_ = std::move(self);
        const auto url = validUrl(owner_->hub_.address(QStringLiteral("/api/models/") + repoID_));
        if (!url) {
            return fail(makeError(Code::badURL, QStringLiteral("The repository listing address is not a valid URL.")));
        }
        // No file and no progress handler: the listing is collected in memory and does not count
        // towards the download's progress.
        transfer_ = std::make_unique<Transfer>(owner_->network_, *url, nullptr, owner_->transferTimeout_, nullptr,
            [this](std::optional<Error> error, QByteArray body, QString, qint64, QString) {
                listingEnded(std::move(error), body);
            });
    }

private:
    struct Entry {
        QString name;
        qint64 size = 0;
    };

    // Reads the names and optional sizes from the `siblings` array. One entry without a text
    // `rfilename` refuses the whole listing, before anything is written to disk.
    void listingEnded(std::optional<Error> error, const QByteArray& body)
    {
        if (cancelled_ && !error) {
            error = makeError(Code::cancelled, QStringLiteral("The download was cancelled."));
        }
        if (error) {
            return fail(*error);
        }
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject() || !document.object().value(QLatin1String("siblings")).isArray()) {
            return fail(makeError(Code::badListing, QStringLiteral("The repository listing could not be read.")));
        }
        for (const QJsonValue& value : document.object().value(QLatin1String("siblings")).toArray()) {
            const QJsonObject sibling = value.toObject();
            if (!sibling.value(QLatin1String("rfilename")).isString()) {
                return fail(makeError(Code::badListing, QStringLiteral("The repository listing could not be read.")));
            }
            const QString name = sibling.value(QLatin1String("rfilename")).toString();
            // Skips names like ".gitattributes" and "README.md". The dot is looked for only at the
            // start of the full path, so "sub/.x" is kept.
            if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String(".md"))) {
                continue;
            }
            // A missing size counts as 0: the file is still fetched but adds nothing to the
            // progress.
            const qint64 size = sibling.value(QLatin1String("size")).isDouble()
                ? qint64(sibling.value(QLatin1String("size")).toDouble())
                : 0;
            entries_.push_back({ name, size });
        }
        if (entries_.empty()) {
            return fail(
                makeError(Code::fileDoesNotExist, QStringLiteral("The repository lists no model file to download.")));
        }
        // All names are checked before the staging folder is made, so one refused name stops the
        // download before its first file.
        for (const Entry& entry : entries_) {
            if (!isSafeRepositoryPath(entry.name)) {
                return fail(makeError(
                    Code::unsafeFileName, QStringLiteral("The repository lists an unsafe file name: ") + entry.name));
            }
            total_ += entry.size;
        }
        staging_ = stagingFolder(destination_);
        // Clears what an earlier, interrupted download may have left, so that old files do not end
        // up in the new folder.
        QDir(staging_).removeRecursively();
        if (!QDir().mkpath(staging_)) {
            return fail(makeError(Code::fileSystem, QStringLiteral("Could not create the staging folder.")));
        }
        // From here on fail() removes the staging folder.
        stagingExists_ = true;
        next();
    }

    void next()
    {
        // Between two files there is no running transfer for cancel() to abort, so the flag is
        // looked at here.
        if (cancelled_) {
            return fail(makeError(Code::cancelled, QStringLiteral("The download was cancelled.")));
        }
        if (index_ >= entries_.size()) {
            return complete();
        }
        const Entry& entry = entries_[index_];
        // Slashes are kept as path separators and the rest is encoded: "a b/c#1.bin" becomes
        // "a%20b/c%231.bin".
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(entry.name, "/"));
        const auto url
            = validUrl(owner_->hub_.address(QLatin1Char('/') + repoID_ + QStringLiteral("/resolve/main/") + encoded));
        if (!url) {
            return fail(makeError(Code::badURL, QStringLiteral("A repository file address is not a valid URL.")));
        }
        const QString target = QDir::cleanPath(staging_ + QLatin1Char('/') + entry.name);
        // Checks the resolved path in addition to the name. The added slash matters: without it
        // "/m/stage2/x" would count as lying inside "/m/stage".
        if (!target.startsWith(QDir::cleanPath(staging_) + QLatin1Char('/'))) {
            return fail(makeError(
                Code::unsafeFileName, QStringLiteral("The repository lists an unsafe file name: ") + entry.name));
        }
        const QFileInfo targetInfo(target);
        // Names may contain folders, such as "sub/a.bin", which have to exist before the temporary
        // file is opened in them.
        if (!QDir().mkpath(targetInfo.absolutePath())) {
            return fail(makeError(Code::fileSystem, QStringLiteral("Could not create a folder for ") + entry.name));
        }
        temporary_ = std::make_unique<QTemporaryFile>(targetInfo.absolutePath() + QStringLiteral("/.XXXXXX.part"));
        temporary_->setAutoRemove(false);
        if (!temporary_->open()) {
            return fail(makeError(
                Code::fileSystem, QStringLiteral("Could not create a temporary file: ") + temporary_->errorString()));
        }
        // On the first pass this is the listing's transfer, whose callback is still on the call
        // stack, so it is deleted from the event loop and not by the assignment below.
        if (transfer_) {
            transfer_.release()->deleteLater();
        }
        transfer_ = std::make_unique<Transfer>(owner_->network_, *url, temporary_.get(), owner_->transferTimeout_,
            nullptr, [this, target](std::optional<Error> error, QByteArray, QString, qint64, QString) {
                fileEnded(std::move(error), target);
            });
    }

    // Puts one finished file in its place in the staging folder and moves on to the next entry;
    // any error ends the whole download.
    void fileEnded(std::optional<Error> error, const QString& target)
    {
        const QString temporaryPath = temporary_->fileName();
        temporary_->close();
        temporary_.reset();
        if (cancelled_ && !error) {
            error = makeError(Code::cancelled, QStringLiteral("The download was cancelled."));
        }
        if (error) {
            QFile::remove(temporaryPath);
            return fail(*error);
        }
        // The rename needs a free name, so whatever has the target's name is removed first, be it
        // a folder or a file.
        if (QFileInfo(target).isDir()) {
            QDir(target).removeRecursively();
        } else {
            QFile::remove(target);
        }
        if (!QFile::rename(temporaryPath, target)) {
            QFile::remove(temporaryPath);
            return fail(makeError(Code::fileSystem, QStringLiteral("Could not move a downloaded file into place.")));
        }
        completed_ += entries_[index_].size;
        ++index_;
        // Counted by whole files and held at 0.99 until complete() is through: with sizes 300 and
        // 100 the reports are 0.75, then 0.99 instead of 1. Without listed sizes nothing is
        // reported before the final 1.0.
        if (total_ >= 1 && progress_) {
            progress_(std::min(double(completed_) / double(total_), 0.99));
        }
        // the next file starts from the event loop, not from inside this reply's signal
        std::weak_ptr<RepositoryDownload> weak = self_;
        MainThread::post([weak] {
            if (auto download = weak.lock()) {
                download->next();
            }
        });
    }

    // Reached once every entry is in the staging folder.
    void complete()
    {
        const QString marker = QStringLiteral("repo=") + repoID_ + QStringLiteral("\ndownloadedAt=")
            + QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char('\n');
        // Written into the staging folder before the swap, so the destination never appears
        // without its marker.
        if (!AtomicFile::write(
                staging_ + QLatin1Char('/') + ModelFileVerifier::completionMarkerName(), marker.toUtf8())) {
            return fail(makeError(Code::fileSystem, QStringLiteral("Could not write the completion marker.")));
        }
        // Only now is the earlier model folder removed, as the rename needs the name to be free.
        if (QFileInfo(destination_).isDir()) {
            QDir(destination_).removeRecursively();
        } else {
            QFile::remove(destination_);
        }
        if (!QDir().rename(staging_, destination_)) {
            return fail(makeError(Code::fileSystem, QStringLiteral("Could not move the downloaded model into place.")));
        }
        // The folder now has its final name, so there is no staging folder left to remove.
        stagingExists_ = false;
        if (progress_) {
            progress_(1.0);
        }
        finish({});
    }

    // Discards the files already fetched too: a later attempt starts again from the listing.
    void fail(Error error)
    {
        if (stagingExists_) {
            QDir(staging_).removeRecursively();
            stagingExists_ = false;
        }
        finish(std::unexpected(std::move(error)));
    }

    // Not owned. next() takes the network, hub address and time-out from it for each file, so it
    // must outlive the operation.
    LocalModelDownloads* owner_;
    QString repoID_;
    QString destination_;
    Progress progress_;
    std::vector<Entry> entries_;
    // The entry being fetched; it advances only after that file has been moved into the staging
    // folder.
    size_t index_ = 0;
    // Sum of the listed sizes, the divisor for the progress.
    qint64 total_ = 0;
    qint64 completed_ = 0;
    QString staging_;
    bool stagingExists_ = false;
};

// ---------------------------------------------------------------------------------------------

LocalModelDownloads::LocalModelDownloads(ModelHubEndpoint hub, QObject* parent)
    : QObject(parent)
    , hub_(std::move(hub))
    , network_(new QNetworkAccessManager(this))
{
}

LocalModelDownloads::~LocalModelDownloads() = default;

std::shared_ptr<LocalModelDownloads::Operation> LocalModelDownloads::downloadFile(
    const FileRequest& request, Progress progress, Completion completion)
{
    auto operation = std::make_shared<FileDownload>(this, request, std::move(progress), std::move(completion));
    // A failure at the start, such as a bad address, calls the completion before this returns, so
    // the caller may not have the handle yet.
    operation->start(operation);
    return operation;
}

std::shared_ptr<LocalModelDownloads::Operation> LocalModelDownloads::downloadRepository(
    const QString& repoID, const QString& destination, Progress progress, Completion completion)
{
    auto operation
        = std::make_shared<RepositoryDownload>(this, repoID, destination, std::move(progress), std::move(completion));
    // As with a single file, the completion can run before the handle is returned.
    operation->start(operation);
    return operation;
}

bool LocalModelDownloads::isSafeRepositoryPath(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)) || QDir::isAbsolutePath(name)) {
        return false;
    }
    // "sub/a.bin" passes; "a//b" and "a/" are refused for an empty component, "./a" and "../a" for
    // a dot component.
    for (const QString& component : name.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

std::function<void(qint64 bytes)>& LocalModelDownloads::Testing::beforeWrite()
{
    // One hook for the whole process. run() calls it on a pool thread without a lock, so set it
    // while no download is running.
    static std::function<void(qint64)> hook;
    return hook;
}

namespace {
// The highest value noted since the last reset, over all transfers.
std::atomic<qint64> largestHeld { 0 };
}

void LocalModelDownloads::Testing::noteHeldBytes(qint64 bytes)
{
    qint64 known = largestHeld.load();
    // A failed exchange loads the current value into `known` and the test runs again: if 8 is to
    // replace 5 but another thread has stored 9 meanwhile, the loop ends and 9 stays.
    while (bytes > known && !largestHeld.compare_exchange_weak(known, bytes)) { }
}

qint64 LocalModelDownloads::Testing::largestHeldBytes()
{
    return largestHeld.load();
}

void LocalModelDownloads::Testing::resetLargestHeldBytes()
{
    largestHeld = 0;
}
