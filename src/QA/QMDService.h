#pragma once
#include "QA/QMDError.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

// Keeps the outside search tool qmd (installed by the user, if at all) indexing the archive:
// after a change the archive is registered with qmd as a collection, once per run of the app, and
// at most once every 600 s qmd re-scans the collection and computes its embeddings. All of it
// happens in the background and silently: without qmd nothing happens, and every failure of qmd
// is ignored.
//
// A service is a cheap value over an archive folder; a new one may be made for every call. The
// lasting state is process-wide: the collections registered during this run and the time the last
// maintenance started, guarded by one mutex that is never held while qmd runs.
//
// A maintenance runs on a thread of its own (one per maintenance, never the main thread and never
// a pool: it may run for an hour), its three commands one after another, each a QProcess
// with an argument list, the environment of processEnvironment(), its pipes drained while it runs
// and terminated at its time limit. Maintenances are otherwise not coordinated: a long one may
// still run when the next starts. When the application quits, running maintenances stop their
// qmd and are joined.
class QMDService {
public:
    // Time limits of the three commands.
    static constexpr std::chrono::seconds registerTimeout { 60 };
    static constexpr std::chrono::seconds updateTimeout { 1800 };
    static constexpr std::chrono::seconds embedTimeout { 3600 };
    // The least time between the starts of two maintenances.
    static constexpr std::chrono::seconds maintenanceInterval { 600 };

    explicit QMDService(QString archiveRoot);

    const QString& archiveRoot() const { return archiveRoot_; }
    // The archive root without "." and ".." parts and without a trailing slash, made absolute.
    QString standardizedRootPath() const;
    // "vorntsaffel-" + 10 lower-case hex digits: the first 5 bytes of the SHA-256 of the UTF-8
    // bytes of standardizedRootPath(). The same folder gives the same name on every run.
    QString collectionName() const;

    // Returns at once. With qmd installed and no maintenance started in the last 600 s, starts
    // one: registration (once per run and collection), then "update", then "embed" whatever the
    // update gave. Main thread or any other.
    void noteArchiveChanged();

    // Whether detectBinary() finds qmd now.
    bool isAvailable() const { return detectBinary().has_value(); }
    // The first executable file of /opt/homebrew/bin/qmd, /usr/local/bin/qmd, ~/.bun/bin/qmd,
    // ~/.local/bin/qmd, ~/.npm-global/bin/qmd; looked for afresh on every call.
    static std::optional<QString> detectBinary();
    // Those five paths, in that order, for the home folder given.
    static QStringList candidatePaths(const QString& home);

    // Registers the collection unless this run already did (or tried: a failed registration is
    // recorded as done and not tried again). Blocks while qmd runs: call it off the main thread.
    void ensureCollectionRegistered() const;

    // For tests: the process-wide state, the clock, the time limits and the maintenance threads.
    struct Testing {
        // Waits for running maintenances, then forgets registrations and the last maintenance and
        // puts the clock and time limits back.
        static void reset();
        static void setClock(std::function<QDateTime()> clock);
        // Every command gets this time limit in place of its own.
        static void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout);
        // Waits until every maintenance started so far has ended.
        static void waitForMaintenance();
        static int maintenancesStarted();
        static std::expected<QString, QMDError> run(
            const QMDService& service, const QStringList& arguments, std::chrono::seconds timeout);
        static QProcessEnvironment environment() { return processEnvironment(); }
    };

private:
    // Runs qmd with the arguments and gives its standard output (UTF-8; empty when it is not).
    // An exit status other than 0 fails with "qmd failed: " and the first 400 characters of its
    // standard error, or "exit <status>" when that is empty; a run past the time limit is
    // terminated and fails with "qmd <first argument> timed out.".
    std::expected<QString, QMDError> runQMD(const QStringList& arguments, std::chrono::seconds timeout) const;
    // The application's environment with PATH led by /opt/homebrew/bin, /usr/local/bin,
    // ~/.bun/bin and ~/.local/bin before the inherited PATH (else "/usr/bin:/bin"), and
    // XDG_CACHE_HOME set to "VorntSaffel-qmd" in the user's cache folder, where qmd keeps its
    // index.
    static QProcessEnvironment processEnvironment();
    void runMaintenance() const;

    QString archiveRoot_;
};
