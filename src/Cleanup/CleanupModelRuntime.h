#pragma once
#include <QString>

#include <optional>

// How a catalog model is stored and run: one GGUF file run by llama.cpp, or a whole model-hub
// repository of MLX weights (downloadable, never run).
class CleanupModelRuntime {
public:
    static CleanupModelRuntime gguf() { return CleanupModelRuntime(); }
    static CleanupModelRuntime mlxRepository(QString repoID) { return CleanupModelRuntime(std::move(repoID)); }

    bool isGguf() const { return !repoID_.has_value(); }
    bool isMlxRepository() const { return repoID_.has_value(); }
    // The repository's owner and name joined by a slash; empty for GGUF.
    QString repoID() const { return repoID_.value_or(QString()); }

    bool operator==(const CleanupModelRuntime&) const = default;

private:
    CleanupModelRuntime() = default;
    explicit CleanupModelRuntime(QString repoID)
        : repoID_(std::move(repoID))
    {
    }
    std::optional<QString> repoID_;
};
