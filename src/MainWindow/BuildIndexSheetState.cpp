/*
 * Drives the index build sheet as a small state machine: an estimate leads to the ready phase, a
 * build runs from there, and it ends completed or failed. Builder answers and stream events arrive
 * through callbacks that first check they still belong to the current run, then update the
 * counters and emit the change signal. The view texts are computed from those fields on each call.
 * A build that outlives its sheet moves to a process-wide list until its stream finishes.
 */
#include "MainWindow/BuildIndexSheetState.h"

#include "App/AppSettings.h"
#include "QA/ClaudePricing.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"

#include <algorithm>

// One build the sheet follows: the builder (kept while its stream runs) and its stream. The
// stream's handlers reach the state through `owner`; once the state is gone they only wait for
// the end.
struct BuildIndexSheetState::Build {
    std::shared_ptr<IndexBuilding> builder;
    std::shared_ptr<IndexBuilding::BuildStream> stream;
    // Becomes null by itself when the state is destroyed, which is how the stream's handlers learn
    // that the sheet is gone.
    QPointer<BuildIndexSheetState> owner;
    // Set by `stop` before it cancels, so that `finishBuild` can tell a wanted end from a stream
    // that broke off.
    bool stopped = false;
};

namespace {

// Builds whose sheet went away while they ran, each kept until its stream ends.
std::vector<std::shared_ptr<void>>& detachedBuilds()
{
    static std::vector<std::shared_ptr<void>> builds;
    return builds;
}

void releaseDetachedBuild(const void* build)
{
    // later: the stream is still delivering its finish
    MainThread::post([build] {
        // The captured pointer serves only as an identity to compare with and is never
        // dereferenced. Erasing the entry drops the list's reference to the build and, through it,
        // to its builder and stream.
        auto& builds = detachedBuilds();
        std::erase_if(builds, [build](const std::shared_ptr<void>& kept) { return kept.get() == build; });
    });
}

} // namespace

const QString& BuildIndexSheetState::missingBuilderMessage()
{
    static const QString message = QStringLiteral(
        "Couldn't construct an index builder. Check your backend settings (Claude API key, or local model download).");
    return message;
}

const QString& BuildIndexSheetState::endedEarlyMessage()
{
    static const QString message = QStringLiteral("The build ended before it finished.");
    return message;
}

BuildIndexSheetState::BuildIndexSheetState(
    IndexKind kind, FetchBuilder fetchBuilder, std::function<void()> onClose, QObject* parent)
    : QObject(parent)
    , kind_(std::move(kind))
    , fetchBuilder_(std::move(fetchBuilder))
    , onClose_(std::move(onClose))
    , storedModel_(AppSettings::claudeAPIModel())
{
}

BuildIndexSheetState::~BuildIndexSheetState()
{
    // Without this extra reference the build would lose its owner here, as `build_` goes away with
    // the state and the handlers hold only weak pointers. In any other phase there is nothing left
    // to follow, so the build is simply let go.
    if (build_ && phase_ == Phase::building) {
        detachedBuilds().push_back(build_);
    }
}

// ---- Runs -------------------------------------------------------------------------------------

void BuildIndexSheetState::runEstimate()
{
    // At most one estimate counts at a time; a second call makes the first one's answer void.
    dropEstimate();
    const std::shared_ptr<IndexBuilding> builder = fetchBuilder_ ? fetchBuilder_() : nullptr;
    if (!builder) {
        fail(missingBuilderMessage());
        return;
    }
    // As a child of this state, the context dies with it, so the callback's use of `this` is tied
    // to the state's life. The lambda also holds the builder, which keeps it alive until the
    // answer is in.
    auto* context = new QObject(this);
    estimateContext_ = context;
    FutureCallback::whenFinished(builder->estimateBuildCost(kind_), context,
        [this, context, builder](QFuture<std::expected<IndexBuildEstimate, QString>> future) {
            // `deleteLater` acts only on a later turn of the event loop, so the answer of a
            // dropped estimate can still get here; comparing the contexts turns it away.
            if (estimateContext_ != context) {
                return;
            }
            estimateContext_ = nullptr;
            context->deleteLater();
            // Two layers are unwrapped: the outer one is empty when the future gave no result, the
            // inner one holds either the estimate or the builder's error text.
            const auto answer = FutureCallback::resultOf(future);
            if (!answer) {
                fail(QStringLiteral("Couldn't estimate cost: the estimate did not finish."));
                return;
            }
            if (!*answer) {
                fail(QStringLiteral("Couldn't estimate cost: ") + answer->error());
                return;
            }
            estimate_ = **answer;
            // The build's progress starts from what is already covered: with 40 of 100 meetings
            // done, the bar begins at 40%, not at 0.
            totalMeetings_ = estimate_->totalMeetingCount;
            meetingsProcessed_ = estimate_->alreadyProcessedCount;
            phase_ = Phase::readyToBuild;
            Q_EMIT changed();
        });
}

void BuildIndexSheetState::dropEstimate()
{
    if (QObject* context = estimateContext_) {
        estimateContext_ = nullptr;
        context->deleteLater();
    }
}

