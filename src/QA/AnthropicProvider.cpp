/*
 * Sends one model turn as a streamed HTTP POST and turns the reply into a stream of provider
 * events. `complete` builds the JSON body, starts the request and gives the reply's two signal
 * handlers a shared `Exchange` that reads it. Bytes go from the reply into `pending`, are cut into
 * lines, and the JSON of each data line goes to the accumulator, whose events pass straight to the
 * continuation. A failed event, the end of the reply or the consumer's termination runs
 * `Exchange::end`, and only its first call has an effect.
 */
#include "QA/AnthropicProvider.h"

#include "QA/AnthropicProviderError.h"
#include "QA/AnthropicSSEAccumulator.h"
#include "Support/NetworkAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

namespace {

// The state of one streamed response.
struct Exchange {
    QPointer<QNetworkReply> reply;
    LLMProvider::Stream::Continuation continuation;
    std::optional<AnthropicSSEAccumulator> accumulator;
    QByteArray pending; // bytes after the last line feed
    std::optional<int> status;
    bool done = false;

    // `done` is set before anything else happens, so a call that comes back in while this one runs
    // returns at the guard. Without an error the stream finishes normally.
    void end(const std::optional<QString>& error = std::nullopt)
    {
        if (done) {
            return;
        }
        done = true;
        if (reply) {
            // Aborting emits `finished`, so the slots are cut off first. This also destroys the
            // slots and the shared pointers they hold, so whoever calls `end` must hold a
            // reference of its own.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            if (reply->isRunning()) {
                reply->abort();
            }
            // The reply may be emitting the very signal that led here, so it is deleted later from
            // the event loop, not at once.
            reply->deleteLater();
        }
        continuation.finish(error);
    }

    // Handles one line of the event stream; false when the stream has ended.
    bool handleLine(QByteArray line)
    {
        if (done || continuation.isTerminated()) {
            end();
            return false;
        }
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // Event names, comments and the blank lines between events are skipped: the JSON carries
        // its own type.
        if (!line.startsWith("data:")) {
            return true;
        }
        QString data = QString::fromUtf8(line.mid(5));
        // Trims blanks by index: ` {"a":1} ` has 9 characters, `first` stops at 1 and `last` at 8,
        // which leaves the 7 of the object.
        qsizetype first = 0;
        qsizetype last = data.size();
        while (first < last
            && (data[first] == QLatin1Char(' ') || data[first] == QLatin1Char('\t')
                || data[first].category() == QChar::Separator_Space)) {
            ++first;
        }
        while (last > first
            && (data[last - 1] == QLatin1Char(' ') || data[last - 1] == QLatin1Char('\t')
                || data[last - 1].category() == QChar::Separator_Space)) {
            --last;
        }
        data = data.mid(first, last - first);
        if (data.isEmpty() || data == QLatin1String("[DONE]")) {
            return true;
        }
        if (const auto handled = accumulator->handle(data); !handled) {
            end(handled.error());
            return false;
        }
        // A yielded event can lead the consumer to terminate the stream, which runs `end` during
        // `handle`, so the flag is read again.
        return !done;
    }

    // Takes every complete line of what has arrived; at the end also the last unterminated one.
    void drain(bool atEnd)
    {
        // Network chunks can cut a line, or even a UTF-8 character, anywhere, so the bytes are
        // decoded only once their line is complete.
        pending += reply->readAll();
        qsizetype start = 0;
        // With "a\nb\nc" the line feeds are found at 1 and 3, `start` ends at 4, and a single
        // removal after the loop leaves "c" for the next call.
        for (qsizetype newline = pending.indexOf('\n'); newline >= 0; newline = pending.indexOf('\n', start)) {
            const QByteArray line = pending.mid(start, newline - start);
            start = newline + 1;
            if (!handleLine(line)) {
                // The rest of `pending` may stay: a false result means that `done` is set, and
                // both signal handlers then return at once.
                return;
            }
        }
        pending.remove(0, start);
        if (atEnd && !pending.isEmpty()) {
            const QByteArray line = std::exchange(pending, QByteArray());
            handleLine(line);
        }
    }

    // Reads the status once the response head is in; false when the stream has ended.
    bool readStatus()
    {
        if (status) {
            return true;
        }
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) {
            return false;
        }
        status = code.toInt();
        return true;
    }

    // For a status other than 200 the bytes stay in the reply, so that `onFinished` can read the
    // whole body as the error text.
    void onReadyRead()
    {
        if (done || !readStatus()) {
            return;
        }
        if (*status == 200) {
            drain(false);
        }
    }

    void onFinished()
    {
        if (done) {
            return;
        }
        // Finishing without a status means that no response head came, as when the connection
        // fails.
        if (!readStatus()) {
            if (reply->error() != QNetworkReply::NoError) {
                end(reply->errorString());
            } else {
                end(AnthropicProviderError::invalidResponse().description());
            }
            return;
        }
        if (*status != 200) {
            const QByteArray body = pending + reply->readAll();
            // The decoder is used for its error flag: a body that is not valid UTF-8 is replaced
            // by the placeholder, while an empty body stays empty.
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString text = decoder.decode(body);
            if (decoder.hasError()) {
                text = QStringLiteral("<no body>");
            }
            end(AnthropicProviderError::httpError(*status, text).description());
            return;
        }
        // Draining comes before the error check, so events that arrived ahead of a broken
        // connection are still delivered.
        drain(true);
        if (done) {
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            end(reply->errorString());
        } else {
            end();
        }
    }
};

