/*
 * Follows the text of a field after a paste and stores a small word replacement once the text has
 * settled. handlePaste() starts a chain in which schedulePoll(), poll(), afterObservation() and
 * decide() hand a session on until learn() runs, the polls run out or learning is switched off.
 * The progress travels by value through that chain, so sessions of overlapping pastes do not mix.
 * inferredReplacement() is the pure part: it compares two texts word by word and keeps no state.
 */
#include "Cleanup/PostPasteLearningCoordinator.h"

#include "Cleanup/CorrectionStore.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

QStringList words(const QString& text)
{
    QStringList result;
    qsizetype start = -1;
    // The index runs one step past the end, where the position counts as a space, so a last word
    // without a trailing space is still added: "a bc" gives "a" at index 1 and "bc" at index 4.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start != -1) {
            result.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start == -1) {
            start = i;
        }
    }
    return result;
}

bool equalIgnoringCase(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Letters, marks and digits kept, every other character a blank, words joined by single blanks,
// lower case.
QString comparisonForm(const QString& phrase)
{
    QString blanked;
    // Going by code points keeps a letter outside the 16-bit range whole instead of testing its
    // two surrogates. "Don't" becomes "don t".
    for (const char32_t scalar : phrase.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar)) {
            blanked += QString::fromUcs4(&scalar, 1);
        } else {
            blanked += QLatin1Char(' ');
        }
    }
    return words(blanked).join(QLatin1Char(' ')).toLower();
}

// Compares whole words, ignoring case but not punctuation: "new york" is found in "in New York
// today", but not in "in New York, today". An empty needle never matches.
bool containsRun(const QStringList& haystack, const QStringList& needle)
{
    if (needle.isEmpty() || needle.size() > haystack.size()) {
        return false;
    }
    for (qsizetype start = 0; start + needle.size() <= haystack.size(); ++start) {
        bool match = true;
        for (qsizetype i = 0; i < needle.size() && match; ++i) {
            match = equalIgnoringCase(haystack[start + i], needle[i]);
        }
        if (match) {
            return true;
        }
    }
    return false;
}

} // namespace

PostPasteLearningCoordinator::Scheduler PostPasteLearningCoordinator::defaultScheduler()
{
    return [](double delay, WorkItem work) {
        // A negative delay counts as zero, and 1.0 becomes 1000 ms. The application object as
        // context makes the work run in that object's thread.
        QTimer::singleShot(std::chrono::milliseconds(qint64(std::llround(std::max(0.0, delay) * 1000))),
            QCoreApplication::instance(), std::move(work));
    };
}

PostPasteLearningCoordinator::PostPasteLearningCoordinator(std::shared_ptr<CorrectionStore> correctionStore,
    bool learningEnabled, Scheduler scheduler, Revisit revisit, QObject* parent)
    : QObject(parent)
    , learningEnabled_(learningEnabled)
    , correctionStore_(std::move(correctionStore))
    , scheduler_(std::move(scheduler))
    , revisit_(std::move(revisit))
{
}

void PostPasteLearningCoordinator::log(const QString& message) const
{
    if (debugLogger) {
        debugLogger(DebugLogCategory::cleanup, message);
    }
}

void PostPasteLearningCoordinator::handlePaste(const PasteSession& session)
{
    MainThread::assertCurrent();
    if (!learningEnabled()) {
        log(QStringLiteral("Post-paste learning skipped because it is disabled."));
        return;
    }
    log(QStringLiteral("Scheduled post-paste learning polling session."));
    LearningProgress progress;
    // A blank or absent text leaves the baseline open, and the first readable poll supplies it
    // instead.
    if (session.focusedElementText) {
        const QString baseline = session.focusedElementText->trimmed();
        if (!baseline.isEmpty()) {
            progress.baselineText = baseline;
        }
    }
    schedulePoll(0, session, progress);
}

void PostPasteLearningCoordinator::schedulePoll(
    double delay, const PasteSession& session, const LearningProgress& progress)
{
    QPointer<PostPasteLearningCoordinator> guard(this);
    // The work item owns copies of the session and progress, since the caller's references may be
    // gone when it runs. The guard turns it into a no-op once the coordinator is destroyed.
    scheduler_(delay, [guard, session, progress] {
        if (guard) {
            guard->poll(session, progress);
        }
    });
}

void PostPasteLearningCoordinator::poll(const PasteSession& session, LearningProgress progress)
{
    // The setting may have changed since the poll was scheduled. Returning without a new schedule
    // ends the session.
    if (!learningEnabled()) {
        log(QStringLiteral("Post-paste learning skipped because it is disabled."));
        return;
    }
    // Counted before the read, so unreadable polls use up the limit too. The first poll has no
    // delay and the others wait one second each, so 16 polls span at least 15 seconds.
    progress.pollCount += 1;
    // Without a reader each poll counts as unreadable, and the session runs out without learning.
    if (!revisit_) {
        return afterObservation(session, progress, std::nullopt);
    }
    QPointer<PostPasteLearningCoordinator> guard(this);
    FutureCallback::whenFinished(revisit_(session), this,
        [guard, session, progress](QFuture<std::optional<PostPasteLearningObservation>> finished) {
            if (!guard) {
                return;
            }
            // There are two layers of optional here: a future without a result is treated like a
            // field without readable text.
            auto observation = FutureCallback::resultOf(finished);
            guard->afterObservation(session, progress, observation ? *observation : std::nullopt);
        });
}

