/*
 * Runs PermissionChecker against a fake probe, against no probe and against a client made of
 * lambdas, to pin which layer each answer comes from. Its functions go through the client held by
 * current(): the live client passes a question on to the probe installed in DesktopPlatform, while
 * the test client refuses accessibility and microphone by itself. Client, services and settings
 * pane handler outlive a single test, so the tests put back the client and handler they replace
 * and leave no services installed.
 */
#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionChecker.h"

#include "support/FakePermissionProbe.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Installs a fake probe and the live client over it; puts the previous state back.
struct ProbedChecker {
    // Shared with the installed services, so a test can flip a switch here and the next check sees
    // it.
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    // Member initialisers run before the constructor body, so this copy is taken before current()
    // is replaced.
    PermissionChecker::Client saved = PermissionChecker::current();
    ProbedChecker()
    {
        DesktopPlatform::Services services;
        services.permissions = probe;
        DesktopPlatform::install(services);
        PermissionChecker::current() = PermissionChecker::Client::live();
    }
    // Runs on each way out of the test, a failed ASSERT included.
    ~ProbedChecker()
    {
        PermissionChecker::current() = saved;
        DesktopPlatform::install({});
    }
};

} // namespace

TEST(PermissionChecker, LiveClientAnswersFromTheProbe)
{
    ProbedChecker checker;
    // The fake grants nothing until a switch is set, and a microphone without a grant reads as
    // denied.
    EXPECT_FALSE(PermissionChecker::checkAccessibility());
    EXPECT_EQ(PermissionChecker::microphoneStatus(), MicrophonePermissionStatus::denied);
    EXPECT_FALSE(PermissionChecker::checkInputMonitoring());
    EXPECT_FALSE(PermissionChecker::hasScreenRecordingPermission());

    // The client is not built again after these changes, so the checks below pass only if it asks
    // the probe at each call and keeps no earlier answer.
    checker.probe->accessibility = true;
    checker.probe->microphone = true;
    checker.probe->inputMonitoring = true;
    checker.probe->screenCapture = true;
    EXPECT_TRUE(PermissionChecker::checkAccessibility());
    EXPECT_EQ(PermissionChecker::microphoneStatus(), MicrophonePermissionStatus::granted);
    EXPECT_TRUE(PermissionChecker::checkMicrophone().result());
    EXPECT_TRUE(PermissionChecker::checkInputMonitoring());
    EXPECT_TRUE(PermissionChecker::hasScreenRecordingPermission());
    EXPECT_TRUE(PermissionChecker::requestScreenRecordingPermission());

    PermissionChecker::promptAccessibility();
    EXPECT_EQ(checker.probe->enableCalls, 1) << "the prompt turns the accessibility switch on";
}

TEST(PermissionChecker, WithoutAProbeEverythingIsRefused)
{
    const PermissionChecker::Client saved = PermissionChecker::current();
    // With no probe installed the live client has nothing to ask and must answer no instead of
    // failing.
    DesktopPlatform::install({});
    PermissionChecker::current() = PermissionChecker::Client::live();
    EXPECT_FALSE(PermissionChecker::checkAccessibility());
    EXPECT_EQ(PermissionChecker::microphoneStatus(), MicrophonePermissionStatus::denied);
    // The refusal comes as a future holding false, so a caller that waits for it still gets a
    // result.
    EXPECT_FALSE(PermissionChecker::checkMicrophone().result());
    EXPECT_FALSE(PermissionChecker::checkInputMonitoring());
    EXPECT_FALSE(PermissionChecker::hasScreenRecordingPermission());
    PermissionChecker::current() = saved;
}

