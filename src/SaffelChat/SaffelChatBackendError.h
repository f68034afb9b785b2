#pragma once
#include <QString>

#include <utility>

// What a chat backend can fail with, each case with the text the user sees. `platformFailure`
// carries a failure of the platform itself (transport, time-out, TLS, JSON parsing) and shows
// Qt's own description unchanged. A failed backend future carries this value as its exception.
class SaffelChatBackendError {
public:
    enum class Case { serverError, notConfigured, invalidResponse, platformFailure };

    // "Zo error: " + message
    static SaffelChatBackendError serverError(QString message) { return { Case::serverError, std::move(message) }; }
    static SaffelChatBackendError notConfigured() { return { Case::notConfigured, {} }; }
    static SaffelChatBackendError invalidResponse() { return { Case::invalidResponse, {} }; }
    // The platform's description, shown as it stands.
    static SaffelChatBackendError platformFailure(QString description)
    {
        return { Case::platformFailure, std::move(description) };
    }

    Case kind() const { return case_; }
    const QString& message() const { return message_; }
    QString description() const;

    friend bool operator==(const SaffelChatBackendError&, const SaffelChatBackendError&) = default;

private:
    SaffelChatBackendError(Case c, QString message)
        : case_(c)
        , message_(std::move(message))
    {
    }

    Case case_;
    QString message_;
};
