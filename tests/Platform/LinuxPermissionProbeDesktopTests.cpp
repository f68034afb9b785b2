// The Input Monitoring answer agrees with the key-chord listener: an X11 session whose X server
// offers XInput 2.1. An X server started here that cannot deliver XInput 2 events (Xvfb cannot
// turn XInput itself off, but it can turn off the Generic Event extension that carries its
// events), and a Wayland session variable, both read as missing, each with its own explanation.
#include "Platform/Linux/LinuxPermissionProbe.h"

#include "support/EventLoop.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// An Xvfb of its own on a free display number, with the extensions given turned off.
class PrivateXServer {
public:
    explicit PrivateXServer(const QStringList& arguments)
    {
        for (int number = 151; number < 200; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
                continue;
            }
            display_ = QStringLiteral(":%1").arg(number);
            process_.start(QStringLiteral("Xvfb"),
                QStringList { display_, QStringLiteral("-nolisten"), QStringLiteral("tcp") } + arguments);
            if (process_.waitForStarted(scaledWaitMs())
                && spinUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); })) {
                return;
            }
            process_.kill();
            process_.waitForFinished(2000);
            display_.clear();
        }
    }
    ~PrivateXServer()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    QString display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// Sets an environment variable for the scope of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(LinuxPermissionProbe, InputMonitoringNeedsXInputTwoEventsOnTheXServer)
{
    PrivateXServer without({ QStringLiteral("-extension"), QStringLiteral("Generic Event Extension") });
    ASSERT_FALSE(without.display().isEmpty()) << "Xvfb could not be started";
    LinuxPermissionProbe::Options options;
    options.display = without.display().toLatin1();
    LinuxPermissionProbe probe(options);
    EXPECT_FALSE(probe.inputMonitoringAvailable());
    EXPECT_TRUE(probe.inputMonitoringProblem().contains(QStringLiteral("XInput")))
        << probe.inputMonitoringProblem().toStdString();

    // the session's own Xvfb has it
    EXPECT_TRUE(LinuxPermissionProbe().inputMonitoringAvailable());
    EXPECT_TRUE(LinuxPermissionProbe().inputMonitoringProblem().isEmpty());
}

TEST(LinuxPermissionProbe, InputMonitoringIsMissingInAWaylandSession)
{
    ScopedVariable session("XDG_SESSION_TYPE", "wayland");
    LinuxPermissionProbe probe;
    EXPECT_FALSE(probe.inputMonitoringAvailable()) << "an X display beside Wayland does not see global keys";
    EXPECT_TRUE(probe.inputMonitoringProblem().startsWith(QStringLiteral("This is a Wayland session")))
        << probe.inputMonitoringProblem().toStdString();
}
