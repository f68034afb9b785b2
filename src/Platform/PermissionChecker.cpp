/*
 * Answers permission questions from the installed PermissionProbe and turns requests to open a
 * settings pane into an explanation text. Microphone and accessibility calls pass through the
 * replaceable Client returned by current(), while input monitoring, screen recording and the
 * Wayland check ask the probe directly, so swapping the client does not affect them. The open
 * calls of the live client and of the other two panes meet in openSystemSettingsPane, which hands
 * the text to settingsPaneHandler. Without a probe the checks answer no.
 */
#include "Platform/PermissionChecker.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionProbe.h"

#include <QtDebug>

namespace {

// Looked up anew on each call, so a probe installed later is noticed. The raw pointer does not
// keep the probe alive: use it at once and do not store it.
PermissionProbe* probe()
{
    return DesktopPlatform::services().permissions.get();
}

} // namespace

PermissionChecker::Client PermissionChecker::Client::live()
{
    Client client;
    client.checkAccessibility = [] { return probe() != nullptr && probe()->accessibilityAvailable(); };
    client.promptAccessibility = [] {
        if (probe() != nullptr) {
            probe()->enableAccessibility();
        }
    };
    // Yields only granted or denied, so with this client checkMicrophone() does not get as far as
    // requestMicrophoneAccess.
    client.microphoneStatus = [] {
        return probe() != nullptr && probe()->microphoneReachable() ? MicrophonePermissionStatus::granted
                                                                    : MicrophonePermissionStatus::denied;
    };
    // The probe is asked during the call itself; the future is already finished when the caller
    // receives it.
    client.requestMicrophoneAccess
        = [] { return QtFuture::makeReadyFuture(probe() != nullptr && probe()->microphoneReachable()); };
    client.openAccessibilitySettings = [] { openSystemSettingsPane(Pane::accessibility); };
    client.openMicrophoneSettings = [] { openSystemSettingsPane(Pane::microphone); };
    return client;
}

PermissionChecker::Client PermissionChecker::Client::testClient()
{
    Client client;
    client.checkAccessibility = [] { return false; };
    client.promptAccessibility = [] {};
    client.microphoneStatus = [] { return MicrophonePermissionStatus::denied; };
    client.requestMicrophoneAccess = [] { return QtFuture::makeReadyFuture(false); };
    client.openAccessibilitySettings = [] {};
    client.openMicrophoneSettings = [] {};
    return client;
}

const PermissionChecker::Client& PermissionChecker::defaultClient()
{
    static const Client client = Client::live();
    return client;
}

PermissionChecker::Client& PermissionChecker::current()
{
    // A separate, mutable copy of the default. Assigning to the returned reference swaps the
    // operations for the whole process, and assigning defaultClient() restores them.
    static Client client = defaultClient();
    return client;
}

bool PermissionChecker::checkAccessibility()
{
    return current().checkAccessibility();
}

void PermissionChecker::promptAccessibility()
{
    current().promptAccessibility();
}

MicrophonePermissionStatus PermissionChecker::microphoneStatus()
{
    return current().microphoneStatus();
}

QFuture<bool> PermissionChecker::checkMicrophone()
{
    switch (microphoneStatus()) {
    case MicrophonePermissionStatus::granted:
        return QtFuture::makeReadyFuture(true);
    case MicrophonePermissionStatus::denied:
        return QtFuture::makeReadyFuture(false);
    // Only an undecided status goes on to the request below; the other two are answered without
    // asking.
    case MicrophonePermissionStatus::notDetermined:
        break;
    }
    return current().requestMicrophoneAccess();
}

void PermissionChecker::openAccessibilitySettings()
{
    current().openAccessibilitySettings();
}

void PermissionChecker::openMicrophoneSettings()
{
    current().openMicrophoneSettings();
}

bool PermissionChecker::isWaylandSession()
{
    // Without a probe this is false, which means "not known to be Wayland" and not that X11 was
    // found.
    return probe() != nullptr && probe()->waylandSession();
}

bool PermissionChecker::checkInputMonitoring()
{
    return probe() != nullptr && probe()->inputMonitoringAvailable();
}

void PermissionChecker::promptInputMonitoring()
{
    // Nothing to ask for on X11: key events are readable whenever the display offers XInput2.
}

