/*
 * Test data builders and a fake backend that stand in for storage and model runs. A test fills the
 * fields of `Stubs`, asks it for a controller, and then reads the controller's state and the log
 * to see what was called and in what order. The closures read those fields at the moment of each
 * call, so data and failure switches can be changed while a controller is in use. `Opened` goes
 * one step further and starts from a loaded, selected recording. The closures keep the address of
 * their `Stubs`, which must therefore stay in place and alive as long as the controller can call
 * them.
 */
#pragma once
// Stub closures over in-memory maps for the lab controller's tests: the archive, the stage
// timings, the speaker profiles and the recognized voices, each with a switch that makes its
// closure fail, a log of the sync calls, and reruns that answer at once or are held back until
// the test finishes them.
#include "Lab/TranscriptionLabController.h"
#include "Lab/TranscriptionLabRunnerError.h"
#include "Transcription/SpeechModelCatalog.h"

#include "support/EventLoop.h"

#include <QPromise>

#include <memory>
#include <stdexcept>
#include <variant>

namespace labtest {

// Pads the decimal number to twelve digits, so `uuid(1)` ends in 000000000001 and equal numbers
// give equal ids across the builders.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline TranscriptionLabEntry entry(int n, double createdAt, std::optional<QString> raw,
    std::optional<QString> corrected = std::nullopt, std::optional<QString> windowText = std::nullopt)
{
    TranscriptionLabEntry e;
    e.id = uuid(n);
    e.createdAt = createdAt;
    e.audioFileName = QStringLiteral("%1.wav").arg(n);
    e.audioDuration = 1;
    // The context is left unset, not empty, when no window text is passed; the selection test
    // depends on that difference. An empty but present string still creates a context.
    if (windowText) {
        e.windowContext = OCRContext { *windowText };
    }
    e.rawTranscription = raw;
    e.correctedTranscription = corrected;
    e.speechModelID = QStringLiteral("openai_whisper-small.en");
    e.cleanupModelName = QStringLiteral("Cleanup disabled");
    return e;
}

inline TranscriptionLabSpeakerProfile speaker(const QUuid& entryID, const QString& label,
    const QString& name = QString(), bool isMe = false, std::optional<QUuid> voice = std::nullopt,
    const QString& evidence = QString())
{
    // The values are matched to the struct's fields by position, so swapping two fields of the
    // same type there would compile and silently mix up label and name.
    return TranscriptionLabSpeakerProfile { entryID, label, name, isMe, voice, evidence };
}

inline RecognizedVoiceProfile voice(
    int n, const QString& name, bool isMe = false, const QString& evidence = QString(), qint64 updatedAtSeconds = 1000)
{
    RecognizedVoiceProfile v;
    // The offset keeps voice ids apart from the small entry numbers: `voice(5, ...)` has the id
    // `uuid(905)`.
    v.id = uuid(900 + n);
    v.displayName = name;
    v.isMe = isMe;
    v.embedding = { 1.0f };
    v.updateCount = 1;
    v.createdAt = QDateTime::fromSecsSinceEpoch(500, Qt::UTC);
    v.updatedAt = QDateTime::fromSecsSinceEpoch(updatedAtSeconds, Qt::UTC);
    v.evidenceTranscript = evidence;
    return v;
}

// Lays one-second spans end to end, one for each list item, repeats included: A, B, A gives 0–1,
// 1–2 and 2–3.
inline DiarizationSummary spans(const QStringList& labels)
{
    DiarizationSummary s;
    double t = 0;
    for (const auto& label : labels) {
        s.spans.append({ label, t, t + 1, true });
        t += 1;
    }
    return s;
}

// Do not copy or move an object once `closures()` has been called on it: the lambdas would go on
// using the old one.
struct Stubs {
    QList<TranscriptionLabEntry> entries;
    TranscriptionLabController::StageTimingsByID timings;
    QHash<QUuid, QList<TranscriptionLabSpeakerProfile>> profiles;
    QList<RecognizedVoiceProfile> voices;
    bool failEntries = false, failTimings = false, failVoices = false, failProfiles = false, failSave = false,
         failVoiceUpdate = false;
    QStringList log;
    int notifications = 0;
    // Moves only when a rerun is answered, so measured durations are exact: the first rerun takes
    // it from 100 to 102.5.
    double clock = 100;

