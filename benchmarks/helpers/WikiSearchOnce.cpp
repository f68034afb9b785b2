// One archive search in a process of its own, for the first-search benchmark: searches the notes
// of the archive folder given for the query given, and prints how long that search took (in
// milliseconds, from its call to its return) and how many hits it gave.
//   vs_wiki_search_once ARCHIVE QUERY
#include "QA/WikiSearchService.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: vs_wiki_search_once ARCHIVE QUERY\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    const auto hits = WikiSearchService(arguments[1]).searchMeetings(arguments[2], std::nullopt, 8);
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
    if (!hits) {
        std::fprintf(stderr, "%s\n", qPrintable(hits.error().localizedDescription));
        return 1;
    }
    std::printf("%.3f %lld\n", milliseconds, static_cast<long long>(hits->size()));
    return 0;
}