void PermissionChecker::openInputMonitoringSettings()
{
    openSystemSettingsPane(Pane::inputMonitoring);
}

bool PermissionChecker::hasScreenRecordingPermission()
{
    return probe() != nullptr && probe()->screenCaptureAllowed();
}

bool PermissionChecker::requestScreenRecordingPermission()
{
    // There is no prompt to show, so a request just checks again and returns the present state.
    return hasScreenRecordingPermission();
}

void PermissionChecker::openScreenRecordingSettings()
{
    openSystemSettingsPane(Pane::screenRecording);
}

QString PermissionChecker::capabilityName(Pane pane)
{
    // Every Pane has its case and there is no default label, which lets compiler warnings point
    // out one added later. The empty string after the switch serves only values outside the
    // enumeration.
    switch (pane) {
    case Pane::microphone:
        return QStringLiteral("Microphone");
    case Pane::accessibility:
        return QStringLiteral("Window Text (AT-SPI)");
    case Pane::inputMonitoring:
        return QStringLiteral("Global Keys (X Server)");
    case Pane::screenRecording:
        return QStringLiteral("Window Capture (X Server)");
    }
    return {};
}

QString PermissionChecker::settingsPaneExplanation(Pane pane)
{
    // These texts are what settingsPaneHandler receives, so each has to tell the user what to do
    // without further context.
    switch (pane) {
    case Pane::microphone:
        return QStringLiteral("VorntSaffel records from the default PulseAudio input. Connect a microphone and "
                              "check in your sound settings that an input device is present and not muted.");
    case Pane::accessibility:
        return QStringLiteral("VorntSaffel reads the focused text field through the desktop accessibility "
                              "service (AT-SPI). Make sure the at-spi2-core package is installed and assistive "
                              "technologies are enabled in your desktop settings, then log in again.");
    case Pane::inputMonitoring:
        return QStringLiteral("VorntSaffel listens for its key chord through the X server (XInput 2.1). Run it in an "
                              "X11 session; Wayland sessions do not let applications see global keys.");
    case Pane::screenRecording:
        return QStringLiteral("VorntSaffel reads the text of the frontmost window from the X server. Run it in an "
                              "X11 session; no further permission is needed.");
    }
    return {};
}

// Takes a shared owner of the probe, unlike the other calls, so the probe outlives all five checks
// even if the installed one is replaced meanwhile.
QStringList PermissionChecker::availabilityReport()
{
    // held for the whole report: it runs on a worker
    const std::shared_ptr<PermissionProbe> checks = DesktopPlatform::services().permissions;
    if (!checks) {
        return { QStringLiteral("This desktop's services cannot be checked.") };
    }
    // All the checks run here, one after another, before the first line is made, so their waiting
    // times add up.
    const std::pair<QString, QString> answers[] = {
        { capabilityName(Pane::microphone), checks->microphoneProblem() },
        { capabilityName(Pane::accessibility), checks->accessibilityProblem() },
        { capabilityName(Pane::inputMonitoring), checks->inputMonitoringProblem() },
        { capabilityName(Pane::screenRecording), checks->screenCaptureProblem() },
        { QStringLiteral("Secret Service"), checks->secretStoreProblem() },
    };
    QStringList lines;
    for (const auto& [name, problem] : answers) {
        // An empty problem means available; otherwise the text follows "missing. ". Both branches
        // are converted to QString so that the conditional has a single type.
        lines << (problem.isEmpty() ? QString(name + QStringLiteral(": available"))
                                    : QString(name + QStringLiteral(": missing. ") + problem));
    }
    return lines;
}

// Returns the stored handler by reference: assigning to it installs another. Until then the text
// goes to the log.
std::function<void(PermissionChecker::Pane, const QString&)>& PermissionChecker::settingsPaneHandler()
{
    static std::function<void(Pane, const QString&)> handler
        = [](Pane, const QString& text) { qInfo().noquote() << "PermissionChecker:" << text; };
    return handler;
}

void PermissionChecker::openSystemSettingsPane(Pane pane)
{
    // The handler is read at the time of the call. An empty one is skipped, since calling an empty
    // std::function throws.
    if (const auto& handler = settingsPaneHandler()) {
        handler(pane, settingsPaneExplanation(pane));
    }
}
