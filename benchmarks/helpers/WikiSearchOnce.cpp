// One archive search in a process of its own, for the first-search benchmark: searches the notes
// of the archive folder given for the query given, and prints how long that search took (in
// milliseconds, from its call to its return) and how many hits it gave. With an index folder, the
// search uses the word index kept there (as the app does with its cache folder); "--build" only
// brings that index up to date and prints how long that took.
//   vs_wiki_search_once ARCHIVE QUERY [INDEX_FOLDER [--build]]
#include "QA/ArchiveSearchIndex.h"
#include "QA/WikiSearchService.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3 || arguments.size() > 5) {
        std::fprintf(stderr, "usage: vs_wiki_search_once ARCHIVE QUERY [INDEX_FOLDER [--build]]\n");
        return 2;
    }
    std::shared_ptr<ArchiveSearchIndex> index;
    if (arguments.size() >= 4) {
        index = std::make_shared<ArchiveSearchIndex>(arguments[3]);
    }
    const WikiSearchService service(arguments[1], WikiSearchFileAccess::standard(), index);
    QElapsedTimer clock;
    clock.start();
    if (arguments.size() == 5) {
        service.buildCacheInBackground().waitForFinished();
        std::printf("%.3f 0\n", double(clock.nsecsElapsed()) / 1e6);
        return 0;
    }
    const auto hits = service.searchMeetings(arguments[2], std::nullopt, 8);
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
    if (!hits) {
        std::fprintf(stderr, "%s\n", qPrintable(hits.error().localizedDescription));
        return 1;
    }
    std::printf("%.3f %lld\n", milliseconds, static_cast<long long>(hits->size()));
    return 0;
}
