#pragma once
#include <QString>

#include <optional>

// Which folder is the archive: the user's choice, kept in the standard user defaults, or
// "Vornt Saffel Meetings" in the Documents folder. The archive's top level holds one
// "yyyy-MM-dd" folder per day of notes, "Reads" (saved articles by day), "Airtable" (one folder
// per exported base) and the folders of other features.
//
// The choice is the folder's absolute path as text under "meetingTranscriptSaveDirectory" (this
// platform has no security-scoped bookmarks; that key once held one). It resolves while it
// names an existing folder; a missing folder or a value of another kind is kept but not used.
// An older choice may sit under "meetingTranscriptSaveDirectoryPath". Nothing here creates a
// folder, throws or shows a message. Any thread.
struct MeetingTranscriptSettings {
    static inline const QString saveDirectoryKey = QStringLiteral("meetingTranscriptSaveDirectory");
    static inline const QString saveDirectoryPathKey = QStringLiteral("meetingTranscriptSaveDirectoryPath");

    // The folder to use now: the stored choice, else the default folder.
    static QString effectiveSaveDirectory();
    // The stored choice, if it resolves.
    static std::optional<QString> loadSaveDirectory();
    // "Vornt Saffel Meetings" in the Documents folder.
    static QString defaultSaveDirectory();
    // Stores `folder` as the choice and forgets an older path-only choice.
    static void saveSaveDirectory(const QString& folder);

private:
    static QString documentsArchiveURL();
    static bool isRunningInAppSandbox();
    static bool isOwnSandboxArchiveURL(const QString& folder);
    static bool isLegacyAppContainerArchiveURL(const QString& folder);
    // Notes the folder as reached for this run, once per folder under one lock. Access needs no
    // grant here, so it always starts.
    static void startAccessingIfNeeded(const QString& folder);
};
