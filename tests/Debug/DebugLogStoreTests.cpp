/*
 * Exercises the log store through both of its outputs, the entries in memory and the JSON file on
 * disk. Most cases point a store at a path inside a temporary LogFile, record lines, and then read
 * the file through helpers that first wait for the pending writes. A second store on the same path
 * stands for the next launch. Sensitive lines depend on the live viewer count, and loggers called
 * on other threads need the event loop to run before their lines show up.
 */
#include "Debug/DebugLogStore.h"

#include "Support/AppPaths.h"
#include "Support/ReferenceDate.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

constexpr auto ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// QFile::permissions can also report the User flags, which describe the current user's own access.
// Masking with these nine bits leaves owner, group and other, so the result can be compared for
// equality.
constexpr auto allPermissionBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A log file one folder down in a fresh temporary folder, so that the first write has to
// create that folder.
struct LogFile {
    QTemporaryDir dir;

    LogFile() { EXPECT_TRUE(dir.isValid()); }

    // (after the store's writes so far)
    QString path() const
    {
        // Writes finish some time after record() returns, so a check made without this wait could
        // see an old file or none. The other helpers reach the file through path() and so get the
        // same wait.
        DebugLogStore::waitForPendingWrites();
        return dir.filePath(QStringLiteral("logs/debug-log.json"));
    }

    QByteArray raw() const
    {
        QFile file(path());
        // A file that can't be opened reads as empty bytes, the same as an empty file. Tests that
        // care about the difference ask QFileInfo::exists instead.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QJsonArray array() const
    {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(raw(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << raw().constData();
        // An object or broken text would also give an empty array below, so the shape is checked
        // here before the content is used.
        EXPECT_TRUE(document.isArray());
        return document.array();
    }

    QStringList messages() const
    {
        QStringList messages;
        for (const QJsonValue& value : array()) {
            messages.append(value.toObject().value(QLatin1String("message")).toString());
        }
        return messages;
    }

    void write(const QByteArray& bytes) const
    {
        // Tests call this before any store has written, so the logs folder usually doesn't exist
        // yet. mkpath also succeeds when it does.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
};

// Reduces the entries in memory to their texts, in store order, so they compare directly with
// numbered() and with LogFile::messages().
QStringList messages(const DebugLogStore& store)
{
    QStringList result;
    for (const DebugLogEntry& entry : store.entries()) {
        result.append(entry.message);
    }
    return result;
}

// Both ends are included: numbered(2, 251) gives 250 lines.
QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i) {
        lines.append(QStringLiteral("line %1").arg(i));
    }
    return lines;
}

// Builds an object the reader accepts, with the id in the written form: upper case and no braces.
// The bad-object cases start from it and spoil one member at a time.
QJsonObject validObject(const QString& message, double timestamp = 700'000'000.5)
{
    return QJsonObject {
        { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("timestamp"), timestamp },
        { QStringLiteral("category"), QStringLiteral("Model") },
        { QStringLiteral("message"), message },
    };
}

} // namespace

TEST(DebugLogStore, The251stLineDropsTheOldestInMemoryAndInTheFile)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    for (const QString& line : numbered(1, 251)) {
        store.record(DebugLogCategory::hotkey, line);
    }

    EXPECT_EQ(messages(store), numbered(2, 251));
    EXPECT_EQ(log.messages(), numbered(2, 251));
}

TEST(DebugLogStore, BoundZeroKeepsNothingInMemoryOrFile)
{
    const LogFile log;
    DebugLogStore store(0, log.path());
    store.record(DebugLogCategory::model, QStringLiteral("gone"));

    EXPECT_TRUE(store.entries().isEmpty());
    // The write still takes place with a bound of zero; it leaves an empty array rather than no
    // file.
    EXPECT_EQ(log.raw(), QByteArray("[]"));
}

