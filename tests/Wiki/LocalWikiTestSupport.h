/*
 * Turns the engine's callback interface into blocking calls for tests: a helper starts the work,
 * runs the event loop until the callback has filled a local result, and returns that. A prompt
 * goes from the engine through the manager to respond(), which picks a reply by a fixed phrase in
 * the prompt and raises a counter. Replies and hooks sit in one script behind a mutex, so a test
 * that changes them while work may be running goes through setScript(). The rig also swaps the
 * shared kind store for its lifetime, so rigs that overlap must be destroyed in reverse order of
 * creation.
 */
#pragma once
// A local wiki engine over a temporary archive and the real local-model service, whose fake
// model answers each call by what the prompt asks for (a narrative section by its title) and
// counts the calls by kind.
#include "Cleanup/TextCleanupManager.h"
#include "Indexing/IndexManifest.h"
#include "Indexing/WikiKindStore.h"
#include "Support/Notifications.h"
#include "Support/UserDefaults.h"
#include "Wiki/LocalWikiEngine.h"

#include "WikiTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeLocalLanguageModel.h"
#include "support/ModelFolder.h"

#include <QFile>
#include <QMutex>

#include <atomic>

namespace wikitest {

// The kinds of the index notices posted while alive.
struct NotificationLog {
    // Context of both connections. Its destruction disconnects the lambdas, which hold a pointer
    // to this log; as a QObject it also keeps the log from being copied, which would leave that
    // pointer on the old one.
    QObject receiver;
    QList<IndexKind> updated;
    QList<IndexKind> written;
    NotificationLog()
    {
        // With the receiver as context, a notice emitted on another thread is queued to the thread
        // that made the log. The lists then need no lock, but a test has to run pending events
        // before it reads them.
        QObject::connect(&Notifications::instance(), &Notifications::indexUpdated, &receiver,
            [this](const QVariant& object) { updated.append(object.value<IndexKind>()); });
        QObject::connect(&Notifications::instance(), &Notifications::indexEntryWritten, &receiver,
            [this](const QVariant& object) { written.append(object.value<IndexKind>()); });
    }
};

struct LocalWikiRig {
    static constexpr LocalCleanupModelKind kind = LocalCleanupModelKind::qwen35_4b_q4_k_m;

    // What the fake model answers; read on the engine's thread under `mutex`.
    struct Script {
        // meeting path -> the JSON object of its extraction call (a missing path gets "{}")
        QHash<QString, QString> extraction;
        QString markdown = QStringLiteral("## Summary\nNotes of the slice.");
        QString merge = QStringLiteral("{\"summary\": \"Merged.\"}");
        QString scan = QStringLiteral("{\"mentions\": []}");
        QString adjudication = QStringLiteral("{\"answer\": \"A\"}");
        // section title -> the answer of its narrative call (a missing title gets "(none)")
        QHash<QString, QString> narratives;
        QString dossierMerge = QStringLiteral("Merged body.");
        // called with the meeting path of each markdown call, on the engine's thread
        std::function<void(const QString&)> onMarkdown;
        // called with the section title of each narrative call, on the engine's thread
        std::function<void(const QString&)> onNarrative;
        // called at each dossier merge call, on the engine's thread
        std::function<void()> onDossierMerge;
    };

    // The order of the members matters. The manager is built from the folder and the fake, and the
    // engine from the manager and the directory, so those stand above them. Destruction runs the
    // other way: the engine goes first, while the script and its mutex still exist.
    QTemporaryDir dir;
    ModelFolder folder;
    FakeLocalLanguageModelEngine fake;
    QMutex mutex;
    Script script;
    // Atomic because they are raised inside respond() on the engine's thread and read by the test
    // without taking the mutex.
    std::atomic<int> markdownCalls { 0 }, extractionCalls { 0 }, mergeCalls { 0 }, scanCalls { 0 },
        adjudicationCalls { 0 }, narrativeCalls { 0 }, dossierMergeCalls { 0 };
    std::shared_ptr<TextCleanupManager> manager;
    std::shared_ptr<WikiKindStore> previousStore;
    LocalWikiEngine engine;

    LocalWikiRig()
        : manager(makeManager())
        , engine(manager, dir.path(), kind)
    {
        // setShared() hands back the store it replaces, which the destructor puts back. The lambda
        // holds the path by value, so a store that somebody still keeps after the rig is gone does
        // not reach into it.
        previousStore = WikiKindStore::setShared(std::make_shared<WikiKindStore>([path = dir.path()] { return path; }));
    }
    ~LocalWikiRig() { WikiKindStore::setShared(previousStore); }

