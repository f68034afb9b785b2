#pragma once
#include "Indexing/IndexBuildEstimate.h"
#include "Indexing/IndexBuildEvent.h"
#include "Indexing/IndexKind.h"
#include "Indexing/MergeDossierResult.h"
#include "Support/EventStream.h"

#include <QFuture>
#include <QString>

#include <expected>
#include <memory>

// What the rest of the app knows of an index builder (the cloud builder or the local engine).
// Called on the main thread.
//
// `buildFullIndex` starts the build when it makes the stream and stops it when the stream is
// cancelled or dropped (through the builder's stop source; nothing is delivered after that).
// `updateForMeeting` schedules an update for one saved note and returns at once; the builder
// reports its effects only through the files it writes and the notifications. A failed estimate
// or merge carries its message for the user.
class IndexBuilding {
public:
    using BuildStream = EventStream<IndexBuildEvent>;

    virtual ~IndexBuilding() = default;

    virtual QFuture<std::expected<IndexBuildEstimate, QString>> estimateBuildCost(const IndexKind& kind) = 0;
    virtual std::shared_ptr<BuildStream> buildFullIndex(const IndexKind& kind) = 0;
    virtual void updateForMeeting(const QString& meetingPath, const IndexKind& kind) = 0;
    virtual QFuture<std::expected<MergeDossierResult, QString>> mergeDossierBody(
        const IndexKind& kind, const QString& slug, const QString& canonicalName, const QString& newContent)
        = 0;
};
