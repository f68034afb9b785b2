#pragma once
// An index builder whose estimate and build a test scripts: the estimate answers at once (a
// result or an error) or is held until `answerEstimate`; each build's stream stays open and the
// test sends its events and its end by hand. Calls and stream cancellations are counted.
#include "Indexing/IndexBuilding.h"
#include "Support/FutureCallback.h"

#include <QFuture>
#include <QList>
#include <QPromise>

#include <expected>
#include <memory>
#include <optional>

class ScriptedIndexBuilder : public IndexBuilding {
public:
    using EstimateAnswer = std::expected<IndexBuildEstimate, QString>;

    // The answer of every estimate; none holds each one until `answerEstimate`.
    std::optional<EstimateAnswer> estimateAnswer;

    int estimateCalls = 0;
    QList<IndexKind> builtKinds;
    // How many build streams their consumer cancelled or dropped.
    int cancels = 0;

    QFuture<EstimateAnswer> estimateBuildCost(const IndexKind&) override
    {
        ++estimateCalls;
        if (estimateAnswer) {
            return QtFuture::makeReadyFuture(*estimateAnswer);
        }
        heldEstimates_.append(FutureCallback::startedPromise<EstimateAnswer>());
        return heldEstimates_.last()->future();
    }

    void answerEstimate(const EstimateAnswer& answer)
    {
        auto promise = heldEstimates_.takeFirst();
        promise->addResult(answer);
        promise->finish();
    }
    qsizetype heldEstimates() const { return heldEstimates_.size(); }

    std::shared_ptr<BuildStream> buildFullIndex(const IndexKind& kind) override
    {
        builtKinds.append(kind);
        return BuildStream::make([this](BuildStream& stream, BuildStream::Continuation continuation) {
            stream.setTerminationHandler([this] { ++cancels; });
            streams_.append(continuation);
        });
    }

    // The latest build's producer side.
    void send(const IndexBuildEvent& event) const { streams_.last().yield(event); }
    void finish(const std::optional<QString>& error = std::nullopt) const { streams_.last().finish(error); }
    bool streamOpen() const { return !streams_.isEmpty() && !streams_.last().isTerminated(); }

    void updateForMeeting(const QString&, const IndexKind&) override { }
    QFuture<std::expected<MergeDossierResult, QString>> mergeDossierBody(
        const IndexKind&, const QString&, const QString&, const QString&) override
    {
        return QtFuture::makeReadyFuture(
            std::expected<MergeDossierResult, QString>(std::unexpected(QStringLiteral("unused"))));
    }

    static IndexBuildEstimate estimate(int total, int covered, int entries, double low = 0, double high = 0,
        const QString& model = QStringLiteral("Qwen 3.5 4B"))
    {
        return IndexBuildEstimate { total, covered, entries, low, high, model };
    }

private:
    QList<std::shared_ptr<QPromise<EstimateAnswer>>> heldEstimates_;
    QList<BuildStream::Continuation> streams_;
};
