/*
 * Represents the state as a variant with one alternative per phase, so a fraction exists only
 * while downloading and a model kind only while downloading or loading. Values come from the
 * static functions, or from the default constructor, and are read through the checks and
 * accessors. There are no setters: a state changes by assigning a new value over the old one.
 */
#pragma once
#include "Cleanup/LocalCleanupModelKind.h"

#include <QString>

#include <optional>
#include <variant>

// The local-model service's published state.
class CleanupModelState {
public:
    struct Downloading {
        LocalCleanupModelKind kind;
        double progress;
        bool operator==(const Downloading&) const = default;
    };
    struct LoadingModel {
        LocalCleanupModelKind kind;
        bool operator==(const LoadingModel&) const = default;
    };
    // Carries no data; the type itself is the information, so two idle states compare equal.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Error {
        bool operator==(const Error&) const = default;
    };

    // Names Idle explicitly because a variant left to itself would start as its first alternative,
    // Downloading.
    CleanupModelState()
        : value_(Idle {})
    {
    }
    static CleanupModelState downloading(LocalCleanupModelKind kind, double progress)
    {
        return CleanupModelState(Downloading { kind, progress });
    }
    static CleanupModelState loadingModel(LocalCleanupModelKind kind)
    {
        return CleanupModelState(LoadingModel { kind });
    }
    static CleanupModelState idle() { return CleanupModelState(Idle {}); }
    static CleanupModelState ready() { return CleanupModelState(Ready {}); }
    static CleanupModelState error() { return CleanupModelState(Error {}); }

    bool isDownloading() const { return std::holds_alternative<Downloading>(value_); }
    bool isLoadingModel() const { return std::holds_alternative<LoadingModel>(value_); }
    // Downloading or loading a model.
    bool isLoading() const { return isDownloading() || isLoadingModel(); }
    bool isIdle() const { return std::holds_alternative<Idle>(value_); }
    bool isReady() const { return std::holds_alternative<Ready>(value_); }
    bool isError() const { return std::holds_alternative<Error>(value_); }

    // The kind of a download or load.
    std::optional<LocalCleanupModelKind> kind() const;
    // The fraction of a download.
    std::optional<double> progress() const;

    // "downloading(qwen35_0_8b_q4_k_m, 0.50)", "ready", …: for log lines and test messages.
    QString description() const;

    // Includes the data of the alternative: downloads of the same kind at 0.25 and 0.50 are
    // unequal, so a comparison also notices progress.
    bool operator==(const CleanupModelState&) const = default;

private:
    using Value = std::variant<Downloading, LoadingModel, Idle, Ready, Error>;
    explicit CleanupModelState(Value value)
        : value_(value)
    {
    }
    Value value_;
};