void PostPasteLearningCoordinator::afterObservation(
    const PasteSession& session, LearningProgress progress, std::optional<PostPasteLearningObservation> observation)
{
    const QString current = observation ? observation->text.trimmed() : QString();
    if (current.isEmpty()) {
        // An unreadable poll keeps the baseline, the last text and the stable count as they were,
        // so a brief loss of focus does not restart the wait.
        log(QStringLiteral("Post-paste learning poll found no readable focused text field."));
    } else if (!progress.baselineText) {
        log(QStringLiteral("Post-paste learning captured initial text-field snapshot during polling."));
        progress.baselineText = current;
        // Set together with the baseline, so the next equal read already counts as stable.
        progress.lastObservedText = current;
    } else if (!equalIgnoringCase(current, progress.lastObservedText.value_or(QString()))) {
        // Also taken on the first readable poll when the paste supplied the baseline, because no
        // last text exists yet. Equal reads at polls 1, 2 and 3 then give stable counts of 0, 1
        // and 2.
        log(QStringLiteral("Post-paste learning observed text-field edits and is waiting for them to settle."));
        progress.lastObservedText = current;
        progress.stableObservationCount = 0;
        if (progress.pollCount >= maximumPolls) {
            log(QStringLiteral(
                "Post-paste learning skipped because the polling window expired without a stable correction."));
            return;
        }
        return schedulePoll(pollInterval, session, progress);
    } else {
        // Texts that differ only in case count as equal here, and the earlier spelling stays the
        // last observed one.
        progress.stableObservationCount += 1;
        log(QStringLiteral("Post-paste learning observed ") + QString::number(progress.stableObservationCount)
            + QStringLiteral("s of text-field quiescence."));
    }
    decide(session, progress);
}

void PostPasteLearningCoordinator::decide(const PasteSession& session, const LearningProgress& progress)
{
    // Tested before the poll limit, so a text that settles on the very last poll is still learned
    // from.
    if (progress.baselineText && progress.lastObservedText && progress.stableObservationCount >= 2) {
        return learn(session, *progress.baselineText, *progress.lastObservedText);
    }
    if (progress.pollCount >= maximumPolls) {
        log(QStringLiteral(
            "Post-paste learning skipped because the polling window expired without a stable correction."));
        return;
    }
    schedulePoll(pollInterval, session, progress);
}

void PostPasteLearningCoordinator::learn(const PasteSession& session, const QString& before, const QString& after)
{
    const auto replacement = inferredReplacement(before, after, session.pastedText);
    if (!replacement) {
        log(QStringLiteral("Post-paste learning skipped because no narrow correction could be inferred."));
        return;
    }
    // The read is asynchronous, so learning may have been disabled after poll() checked it. This
    // last check stands directly before the store is changed.
    if (!learningEnabled()) {
        log(QStringLiteral("Post-paste learning skipped because it was disabled before storing."));
        return;
    }
    correctionStore_->appendCommonlyMisheard(*replacement);
    if (sensitiveDebugLogger) {
        sensitiveDebugLogger(DebugLogCategory::cleanup,
            QStringLiteral("Post-paste learning learned replacement: ") + replacement->wrong + QStringLiteral(" -> ")
                + replacement->right);
    }
    if (onLearnedCorrection) {
        onLearnedCorrection(*replacement);
    }
}

// Strips the common words at both ends and takes what is left as the replacement. From "please
// call jon today" to "please call John today" the prefix is 2 and the suffix 1, which leaves "jon"
// and "John"; the pair is returned if "jon" was pasted.
std::optional<MisheardReplacement> PostPasteLearningCoordinator::inferredReplacement(
    const QString& before, const QString& after, const QString& pastedText)
{
    const QString from = before.trimmed();
    const QString to = after.trimmed();
    if (from.isEmpty() || to.isEmpty() || equalIgnoringCase(from, to)) {
        return std::nullopt;
    }
    const QStringList fromWords = words(from);
    const QStringList toWords = words(to);
    const qsizetype shorter = std::min(fromWords.size(), toWords.size());
    qsizetype prefix = 0;
    while (prefix < shorter && fromWords[prefix] == toWords[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix. For "go go now" changed to "go now" the prefix is
    // 1 and the suffix stops at 1; a suffix of 2 would make the length passed to mid() −1, which
    // means "to the end".
    while (
        suffix < shorter - prefix && fromWords[fromWords.size() - 1 - suffix] == toWords[toWords.size() - 1 - suffix]) {
        ++suffix;
    }
    // With no shared word at either end nothing anchors the change, so a field rewritten as a
    // whole teaches nothing.
    if (prefix == 0 && suffix == 0) {
        return std::nullopt;
    }
    const QStringList wrongWords = fromWords.mid(prefix, fromWords.size() - suffix - prefix);
    const QStringList rightWords = toWords.mid(prefix, toWords.size() - suffix - prefix);
    // One empty side means words were only inserted or only deleted, which is no replacement.
    if (wrongWords.isEmpty() || rightWords.isEmpty()) {
        return std::nullopt;
    }
    const QString wrong = wrongWords.join(QLatin1Char(' '));
    const QString right = rightWords.join(QLatin1Char(' '));
    // Changes of case or punctuation alone are dropped: "Hello," and "hello" have the same form.
    if (comparisonForm(wrong) == comparisonForm(right)) {
        return std::nullopt;
    }
    // Two edits far apart form one span that includes the unchanged words between them, so this
    // limit usually rejects them as well.
    if (wrongWords.size() > 2 || rightWords.size() > 2) {
        return std::nullopt;
    }
    // Edits to text that was in the field but not in the paste say nothing about a misheard word.
    if (!containsRun(words(pastedText), wrongWords)) {
        return std::nullopt;
    }
    return MisheardReplacement { wrong.trimmed(), right.trimmed() };
}