TEST(DebugLogStore, FileIsCompactArrayWithMembersInFixedOrder)
{
    const LogFile log;
    // The text holds a real line break, a tab, a control character and a character outside the
    // 16-bit range. It has no comma followed by a space, because the compactness checks below
    // search the whole file for that.
    const QString message = QStringLiteral("say \"hi\"\\ \u00e9\u4e2d \U0001F600\nsecond\tline\x01 end");
    DebugLogStore store(250, log.path());
    store.record(DebugLogCategory::ocr, message);
    store.record(DebugLogCategory::performance, QStringLiteral("two"));
    // Taken after both lines were recorded, so it is slightly later than their timestamps; the
    // comparison below allows 5 seconds.
    const double now = ReferenceDate::secondsSinceReference(QDateTime::currentDateTimeUtc());

    const QByteArray raw = log.raw();
    EXPECT_TRUE(raw.startsWith("[{\"id\":\"")) << raw.constData();
    EXPECT_TRUE(raw.endsWith("\"}]")) << raw.constData();
    // The line break inside the message must appear escaped, so a raw one could come only from
    // indentation.
    EXPECT_FALSE(raw.contains('\n'));
    EXPECT_FALSE(raw.contains("\": "));
    EXPECT_FALSE(raw.contains(", "));
    const qsizetype id = raw.indexOf("\"id\":");
    const qsizetype timestamp = raw.indexOf("\"timestamp\":");
    const qsizetype category = raw.indexOf("\"category\":");
    const qsizetype text = raw.indexOf("\"message\":");
    // indexOf gives the first match, which belongs to the first entry, or -1 when there is none.
    // The id is known to be present from the startsWith check, so a missing later name makes one
    // of these comparisons fail.
    EXPECT_LT(id, timestamp);
    EXPECT_LT(timestamp, category);
    EXPECT_LT(category, text);

    const QJsonArray array = log.array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array.at(0).toObject();
    // Four members means that the sensitive mark is not stored.
    EXPECT_EQ(first.keys().size(), 4);
    const QString idText = first.value(QLatin1String("id")).toString();
    EXPECT_EQ(idText.size(), 36);
    EXPECT_EQ(idText, idText.toUpper());
    EXPECT_EQ(QUuid::fromString(idText), store.entries().at(0).id);
    ASSERT_TRUE(first.value(QLatin1String("timestamp")).isDouble());
    EXPECT_NEAR(first.value(QLatin1String("timestamp")).toDouble(), now, 5.0);
    EXPECT_EQ(first.value(QLatin1String("category")).toString(), QStringLiteral("OCR"));
    EXPECT_EQ(first.value(QLatin1String("message")).toString(), message);
    EXPECT_EQ(array.at(1).toObject().value(QLatin1String("category")).toString(), QStringLiteral("Performance"));
}

TEST(DebugLogStore, NextLaunchReadsBackEqualEntries)
{
    const LogFile log;
    {
        // The inner scope destroys the writing store before the next ones open the file.
        DebugLogStore store(250, log.path());
        store.record(DebugLogCategory::cleanup, QStringLiteral("multi\nline"));
        store.record(DebugLogCategory::hotkey, QStringLiteral("second"));
    }
    DebugLogStore first(250, log.path());
    DebugLogStore again(250, log.path());

    ASSERT_EQ(first.entries().size(), 2);
    // Equality includes the id, so two stores agree only if both take the ids from the file
    // instead of making new ones.
    EXPECT_EQ(first.entries(), again.entries());
    EXPECT_EQ(first.entries().at(0).category, DebugLogCategory::cleanup);
    EXPECT_EQ(first.entries().at(0).message, QStringLiteral("multi\nline"));
    EXPECT_EQ(first.entries().at(0).timestamp.timeSpec(), Qt::UTC);
}

TEST(DebugLogStore, OversizedFileKeepsTheNewestAndIsRewrittenOnlyByTheNextWrite)
{
    const LogFile log;
    QJsonArray array;
    for (const QString& line : numbered(1, 300)) {
        array.append(validObject(line));
    }
    // This layout differs from the compact, fixed-order one the store writes, so a rewrite would
    // show up as changed bytes even if the entries were the same.
    const QByteArray original = QJsonDocument(array).toJson(); // indented, keys sorted
    log.write(original);

    DebugLogStore store(250, log.path());
    // The newest 250 of 300 lines are numbers 51 to 300.
    EXPECT_EQ(messages(store), numbered(51, 300));
    // Loading trims the list in memory and leaves the file alone.
    EXPECT_EQ(log.raw(), original);

    store.record(DebugLogCategory::model, QStringLiteral("line 301"));
    EXPECT_EQ(log.messages(), numbered(52, 301));
}

