#pragma once
#include <QString>

// What can go wrong with a request to the cloud Messages API, with the text the user sees.
class AnthropicProviderError {
public:
    enum class Case { httpError, decodeError, streamError, missingAPIKey, invalidResponse };

    static AnthropicProviderError httpError(int status, const QString& message)
    {
        return AnthropicProviderError(Case::httpError, status, message);
    }
    static AnthropicProviderError decodeError(const QString& text)
    {
        return AnthropicProviderError(Case::decodeError, 0, text);
    }
    static AnthropicProviderError streamError(const QString& text)
    {
        return AnthropicProviderError(Case::streamError, 0, text);
    }
    static AnthropicProviderError missingAPIKey() { return AnthropicProviderError(Case::missingAPIKey, 0, {}); }
    static AnthropicProviderError invalidResponse() { return AnthropicProviderError(Case::invalidResponse, 0, {}); }

    Case kind() const { return case_; }
    int status() const { return status_; }
    const QString& message() const { return message_; }
    // "Claude API error 401: …", "Failed to decode Claude response: …", "Stream error: …",
    // "Claude API key not configured. …", "Invalid response from Claude API."
    QString description() const;

    friend bool operator==(const AnthropicProviderError&, const AnthropicProviderError&) = default;

private:
    AnthropicProviderError(Case c, int status, QString message)
        : case_(c)
        , status_(status)
        , message_(std::move(message))
    {
    }
    Case case_;
    int status_;
    QString message_;
};