QJsonObject encodeBlock(const LLMContentBlock& block)
{
    if (const auto* text = block.as<LLMContentBlock::Text>()) {
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
            { QStringLiteral("text"), text->text } };
    }
    if (const auto* use = block.as<LLMContentBlock::ToolUse>()) {
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("tool_use") }, { QStringLiteral("id"), use->id },
            { QStringLiteral("name"), use->name }, { QStringLiteral("input"), use->input } };
    }
    // The other two kinds have returned by now. `std::get` throws for anything but a tool result,
    // so a new kind of block needs its own branch above.
    const auto& result = std::get<LLMContentBlock::ToolResult>(block.value());
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("tool_result") },
        { QStringLiteral("tool_use_id"), result.toolUseId }, { QStringLiteral("content"), result.content },
        { QStringLiteral("is_error"), result.isError } };
}

} // namespace

AnthropicProvider::AnthropicProvider(ClaudeAPIModel model, QString apiKey, QUrl endpoint)
    : model(model)
    , apiKey(std::move(apiKey))
    , endpoint(std::move(endpoint))
{
}

QUrl AnthropicProvider::defaultEndpoint()
{
    return QUrl(QStringLiteral("https://api.anthropic.com/v1/messages"));
}

// Content is sent as an array even for a single text block, and any role other than user goes out
// as "assistant".
QJsonObject AnthropicProvider::encodeMessage(const LLMMessage& message)
{
    QJsonArray content;
    for (const LLMContentBlock& block : message.content) {
        content.append(encodeBlock(block));
    }
    return QJsonObject { { QStringLiteral("role"),
                             message.role == LLMMessage::Role::user ? QStringLiteral("user")
                                                                    : QStringLiteral("assistant") },
        { QStringLiteral("content"), content } };
}

QJsonObject AnthropicProvider::buildRequestBody(
    ClaudeAPIModel model, const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools)
{
    QJsonArray encodedMessages;
    for (const LLMMessage& message : messages) {
        encodedMessages.append(encodeMessage(message));
    }
    // The system prompt is an array of one block, not a plain string, because `cache_control` can
    // only be attached to a block.
    QJsonObject body {
        { QStringLiteral("model"), rawValue(model) },
        { QStringLiteral("max_tokens"), 4096 },
        { QStringLiteral("stream"), true },
        { QStringLiteral("system"),
            QJsonArray {
                QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), system },
                    { QStringLiteral("cache_control"),
                        QJsonObject { { QStringLiteral("type"), QStringLiteral("ephemeral") } } } } } },
        { QStringLiteral("messages"), encodedMessages },
    };
    if (!tools.isEmpty()) {
        QJsonArray encodedTools;
        for (const LLMTool& tool : tools) {
            encodedTools.append(QJsonObject { { QStringLiteral("name"), tool.name },
                { QStringLiteral("description"), tool.description },
                { QStringLiteral("input_schema"), tool.inputSchema } });
        }
        body.insert(QStringLiteral("tools"), encodedTools);
    }
    return body;
}

std::shared_ptr<LLMProvider::Stream> AnthropicProvider::complete(
    const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools)
{
    // The arguments are captured by reference, so this relies on `Stream::make` running the
    // function before it returns.
    return Stream::make([&](Stream& stream, Stream::Continuation continuation) {
        if (!NetworkAccess::allowsCredentials(endpoint)) {
            continuation.finish(
                QStringLiteral("Refusing to send the API key to a non-HTTPS address: ") + endpoint.host());
            return;
        }
        const QByteArray body
            = QJsonDocument(buildRequestBody(model, system, messages, tools)).toJson(QJsonDocument::Compact);
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("x-api-key", apiKey.toUtf8());
        request.setRawHeader("anthropic-version", "2023-06-01");
        request.setTransferTimeout(600 * 1000);

        auto exchange = std::make_shared<Exchange>();
        exchange->continuation = continuation;
        // The callback captures the continuation and not the exchange: the exchange owns the
        // accumulator, so a shared pointer to it here would form a cycle and neither would be
        // freed.
        exchange->accumulator.emplace([continuation](const ProviderEvent& event) { continuation.yield(event); });
        exchange->reply = NetworkAccess::shared().post(request, body);
        // The shared pointers in these two slots keep the exchange alive while the request runs.
        QObject::connect(exchange->reply, &QNetworkReply::readyRead, exchange->reply, [exchange] {
            const auto keep = exchange; // the connection may go while this runs
            keep->onReadyRead();
        });
        QObject::connect(exchange->reply, &QNetworkReply::finished, exchange->reply, [exchange] {
            const auto keep = exchange;
            keep->onFinished();
        });
        // A weak pointer lets the exchange go once its slots are gone; termination after that does
        // nothing.
        stream.setTerminationHandler([weak = std::weak_ptr<Exchange>(exchange)] {
            if (auto exchange = weak.lock()) {
                exchange->end();
            }
        });
    });
}