TEST(DebugLogStore, OneBadObjectDiscardsTheWholeFile)
{
    const LogFile log;
    // insert() replaces the value of a key that is already there, so the object keeps its four
    // members with one wrong value.
    const auto with = [](const QString& key, const QJsonValue& value) {
        QJsonObject object = validObject(QStringLiteral("bad"));
        object.insert(key, value);
        return QJsonValue(object);
    };
    const auto without = [](const QString& key) {
        QJsonObject object = validObject(QStringLiteral("bad"));
        object.remove(key);
        return QJsonValue(object);
    };
    // Each row breaks one rule of the reader: exact category spelling, an id without braces, the
    // right JSON type, no missing member, and objects as elements.
    const struct {
        const char* name;
        QJsonValue bad;
    } cases[] = {
        { "unknown category", with(QStringLiteral("category"), QStringLiteral("Network")) },
        { "category in the wrong case", with(QStringLiteral("category"), QStringLiteral("ocr")) },
        { "id not a UUID", with(QStringLiteral("id"), QStringLiteral("not-a-uuid")) },
        { "id with braces", with(QStringLiteral("id"), QUuid::createUuid().toString()) },
        { "id a number", with(QStringLiteral("id"), 42) },
        { "timestamp a string", with(QStringLiteral("timestamp"), QStringLiteral("700000000")) },
        { "message null", with(QStringLiteral("message"), QJsonValue::Null) },
        { "missing id", without(QStringLiteral("id")) },
        { "missing timestamp", without(QStringLiteral("timestamp")) },
        { "missing category", without(QStringLiteral("category")) },
        { "missing message", without(QStringLiteral("message")) },
        { "not an object", QJsonValue(QStringLiteral("line")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid object comes first, so the test shows that entries already read are thrown
        // away when a later one fails.
        const QByteArray bytes
            = QJsonDocument(QJsonArray { validObject(QStringLiteral("good")), c.bad }).toJson(QJsonDocument::Compact);
        log.write(bytes);

        DebugLogStore store(250, log.path());
        EXPECT_TRUE(store.entries().isEmpty());
        // Emptying the log in memory must not touch the file.
        EXPECT_EQ(log.raw(), bytes) << "the file stays until the next write";
    }
}

TEST(DebugLogStore, UnreadableDocumentGivesEmptyLog)
{
    const LogFile log;
    // These cover no text, no JSON, JSON that is not an array, an array of non-objects and an
    // array cut off in the middle.
    const QByteArray cases[] = { "", "not json", "{\"id\":1}", "null", "[1, 2]", "[{\"id\":" };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.constData());
        log.write(bytes);
        DebugLogStore store(250, log.path());
        EXPECT_TRUE(store.entries().isEmpty());
    }
}

TEST(DebugLogStore, ReaderAcceptsMembersInAnyOrder)
{
    const LogFile log;
    // The id is in lower case here although the store writes upper case; the reader takes both.
    log.write(R"([{"message":"hello","category":"Hotkey","timestamp":12.25,)"
              R"("id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}])");

    DebugLogStore store(250, log.path());
    ASSERT_EQ(store.entries().size(), 1);
    const DebugLogEntry& entry = store.entries().front();
    EXPECT_EQ(entry.id, QUuid::fromString(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")));
    // 12.25 seconds after the reference date is 00:00:12.250.
    EXPECT_EQ(entry.timestamp, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 12, 250), Qt::UTC));
    EXPECT_EQ(entry.category, DebugLogCategory::hotkey);
    EXPECT_EQ(entry.message, QStringLiteral("hello"));
}