    // Runs from the initializer list, before the manager and the engine exist, so it may use just
    // the members declared above them.
    std::shared_ptr<TextCleanupManager> makeManager()
    {
        folder.place(kind, QByteArray("wiki model bytes ").repeated(30));
        fake.responder = [this](const QString& prompt) { return QStringList { respond(prompt) }; };
        TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
            .hub = folder.hub(),
            .engine = fake.engine(),
            .probeTimeLimit = std::chrono::seconds(15),
            .promptStateDirectory = QString() };
        return std::make_shared<TextCleanupManager>(std::make_shared<UserDefaults>(), std::nullopt,
            QHash<LocalCleanupModelKind, bool> {}, TextCleanupManager::ProbeExecutionOverride {},
            std::function<void()> {}, environment);
    }

    // Takes the rest of the line after the marker: "Meeting file: meetings/a.md" followed by a
    // line break gives "meetings/a.md". A prompt without the marker gives an empty string.
    static QString meetingOf(const QString& prompt)
    {
        const qsizetype start = prompt.indexOf(QStringLiteral("Meeting file: "));
        if (start < 0) {
            return QString();
        }
        // 14 is the length of "Meeting file: " with its trailing space.
        const qsizetype from = start + 14;
        return prompt.mid(from, prompt.indexOf(QLatin1Char('\n'), from) - from);
    }

    // The first phrase that matches decides, so the order of the tests counts if a prompt holds
    // two of them. Hooks run with the mutex held: one that calls setScript() would wait for
    // itself, and one that blocks also holds up setScript() on the test's thread. The counter
    // rises before the hook, so a hook sees its own call counted.
    QString respond(const QString& prompt)
    {
        QMutexLocker locker(&mutex);
        if (prompt.contains(QStringLiteral("You create a constrained markdown wiki card"))) {
            ++markdownCalls;
            if (script.onMarkdown) {
                script.onMarkdown(meetingOf(prompt));
            }
            return script.markdown;
        }
        if (prompt.contains(QStringLiteral("You convert meeting extraction notes"))) {
            ++extractionCalls;
            return script.extraction.value(meetingOf(prompt), QStringLiteral("{}"));
        }
        if (prompt.contains(QStringLiteral("You merge several partial JSON digests"))) {
            ++mergeCalls;
            return script.merge;
        }
        if (prompt.contains(QStringLiteral("You scan a meeting digest"))) {
            ++scanCalls;
            return script.scan;
        }
        if (prompt.contains(QStringLiteral("You disambiguate a name mention"))) {
            ++adjudicationCalls;
            return script.adjudication;
        }
        if (const qsizetype at = prompt.indexOf(QStringLiteral("You write the \"")); at >= 0) {
            ++narrativeCalls;
            // 15 is the length of the phrase with its opening quote. A prompt with You write the
            // "Risks" gives the title Risks, cut at the next quote.
            const qsizetype from = at + 15;
            const QString title = prompt.mid(from, prompt.indexOf(QLatin1Char('"'), from) - from);
            if (script.onNarrative) {
                script.onNarrative(title);
            }
            return script.narratives.value(title, QStringLiteral("(none)"));
        }
        if (prompt.contains(QStringLiteral("You merge new findings into an existing dossier body"))) {
            ++dossierMergeCalls;
            if (script.onDossierMerge) {
                script.onDossierMerge();
            }
            return script.dossierMerge;
        }
        // No counter rises here, so a prompt of an unknown sort does not show in modelCalls().
        return QStringLiteral("unexpected prompt");
    }

    // The change runs under the lock that respond() takes, so a reply is chosen from the script
    // before the change or after it, not from one half changed.
    void setScript(const std::function<void(Script&)>& change)
    {
        QMutexLocker locker(&mutex);
        change(script);
    }

    // Adds seven separate atomic reads, not one snapshot; the sum is exact when no model call is
    // running.
    int modelCalls() const
    {
        return markdownCalls + extractionCalls + mergeCalls + scanCalls + adjudicationCalls + narrativeCalls
            + dossierMergeCalls;
    }

    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    void note(const QString& relative, const QString& text) { writeBytes(path(relative), text.toUtf8()); }
    // Shifts the modification time from its present value, so negative seconds make the file
    // older. A failed ASSERT leaves this helper but not the calling test.
    void touch(const QString& relative, int seconds)
    {
        QFile file(path(relative));
        // setFileTime() needs an open file, and ReadWrite opens it without cutting its content.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QFileInfo(file).lastModified().addSecs(seconds), QFileDevice::FileModificationTime));
    }

