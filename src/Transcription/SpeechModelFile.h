#pragma once
#include <QString>

// The file of a downloadable speech model: its name inside the model's folder, where the hub
// serves it, and what a complete copy looks like. The table lives beside the catalog, keyed by
// the model's identifier (SpeechModelCatalog::modelFile).
struct SpeechModelFile {
    QString fileName;
    // The download address (absolute, the hub's base address already applied).
    QString url;
    // −1: not pinned; the download is then checked against the length the server announces.
    qint64 byteCount = -1;
    // Lower-case hex; empty: not pinned; the download is then checked against the hub's own
    // digest header, and the digest found is recorded beside the file.
    QString sha256;

    bool operator==(const SpeechModelFile&) const = default;
};