void BuildIndexSheetState::runBuild()
{
    // Needs a finished estimate, and also keeps a second click from starting another build while
    // one runs.
    if (phase_ != Phase::readyToBuild) {
        return;
    }
    const std::shared_ptr<IndexBuilding> builder = fetchBuilder_ ? fetchBuilder_() : nullptr;
    if (!builder) {
        fail(missingBuilderMessage());
        return;
    }
    // The phase and `build_` are set before the handlers are attached, since both handlers ignore
    // a build that is not the current one. The meeting counters are left as the estimate set them.
    phase_ = Phase::building;
    statusLine_ = QStringLiteral("Starting\u2026");
    entriesWritten_ = 0;
    runningCost_ = 0;
    auto build = std::make_shared<Build>();
    build->builder = builder;
    build->owner = this;
    build_ = build;
    Q_EMIT changed();

    build->stream = builder->buildFullIndex(kind_);
    if (!build->stream) {
        fail(endedEarlyMessage());
        return;
    }
    // The build owns the stream and the stream holds the handlers, so a strong pointer in them
    // would form a cycle that keeps all three alive.
    const std::weak_ptr<Build> weak = build;
    build->stream->setHandlers(
        [weak](const IndexBuildEvent& event) {
            const auto build = weak.lock();
            // Events of a build that is no longer the current one, or whose sheet is gone, are
            // dropped.
            if (build && build->owner && build->owner->build_ == build) {
                build->owner->handle(event);
            }
        },
        [weak](const std::optional<QString>& error) {
            const auto build = weak.lock();
            if (!build) {
                return;
            }
            if (!build->owner) {
                releaseDetachedBuild(build.get());
            } else if (build->owner->build_ == build) {
                build->owner->finishBuild(error);
            }
        });
}

void BuildIndexSheetState::stop()
{
    if (phase_ != Phase::building || !build_ || build_->stopped) {
        return;
    }
    // Must come before the cancel: the finish handler runs inside that call and reads this flag.
    build_->stopped = true;
    // the finish arrives at once, without an error
    const std::shared_ptr<Build> build = build_;
    // The local copy keeps the build alive during the call, even if a listener to `changed`
    // destroys the state; no member is touched afterwards.
    build->stream->cancel();
}

void BuildIndexSheetState::close()
{
    if (onClose_) {
        onClose_();
    }
}

void BuildIndexSheetState::handle(const IndexBuildEvent& event)
{
    // Once the build has completed or failed, late events can't alter the result shown.
    if (phase_ != Phase::building) {
        return;
    }
    const auto& value = event.value();
    if (const auto* status = std::get_if<IndexBuildEvent::Status>(&value)) {
        statusLine_ = status->text;
    } else if (std::holds_alternative<IndexBuildEvent::EntryWritten>(value)) {
        ++entriesWritten_;
    } else if (const auto* progress = std::get_if<IndexBuildEvent::MeetingsProcessed>(&value)) {
        meetingsProcessed_ = progress->processed;
        totalMeetings_ = progress->total;
    } else if (const auto* usage = std::get_if<IndexBuildEvent::Usage>(&value)) {
        // Replaces the figure instead of adding to it, so the last usage event decides the total
        // shown.
        runningCost_ = usage->usage.estimatedCostUSD;
    } else if (const auto* error = std::get_if<IndexBuildEvent::Error>(&value)) {
        // `fail` emits `changed` itself, hence the return before the shared emit below.
        fail(error->message);
        return;
    } else if (std::holds_alternative<IndexBuildEvent::Completed>(value)) {
        phase_ = Phase::completed;
    } else {
        return; // estimating, estimated
    }
    Q_EMIT changed();
}

void BuildIndexSheetState::finishBuild(const std::optional<QString>& error)
{
    if (phase_ != Phase::building) {
        return; // `completed` or `error` came first
    }
    // A stopped build counts as completed whatever error came with its end, so the sheet shows the
    // entries written so far.
    if (build_ && build_->stopped) {
        phase_ = Phase::completed;
        Q_EMIT changed();
    } else if (error) {
        fail(*error);
    } else {
        fail(endedEarlyMessage());
    }
}

void BuildIndexSheetState::fail(const QString& message)
{
    errorMessage_ = message;
    phase_ = Phase::failed;
    Q_EMIT changed();
}

// ---- View state -------------------------------------------------------------------------------

void BuildIndexSheetState::setStoredModel(const QString& rawValue)
{
    // The setting is written even when this state's copy already matches; the signal goes out only
    // on a real change.
    AppSettings::setClaudeAPIModel(rawValue);
    if (storedModel_ != rawValue) {
        storedModel_ = rawValue;
        Q_EMIT changed();
    }
}

ClaudeAPIModel BuildIndexSheetState::selectedModel() const
{
    return ClaudeAPIModels::fromRawValue(storedModel_).value_or(ClaudeAPIModel::sonnet);
}

int BuildIndexSheetState::unprocessedCount() const
{
    return estimate_ ? std::max(0, estimate_->unprocessedCount()) : 0;
}