TEST(DebugLogStore, ConstructionWritesNothing)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    EXPECT_FALSE(QFileInfo::exists(log.path()));
    // The folder must be missing too, so creating it is left to the first write.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(log.path()).absolutePath()));
}

TEST(DebugLogStore, DefaultLocationIsTheApplicationDataFolder)
{
    const LogFile log;
    // Without a path argument the store picks its own location.
    DebugLogStore store(250);
    EXPECT_EQ(store.storagePath(), AppPaths::applicationSupport() + QStringLiteral("/debug-log.json"));
    EXPECT_EQ(store.maxEntries(), 250);
    EXPECT_EQ(store.liveViewerCount(), 0);
}

TEST(DebugLogStore, SensitiveLineWithoutViewerLeavesNoTrace)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    int changes = 0;
    // Sender and receiver live on this thread, so the slot runs inside the call that emits and the
    // count needs no event processing.
    QObject::connect(&store, &DebugLogStore::entriesChanged, &store, [&] { ++changes; });

    store.recordSensitive(DebugLogCategory::ocr, QStringLiteral("window text"));

    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(changes, 0);
    // The line must not cause even a write of an empty array.
    EXPECT_FALSE(QFileInfo::exists(log.path()));
}

TEST(DebugLogStore, SensitiveLineIsShownWhileKeptButNeverWritten)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    store.record(DebugLogCategory::model, QStringLiteral("plain 1"));
    store.beginLiveViewing();
    // Of the two sensitive lines, this one arrives while a viewer is open and is kept; the one
    // after endLiveViewing() is dropped.
    store.recordSensitive(DebugLogCategory::cleanup, QStringLiteral("user text"));
    store.record(DebugLogCategory::model, QStringLiteral("plain 2"));
    store.endLiveViewing();
    store.recordSensitive(DebugLogCategory::cleanup, QStringLiteral("after hiding"));

    // Closing the viewer doesn't remove the sensitive line kept while it was open.
    EXPECT_EQ(messages(store), (QStringList { "plain 1", "user text", "plain 2" }));
    EXPECT_TRUE(store.formattedText().contains(QStringLiteral("[Cleanup] user text")));
    EXPECT_EQ(log.messages(), (QStringList { "plain 1", "plain 2" }));
    EXPECT_FALSE(log.raw().contains("user text"));

    // A new store knows just what the file holds, so the sensitive line is gone after a restart.
    DebugLogStore nextLaunch(250, log.path());
    EXPECT_EQ(messages(nextLaunch), (QStringList { "plain 1", "plain 2" }));
}

TEST(DebugLogStore, SensitiveLinesCountTowardsTheBound)
{
    const LogFile log;
    DebugLogStore store(2, log.path());
    store.beginLiveViewing();
    store.record(DebugLogCategory::model, QStringLiteral("a"));
    store.recordSensitive(DebugLogCategory::ocr, QStringLiteral("secret"));
    store.record(DebugLogCategory::model, QStringLiteral("b"));

    // The sensitive line takes one of the two places and pushes out "a".
    EXPECT_EQ(messages(store), (QStringList { "secret", "b" }));
    // The file is the memory list without its sensitive lines, so it can hold fewer lines than the
    // bound; "a" doesn't come back to fill the gap.
    EXPECT_EQ(log.messages(), QStringList { "b" });

    store.record(DebugLogCategory::model, QStringLiteral("c"));
    // Now the sensitive line is the oldest and drops out, which leaves two plain lines both here
    // and in the file.
    EXPECT_EQ(messages(store), (QStringList { "b", "c" }));
    EXPECT_EQ(log.messages(), (QStringList { "b", "c" }));
}

TEST(DebugLogStore, ViewerCountNeverGoesBelowZero)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    // An end without a begin leaves the count at zero.
    store.endLiveViewing();
    EXPECT_EQ(store.liveViewerCount(), 0);

    store.beginLiveViewing();
    store.beginLiveViewing();
    store.endLiveViewing();
    // Two begins and one end leave one viewer, so sensitive lines are still kept.
    EXPECT_EQ(store.liveViewerCount(), 1);
    store.recordSensitive(DebugLogCategory::ocr, QStringLiteral("still watched"));
    EXPECT_EQ(messages(store), QStringList { "still watched" });

    store.endLiveViewing();
    store.endLiveViewing();
    EXPECT_EQ(store.liveViewerCount(), 0);
    store.beginLiveViewing();
    EXPECT_EQ(store.liveViewerCount(), 1) << "an extra end must not be owed by the next begin";
}

