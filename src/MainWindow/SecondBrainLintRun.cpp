/*
 * Holds the state of one lint pass and announces each change with a single parameterless signal,
 * so listeners read the values back through the getters. A run counts as running from construction
 * until it is finished, failed or explicitly stopped. The progress value is derived on demand from
 * the running flag, the page counters and the error, not stored.
 */
#include "MainWindow/SecondBrainLintRun.h"

#include <algorithm>

SecondBrainLintRun::SecondBrainLintRun(QString archiveRoot, QObject* parent)
    : QObject(parent)
    , archiveRoot_(std::move(archiveRoot))
{
}

void SecondBrainLintRun::setStatus(const QString& status)
{
    status_ = status;
    Q_EMIT changed();
}

void SecondBrainLintRun::setProposals(QList<SecondBrainLintProposal> proposals)
{
    proposals_ = std::move(proposals);
    Q_EMIT changed();
}

void SecondBrainLintRun::setScannedPages(int count)
{
    scannedPages_ = count;
    Q_EMIT changed();
}

void SecondBrainLintRun::setTotalPages(int count)
{
    totalPages_ = count;
    Q_EMIT changed();
}

void SecondBrainLintRun::setAppliedChanges(int count)
{
    appliedChanges_ = count;
    Q_EMIT changed();
}

void SecondBrainLintRun::setRunning(bool running)
{
    isRunning_ = running;
    Q_EMIT changed();
}

void SecondBrainLintRun::appendTrace(const QString& line)
{
    // "a" then "b" gives "a", a line feed and "b". An empty first line leaves the trace empty, so
    // the next line gets no separator either.
    if (!trace_.isEmpty()) {
        trace_ += u'\n';
    }
    trace_ += line;
    Q_EMIT changed();
}

void SecondBrainLintRun::setProposalAccepted(const SecondBrainLintProposal& proposal, bool accepted)
{
    // Matched by id because the caller may hold a copy; only the flag is written to the stored
    // proposal.
    const auto it = std::find_if(proposals_.begin(), proposals_.end(),
        [&proposal](const SecondBrainLintProposal& p) { return p.id == proposal.id; });
    if (it == proposals_.end()) {
        return;
    }
    it->accepted = accepted;
    Q_EMIT changed();
}

void SecondBrainLintRun::finish(const QString& result)
{
    // Message, status and flag are set before the one signal, so no listener sees a finished run
    // that still counts as running.
    resultMessage_ = result;
    status_ = result;
    isRunning_ = false;
    Q_EMIT changed();
}

void SecondBrainLintRun::fail(const QString& message)
{
    errorMessage_ = message;
    status_ = message;
    isRunning_ = false;
    Q_EMIT changed();
}

double SecondBrainLintRun::progressFraction() const
{
    if (isRunning_) {
        if (totalPages_ < 1) {
            return 0.05;
        }
        // 3 of 10 pages give 0.3, while 10 of 10 are held at 0.98, so the bar fills up only once
        // the run has stopped. The casts avoid integer division.
        return std::min(double(scannedPages_) / double(totalPages_), 0.98);
    }
    return errorMessage_ ? 0.0 : 1.0;
}

int SecondBrainLintRun::acceptedCount() const
{
    return int(std::count_if(
        proposals_.cbegin(), proposals_.cend(), [](const SecondBrainLintProposal& p) { return p.accepted; }));
}
