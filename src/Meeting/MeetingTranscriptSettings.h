#pragma once
#include <QString>

#include <optional>

// Where meeting notes are archived.
struct MeetingTranscriptSettings {
    static inline const QString saveDirectoryKey = QStringLiteral("meetingTranscriptSaveDirectory");
    static inline const QString saveDirectoryPathKey = QStringLiteral("meetingTranscriptSaveDirectoryPath");

    // The folder the user chose, from the standard user defaults: the path under
    // "meetingTranscriptSaveDirectory", else an older one under
    // "meetingTranscriptSaveDirectoryPath"; none when neither holds a non-empty text.
    static std::optional<QString> loadSaveDirectory();
    // The default archive folder: "Vornt Saffel Meetings" in the user's Documents folder.
    static QString documentsArchiveURL();
};
