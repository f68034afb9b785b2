#pragma once
#include <QString>

#include <optional>

// The progress a model row shows: files being fetched (with a fraction once the size is known)
// or a present model being loaded.
struct RowProgress {
    enum class Kind { downloading, loading };
    Kind kind = Kind::loading;
    std::optional<double> fraction;
    // The size of the file being fetched, where the catalog pins it.
    std::optional<qint64> byteCount;

    static RowProgress downloading(std::optional<double> fraction, std::optional<qint64> byteCount = std::nullopt)
    {
        return { Kind::downloading, fraction, byteCount };
    }
    static RowProgress loading() { return { Kind::loading, std::nullopt, std::nullopt }; }

    // The whole percent of a known, finite fraction (truncated toward zero); none otherwise.
    std::optional<int> percentage() const;
    // "Loading…", "Preparing…" (no fraction, or one that is not a finite number), or "NN%".
    QString text() const;
    // A determinate bar is shown exactly when there is a percentage.
    bool showsBar() const { return percentage().has_value(); }

    bool operator==(const RowProgress&) const = default;
};
