// The build stream contract that every builder keeps, shown with a scripted builder: events in
// order, one finish, nothing after the consumer stopped, and the builder's work stopped with it.
#include "Indexing/IndexBuilding.h"

#include "Support/Notifications.h"

#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stop_token>

namespace {

// Sends its script one event per main-loop turn, then finishes (with an error when told).
class ScriptedBuilder : public QObject, public IndexBuilding {
public:
    QList<IndexBuildEvent> script;
    // Empty means a clean finish; a text is passed on as the failure message.
    std::optional<QString> finishError;
    // Shares its state with the latest build's stop source, so a test can see whether that build
    // was told to stop.
    std::stop_source lastStop;
    // Counts timer steps including the final one that finishes, so a full run of n events takes n
    // + 1.
    int stepsRun = 0;

    QFuture<std::expected<IndexBuildEstimate, QString>> estimateBuildCost(const IndexKind&) override
    {
        return QtFuture::makeReadyFuture(std::expected<IndexBuildEstimate, QString>(IndexBuildEstimate {}));
    }

    std::shared_ptr<BuildStream> buildFullIndex(const IndexKind&) override
    {
        return BuildStream::make([this](BuildStream& stream, BuildStream::Continuation continuation) {
            // Copies of a stop source share one state. A request made by the termination handler
            // is therefore seen by lastStop and by the token handed to step.
            std::stop_source stop;
            lastStop = stop;
            // Set before the first step is scheduled, so a consumer that leaves early still stops
            // the work. The lambda is mutable because request_stop is not a const call.
            stream.setTerminationHandler([stop]() mutable { stop.request_stop(); });
            step(0, continuation, stop.get_token());
        });
    }

    void updateForMeeting(const QString&, const IndexKind&) override { }

    QFuture<std::expected<MergeDossierResult, QString>> mergeDossierBody(
        const IndexKind&, const QString&, const QString&, const QString&) override
    {
        return QtFuture::makeReadyFuture(
            std::expected<MergeDossierResult, QString>(std::unexpected(QStringLiteral("no"))));
    }

private:
    void step(qsizetype index, BuildStream::Continuation continuation, std::stop_token stop)
    {
        // A zero timer returns to the event loop between events, which lets the consumer cancel in
        // between. Passing this as context drops a pending step if the builder is destroyed.
        QTimer::singleShot(0, this, [this, index, continuation, stop] {
            ++stepsRun;
            if (index < script.size()) {
                // A stopped build still sends what it had in hand; the stream drops it.
                continuation.yield(script[index]);
                // Checked after the yield, so a stopped build ends here without calling finish. A
                // step already queued when the stop comes still runs once.
                if (!stop.stop_requested()) {
                    step(index + 1, continuation, stop);
                }
                return;
            }
            continuation.finish(finishError);
        });
    }
};

// Finishes are a list rather than a flag so that a second finish, or one with the wrong error,
// shows up.
struct Received {
    QList<IndexBuildEvent> events;
    QList<std::optional<QString>> finishes;
};

// The handlers write to received by reference, so it has to live for as long as the stream can
// deliver.
void consume(IndexBuilding::BuildStream& stream, Received& received)
{
    stream.setHandlers([&received](const IndexBuildEvent& event) { received.events.append(event); },
        [&received](const std::optional<QString>& error) { received.finishes.append(error); });
}

QList<IndexBuildEvent> threeEvents()
{
    return { IndexBuildEvent::status(QStringLiteral("Digesting a")), IndexBuildEvent::meetingsProcessed(1, 2),
        IndexBuildEvent::entryWritten(QStringLiteral("dana"), QStringLiteral("Dana")) };
}

} // namespace

TEST(IndexBuilding, EventsArriveInOrderThenOneFinish)
{
    ScriptedBuilder builder;
    builder.script = threeEvents();
    builder.script.append(IndexBuildEvent::completed());
    auto stream = builder.buildFullIndex(IndexKind::people());
    Received received;
    consume(*stream, received);
    ASSERT_TRUE(spinUntil([&] { return !received.finishes.isEmpty(); }));
    // Runs the loop a little longer after the finish, so a late event or a second finish would be
    // caught by the checks below.
    drainEvents();
    QList<IndexBuildEvent> expected = threeEvents();
    expected.append(IndexBuildEvent::completed());
    EXPECT_EQ(received.events, expected);
    EXPECT_EQ(received.finishes, (QList<std::optional<QString>> { std::nullopt }));
}

