#pragma once
// A year of archive on disk for the main window's benchmarks, built once per process and size in
// a temporary folder and made the archive the window reads (the standard defaults are swapped for
// an in-memory store, so nothing of the user's is read or written): 10,000 notes by default, or
// 1,000, 50,000 or 100,000 (`sizes()`), in 365 day folders (every fifth a quick note, every third a
// "Standup"), 4,000 generated pages of 1–4 KB in the six 2vo Vorez folders and 1,000 dossiers.
#include "App/MainWindow/SidebarRefreshWorker.h"
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingHeaderIndex.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/UserDefaults.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <utility>

namespace mainwindowarchive {

// The archive sizes the benchmarks run at, in notes.
inline constexpr int sizes[] = { 1'000, 10'000, 50'000, 100'000 };

inline const QStringList& words()
{
    static const QStringList list {
        QStringLiteral("budget"),
        QStringLiteral("launch"),
        QStringLiteral("customer"),
        QStringLiteral("review"),
        QStringLiteral("hiring"),
        QStringLiteral("road"),
        QStringLiteral("pipeline"),
        QStringLiteral("quarter"),
        QStringLiteral("roadmap"),
        QStringLiteral("design"),
        QStringLiteral("metrics"),
        QStringLiteral("release"),
        QStringLiteral("onboard"),
        QStringLiteral("pricing"),
        QStringLiteral("partner"),
        QStringLiteral("security"),
    };
    return list;
}

// Deterministic text of about `bytes` bytes in lines of about 72.
inline QString body(int seed, int bytes)
{
    QString text;
    text.reserve(bytes + 16);
    quint32 state = 2166136261u ^ quint32(seed);
    int column = 0;
    while (text.size() < bytes) {
        state = state * 1664525u + 1013904223u;
        const QString& word = words()[(state >> 16) % words().size()];
        text += word;
        column += word.size() + 1;
        text += column > 72 ? u'\n' : u' ';
        if (column > 72) {
            column = 0;
        }
    }
    return text;
}

inline void write(const QString& path, const QString& text)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
}

// The folder of the archive of `notes` notes; the first call for a size writes it. Every call
// points the window's settings at it. The note headers are kept on disk as the app keeps them, in
// a temporary cache folder of the process: the first window of a size writes the index, the
// later ones start from it. The windows share the sidebar's caches, as the app's do.
inline QString root(int notes = 10'000)
{
    static QTemporaryDir caches;
    static const bool indexed = [] {
        MeetingHeaderIndex::setShared(std::make_shared<MeetingHeaderIndex>(caches.path()));
        SidebarRefreshWorker::Reads::setShared(std::make_shared<SidebarRefreshWorker::Reads>());
        return true;
    }();
    (void)indexed;
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    std::unique_ptr<QTemporaryDir>& dir = dirs[notes];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        const QString base = dir->path();
        const QDate first(2024, 1, 1);
        const QString line
            = QStringLiteral("**[00:05] Me:** so the next thing on the list is the budget for the second half  \n");
        for (int i = 0; i < notes; ++i) {
            const QString day = first.addDays(i % 365).toString(QStringLiteral("yyyy-MM-dd"));
            const bool quick = i % 5 == 0;
            const QString title = i % 3 == 0
                ? QStringLiteral("Standup %1 with the Platform team").arg(i)
                : QStringLiteral("Customer call %1 about %2").arg(i).arg(words()[(i * 3) % words().size()]);
            write(base + u'/' + day
                    + (quick ? QStringLiteral("/quick-note-%1.md") : QStringLiteral("/meeting-%1.md")).arg(i),
                QStringLiteral("# ") + title
                    + QStringLiteral(
                        "\n\n**Date:** Jan 1, 2024 at 9:00 AM\n\n## Notes\n\n*No notes.*\n\n## Transcript\n\n")
                    + line.repeated(36));
        }
        const QStringList folders { QStringLiteral("meetings"), QStringLiteral("people"), QStringLiteral("companies"),
            QStringLiteral("concepts"), QStringLiteral("topics"), QStringLiteral("claims") };
        for (int i = 0; i < 4'000; ++i) {
            const QString& folder = folders[i % folders.size()];
            const QString title = QStringLiteral("Page %1 %2").arg(i).arg(words()[i % words().size()]);
            write(base + QStringLiteral("/wikis/") + folder + QStringLiteral("/page-%1.md").arg(i),
                QStringLiteral("---\ntype: %1\nname: \"%2\"\npage_id: \"vqw_%3\"\nsource_meeting_path: "
                               "2024-01-01/meeting-%3.md\n---\n\n# ")
                        .arg(folder, title, QString::number(i))
                    + title + QStringLiteral("\n\n") + body(i, 1'024 + (i % 4) * 1'024));
        }
        for (int i = 0; i < 1'000; ++i) {
            IndexEntry entry;
            entry.kind = IndexKind::people();
            entry.canonicalName = QStringLiteral("Person %1 %2").arg(i).arg(words()[(i * 7) % words().size()]);
            entry.sourceMeetings = { QStringLiteral("2024-01-01/meeting-%1.md").arg(i) };
            entry.lastUpdated = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
            entry.body = QStringLiteral("# ") + entry.canonicalName + QStringLiteral("\n\n")
                + QStringLiteral("Worked on the budget.\n").repeated(10);
            write(base + QStringLiteral("/.indexes/people/person-%1.md").arg(i), IndexEntryFile::render(entry));
        }
    }
    const QString base = dir->path();
    static int pointedAt = 0;
    if (std::exchange(pointedAt, notes) != notes) {
        UserDefaults::setStandard(std::make_shared<UserDefaults>());
        MeetingTranscriptSettings::saveSaveDirectory(base);
    }
    WikiKindStore::setShared(std::make_shared<WikiKindStore>([base] { return base; }));
    return base;
}

} // namespace mainwindowarchive
