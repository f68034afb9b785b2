#pragma once
#include <QString>

// Why a model download failed.
struct LocalModelDownloadError {
    enum class Code {
        // an address is not a valid URL, or a file name cannot be encoded
        badURL,
        // the downloaded file has the wrong byte count or digest
        cannotDecodeContentData,
        // the repository listing names no file to fetch
        fileDoesNotExist,
        // the download was cancelled
        cancelled,
        // the transfer failed (network, time-out)
        transferFailed,
        // the server answered with an HTTP status outside 200–299
        badServerResponse,
        // the listing is not JSON of the expected shape
        badListing,
        // a listed file name is absolute or leaves the model's folder
        unsafeFileName,
        // a folder could not be made, a file not written or moved
        fileSystem,
    };

    Code code;
    QString description;

    bool isCancellation() const { return code == Code::cancelled; }
    // The user-facing text.
    QString localizedDescription() const { return description; }
};
