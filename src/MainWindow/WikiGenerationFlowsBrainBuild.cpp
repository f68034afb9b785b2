// The recount behind the home tab's 2vo Vorez build row.
#include "MainWindow/WikiGenerationFlows.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Indexing/IndexBuilder.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

int WikiGenerationFlows::generatedBrainPageCount(const QString& folder)
{
    // without QDir::Hidden the iterator neither lists nor enters hidden entries (".git")
    QDirIterator pages(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    int count = 0;
    while (pages.hasNext()) {
        pages.next();
        const QFileInfo page = pages.fileInfo();
        if (page.suffix().toLower() != QLatin1String("md") || page.fileName().startsWith(QLatin1Char('_'))) {
            continue;
        }
        if (page.isFile() && !page.isSymLink()) {
            ++count;
        }
    }
    return count;
}

BrainBuildStatus WikiGenerationFlows::countBrainBuildStatus(const QString& archiveRoot)
{
    // the notes are counted only when there is no page to count: a built archive's recount
    // (each time a window shows its home tab) walks the pages, not every note
    const int pageCount = generatedBrainPageCount(GeneratedWikiPaths::root(archiveRoot));
    if (pageCount > 0) {
        return BrainBuildStatus::built(pageCount);
    }
    return BrainBuildStatus::notBuilt(int(IndexBuilder::allMeetingPaths(archiveRoot).size()));
}

void WikiGenerationFlows::refreshBrainBuildStatus()
{
    MainThread::assertCurrent();
    const QString archiveRoot = MeetingWindowState::saveDirectory();
    BackgroundWork::pool()->start(
        [archiveRoot, counter = brainBuildCounter, flows = QPointer<WikiGenerationFlows>(this)] {
            const BrainBuildStatus status = counter(archiveRoot);
            // recounts may overlap: each stores its status when it finishes, the last one wins
            MainThread::post(flows, [status](WikiGenerationFlows& owner) {
                if (owner.brainBuildStatus_ != status) {
                    owner.brainBuildStatus_ = status;
                    Q_EMIT owner.brainBuildStatusChanged();
                }
            });
        });
}
