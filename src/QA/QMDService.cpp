/*
 * Runs the qmd program in background threads to keep an archive folder indexed. noteArchiveChanged
 * decides under the shared lock whether a run is due and starts a thread, which registers the
 * collection, updates it and embeds it, each step through runQMD. runQMD blocks its thread,
 * polling the child process against a deadline and the shared stopping flag. Threads are kept in a
 * process-wide list so that quitting, static destruction and the tests can join them; the workers
 * take the same lock, so those joins happen with it released.
 */
#include "QA/QMDService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// How often a waiting maintenance looks at its time limit and at the application quitting.
constexpr int pollMilliseconds = 100;
// How long a terminated qmd has to end before it is killed.
constexpr int terminateGraceMilliseconds = 5000;
// Of standard error only the start is ever shown.
constexpr qsizetype keptErrorBytes = 16 * 1024;
constexpr qsizetype shownErrorCharacters = 400;

// The flag is shared because the thread sets it through its own copy, independent of where the
// list entry has been moved.
struct Maintenance {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

// The process-wide state. `lock` guards everything but `stopping`; it is never held while qmd
// runs or while a thread is joined.
struct SharedState {
    std::mutex lock;
    QSet<QString> registeredCollections;
    std::optional<QDateTime> lastMaintenance;
    std::function<QDateTime()> clock;
    std::optional<std::chrono::milliseconds> timeoutOverride;
    std::list<Maintenance> maintenances;
    int maintenancesStarted = 0;
    bool quitHookInstalled = false;
    // Atomic because runQMD polls it without taking the lock.
    std::atomic<bool> stopping { false };

    // Destroying a joinable std::thread ends the program, so the threads are joined before the
    // members go. The flag is set first so that a running command stops at its next poll rather
    // than at its time limit.
    ~SharedState()
    {
        stopping = true;
        joinAll();
    }

    // Call with the lock held, since setClock replaces the clock under it.
    QDateTime now() { return clock ? clock() : QDateTime::currentDateTimeUtc(); }

    // Joins every maintenance thread; the lock is taken only to take the list.
    void joinAll()
    {
        // Workers take the same lock in runQMD and ensureCollectionRegistered, so joining them
        // while holding it would deadlock.
        std::list<Maintenance> taken;
        {
            std::lock_guard locker(lock);
            taken.swap(maintenances);
        }
        for (Maintenance& maintenance : taken) {
            if (maintenance.thread.joinable()) {
                maintenance.thread.join();
            }
        }
    }

    // Joins the threads that have ended (lock held; they are about to return).
    void pruneEndedLocked()
    {
        for (auto it = maintenances.begin(); it != maintenances.end();) {
            // The flag is set after the worker's last use of the lock, so this join cannot wait
            // for the lock the caller holds.
            if (it->done->load()) {
                it->thread.join();
                it = maintenances.erase(it);
            } else {
                ++it;
            }
        }
    }
};

SharedState& shared()
{
    static SharedState state;
    return state;
}

// The application is going away: running maintenances terminate their qmd and end.
void stopMaintenanceAtQuit()
{
    shared().stopping = true;
    shared().joinAll();
}

// Invalid UTF-8 gives an empty string instead of text with replacement characters.
QString qmdOutputOrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

QMDService::QMDService(QString archiveRoot)
    : archiveRoot_(std::move(archiveRoot))
{
}

QString QMDService::standardizedRootPath() const
{
    return QDir::cleanPath(QDir(archiveRoot_).absolutePath());
}

QString QMDService::collectionName() const
{
    const QByteArray digest = QCryptographicHash::hash(standardizedRootPath().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("vorntsaffel-") + QString::fromLatin1(digest.left(5).toHex());
}

QStringList QMDService::candidatePaths(const QString& home)
{
    return { QStringLiteral("/opt/homebrew/bin/qmd"), QStringLiteral("/usr/local/bin/qmd"),
        home + QStringLiteral("/.bun/bin/qmd"), home + QStringLiteral("/.local/bin/qmd"),
        home + QStringLiteral("/.npm-global/bin/qmd") };
}

std::optional<QString> QMDService::detectBinary()
{
    // The order of the candidates decides which installation wins; PATH is not consulted.
    for (const QString& path : candidatePaths(QDir::homePath())) {
        const QFileInfo file(path);
        if (file.isFile() && file.isExecutable()) {
            return path;
        }
    }
    return std::nullopt;
}

QProcessEnvironment QMDService::processEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = QDir::homePath();
    const QString inherited = environment.value(QStringLiteral("PATH"));
    // Earlier folders win when a program exists in several. The fallback applies to a PATH that is
    // set but empty as well as to a missing one.
    environment.insert(QStringLiteral("PATH"),
        QStringList { QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
            home + QStringLiteral("/.bun/bin"), home + QStringLiteral("/.local/bin"),
            inherited.isEmpty() ? QStringLiteral("/usr/bin:/bin") : inherited }
            .join(QLatin1Char(':')));
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!caches.isEmpty()) {
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), caches + QStringLiteral("/VorntSaffel-qmd"));
    }
    return environment;
}