TEST(IndexBuilding, EventsSentBeforeTheConsumerCameAreBufferedAndAFailureEndsWithItsMessage)
{
    ScriptedBuilder builder;
    builder.script = threeEvents();
    builder.finishError = QStringLiteral("disk full");
    auto stream = builder.buildFullIndex(IndexKind::people());
    // Waits with no handlers set, so the whole script and the failure have been sent before anyone
    // listens.
    ASSERT_TRUE(spinUntil([&] { return stream->isFinished(); }));
    Received received;
    consume(*stream, received);
    // No event loop turn lies between consume and these checks, so setting the handlers must
    // itself deliver the buffered events and the finish.
    EXPECT_EQ(received.events, threeEvents());
    EXPECT_EQ(received.finishes, (QList<std::optional<QString>> { QStringLiteral("disk full") }));
}

TEST(IndexBuilding, NothingArrivesAfterCancelAndTheBuildStops)
{
    ScriptedBuilder builder;
    builder.script = threeEvents();
    // Six events leave four unsent when the consumer cancels at the second, so a build that kept
    // going would be noticed.
    builder.script.append(threeEvents());
    auto stream = builder.buildFullIndex(IndexKind::people());
    Received received;
    // Cancels from inside the event handler, the case where the stream is stopped while it is
    // delivering.
    stream->setHandlers(
        [&](const IndexBuildEvent& event) {
            received.events.append(event);
            if (received.events.size() == 2) {
                stream->cancel();
            }
        },
        [&](const std::optional<QString>& error) { received.finishes.append(error); });
    ASSERT_TRUE(spinUntil([&] { return builder.lastStop.stop_requested(); }));
    drainEvents();
    EXPECT_EQ(received.events, threeEvents().mid(0, 2));
    // Cancelling counts as a clean finish and is reported once, although the stopped builder never
    // calls finish itself.
    EXPECT_EQ(received.finishes, (QList<std::optional<QString>> { std::nullopt }));
    // Two steps deliver the two events, and one more may already have been queued when the stop
    // arrived. Running the full script would take 7.
    EXPECT_LE(builder.stepsRun, 3);
}

TEST(IndexBuilding, DroppingTheStreamStopsTheBuild)
{
    ScriptedBuilder builder;
    builder.script = threeEvents();
    // Declared outside the inner block so that it outlives the stream whose handlers refer to it.
    Received received;
    {
        auto stream = builder.buildFullIndex(IndexKind::people());
        consume(*stream, received);
    }
    // Holds as soon as the block ends, before the loop runs again. The pending step keeps a
    // continuation, and that must not keep the stream open.
    EXPECT_TRUE(builder.lastStop.stop_requested());
    drainEvents();
    EXPECT_TRUE(received.events.isEmpty());
    EXPECT_TRUE(received.finishes.isEmpty());
    // At most the first step runs, since it was queued before the drop; it then sees the stop and
    // schedules no other.
    EXPECT_LE(builder.stepsRun, 1);
}

TEST(IndexBuilding, NotificationsArriveOncePerPostWithTheirKind)
{
    QList<IndexKind> updated;
    QList<IndexKind> written;
    // Declared after the two lists and so destroyed before them, which ends both connections while
    // the lists they refer to still exist.
    QObject receiver;
    QObject::connect(&Notifications::instance(), &Notifications::indexUpdated, &receiver,
        [&](const QVariant& object) { updated.append(object.value<IndexKind>()); });
    QObject::connect(&Notifications::instance(), &Notifications::indexEntryWritten, &receiver,
        [&](const QVariant& object) { written.append(object.value<IndexKind>()); });
    const IndexKind projects(QStringLiteral("projects"));
    Q_EMIT Notifications::instance().indexUpdated(QVariant::fromValue(projects));
    Q_EMIT Notifications::instance().indexEntryWritten(QVariant::fromValue(IndexKind::people()));
    Q_EMIT Notifications::instance().indexUpdated(QVariant::fromValue(IndexKind::people()));
    // Read right after the emits without running the loop, because handlers on the same thread are
    // called directly. The order of the kinds is the order of the posts.
    EXPECT_EQ(updated, (QList<IndexKind> { projects, IndexKind::people() }));
    EXPECT_EQ(written, QList<IndexKind> { IndexKind::people() });
}
