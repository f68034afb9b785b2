#pragma once
#include <QString>

// What can go wrong with a Trello request, with the text the user sees (in the debug log).
// Thrown as is by the failed futures of TrelloBackend.
class TrelloError {
public:
    enum class Case {
        // Trello answered with something other than status 200; the payload is its body.
        apiError,
        notConfigured,
        invalidResponse,
        // The request did not get an answer (no network, time-out, TLS, refused address); the
        // payload is the network layer's description.
        requestFailed,
        // The file to attach could not be read; the payload says which file and why.
        fileUnreadable,
    };

    static TrelloError apiError(const QString& text) { return TrelloError(Case::apiError, text); }
    static TrelloError notConfigured() { return TrelloError(Case::notConfigured, {}); }
    static TrelloError invalidResponse() { return TrelloError(Case::invalidResponse, {}); }
    static TrelloError requestFailed(const QString& description)
    {
        return TrelloError(Case::requestFailed, description);
    }
    static TrelloError fileUnreadable(const QString& description)
    {
        return TrelloError(Case::fileUnreadable, description);
    }

    Case kind() const { return case_; }
    const QString& payload() const { return payload_; }
    // "Trello API error: …", "Trello is not configured. …", "Invalid response from Trello API.",
    // or the payload itself for the last two cases.
    QString description() const;

    friend bool operator==(const TrelloError&, const TrelloError&) = default;

private:
    TrelloError(Case c, QString payload)
        : case_(c)
        , payload_(std::move(payload))
    {
    }
    Case case_;
    QString payload_;
};