    // Reruns: the answer given, or held back when `holdReruns` is set.
    std::variant<TranscriptionLabTranscriptionResult, std::exception_ptr> transcriptionAnswer
        = TranscriptionLabTranscriptionResult { QStringLiteral("rerun text"), std::nullopt, std::nullopt, {} };
    std::variant<TranscriptionLabCleanupResult, std::exception_ptr> cleanupAnswer
        = TranscriptionLabCleanupResult { QStringLiteral("Rerun cleaned."), false,
              TranscriptionLabCleanupTranscript { QStringLiteral("p"), QStringLiteral("i"), QStringLiteral("o") } };
    bool holdReruns = false;
    // Has room for one held rerun. Holding a second one replaces the first, whose promise is then
    // destroyed unfinished, which cancels its future.
    std::function<void()> pending;
    double rerunSeconds = 2.5;

    // Builds the future for either kind of rerun. The answer is copied at the call, so a later
    // change to the answer field does not reach a held rerun, while `rerunSeconds` is read only
    // when the rerun finishes.
    template <class T> QFuture<T> answer(const std::variant<T, std::exception_ptr>& value)
    {
        // `QPromise` can only be moved, but `std::function` needs a copyable callable, hence the
        // shared pointer.
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        auto future = promise->future();
        auto finish = [this, promise, value] {
            // The clock advances before the promise finishes, so a continuation triggered by the
            // finish already reads the later time.
            clock += rerunSeconds;
            if (std::holds_alternative<T>(value)) {
                promise->addResult(std::get<T>(value));
            } else {
                promise->setException(std::get<std::exception_ptr>(value));
            }
            promise->finish();
        };
        // The cast gives both branches the type void. Only one of them runs: either the answer is
        // stored for the test to call, or it is given before the future is returned.
        holdReruns ? void(pending = finish) : finish();
        return future;
    }

    TranscriptionLabController::Closures closures()
    {
        TranscriptionLabController::Closures c;
        // The return type is spelled out because the body returns both `std::unexpected` and a
        // plain map, from which no common type can be deduced.
        c.loadStageTimings = [this]() -> std::expected<TranscriptionLabController::StageTimingsByID, QString> {
            log << QStringLiteral("loadStageTimings");
            if (failTimings) {
                return std::unexpected(QStringLiteral("unreadable timings"));
            }
            return timings;
        };
        c.loadEntries = [this]() -> std::expected<QList<TranscriptionLabEntry>, QString> {
            log << QStringLiteral("loadEntries");
            if (failEntries) {
                return std::unexpected(QStringLiteral("unreadable index"));
            }
            return entries;
        };
        c.audioURLForEntry
            = [](const TranscriptionLabEntry& e) -> QString { return QStringLiteral("/lab/audio/") + e.audioFileName; };
        c.runTranscription = [this](const TranscriptionLabEntry& e, const QString& model, bool tagging) {
            log << QStringLiteral("runTranscription %1 %2 %3")
                       .arg(e.audioFileName, model, tagging ? u"tagged" : u"untagged");
            return answer(transcriptionAnswer);
        };
        c.runCleanup = [this](const TranscriptionLabEntry& e, const QString& raw, LocalCleanupModelKind kind,
                           const QString& prompt, bool includeWindow) {
            // The brackets keep an empty transcript or prompt visible in the log line.
            log << QStringLiteral("runCleanup %1 [%2] %3 [%4] %5")
                       .arg(e.audioFileName, raw, rawValue(kind), prompt, includeWindow ? u"window" : u"no window");
            return answer(cleanupAnswer);
        };
        c.loadSpeakerProfiles
            = [this](const QUuid& id) -> std::expected<QList<TranscriptionLabSpeakerProfile>, QString> {
            log << QStringLiteral("loadSpeakerProfiles");
            if (failProfiles) {
                return std::unexpected(QStringLiteral("unreadable profiles"));
            }
            // An entry with no stored profiles yields an empty list, which counts as success.
            return profiles.value(id);
        };
        c.saveSpeakerProfile = [this](const TranscriptionLabSpeakerProfile& p) -> std::expected<void, QString> {
            log << QStringLiteral("save %1 [%2]").arg(p.speakerID, p.displayName);
            if (failSave) {
                return std::unexpected(QStringLiteral("disk full"));
            }
            auto& list = profiles[p.entryID];
            // Replaces the profile with the same label and puts the new one at the end, so saving
            // A into A, B leaves B, A.
            list.removeIf([&](const auto& stored) { return stored.speakerID == p.speakerID; });
            list.append(p);
            return {};
        };
        c.loadRecognizedVoices = [this]() -> std::expected<QList<RecognizedVoiceProfile>, QString> {
            log << QStringLiteral("loadRecognizedVoices");
            if (failVoices) {
                return std::unexpected(QStringLiteral("unreadable voices"));
            }
            return voices;
        };
        c.updateGlobalVoiceProfile = [this](const TranscriptionLabSpeakerProfile& p)
            -> std::expected<std::optional<RecognizedVoiceProfile>, QString> {
            log << QStringLiteral("updateVoice %1 [%2] [%3]").arg(p.speakerID, p.displayName, p.evidenceTranscript);
            if (failVoiceUpdate) {
                return std::unexpected(QStringLiteral("disk full"));
            }
            for (auto& v : voices) {
                // A profile without a linked voice has an empty optional here, which equals no id,
                // so the loop finds nothing.
                if (p.recognizedVoiceID == v.id) {
                    // A blank name or blank evidence keeps the stored value, while `isMe` is
                    // overwritten each time. The name is stored trimmed, the evidence as given.
                    if (!p.displayName.trimmed().isEmpty()) {
                        v.displayName = p.displayName.trimmed();
                    }
                    v.isMe = p.isMe;
                    if (!p.evidenceTranscript.trimmed().isEmpty()) {
                        v.evidenceTranscript = p.evidenceTranscript;
                    }
                    return v;
                }
            }
            // No matching voice is a successful call without a result, not an error.
            return std::nullopt;
        };
        // Counted instead of logged, so exact comparisons of the log are not affected.
        c.notifyRecognizedVoicesDidChange = [this] { ++notifications; };
        c.syncSelectedSpeechModelID = [this](const QString& id) { log << QStringLiteral("syncSpeechModel ") + id; };
        c.syncSpeakerTaggingEnabled
            = [this](bool on) { log << QStringLiteral("syncTagging %1").arg(on ? u"true" : u"false"); };
        c.syncSelectedCleanupModelKind
            = [this](LocalCleanupModelKind k) { log << QStringLiteral("syncCleanupModel ") + rawValue(k); };
        // This is the real catalogue, so tests about tagging depend on its contents.
        c.speechModelTagsSpeakers = &SpeechModelCatalog::tagsSpeakers;
        return c;
    }

