/*
 * Checks how a QFuture is turned into a plain answer. resultOf gives the value, or nothing for a
 * failed or cancelled future, and logs a warning only for the failure. whenFinishedWithin calls
 * back once, with the finished future or with nothing at the limit, as long as its context object
 * lives. Tests that wait must run the event loop, since later answers arrive through it.
 */
#include "Support/FutureCallback.h"

#include "support/EventLoop.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// The warnings logged while it lives.
class LoggedWarnings {
public:
    // Qt has one message handler for the whole process, so the earlier one is kept and put back on
    // destruction. Until then no message reaches it.
    LoggedWarnings() { previous_ = qInstallMessageHandler(&LoggedWarnings::handle); }
    ~LoggedWarnings() { qInstallMessageHandler(previous_); }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;
    // Static because Qt takes a plain function pointer, which cannot carry an object. The list
    // therefore outlives each instance, and a test clears it before it starts.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg) {
            lines() << message;
        }
    }
    QtMessageHandler previous_ = nullptr;
};

// Gives a future that has already finished with the error, so resultOf has nothing to wait for.
QFuture<int> failedWith(std::exception_ptr error)
{
    QPromise<int> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

TEST(FutureCallback, ResultOfLogsWhatAFailedFutureSaysAndAnswersNothing)
{
    LoggedWarnings::lines().clear();
    LoggedWarnings warnings;
    EXPECT_EQ(
        FutureCallback::resultOf(failedWith(std::make_exception_ptr(std::runtime_error("the model file is gone")))),
        std::nullopt);
    ASSERT_EQ(LoggedWarnings::lines().size(), 1);
    EXPECT_TRUE(LoggedWarnings::lines().front().contains(QLatin1String("the model file is gone")))
        << LoggedWarnings::lines().front().toStdString();

    // An int is not a std::exception and has no what() to log, so only a general "failed" text can
    // be expected.
    EXPECT_EQ(FutureCallback::resultOf(failedWith(std::make_exception_ptr(42))), std::nullopt);
    ASSERT_EQ(LoggedWarnings::lines().size(), 2);
    EXPECT_TRUE(LoggedWarnings::lines().back().contains(QLatin1String("failed")))
        << LoggedWarnings::lines().back().toStdString();
}

TEST(FutureCallback, ResultOfGivesTheResultAndNothingForACancelWithoutALogLine)
{
    LoggedWarnings::lines().clear();
    LoggedWarnings warnings;
    auto [answered, answer] = FutureCallback::reply<int>();
    answer(7);
    EXPECT_EQ(FutureCallback::resultOf(answered), 7);
    // Cancelled after the start and then finished, without a result or an exception.
    QPromise<int> cancelled;
    cancelled.start();
    cancelled.future().cancel();
    cancelled.finish();
    EXPECT_EQ(FutureCallback::resultOf(cancelled.future()), std::nullopt);
    EXPECT_TRUE(LoggedWarnings::lines().isEmpty()) << LoggedWarnings::lines().join(QLatin1Char('\n')).toStdString();
}

// The answers `whenFinishedWithin` gave: the future's result, or -1 for the limit.
struct LimitedWait {
    QList<int> answers;
    auto recorder()
    {
        // Captures `this`, so the LimitedWait must outlive every wait it is handed to. The stored
        // results are positive, which keeps -1 free to mean the limit.
        return [this](const std::optional<QFuture<int>>& finished) { answers << (finished ? finished->result() : -1); };
    }
};

TEST(FutureCallback, WhenFinishedWithinAnswersOnceWithWhicheverComesFirst)
{
    using namespace std::chrono_literals;
    QObject context;
    // already finished: at once, with the future
    LimitedWait ready;
    FutureCallback::whenFinishedWithin(QtFuture::makeReadyFuture(3), &context, 10s, ready.recorder());
    // Checked without running the event loop, so the callback must have run inside the call
    // itself.
    EXPECT_EQ(ready.answers, QList<int> { 3 });

    // finished before the limit: the future, and the limit passing later changes nothing
    LimitedWait early;
    auto [soon, answerSoon] = FutureCallback::reply<int>();
    FutureCallback::whenFinishedWithin(soon, &context, 300ms, early.recorder());
    EXPECT_TRUE(early.answers.isEmpty());
    answerSoon(5);
    ASSERT_TRUE(spinUntil([&] { return !early.answers.isEmpty(); }));
    // Runs well past the 300 ms limit, so a timer still active would add a -1 to the answers.
    runEventsFor(500ms);
    EXPECT_EQ(early.answers, QList<int> { 5 });

    // the limit first: nothing, and the late result is ignored
    LimitedWait late;
    auto [never, answerLate] = FutureCallback::reply<int>();
    FutureCallback::whenFinishedWithin(never, &context, 50ms, late.recorder());
    ASSERT_TRUE(spinUntil([&] { return !late.answers.isEmpty(); }));
    // Comes after the 50 ms limit has been answered, so the 9 must not be added.
    answerLate(9);
    runEventsFor(100ms);
    EXPECT_EQ(late.answers, QList<int> { -1 });
}

TEST(FutureCallback, WhenFinishedWithinCallsNothingOnceItsContextIsGone)
{
    using namespace std::chrono_literals;
    LimitedWait wait;
    auto [pending, answer] = FutureCallback::reply<int>();
    {
        // Destroyed at the end of this block, before either the limit or the answer can arrive.
        QObject context;
        FutureCallback::whenFinishedWithin(pending, &context, 50ms, wait.recorder());
    }
    // Lets the 50 ms limit pass first, then the result, so that both ways of being called are
    // tried without a context.
    runEventsFor(150ms);
    answer(1);
    runEventsFor(50ms);
    EXPECT_TRUE(wait.answers.isEmpty());
}