void QMDService::noteArchiveChanged()
{
    // Checked before the interval is claimed, so while qmd is missing no start time is recorded
    // and the first change after its installation can start a run at once.
    if (!isAvailable()) {
        return;
    }
    SharedState& state = shared();
    std::lock_guard locker(state.lock);
    // Quitting sets the flag before joinAll takes the lock. A caller that saw false here has its
    // thread in the list by then, and one that gets the lock later sees true.
    if (state.stopping) {
        return;
    }
    const QDateTime now = state.now();
    // Taken at the start: a failed or still running maintenance holds the next one off too.
    if (state.lastMaintenance
        && state.lastMaintenance->msecsTo(now)
            < std::chrono::duration_cast<std::chrono::milliseconds>(maintenanceInterval).count()) {
        // At 599 s after the last start the change is dropped here; at exactly 600 s it goes on.
        // Nothing is queued, so the next run needs a later call.
        return;
    }
    state.lastMaintenance = now;
    ++state.maintenancesStarted;
    // Without an application object the hook is left for a later start to install; the flag keeps
    // it from being added twice.
    if (!state.quitHookInstalled && QCoreApplication::instance()) {
        qAddPostRoutine(stopMaintenanceAtQuit);
        state.quitHookInstalled = true;
    }
    state.pruneEndedLocked();
    // The entry is filled while the lock is held, so joinAll cannot take it before its thread is
    // assigned.
    Maintenance& maintenance = state.maintenances.emplace_back();
    // The service is captured by value because the caller's object may be gone long before the run
    // ends.
    maintenance.thread = std::thread([service = *this, done = maintenance.done] {
        service.runMaintenance();
        done->store(true);
    });
}

void QMDService::runMaintenance() const
{
    // Registration comes first because the two commands after it name the collection.
    ensureCollectionRegistered();
    // Each step's failure is ignored; the embed runs whatever the update gave.
    (void)runQMD({ QStringLiteral("update"), QStringLiteral("-c"), collectionName() }, updateTimeout);
    (void)runQMD({ QStringLiteral("embed"), QStringLiteral("-c"), collectionName() }, embedTimeout);
}

void QMDService::ensureCollectionRegistered() const
{
    const QString name = collectionName();
    SharedState& state = shared();
    {
        std::lock_guard locker(state.lock);
        if (state.registeredCollections.contains(name)) {
            return;
        }
    }
    // Fails too when qmd knows the collection from an earlier run; either way it is not tried
    // again in this run.
    (void)runQMD({ QStringLiteral("collection"), QStringLiteral("add"), standardizedRootPath(),
                     QStringLiteral("--name"), name, QStringLiteral("--mask"), QStringLiteral("**/*.md") },
        registerTimeout);
    // The lock was released while qmd ran, so two overlapping maintenances may both attempt the
    // registration; the set still holds the name once.
    std::lock_guard locker(state.lock);
    state.registeredCollections.insert(name);
}

