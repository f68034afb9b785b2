#pragma once
#include "Cleanup/LocalCleanupModelKind.h"

#include <QString>

// Why a probe gave no reply: the kind was not loaded, the run hit its time limit, or the
// injected probe executor failed.
class CleanupModelProbeError {
public:
    enum class Case {
        modelUnavailable,
        timedOut,
        failed,
    };

    static CleanupModelProbeError modelUnavailable(LocalCleanupModelKind kind)
    {
        return { Case::modelUnavailable, kind, {} };
    }
    static CleanupModelProbeError timedOut(double seconds)
    {
        return { Case::timedOut, LocalCleanupModelKinds::defaultKind,
            QStringLiteral("The local model did not finish within %1 seconds.").arg(seconds, 0, 'g', 3) };
    }
    static CleanupModelProbeError failed(QString description)
    {
        return { Case::failed, LocalCleanupModelKinds::defaultKind, std::move(description) };
    }

    Case errorCase() const { return case_; }
    LocalCleanupModelKind kind() const { return kind_; }

    // "Cleanup model <raw value> is not loaded." for modelUnavailable.
    QString errorDescription() const
    {
        if (case_ == Case::modelUnavailable) {
            return QStringLiteral("Cleanup model ") + rawValue(kind_) + QStringLiteral(" is not loaded.");
        }
        return description_;
    }

    bool operator==(const CleanupModelProbeError&) const = default;

private:
    CleanupModelProbeError(Case c, LocalCleanupModelKind kind, QString description)
        : case_(c)
        , kind_(kind)
        , description_(std::move(description))
    {
    }
    Case case_;
    LocalCleanupModelKind kind_;
    QString description_;
};
