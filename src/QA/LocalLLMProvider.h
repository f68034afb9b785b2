#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalGenerationLimits.h"
#include "Cleanup/LocalLanguageModel.h"
#include "QA/LLMMessage.h"
#include "QA/LLMTool.h"
#include "QA/ProviderEvent.h"
#include "Support/EventStream.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TextCleanupManager;

// A conversation answered by the on-device model, with the event contract of the cloud provider:
// the conversation and the tools are rendered into one chat-markup prompt ("<|im_start|>" + role,
// "<|im_end|>"), the model's output is streamed through `QwenToolCallParser`, and the reply comes
// back as text pieces, whole tool calls ("qtu_<n>_<ms since 1970>") and exactly one stop event
// (`toolUse` when a call was made, else `endTurn`) with zero usage. A request the local-model
// service refuses finishes the stream with the service's error and no event.
//
// The prompt reaches the service as segments: the role headers and end markers are markup, every
// inserted text (the system text, the tool list, messages, tool calls and results) is plain, so
// a chat marker inside a note or a tool result stays text and cannot open a turn.
//
// A value, cheap to copy, made per question. Main thread: the model service runs one generation
// at a time, so concurrent completions queue there. Cancelling or dropping the stream stops the
// reading of the model's output at the next piece, which ends the generation.
struct LocalLLMProvider {
    using Stream = EventStream<ProviderEvent>;

    std::shared_ptr<TextCleanupManager> cleanupManager;
    LocalCleanupModelKind modelKind;
    // Milliseconds since 1970 for the tool-call ids (tests pin it).
    std::function<qint64()> clock;
    // The most tokens the reply may have (see LocalGenerationLimits): an answer unless the
    // caller's job says otherwise.
    int maxOutputTokens = LocalGenerationLimits::answer;

    LocalLLMProvider(std::shared_ptr<TextCleanupManager> cleanupManager, LocalCleanupModelKind modelKind,
        std::function<qint64()> clock = {});

    std::shared_ptr<Stream> complete(
        const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools) const;

    // The whole prompt text: the system block, each message oldest first, the open assistant turn.
    static QString buildPrompt(const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools);
    // The same text in segments: only the role headers and the end markers are markup.
    static LocalLanguageModelPrompt buildPromptSegments(
        const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools);
    // The system text, with the tool list and the calling instructions when there are tools, and
    // a final line feed.
    static QString buildSystemBody(const QString& system, const QList<LLMTool>& tools);
    // Text blocks and tool results ("<tool_response name=\"…\">"; "tool" for an unknown id).
    static QString encodeUserContent(const QList<LLMContentBlock>& blocks, const QHash<QString, QString>& idToToolName);
    // Text blocks as they stand and tool calls as "<tool_call>" blocks.
    static QString encodeAssistantContent(const QList<LLMContentBlock>& blocks);
    // Up to 4000 user-perceived characters as they stand; longer content cut there, followed by
    // "\n…[truncated N characters]".
    static QString truncatedToolResult(const QString& content);
};
