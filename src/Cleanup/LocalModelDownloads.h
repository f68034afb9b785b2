#pragma once
#include "Cleanup/LocalModelDownloadError.h"
#include "Support/ModelHubEndpoint.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

class QNetworkAccessManager;

// Fetches model files from the model hub: a single file, written to a temporary file beside
// its destination and moved there only after its size and SHA-256 digest check out, or a whole
// repository, listed by the hub, gathered file by file in a staging folder (the destination
// plus ".download") and moved into place, completion marker included, in one step.
//
// Main thread. Transfers are asynchronous and stream to disk: a file's body is written on a
// worker thread as it arrives and hashed while it is written, with at most a few MiB held in
// memory (a bounded network read buffer and write queue; a slow disk holds the connection
// back). Every operation ends with exactly one call of its completion, on the main thread.
class LocalModelDownloads : public QObject {
    Q_OBJECT

public:
    using Progress = std::function<void(double fraction)>;
    using Completion = std::function<void(std::expected<void, LocalModelDownloadError>)>;

    struct FileRequest {
        QString url;
        QString destination;
        // −1: not pinned; the length the server announces is checked instead
        qint64 expectedByteCount = 0;
        // Empty when the catalog pins no digest: the hub's own digest header ("X-Linked-Etag")
        // is checked instead, and without one the size alone; the digest found is recorded
        // beside the file (ModelFileVerifier::recordDigest).
        QString expectedSHA256;
    };

    // A running download.
    class Operation : public QObject {
    public:
        // Stops the transfer; the completion reports `cancelled`.
        virtual void cancel() = 0;
        bool isCancelled() const { return cancelled_; }

    protected:
        bool cancelled_ = false;
    };

    explicit LocalModelDownloads(ModelHubEndpoint hub, QObject* parent = nullptr);
    ~LocalModelDownloads() override;

    const ModelHubEndpoint& hub() const { return hub_; }
    // The inactivity limit of every transfer (default 60 s).
    void setTransferTimeout(int milliseconds) { transferTimeout_ = milliseconds; }

    // Progress reports the transfer's own byte counts while the server gives a total.
    std::shared_ptr<Operation> downloadFile(const FileRequest& request, Progress progress, Completion completion);
    // Progress is reported after each file, weighted by the listed sizes, at most 0.99, then 1.
    std::shared_ptr<Operation> downloadRepository(
        const QString& repoID, const QString& destination, Progress progress, Completion completion);

    // Seams for tests and benchmarks.
    struct Testing {
        // Called on the writing thread before each chunk is written (a slow disk); empty by default.
        static std::function<void(qint64 bytes)>& beforeWrite();
        // The most body bytes of a file transfer held in memory at once (read buffer and write
        // queue) since the last reset.
        static qint64 largestHeldBytes();
        static void resetLargestHeldBytes();
        static void noteHeldBytes(qint64 bytes);
    };

    // A repository file name that stays inside the folder: relative, no empty, "." or ".."
    // component, no backslash.
    static bool isSafeRepositoryPath(const QString& name);
    // The staging folder of a repository destination.
    static QString stagingFolder(const QString& destination) { return destination + QStringLiteral(".download"); }

private:
    class FileDownload;
    class RepositoryDownload;

    ModelHubEndpoint hub_;
    QNetworkAccessManager* network_;
    int transferTimeout_ = 60000;
};
