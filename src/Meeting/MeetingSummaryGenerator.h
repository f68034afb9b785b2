#pragma once
#include "Cleanup/TextCleaningManaging.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class MeetingTranscript;
struct TranscriptSegment;

// A meeting's summary from the local language model. The transcript becomes one line per segment
// ("[mm:ss] Speaker: text"); a text of at most 5000 characters (grapheme clusters) is summarized
// in one request with the final prompt and the user's notes, a longer one part by part (parts break
// only between lines) with the per-part prompt, and the partial summaries are then combined in a
// final request with the notes. Every request is the prompt, a blank line and the text, sent as
// the text of one cleanup call without a prompt or model kind of its own, with a 120-second limit.
// A failed call writes "MeetingSummaryGenerator: LLM failed — <error>" to standard output.
//
// Made for one request (keep the shared pointer until the answer); main thread; calls run one
// after another.
class MeetingSummaryGenerator : public std::enable_shared_from_this<MeetingSummaryGenerator> {
public:
    static constexpr qsizetype chunkCharLimit = 5000;
    // A 5000-character part seldom ends within the service's usual 15 s on a CPU.
    static constexpr std::chrono::seconds callTimeLimit { 120 };

    explicit MeetingSummaryGenerator(std::shared_ptr<TextCleaningManaging> cleanupManager,
        std::function<void(const QString& line)> consoleLine = {});

    // The summary, or none when no request gave one (no segments, every part failed, or the
    // single or final call failed) or `stop` was requested: the running call then ends at once
    // and no later one is made.
    QFuture<std::optional<QString>> generateSummary(const MeetingTranscript& transcript, const QString& chunkPrompt,
        const QString& finalPrompt, std::stop_token stop = {});

    // The parts of a transcript text (see above).
    static QStringList splitIntoChunks(const QString& text);
    // The transcript's lines, joined with line feeds.
    static QString transcriptText(const QList<TranscriptSegment>& segments);

private:
    QFuture<std::optional<QString>> runLLM(const QString& text, const QString& prompt);
    void summarizePart(qsizetype index, std::shared_ptr<QStringList> kept, std::function<void()> done);

    std::shared_ptr<TextCleaningManaging> cleanupManager_;
    std::function<void(const QString&)> consoleLine_;
    QStringList parts_;
    QString chunkPrompt_;
    std::stop_token stop_;
};
