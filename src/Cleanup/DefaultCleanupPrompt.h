#pragma once
#include <QString>

// The default system prompt of dictation cleanup (56 lines, 3,351 characters); also the default
// of the user's "cleanupPrompt" setting.
const QString& defaultCleanupPrompt();