std::expected<QString, QMDError> QMDService::runQMD(const QStringList& arguments, std::chrono::seconds timeout) const
{
    const std::optional<QString> binary = detectBinary();
    if (!binary) {
        return std::unexpected(QMDError::notInstalled());
    }
    SharedState& state = shared();
    if (state.stopping) {
        // the application is quitting: what is left of a maintenance is not started
        return std::unexpected(QMDError::timedOut(QStringLiteral("qmd ") + arguments.value(0)));
    }
    std::chrono::milliseconds limit = timeout;
    {
        std::lock_guard locker(state.lock);
        if (state.timeoutOverride) {
            limit = *state.timeoutOverride;
        }
    }
    // The steady clock keeps changes of the system time from shortening or stretching the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;

    QProcess process;
    process.setProgram(*binary);
    process.setArguments(arguments);
    process.setProcessEnvironment(processEnvironment());
    // With the null device as input, a qmd that asks a question reads end of file instead of
    // waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        return std::unexpected(QMDError::launchFailed(process.errorString()));
    }
    QByteArray output;
    QByteArray errors;
    const auto drain = [&] {
        output += process.readAllStandardOutput();
        // Standard error is read even once enough is kept, so that the surplus is discarded rather
        // than piling up. With 16,000 bytes kept, at most 384 more are added.
        const QByteArray more = process.readAllStandardError();
        if (errors.size() < keptErrorBytes) {
            errors += more.left(keptErrorBytes - errors.size());
        }
    };
    while (process.state() != QProcess::NotRunning) {
        // Waiting also moves the child's output into QProcess's buffers, as this thread runs no
        // event loop. The short wait means a stop request or passed deadline is noticed within
        // about 100 ms.
        process.waitForFinished(pollMilliseconds);
        drain();
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline || state.stopping) {
            process.terminate();
            // A qmd that ignores the request is killed after 5 s, so quitting may wait that long
            // for it.
            if (!process.waitForFinished(terminateGraceMilliseconds)) {
                process.kill();
                process.waitForFinished(terminateGraceMilliseconds);
            }
            return std::unexpected(QMDError::timedOut(QStringLiteral("qmd ") + arguments.value(0)));
        }
    }
    // If the process has already ended when the loop is first tested, its body never runs and this
    // call collects the output.
    drain();
    // Both tests are needed, since the exit code means nothing after a crash.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return qmdOutputOrEmpty(output);
    }
    // The kept bytes may end inside a character, but 400 UTF-16 units need at most 1,200 bytes of
    // UTF-8, so that cut lies far beyond the part shown.
    const QString errorText = QString::fromUtf8(errors);
    return std::unexpected(
        QMDError::commandFailed(errorText.isEmpty() ? QStringLiteral("exit ") + QString::number(process.exitCode())
                                                    : errorText.left(shownErrorCharacters)));
}

// ---- Testing -------------------------------------------------------------------------------

void QMDService::Testing::reset()
{
    SharedState& state = shared();
    // Joined before locking, because the workers need the lock to finish. The quit hook flag is
    // left alone, as the hook stays installed.
    state.joinAll();
    std::lock_guard locker(state.lock);
    state.registeredCollections.clear();
    state.lastMaintenance.reset();
    state.clock = nullptr;
    state.timeoutOverride.reset();
    state.maintenancesStarted = 0;
    state.stopping = false;
}

void QMDService::Testing::setClock(std::function<QDateTime()> clock)
{
    std::lock_guard locker(shared().lock);
    // The clock is later called with the lock held, so it must not call back into functions here
    // that take the lock.
    shared().clock = std::move(clock);
}

void QMDService::Testing::setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout)
{
    std::lock_guard locker(shared().lock);
    // Each command reads this once as it starts, so one already running keeps its limit.
    shared().timeoutOverride = timeout;
}

void QMDService::Testing::waitForMaintenance()
{
    shared().joinAll();
}

int QMDService::Testing::maintenancesStarted()
{
    // Counts starts, whether or not their commands succeeded; calls held back by the interval are
    // not included.
    std::lock_guard locker(shared().lock);
    return shared().maintenancesStarted;
}

std::expected<QString, QMDError> QMDService::Testing::run(
    const QMDService& service, const QStringList& arguments, std::chrono::seconds timeout)
{
    return service.runQMD(arguments, timeout);
}
