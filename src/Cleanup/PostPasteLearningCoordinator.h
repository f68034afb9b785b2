#pragma once
#include "Cleanup/MisheardReplacement.h"
#include "Cleanup/PostPasteLearningObservation.h"
#include "Debug/DebugLogger.h"
#include "Input/PasteSession.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CorrectionStore;

// Learns a correction that the user types into pasted text right after a paste. After each
// paste it reads the focused field once a second (at most 16 polls); once the text has stayed
// the same for two polls it compares it with the text right after the paste, infers at most one
// narrow replacement (one or two pasted words replaced by one or two others) and appends it to
// the commonly misheard list. Main thread: the scheduler runs work there, and `revisit` answers
// there (the accessibility reads are confined to it).
class PostPasteLearningCoordinator : public QObject {
    Q_OBJECT

public:
    using WorkItem = std::function<void()>;
    // Runs the work item once, `delay` seconds from now.
    using Scheduler = std::function<void(double delay, WorkItem work)>;
    // Reads the focused text field once.
    using Revisit = std::function<QFuture<std::optional<PostPasteLearningObservation>>(const PasteSession&)>;

    static constexpr int maximumPolls = 16;
    static constexpr double pollInterval = 1.0;

    // A single-shot timer on the main thread.
    static Scheduler defaultScheduler();

    PostPasteLearningCoordinator(std::shared_ptr<CorrectionStore> correctionStore, bool learningEnabled,
        Scheduler scheduler = defaultScheduler(), Revisit revisit = {}, QObject* parent = nullptr);

    bool learningEnabled() const { return learningEnabled_.load(); }
    void setLearningEnabled(bool enabled) { learningEnabled_.store(enabled); }

    // Starts one polling session for a finished paste.
    void handlePaste(const PasteSession& session);

    // The one narrow replacement that turns `before` into `after`, when its misheard side was
    // pasted; nothing otherwise.
    static std::optional<MisheardReplacement> inferredReplacement(
        const QString& before, const QString& after, const QString& pastedText);

    std::function<void(const MisheardReplacement&)> onLearnedCorrection;
    DebugLogger debugLogger;
    // The learned pair (user text) goes here only.
    DebugLogger sensitiveDebugLogger;

private:
    struct LearningProgress {
        std::optional<QString> baselineText;
        std::optional<QString> lastObservedText;
        int stableObservationCount = 0;
        int pollCount = 0;
    };

    void log(const QString& message) const;
    void schedulePoll(double delay, const PasteSession& session, const LearningProgress& progress);
    void poll(const PasteSession& session, LearningProgress progress);
    void afterObservation(const PasteSession& session, LearningProgress progress,
        std::optional<PostPasteLearningObservation> observation);
    void decide(const PasteSession& session, const LearningProgress& progress);
    void learn(const PasteSession& session, const QString& before, const QString& after);

    std::atomic<bool> learningEnabled_;
    std::shared_ptr<CorrectionStore> correctionStore_;
    Scheduler scheduler_;
    Revisit revisit_;
};