TEST(PermissionChecker, CheckMicrophoneAsksOnlyWhenNotDetermined)
{
    const PermissionChecker::Client saved = PermissionChecker::current();
    MicrophonePermissionStatus status = MicrophonePermissionStatus::notDetermined;
    int requests = 0;
    PermissionChecker::Client client = PermissionChecker::Client::testClient();
    // Both lambdas capture locals by reference, so this client must be out of current() before the
    // test returns; the last line sees to that.
    client.microphoneStatus = [&] { return status; };
    client.requestMicrophoneAccess = [&] {
        ++requests;
        // The grant changes the status too. The first check finds notDetermined, asks once and
        // gets true; the second finds granted and does not ask, so requests stays at 1.
        status = MicrophonePermissionStatus::granted;
        return QtFuture::makeReadyFuture(true);
    };
    PermissionChecker::current() = client;
    EXPECT_TRUE(PermissionChecker::checkMicrophone().result());
    EXPECT_TRUE(PermissionChecker::checkMicrophone().result());
    EXPECT_EQ(requests, 1);
    // A denied status is final for checkMicrophone: it answers false without asking again.
    status = MicrophonePermissionStatus::denied;
    EXPECT_FALSE(PermissionChecker::checkMicrophone().result());
    EXPECT_EQ(requests, 1);
    PermissionChecker::current() = saved;
}

TEST(PermissionChecker, TestClientNeverReachesTheSystem)
{
    const PermissionChecker::Client saved = PermissionChecker::current();
    ProbedChecker checker;
    // The probe would say yes to both, so the refusals below show that the test client does not
    // consult it.
    checker.probe->accessibility = true;
    checker.probe->microphone = true;
    // Takes the place of the live client that checker has just set; the destructor of checker
    // brings back the one from before.
    PermissionChecker::current() = PermissionChecker::Client::testClient();
    std::vector<PermissionChecker::Pane> shown;
    auto savedHandler = PermissionChecker::settingsPaneHandler();
    // The handler writes to the local list by reference, so it has to be replaced again before the
    // test ends.
    PermissionChecker::settingsPaneHandler()
        = [&](PermissionChecker::Pane pane, const QString&) { shown.push_back(pane); };
    EXPECT_FALSE(PermissionChecker::checkAccessibility());
    EXPECT_EQ(PermissionChecker::microphoneStatus(), MicrophonePermissionStatus::denied);
    EXPECT_FALSE(PermissionChecker::checkMicrophone().result());
    PermissionChecker::promptAccessibility();
    PermissionChecker::openAccessibilitySettings();
    PermissionChecker::openMicrophoneSettings();
    // A false answer could also come from asking the probe and dropping the reply; the zero counts
    // rule that out.
    EXPECT_EQ(checker.probe->enableCalls, 0);
    EXPECT_EQ(checker.probe->microphoneChecks, 0);
    EXPECT_TRUE(shown.empty());
    // Input Monitoring and Screen Recording still reach the platform.
    checker.probe->inputMonitoring = true;
    EXPECT_TRUE(PermissionChecker::checkInputMonitoring());
    PermissionChecker::openScreenRecordingSettings();
    // The list was empty a moment ago, so a single entry shows that this call alone reached the
    // handler.
    EXPECT_EQ(shown, std::vector<PermissionChecker::Pane> { PermissionChecker::Pane::screenRecording });
    PermissionChecker::settingsPaneHandler() = savedHandler;
}

TEST(PermissionChecker, SettingsPanesShowAnExplanationInstead)
{
    ProbedChecker checker;
    QStringList texts;
    auto savedHandler = PermissionChecker::settingsPaneHandler();
    PermissionChecker::settingsPaneHandler() = [&](PermissionChecker::Pane pane, const QString& text) {
        // Checked within the handler, so it holds for each of the four panes opened below.
        EXPECT_EQ(text, PermissionChecker::settingsPaneExplanation(pane));
        texts << text;
    };
    PermissionChecker::openMicrophoneSettings();
    PermissionChecker::openAccessibilitySettings();
    PermissionChecker::openInputMonitoringSettings();
    PermissionChecker::openScreenRecordingSettings();
    PermissionChecker::settingsPaneHandler() = savedHandler;
    // An ASSERT, because the indexing below would run past the end of a shorter list. The texts
    // stand in the order of the calls: 0 is the microphone, 1 accessibility.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts[0].contains(QLatin1String("PulseAudio")));
    EXPECT_TRUE(texts[1].contains(QLatin1String("AT-SPI")));
    // A set drops duplicates, so a size of 4 means that no two panes share a text.
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), 4);
}