bool BuildIndexSheetState::nothingToDo() const
{
    // An up-to-date index needs entries as well: 0 meetings left with 12 entries is true, but an
    // empty archive with no entries is false and still offers "Build".
    return estimate_ && unprocessedCount() == 0 && estimate_->existingEntryCount > 0;
}

bool BuildIndexSheetState::isResume() const
{
    // Also true for an index that is up to date, so callers that tell the two apart test
    // `nothingToDo` first.
    return estimate_ && estimate_->existingEntryCount > 0;
}

bool BuildIndexSheetState::showsCloudCost() const
{
    return estimate_ && estimate_->likelyHighUSD != 0;
}

double BuildIndexSheetState::progressFraction() const
{
    // Guards the division. 30 of 120 gives 0.25, and 130 of 120 is held at 1.
    if (totalMeetings_ < 1) {
        return 0;
    }
    return std::min(double(meetingsProcessed_) / double(totalMeetings_), 1.0);
}

// ---- Texts ------------------------------------------------------------------------------------

QString BuildIndexSheetState::dollars(double amount)
{
    return QString::asprintf("$%.4f", amount);
}

QString BuildIndexSheetState::title() const
{
    return QStringLiteral("Build ") + kind_.displayName() + QStringLiteral(" index");
}

BuildIndexSheetState::BannerTone BuildIndexSheetState::bannerTone() const
{
    if (nothingToDo()) {
        return BannerTone::green;
    }
    return isResume() ? BannerTone::orange : BannerTone::none;
}

QString BuildIndexSheetState::bannerText() const
{
    switch (bannerTone()) {
    case BannerTone::green:
        return QStringLiteral(
            "**Index is up to date** \u2014 every meeting is already covered by an existing entry. Nothing to do.");
    case BannerTone::orange:
        // The orange tone implies an estimate, so reading it here without a check is sound. With
        // 40 of 100 covered, the last number is 60.
        return QStringLiteral("**Resuming existing index**: %1 entries on disk, %2 of %3 meetings already covered. "
                              "This run will only process the remaining %4.")
            .arg(estimate_->existingEntryCount)
            .arg(estimate_->alreadyProcessedCount)
            .arg(estimate_->totalMeetingCount)
            .arg(estimate_->totalMeetingCount - estimate_->alreadyProcessedCount);
    case BannerTone::none:
        break;
    }
    return {};
}

QString BuildIndexSheetState::cloudCountText() const
{
    return QStringLiteral("**%1** meetings to process using").arg(unprocessedCount());
}

QString BuildIndexSheetState::likelyCostText() const
{
    // Priced afresh for the model now selected, not taken from the estimate, so picking another
    // model changes the range without a new estimate.
    const auto [low, high] = ClaudePricing::estimateBuildCostRange(selectedModel(), unprocessedCount());
    return QStringLiteral("Likely cost: ") + dollars(low) + QStringLiteral(" \u2013 ") + dollars(high);
}

QString BuildIndexSheetState::onDeviceCountText() const
{
    const QString model = estimate_ ? estimate_->modelDisplayName : QString();
    // The model name is appended after the `arg` call, so a "%1" inside it would not be taken for
    // a placeholder.
    return QStringLiteral("**%1** meetings to process on-device with ").arg(unprocessedCount()) + model
        + QStringLiteral(" \u2014 free.");
}

QString BuildIndexSheetState::statusText() const
{
    // `runBuild` sets a starting text, so the fallback serves a status event with empty text.
    return statusLine_.isEmpty() ? QStringLiteral("Building\u2026") : statusLine_;
}

QString BuildIndexSheetState::progressCountText() const
{
    return QStringLiteral("%1 of %2 meetings").arg(meetingsProcessed_).arg(totalMeetings_);
}

QString BuildIndexSheetState::percentText() const
{
    // The cast cuts the fraction off: 199 of 200 shows 99%, and 100% appears only when the count
    // reaches the total.
    return QString::number(static_cast<int>(progressFraction() * 100)) + u'%';
}

QString BuildIndexSheetState::entriesWrittenText() const
{
    return QStringLiteral("%1 entries written").arg(entriesWritten_);
}

QString BuildIndexSheetState::runningCostText() const
{
    return dollars(runningCost_);
}

QString BuildIndexSheetState::builtEntriesText() const
{
    return QStringLiteral("Built %1 entries").arg(entriesWritten_);
}

QString BuildIndexSheetState::coveredText() const
{
    // A stopped build ends as completed too, so the first number can be below the second.
    return QStringLiteral("%1 of %2 meetings covered").arg(meetingsProcessed_).arg(totalMeetings_);
}

QString BuildIndexSheetState::totalCostText() const
{
    return QStringLiteral("Total cost: ") + dollars(runningCost_);
}

QString BuildIndexSheetState::readyCancelTitle() const
{
    return nothingToDo() ? QStringLiteral("Done") : QStringLiteral("Cancel");
}

QString BuildIndexSheetState::readyBuildTitle() const
{
    if (nothingToDo()) {
        return {};
    }
    return isResume() ? QStringLiteral("Resume") : QStringLiteral("Build");
}
