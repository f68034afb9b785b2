#pragma once
// An archive folder of the test's own for the main window's state: a throw-away home whose
// archive setting names a temporary folder, a kind registry over it, and small writers of notes,
// dossiers and pages. `waitForSidebar` lets the sidebar worker's reads be applied.
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/SidebarRefreshWorker.h"
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "support/EventLoop.h"
#include "support/ScopedHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace windowstatetest {

class ArchiveFixture : public ::testing::Test {
protected:
    ArchiveFixture()
    {
        QDir().mkpath(root());
        MeetingTranscriptSettings::saveSaveDirectory(root());
        previousStore = WikiKindStore::setShared(std::make_shared<WikiKindStore>());
    }
    ~ArchiveFixture() override { WikiKindStore::setShared(previousStore); }

    QString root() const { return home.path() + QStringLiteral("/archive"); }
    QString path(const QString& relative) const { return root() + u'/' + relative; }

    // Writes the bytes under the archive, making the folders; gives the file's path.
    QString writeBytes(const QString& relative, const QByteArray& bytes) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(bytes);
        return file;
    }
    QString write(const QString& relative, const QString& text) const { return writeBytes(relative, text.toUtf8()); }

    // A dossier of the kind named `name`, as the archive writes them.
    QString writeDossier(const QString& kind, const QString& slug, const QString& name) const
    {
        IndexEntry entry;
        entry.kind = IndexKind(kind);
        entry.canonicalName = name;
        entry.lastUpdated = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
        entry.body = QStringLiteral("# ") + name + u'\n';
        return write(
            QStringLiteral(".indexes/") + kind + u'/' + slug + QStringLiteral(".md"), IndexEntryFile::render(entry));
    }

    // A generated page with a frontmatter type and name and the body given (its "# " heading is
    // the page's title).
    QString writePage(const QString& folder, const QString& fileName, const QString& type, const QString& body) const
    {
        return write(QStringLiteral("wikis/") + folder + u'/' + fileName,
            QStringLiteral("---\ntype: ") + type + QStringLiteral("\n---\n\n") + body);
    }

    // A meeting note the archive's reader takes.
    QString writeNote(const QString& relative, const QString& title) const
    {
        return write(relative,
            QStringLiteral("# ") + title
                + QStringLiteral(
                    "\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\n*No notes.*\n\n## Transcript\n\n"));
    }

    // A custom kind as the registry stores it.
    static WikiKindSpec customKind(const QString& slug, const QString& name, const QString& icon)
    {
        WikiKindSpec kind;
        kind.slug = slug;
        kind.displayName = name;
        kind.entityNoun = QStringLiteral("entry");
        kind.iconSystemName = icon;
        kind.createdAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
        return kind;
    }

    static bool waitForSidebar(MeetingWindowState& state)
    {
        return spinUntil([&state] { return !state.sidebarRefresh().isRunning(); });
    }

    ScopedHome home;
    std::shared_ptr<WikiKindStore> previousStore;
};

} // namespace windowstatetest
