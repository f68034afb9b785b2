#pragma once
#include "MainWindow/SecondBrainLintRun.h"
#include "Wiki/SecondBrainLintEngine.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The handle of the task that collects a pass's proposals. Cancelling only marks it: the task
// looks at the mark when the scan has returned.
struct SecondBrainLintTask {
    bool cancelled = false;
    void cancel() { cancelled = true; }
};

// The main window's duplicate-page lint road, as its root view runs it: one pass at a time
// (`secondBrainLintRun`, kept while the lint sheet shows it, and `secondBrainLintTask` while
// proposals are collected), the sheet's Stop, Apply accepted and Close, and applying the accepted
// merges synchronously (the window waits for the file work).
//
// A task that was stopped keeps out of a newer pass: when its scan returns it changes only its own
// run and clears `secondBrainLintTask` only while that still holds its own handle. Reports of a
// stopped scan are dropped, so its run keeps "Cancelled". Main thread.
class SecondBrainLintFlow : public QObject {
    Q_OBJECT

public:
    using Collector = std::function<QFuture<QList<SecondBrainLintProposal>>(
        const QString& archiveRoot, QObject* context, SecondBrainLintEngine::Progress onProgress)>;

    struct Hooks {
        // the archive folder whose wiki is linted (read at the start and again by the task)
        std::function<QString()> archiveRoot;
        // brings the 2vo Vorez tab forward, behind the sheet
        std::function<void()> openSecondBrain;
        // rebuilds the sidebar's generated-wiki folders after an apply
        std::function<void()> loadGeneratedWikiFolders;
    };

    explicit SecondBrainLintFlow(Hooks hooks, QObject* parent = nullptr);

    // The scan; the engine's pass unless a test holds it.
    Collector collector;

    const std::shared_ptr<SecondBrainLintRun>& secondBrainLintRun() const { return run_; }
    const std::shared_ptr<SecondBrainLintTask>& secondBrainLintTask() const { return task_; }

    // Starts a pass unless one is running; a finished run on screen is replaced.
    void runSecondBrainLint();
    // Stop: cancels the task, fails the run with "Cancelled", forgets the task.
    void cancel(SecondBrainLintRun& run);
    // Applies the accepted proposals of a run that is not running.
    void applySecondBrainLint(SecondBrainLintRun& run);
    // Close: forgets the run unless it is running.
    void close(SecondBrainLintRun& run);

Q_SIGNALS:
    // `secondBrainLintRun` was set or cleared.
    void secondBrainLintRunChanged();

private:
    void setRun(std::shared_ptr<SecondBrainLintRun> run);

    Hooks hooks_;
    std::shared_ptr<SecondBrainLintRun> run_;
    std::shared_ptr<SecondBrainLintTask> task_;
};
