#include "Support/FutureCallback.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The warnings logged while it lives.
class LoggedWarnings {
public:
    LoggedWarnings() { previous_ = qInstallMessageHandler(&LoggedWarnings::handle); }
    ~LoggedWarnings() { qInstallMessageHandler(previous_); }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;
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

QFuture<int> failedWith(std::exception_ptr error)
{
    QPromise<int> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

}  // namespace

TEST(FutureCallback, ResultOfLogsWhatAFailedFutureSaysAndAnswersNothing)
{
    LoggedWarnings::lines().clear();
    LoggedWarnings warnings;
    EXPECT_EQ(FutureCallback::resultOf(failedWith(std::make_exception_ptr(std::runtime_error("the model file is gone")))), std::nullopt);
    ASSERT_EQ(LoggedWarnings::lines().size(), 1);
    EXPECT_TRUE(LoggedWarnings::lines().front().contains(QLatin1String("the model file is gone"))) << LoggedWarnings::lines().front().toStdString();

    EXPECT_EQ(FutureCallback::resultOf(failedWith(std::make_exception_ptr(42))), std::nullopt);
    ASSERT_EQ(LoggedWarnings::lines().size(), 2);
    EXPECT_TRUE(LoggedWarnings::lines().back().contains(QLatin1String("failed"))) << LoggedWarnings::lines().back().toStdString();
}

TEST(FutureCallback, ResultOfGivesTheResultAndNothingForACancelWithoutALogLine)
{
    LoggedWarnings::lines().clear();
    LoggedWarnings warnings;
    auto [answered, answer] = FutureCallback::reply<int>();
    answer(7);
    EXPECT_EQ(FutureCallback::resultOf(answered), 7);
    QPromise<int> cancelled;
    cancelled.start();
    cancelled.future().cancel();
    cancelled.finish();
    EXPECT_EQ(FutureCallback::resultOf(cancelled.future()), std::nullopt);
    EXPECT_TRUE(LoggedWarnings::lines().isEmpty()) << LoggedWarnings::lines().join(QLatin1Char('\n')).toStdString();
}