    std::unique_ptr<TranscriptionLabController> controller(
        const QString& model = QStringLiteral("openai_whisper-small.en"), bool tagging = false)
    {
        auto made = std::make_unique<TranscriptionLabController>(
            model, tagging, LocalCleanupModelKind::qwen35_0_8b_q4_k_m, closures());
        made->setClock([this] { return clock; });
        return made;
    }

    // The log lines that name a closure starting with `prefix`.
    QStringList logged(const QString& prefix) const
    {
        QStringList lines;
        for (const auto& line : log) {
            if (line.startsWith(prefix)) {
                lines << line;
            }
        }
        return lines;
    }
};

// One recording (entry 1, 6.5 s) opened, with `profiles` stored for it and `voices` recognized.
struct Opened {
    // Declared before the controller so that it is destroyed after it; the controller's closures
    // point into this member.
    Stubs stubs;
    std::unique_ptr<TranscriptionLabController> controller;

    Opened(QList<TranscriptionLabSpeakerProfile> profiles, QList<RecognizedVoiceProfile> voices,
        std::optional<DiarizationSummary> stored = std::nullopt)
    {
        auto e = entry(1, 10, QStringLiteral("raw"));
        e.audioDuration = 6.5;
        e.diarizationSummary = stored;
        stubs.entries = { e };
        stubs.profiles[uuid(1)] = std::move(profiles);
        stubs.voices = std::move(voices);
        controller = stubs.controller();
        controller->reloadEntries();
        controller->selectEntry(uuid(1));
        // Drops the calls made by loading and selecting, so a test sees only what its own steps
        // cause.
        stubs.log.clear();
    }

    QStringList labelsInDisplayOrder() const
    {
        QStringList labels;
        for (const auto& p : controller->speakerProfilesInDisplayOrder()) {
            labels << p.speakerID;
        }
        return labels;
    }

    QStringList storedLabels() const
    {
        QStringList labels;
        for (const auto& p : controller->speakerProfiles()) {
            labels << p.speakerID;
        }
        return labels;
    }
};

inline void finish(QFuture<void> future)
{
    // A future that does not finish is recorded as a failure, but the test continues past it.
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }));
}

} // namespace labtest
