/*
 * Holds a backend failure as a case plus one string whose meaning depends on that case. The
 * constructor is private, so other code goes through the static functions, which pair each case
 * with its payload.
 */
#pragma once
#include <QString>

// The errors of the cleanup backends, each with its user-facing description.
class CleanupBackendError {
public:
    enum class Case {
        unsupportedRuntime,
        unusableOutput,
        unavailable,
    };

    static CleanupBackendError unsupportedRuntime(QString message)
    {
        return { Case::unsupportedRuntime, std::move(message) };
    }
    static CleanupBackendError unusableOutput(QString rawOutput)
    {
        return { Case::unusableOutput, std::move(rawOutput) };
    }
    static CleanupBackendError unavailable() { return { Case::unavailable, QString() }; }

    Case errorCase() const { return case_; }
    // The message of unsupportedRuntime, the raw output of unusableOutput.
    const QString& payload() const { return payload_; }
    // Empty for the other cases, so the message of unsupportedRuntime is not taken for model
    // output.
    QString rawOutput() const { return case_ == Case::unusableOutput ? payload_ : QString(); }

    QString errorDescription() const;

    // Compares the payload too: two unusableOutput errors with different replies are unequal.
    bool operator==(const CleanupBackendError&) const = default;

private:
    CleanupBackendError(Case c, QString payload)
        : case_(c)
        , payload_(std::move(payload))
    {
    }
    Case case_;
    QString payload_;
};
