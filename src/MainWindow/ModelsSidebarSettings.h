#pragma once
#include <QString>

class UserDefaults;

// The four settings the models sidebar reads, with their defaults.
struct ModelsSidebarSettings {
    QString speechModelID;
    QString cleanupModelKindRaw = QStringLiteral("qwen35_0_8b_q4_k_m");
    QString claudeModelRaw = QStringLiteral("claude-sonnet-4-6");
    QString agentBackendRaw = QStringLiteral("claude:claude-sonnet-4-6");

    static ModelsSidebarSettings read(const UserDefaults& defaults);
};
