#pragma once
// A main-window state over a temporary archive folder for the tests of the window's file edits:
// a fresh home whose archive setting names the folder, UTC as the local zone, the wiki's clock
// fixed at 2026-07-16T09:30:00Z with counting identifiers, and the change log's events of that day.
#include "App/MainWindow/MeetingWindowState.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Wiki/WikiTestSupport.h"
#include "support/ScopedHome.h"
#include "support/ScopedTimeZone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace windowedits {

struct EditRig {
    ScopedHome home;
    ScopedTimeZone zone { "UTC" };
    wikitest::Archive archive;
    MeetingWindowState state;

    EditRig() { MeetingTranscriptSettings::saveSaveDirectory(archive.root()); }

    // Writes `text` to the archive-relative path (folders made) and gives the full path.
    QString write(const QString& relative, const QString& text) const
    {
        const QString path = archive.path(relative);
        wikitest::writeBytes(path, text.toUtf8());
        return path;
    }
    std::vector<VorntSaffelHistoryEvent> events() const { return archive.events(QStringLiteral("2026-07-16")); }
    bool hasHistory() const { return QFileInfo::exists(VorntSaffelHistoryStore::historyRoot(archive.root())); }
};

} // namespace windowedits
