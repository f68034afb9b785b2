#pragma once
#include "QA/ClaudeAPIModel.h"
#include "QA/LLMProvider.h"

#include <QJsonObject>
#include <QUrl>

// The cloud Messages API as a language-model provider: one streamed POST per model turn (model,
// 4096 output tokens, the system prompt marked for the prompt cache, the conversation, the tools
// when there are any), answered with server-sent events that `AnthropicSSEAccumulator` folds
// into provider events. Only status 200 streams; any other status finishes the stream with
// "Claude API error <status>: <body>". A transfer idle for 600 s fails.
//
// The endpoint is the vendor's host unless given (tests use a loopback server); plain http is
// refused for any host but loopback, so the key only travels encrypted. The key goes into the
// "x-api-key" header and nowhere else: no log line, status or error text carries it.
//
// A value: copies share the process's one network manager. Main thread only: the request runs
// in Qt's network thread and its data is read here as it arrives, line by line.
class AnthropicProvider : public LLMProvider {
public:
    AnthropicProvider(ClaudeAPIModel model, QString apiKey, QUrl endpoint = defaultEndpoint());

    // "https://api.anthropic.com/v1/messages"
    static QUrl defaultEndpoint();

    std::shared_ptr<Stream> complete(
        const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools) override;

    static QJsonObject buildRequestBody(
        ClaudeAPIModel model, const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools);
    static QJsonObject encodeMessage(const LLMMessage& message);

    ClaudeAPIModel model;
    QString apiKey;
    QUrl endpoint;
};