TEST(DebugLogStore, FileIsReadableByItsOwnerOnly)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    store.record(DebugLogCategory::model, QStringLiteral("x"));

    // The file gets read and write for its owner, mode 0600.
    EXPECT_EQ(QFile::permissions(log.path()) & allPermissionBits, ownerReadWrite);
    // The folder also needs the execute bit, or its owner couldn't reach the file inside; that
    // makes it 0700.
    EXPECT_EQ(QFile::permissions(QFileInfo(log.path()).absolutePath()) & allPermissionBits,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(DebugLogStore, ReplacingAWorldReadableFileMakesItOwnerOnly)
{
    const LogFile log;
    log.write("[]");
    // Starts from mode 0644, so the test fails if a write keeps the permissions of the file it
    // replaces.
    ASSERT_TRUE(QFile::setPermissions(log.path(), ownerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    DebugLogStore store(250, log.path());
    store.record(DebugLogCategory::model, QStringLiteral("x"));

    EXPECT_EQ(QFile::permissions(log.path()) & allPermissionBits, ownerReadWrite);
    EXPECT_EQ(log.messages(), QStringList { "x" });
}

TEST(DebugLogStore, FormattedTextShowsLocalTimeCategoryAndMessage)
{
    const LogFile log;
    // The half second must be cut off in the text: 7:08:09.500 shows second 09.
    const QDateTime morning(QDate(2024, 5, 6), QTime(7, 8, 9, 500), Qt::UTC);
    const QDateTime evening(QDate(2024, 5, 6), QTime(21, 0, 3), Qt::UTC);
    log.write(QJsonDocument(QJsonArray {
                                QJsonObject { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
                                    { "timestamp", ReferenceDate::secondsSinceReference(morning) },
                                    { "category", "Hotkey" }, { "message", "first\nwith break" } },
                                QJsonObject { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
                                    { "timestamp", ReferenceDate::secondsSinceReference(evening) },
                                    { "category", "Performance" }, { "message", "second" } },
                            })
                  .toJson());
    // Converts to local time as the expected text does, so the test holds in whatever time zone it
    // runs.
    const auto clock = [](const QDateTime& utc) {
        const QTime t = utc.toLocalTime().time();
        return QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    };

    DebugLogStore store(250, log.path());
    // A blank line separates two entries, while a line break inside a message is kept as it is,
    // without indentation.
    EXPECT_EQ(store.formattedText(),
        QLatin1Char('[') + clock(morning) + QLatin1String("] [Hotkey] first\nwith break") + QLatin1String("\n\n[")
            + clock(evening) + QLatin1String("] [Performance] second"));

    store.clear();
    EXPECT_EQ(store.formattedText(), QString());
}

TEST(DebugLogStore, ClearWritesAnEmptyArrayAndNotifies)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    int changes = 0;
    QObject::connect(&store, &DebugLogStore::entriesChanged, &store, [&] { ++changes; });
    store.record(DebugLogCategory::model, QStringLiteral("one"));
    store.record(DebugLogCategory::model, QStringLiteral("two"));

    store.clear();

    EXPECT_TRUE(store.entries().isEmpty());
    // Two records and one clear give one signal each.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(log.raw(), QByteArray("[]"));
    DebugLogStore nextLaunch(250, log.path());
    EXPECT_TRUE(nextLaunch.entries().isEmpty());
}

TEST(DebugLogStore, UnwritableLocationStillLogsInMemory)
{
    const LogFile log;
    // A plain file sits where the log's folder would have to be, so creating the folder fails even
    // for a user whom permissions wouldn't stop.
    const QString blocker = log.dir.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    DebugLogStore store(2, blocker + QStringLiteral("/debug-log.json"));
    for (const QString& line : numbered(1, 3)) {
        store.record(DebugLogCategory::model, line);
    }

    // A failed write must not upset the bound: of three lines the last two remain.
    EXPECT_EQ(messages(store), numbered(2, 3));
    EXPECT_TRUE(store.formattedText().endsWith(QStringLiteral("[Model] line 3")));
    // The store must not replace the blocking file with a folder.
    EXPECT_TRUE(QFileInfo(blocker).isFile());
}

TEST(DebugLogStore, LoggersFromAWorkerThreadRecordOnTheMainThread)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    // Filled inside the signal handler, so it tells on which thread each entry was added.
    QList<QThread*> recordingThreads;
    QObject::connect(
        &store, &DebugLogStore::entriesChanged, &store, [&] { recordingThreads.append(QThread::currentThread()); });
    const DebugLogger logger = DebugLogStore::logger(&store);
    const DebugLogger sensitive = DebugLogStore::sensitiveLogger(&store);

    std::thread worker([&] {
        // No viewer is open, so this line must vanish; if it were kept, it would come first and
        // break the comparisons below.
        sensitive(DebugLogCategory::ocr, QStringLiteral("nobody watching"));
        for (const QString& line : numbered(1, 20)) {
            logger(DebugLogCategory::hotkey, line);
        }
    });
    worker.join();
    // join() means that the lines were sent, not that they arrived. They reach the store when this
    // thread processes its events.
    ASSERT_TRUE(spinUntil([&] { return store.entries().size() == 20; }));
    // Lets any surplus line arrive before the exact comparisons.
    drainEvents();

    EXPECT_EQ(messages(store), numbered(1, 20));
    ASSERT_EQ(recordingThreads.size(), 20);
    for (QThread* thread : recordingThreads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }

    store.beginLiveViewing();
    // The thread gets its own copy of the logger and is joined at once; the line then waits in the
    // event queue.
    std::thread(sensitive, DebugLogCategory::ocr, QStringLiteral("watched")).join();
    ASSERT_TRUE(spinUntil([&] { return store.entries().size() == 21; }));
    // A line sent through the sensitive logger arrives with its mark set, which is what keeps it
    // out of the file.
    EXPECT_TRUE(store.entries().back().sensitive);
}

TEST(DebugLogStore, SensitiveLoggerChecksViewersWhenTheLineArrives)
{
    const LogFile log;
    DebugLogStore store(250, log.path());
    const DebugLogger sensitive = DebugLogStore::sensitiveLogger(&store);

    store.beginLiveViewing();
    sensitive(DebugLogCategory::ocr, QStringLiteral("sent while watched"));
    // The logger queues its line even when called on the store's own thread. Here the viewer
    // closes before the queue is processed, so the check on arrival finds nobody and the line is
    // dropped.
    store.endLiveViewing();
    drainEvents();

    EXPECT_TRUE(store.entries().isEmpty());
}

TEST(DebugLogStore, LinesForADestroyedStoreAreDropped)
{
    const LogFile log;
    auto store = std::make_unique<DebugLogStore>(250, log.path());
    const DebugLogger logger = DebugLogStore::logger(store.get());
    const DebugLogger sensitive = DebugLogStore::sensitiveLogger(store.get());
    // With a viewer open, the sensitive line would be kept if it arrived, so its absence is due to
    // the destroyed store alone.
    store->beginLiveViewing();

    // Queued while the store lives, delivered after it is gone.
    std::thread([&] {
        logger(DebugLogCategory::model, QStringLiteral("in flight"));
        sensitive(DebugLogCategory::model, QStringLiteral("in flight too"));
    }).join();
    // The order matters: the store must go before drainEvents(), or the two queued lines would
    // still be delivered.
    store.reset();
    drainEvents();

    // The logger outlives its store, and calling it then must do nothing.
    std::thread([&] { logger(DebugLogCategory::model, QStringLiteral("after")); }).join();
    drainEvents();

    // Any line that got through would have created the file.
    EXPECT_FALSE(QFileInfo::exists(log.path()));
}
