#include "Meeting/MeetingTranscriptSettings.h"

#include "Support/AppPaths.h"
#include "Support/UserDefaults.h"

std::optional<QString> MeetingTranscriptSettings::loadSaveDirectory()
{
    const auto defaults = UserDefaults::standard();
    for (const QString& key : {saveDirectoryKey, saveDirectoryPathKey}) {
        const QString path = defaults->string(key).value_or(QString());
        if (!path.isEmpty()) {
            return path;
        }
    }
    return std::nullopt;
}

QString MeetingTranscriptSettings::documentsArchiveURL()
{
    return AppPaths::documents() + QStringLiteral("/Vornt Saffel Meetings");
}