    // An extraction reply with these participants.
    static QString participants(const QStringList& names)
    {
        QStringList items;
        for (const QString& name : names) {
            // Names go in unescaped, so pass none with a quote or a backslash, or the reply stops
            // being valid JSON.
            items.append(QStringLiteral("{\"name\": \"%1\", \"role\": \"\", \"affiliation\": \"\"}").arg(name));
        }
        return QStringLiteral("{\"summary\": \"Talked.\", \"participants\": [%1]}")
            .arg(items.join(QStringLiteral(", ")));
    }

    // Waits up to 30 seconds. A timeout is recorded as a test failure and returned as the error
    // "no answer", so the caller gets a result either way.
    LocalWikiEngine::CardResult card(const QString& meetingPath, std::stop_token stop = {})
    {
        std::optional<LocalWikiEngine::CardResult> result;
        engine.ensureCard(meetingPath, stop, [&](LocalWikiEngine::CardResult card) { result = std::move(card); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result.value_or(std::unexpected(QStringLiteral("no answer")));
    }

    MeetingCard scan(const MeetingCard& card, const IndexKind& indexKind,
        std::optional<IndexBuilding::BuildStream::Continuation> continuation = std::nullopt)
    {
        std::optional<MeetingCard> result;
        engine.ensureMentionScan(
            card, indexKind, continuation, {}, [&](MeetingCard scanned) { result = std::move(scanned); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        // After a timeout the caller gets its own card back, unscanned, beside the recorded
        // failure.
        return result.value_or(card);
    }

    QList<LocalWikiEngine::EntityGroup> group(const IndexKind& indexKind, const QList<MeetingCard>& cards)
    {
        std::optional<QList<LocalWikiEngine::EntityGroup>> result;
        engine.groupEntities(indexKind, cards, IndexManifest::aliasSnapshot(dir.path(), indexKind), {},
            [&](QList<LocalWikiEngine::EntityGroup> groups) { result = std::move(groups); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        auto groups = result.value_or(QList<LocalWikiEngine::EntityGroup>());
        // Gives tests a fixed order to index into. The comparison is case-sensitive, so "Zed"
        // comes before "ada".
        std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.canonicalName < b.canonicalName; });
        return groups;
    }

    LocalWikiEngine::SlugResult page(const IndexKind& indexKind, const LocalWikiEngine::EntityGroup& entity,
        const QList<MeetingCard>& cards, std::stop_token stop = {})
    {
        std::optional<LocalWikiEngine::SlugResult> result;
        engine.updateEntityPage(
            indexKind, entity, cards, stop, [&](LocalWikiEngine::SlugResult slug) { result = std::move(slug); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        // Lets notices still queued for this thread arrive, so a NotificationLog is up to date
        // when the helper returns.
        drainEvents();
        return result.value_or(std::unexpected(QStringLiteral("no answer")));
    }

    struct BuildRun {
        QList<IndexBuildEvent> events;
        // The outer optional tells whether the finish handler ran, the inner one holds its error.
        // An empty outer value means no finish was seen; a set outer with an empty inner value
        // means an end without error.
        std::optional<std::optional<QString>> finish;
    };
    // Runs a full build to its end; `onEvent` may cancel the stream.
    BuildRun build(const IndexKind& indexKind,
        std::function<void(const IndexBuildEvent&, IndexBuilding::BuildStream&)> onEvent = {})
    {
        BuildRun run;
        auto stream = engine.buildFullIndex(indexKind);
        stream->setHandlers(
            [&](const IndexBuildEvent& event) {
                run.events.append(event);
                if (onEvent) {
                    onEvent(event, *stream);
                }
            },
            [&](const std::optional<QString>& error) { run.finish = error; });
        // The finish handler alone is not enough: the kind's chain must be idle too, so that a
        // following build or update does not meet work left from this one. The handlers refer to
        // locals of this function, which is a further reason to wait here.
        EXPECT_TRUE(spinUntil(
            [&] { return run.finish.has_value() && engine.isChainIdle(indexKind); }, std::chrono::seconds(60)));
        drainEvents();
        return run;
    }

    // There is no callback to wait for, so the idle chain is the sign that the update is done. The
    // result has to be read from the archive, the counters or the notices.
    void update(const QString& relative, const IndexKind& indexKind)
    {
        engine.updateForMeeting(path(relative), indexKind);
        EXPECT_TRUE(spinUntil([&] { return engine.isChainIdle(indexKind); }, std::chrono::seconds(60)));
        drainEvents();
    }
};

} // namespace wikitest
