#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>

class WikiGenerationRun;

// The main window's root view. It grows with the main window; for now it holds the widget-free
// rules the window applies around a wiki generation run (MeetingRootViewRunSummaries.cpp): the
// two that read a run are main-thread only; the source listing scans the archive's folders and
// belongs on a worker.
class MeetingRootView : public QWidget {
public:
    // The archive's notes without a generated overview page, in path order: the first `limit` of
    // the pending paths, as files below `archiveRoot`, dropping any that no longer exist.
    static QStringList pendingSecondBrainSourceURLs(const QString& archiveRoot, int limit);
    // The one-line title of a minimized run: ready for review, stopped, adding or complete.
    static QString minimizedWikiGenerationTitle(const WikiGenerationRun& run);
    // The commit message of a finished batch of `total` sources.
    static QString batchGitMessage(const WikiGenerationRun& run, int total);
};
