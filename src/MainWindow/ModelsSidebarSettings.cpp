/*
 * Reads the stored model and backend choices into one value, each key falling back on its own when
 * it yields no string; texts are taken unchecked, so readers must decode them.
 */
#include "MainWindow/ModelsSidebarSettings.h"

#include "QA/AgentBackend.h"
#include "Support/UserDefaults.h"
#include "Transcription/SpeechModelCatalog.h"

ModelsSidebarSettings ModelsSidebarSettings::read(const UserDefaults& defaults)
{
    ModelsSidebarSettings settings;
    settings.speechModelID
        = defaults.string(QStringLiteral("speechModel")).value_or(SpeechModelCatalog::defaultModelID());
    // The fallback is the member's own initialiser, read before the assignment, so a missing key
    // keeps the default.
    settings.cleanupModelKindRaw
        = defaults.string(QStringLiteral("selectedCleanupModelKind")).value_or(settings.cleanupModelKindRaw);
    settings.claudeModelRaw = defaults.string(AgentBackend::legacyModelDefaultsKey()).value_or(settings.claudeModelRaw);
    settings.agentBackendRaw = defaults.string(AgentBackend::defaultsKey()).value_or(settings.agentBackendRaw);
    return settings;
}
