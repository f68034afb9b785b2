#pragma once
#include "Wiki/SecondBrainLintEngine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The record of one duplicate-page lint pass over one archive folder, as the lint sheet shows it:
// status line, scan trace, proposals, page counters, applied count, running flag and the result
// or error. A passive state: the lint flow fills it; finishing and failing both stop it. Every
// setter emits `changed` (also when the value stays the same), so a view redraws on each report.
// Main thread.
class SecondBrainLintRun : public QObject {
    Q_OBJECT

public:
    explicit SecondBrainLintRun(QString archiveRoot, QObject* parent = nullptr);

    const QUuid& id() const { return id_; }
    const QString& archiveRoot() const { return archiveRoot_; }
    const QString& status() const { return status_; }
    void setStatus(const QString& status);
    const QString& trace() const { return trace_; }
    const QList<SecondBrainLintProposal>& proposals() const { return proposals_; }
    void setProposals(QList<SecondBrainLintProposal> proposals);
    int scannedPages() const { return scannedPages_; }
    void setScannedPages(int count);
    int totalPages() const { return totalPages_; }
    void setTotalPages(int count);
    int appliedChanges() const { return appliedChanges_; }
    void setAppliedChanges(int count);
    bool isRunning() const { return isRunning_; }
    void setRunning(bool running);
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<QString>& resultMessage() const { return resultMessage_; }

    // One line added: after a line feed unless the trace is empty.
    void appendTrace(const QString& line);
    // The first proposal with that id takes the flag; an unknown one is ignored.
    void setProposalAccepted(const SecondBrainLintProposal& proposal, bool accepted);
    // Result (and status) set, running stopped.
    void finish(const QString& result);
    // Error (and status) set, running stopped.
    void fail(const QString& message);

    // While running: 0.05 before the total is known, else scanned / total up to 0.98; after: 0
    // with an error, else 1.
    double progressFraction() const;
    int acceptedCount() const;

Q_SIGNALS:
    void changed();

private:
    QUuid id_ = QUuid::createUuid();
    QString archiveRoot_;
    QString status_ = QStringLiteral("Preparing lint pass");
    QString trace_;
    QList<SecondBrainLintProposal> proposals_;
    int scannedPages_ = 0;
    int totalPages_ = 0;
    int appliedChanges_ = 0;
    bool isRunning_ = true;
    std::optional<QString> errorMessage_;
    std::optional<QString> resultMessage_;
};
