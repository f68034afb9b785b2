#pragma once
#include "Cleanup/LocalLanguageModel.h"

#include <QByteArray>
#include <QString>

#include <expected>

// Evaluated prompts kept on disk: the state of a model's context (its cached keys and values)
// after a prompt, so that the next launch loads it instead of evaluating the same prompt again.
//
// A state is stored under the key of everything it depends on: the model file's digest, the
// prompt's segments (text and markup flags) and the engine's signature (its state format and the
// context's settings). The file is named after the key's digest and carries that digest, the
// state's length and a CRC-32 of the state: a file that is missing, unreadable, truncated, damaged
// or saved under another key is refused with a reason, and the caller evaluates the prompt as
// before. Writes are atomic; only the newest `keptFiles` states stay in the folder.
//
// Plain file work on the caller's thread (states are tens of megabytes at real size: never the
// main thread). One folder per service; concurrent writers of one folder are not expected.
class PromptStateCache {
public:
    struct Key {
        QString modelDigest;
        LocalLanguageModelPrompt prompt;
        QString engineSignature;
    };

    static constexpr int keptFiles = 3;
    static constexpr char magic[8] = { 'V', 'S', 'P', 'S', 'T', 'A', 'T', '1' };
    // magic, key digest (32 bytes), state length (8 bytes), CRC-32 (4 bytes)
    static constexpr qsizetype headerSize = 8 + 32 + 8 + 4;

    explicit PromptStateCache(QString folder);

    const QString& folder() const { return folder_; }
    // False without a folder, a model digest or an engine signature: nothing is kept then.
    static bool canKeep(const Key& key) { return !key.modelDigest.isEmpty() && !key.engineSignature.isEmpty(); }
    bool isEnabled() const { return !folder_.isEmpty(); }

    // SHA-256 over the key's parts, each with its length, so that no two keys run together.
    static QByteArray keyDigest(const Key& key);
    // <folder>/<hex of the key digest>.state
    QString path(const Key& key) const;

    // The state saved under the key, or why there is none to use ("missing", "unreadable",
    // "truncated", "damaged", "saved for another model, prompt or context").
    std::expected<QByteArray, QString> read(const Key& key) const;
    // Writes the state under the key (atomically), then removes all but the newest kept states.
    bool write(const Key& key, const QByteArray& state) const;

private:
    QString folder_;
};
