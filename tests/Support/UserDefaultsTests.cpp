/*
 * Checks a preferences store that keeps typed values in a JSON file, or in memory alone when it is
 * built without a path. Most file tests set values through one instance and read them through a
 * second one on the same path, so that they see what was saved and not what the first still holds.
 * Where a test looks at the file itself, it first waits for BackgroundFileWriter, since a change
 * can return before its save is done. The standard instance and Notifications are shared by the
 * whole process.
 */
#include "Support/BackgroundFileWriter.h"
#include "Support/Notifications.h"
#include "Support/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPoint>
#include <QTemporaryDir>

#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/ScopedTmpfs.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// One value to store and the kind it must have when read back. The name is also the key it is
// stored under, so two rows must not share one.
struct KindCase {
    const char* name;
    QVariant value;
    // Differs from the kind of `value` where the store widens: 42 goes in as Int and comes back as
    // LongLong.
    QMetaType::Type storedKind;
};

std::vector<KindCase> roundTripCases()
{
    // The 890 milliseconds are there so that a format that keeps whole seconds only would fail the
    // comparison.
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    QVariantMap nested;
    nested.insert(QStringLiteral("flag"), false);
    nested.insert(QStringLiteral("count"), 0);
    nested.insert(QStringLiteral("list"), QVariantList { 1.0, 2.5 });
    // Several rows sit where JSON alone would lose the kind. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold and would turn into ...992; 3.0 must not come back as an integer, nor
    // "12" as a number. The byte array is given its length because its first byte is 0, which
    // would otherwise end it.
    return {
        { "bool true", true, QMetaType::Bool },
        { "bool false", false, QMetaType::Bool },
        { "integer", 42, QMetaType::LongLong },
        { "integer zero", 0, QMetaType::LongLong },
        { "large integer", qint64(9007199254740993LL), QMetaType::LongLong },
        { "double", 2.5, QMetaType::Double },
        { "whole double", 3.0, QMetaType::Double },
        { "string", QStringLiteral("Grüße \"quoted\"\n"), QMetaType::QString },
        { "empty string", QString(""), QMetaType::QString },
        { "numeric string", QStringLiteral("12"), QMetaType::QString },
        { "data", QByteArray("\x00\x01\xff", 3), QMetaType::QByteArray },
        { "date", date, QMetaType::QDateTime },
        { "one-element array", QVariantList { QStringLiteral("only") }, QMetaType::QVariantList },
        { "empty array", QVariantList {}, QMetaType::QVariantList },
        { "mixed array", QVariantList { true, 1, 1.5, QStringLiteral("s") }, QMetaType::QVariantList },
        { "dictionary", nested, QMetaType::QVariantMap },
        { "empty dictionary", QVariantMap {}, QMetaType::QVariantMap },
    };
}

// Compares kind by kind, recursively (QVariant's == converts between kinds).
void expectSameKindAndValue(const QVariant& expected, const QVariant& actual, const std::string& where)
{
    // A failed ASSERT leaves only this call, not the calling test; here it keeps the code below
    // from converting a value of the wrong kind.
    ASSERT_EQ(QMetaType::Type(expected.metaType().id()), QMetaType::Type(actual.metaType().id())) << where;
    if (expected.metaType().id() == QMetaType::QVariantList) {
        const QVariantList e = expected.toList(), a = actual.toList();
        ASSERT_EQ(e.size(), a.size()) << where;
        for (qsizetype i = 0; i < e.size(); ++i) {
            expectSameKindAndValue(e[i], a[i], where + "[" + std::to_string(i) + "]");
        }
    } else if (expected.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap e = expected.toMap(), a = actual.toMap();
        // Equal key lists come first, because value() on a missing key returns an invalid variant
        // instead of failing.
        ASSERT_EQ(e.keys(), a.keys()) << where;
        for (auto it = e.begin(); it != e.end(); ++it) {
            expectSameKindAndValue(it.value(), a.value(it.key()), where + "." + it.key().toStdString());
        }
    } else {
        EXPECT_EQ(expected, actual) << where;
    }
}

// Gives the value a case should have once stored. An int at the top is widened here; a list or map
// may hold ints further down, so it goes through a memory-only store and comes back as that store
// keeps it. For containers the test therefore compares the trip through the file with the result
// of a plain set().
QVariant normalisedExpectation(const KindCase& c)
{
    // ints are stored as 64-bit integers
    if (c.value.metaType().id() == QMetaType::Int) {
        return QVariant(c.value.toLongLong());
    }
    if (c.value.metaType().id() == QMetaType::QVariantList || c.value.metaType().id() == QMetaType::QVariantMap) {
        UserDefaults memory;
        memory.set(QStringLiteral("k"), c.value);
        return *memory.object(QStringLiteral("k"));
    }
    return c.value;
}

} // namespace

TEST(UserDefaults, EveryKindSurvivesARestart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    const auto cases = roundTripCases();
    {
        UserDefaults writer(path);
        for (const auto& c : cases) {
            writer.set(QString::fromLatin1(c.name), c.value);
        }
    }
    // a fresh instance reads the file itself
    UserDefaults reader(path);
    for (const auto& c : cases) {
        const auto stored = reader.object(QString::fromLatin1(c.name));
        ASSERT_TRUE(stored.has_value()) << c.name;
        // The kind is checked against the table first, since the expected value of a container
        // comes from the store itself.
        EXPECT_EQ(QMetaType::Type(stored->metaType().id()), c.storedKind) << c.name;
        expectSameKindAndValue(normalisedExpectation(c), *stored, c.name);
    }
}

// A stored false, 0 or empty string and an absent key can give the same typed read: boolValue is
// false for both `off` and `never`. Only contains(), or the optional that string() returns, tells
// them apart.
TEST(UserDefaults, AbsentKeyIsNotAStoredFalseOrEmptyValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults writer(path);
        writer.set(QStringLiteral("off"), false);
        writer.set(QStringLiteral("empty"), QString(""));
        writer.set(QStringLiteral("zero"), 0);
        writer.set(QStringLiteral("gone"), true);
        writer.remove(QStringLiteral("gone"));
    }
    UserDefaults reader(path);
    EXPECT_TRUE(reader.contains(QStringLiteral("off")));
    EXPECT_FALSE(reader.boolValue(QStringLiteral("off")));
    EXPECT_EQ(reader.string(QStringLiteral("empty")), QString(""));
    EXPECT_TRUE(reader.contains(QStringLiteral("zero")));
    EXPECT_FALSE(reader.contains(QStringLiteral("gone")));
    EXPECT_FALSE(reader.contains(QStringLiteral("never")));
    EXPECT_FALSE(reader.string(QStringLiteral("never")).has_value());
    EXPECT_FALSE(reader.boolValue(QStringLiteral("never")));
    EXPECT_EQ(reader.integer(QStringLiteral("never")), 0);
}

TEST(UserDefaults, SettingAnInvalidValueRemovesTheKey)
{
    UserDefaults defaults;
    defaults.set(QStringLiteral("k"), 1);
    defaults.set(QStringLiteral("k"), QVariant());
    EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
    // A point is a valid variant of a kind the store does not take, so nothing is kept under the
    // key. The check on a list below shows that the elements count as well.
    defaults.set(QStringLiteral("k"), QVariant::fromValue(QPoint(1, 2)));
    EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
    EXPECT_FALSE(UserDefaults::isSupported(QVariantList { QVariant::fromValue(QPoint(1, 2)) }));
}

// Numbers, booleans and text convert into one another: 2.75 reads as the integer 2 (cut, not
// rounded), 7 as the text "7", and "YES" as true, while "hello" is false. Arrays, data and
// dictionaries do not convert, and one element that is not text makes the whole stringArray read
// come back empty-handed.
TEST(UserDefaults, TypedReadsConvertLikeThePlatformDid)
{
    UserDefaults d;
    d.set(QStringLiteral("int"), 7);
    d.set(QStringLiteral("double"), 2.75);
    d.set(QStringLiteral("yes"), QStringLiteral("YES"));
    d.set(QStringLiteral("text"), QStringLiteral("hello"));
    d.set(QStringLiteral("true"), true);
    d.set(QStringLiteral("strings"), QStringList { QStringLiteral("a"), QStringLiteral("b") });
    d.set(QStringLiteral("mixed"), QVariantList { QStringLiteral("a"), 1 });

    EXPECT_EQ(d.integer(QStringLiteral("double")), 2);
    EXPECT_DOUBLE_EQ(d.doubleValue(QStringLiteral("int")), 7.0);
    EXPECT_EQ(d.integer(QStringLiteral("true")), 1);
    EXPECT_TRUE(d.boolValue(QStringLiteral("yes")));
    EXPECT_TRUE(d.boolValue(QStringLiteral("int")));
    EXPECT_FALSE(d.boolValue(QStringLiteral("text")));
    EXPECT_EQ(d.string(QStringLiteral("int")), QStringLiteral("7"));
    EXPECT_FALSE(d.string(QStringLiteral("strings")).has_value());
    EXPECT_FALSE(d.data(QStringLiteral("text")).has_value());
    EXPECT_FALSE(d.dictionary(QStringLiteral("strings")).has_value());
    EXPECT_EQ(d.stringArray(QStringLiteral("strings")), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_FALSE(d.stringArray(QStringLiteral("mixed")).has_value());
}

TEST(UserDefaults, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    // Broken JSON, valid JSON with an array at the top, an `int` that holds text, and a kind the
    // store does not know: each makes the whole file unreadable, not just one key.
    for (const QByteArray& bad : { QByteArray("{not json"), QByteArray("[1,2]"), QByteArray(R"({"k": {"int": "x"}})"),
             QByteArray(R"({"k": {"unknown": 1}})") }) {
        // Removes the copy of the round before, so that the one opened below can only come from
        // this round.
        QFile::remove(path + QLatin1String(".unreadable"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bad);
        }
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.keys().isEmpty()) << bad.constData();
        QFile aside(path + QLatin1String(".unreadable"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << bad.constData();
        EXPECT_EQ(aside.readAll(), bad);
        defaults.set(QStringLiteral("fresh"), 1);
        // The first instance is still alive here and nothing waits for the writer, yet a second
        // one must already find the value.
        EXPECT_EQ(UserDefaults(path).integer(QStringLiteral("fresh")), 1);
    }
}

TEST(UserDefaults, FileIsPrivate)
{
    QTemporaryDir dir;
    // The test does not make the `cfg` folder; the store has to.
    const QString path = dir.filePath(QStringLiteral("cfg/defaults.json"));
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("k"), QStringLiteral("v"));
    BackgroundFileWriter::waitForPendingWrites();
    EXPECT_EQ(fileMode(path), 0600);
}

TEST(UserDefaults, ConcurrentWritersLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults defaults(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // `t` is captured by value because the loop changes it while the threads run. The keys
            // run from t0.0 to t3.24, 4 times 25 different ones, so a single lost update shows as
            // a count below 100.
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 25; ++i) {
                    defaults.set(QStringLiteral("t%1.%2").arg(t).arg(i), i);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(UserDefaults(path).keys().size(), 100);
}

TEST(UserDefaults, StandardInstanceCanBeSwapped)
{
    auto previous = UserDefaults::standard();
    auto memory = std::make_shared<UserDefaults>();
    UserDefaults::setStandard(memory);
    UserDefaults::standard()->set(QStringLiteral("k"), true);
    EXPECT_TRUE(memory->boolValue(QStringLiteral("k")));
    // The instance is shared with the other tests of the process, so the earlier one goes back.
    // The check before this line is an EXPECT, which does not return, so a failure there still
    // gets here.
    UserDefaults::setStandard(previous);
    EXPECT_EQ(UserDefaults::standard(), previous);
}

// The preferences on a real tmpfs filled to the brim: a change the disk does not take leaves the
// file byte for byte as the last good save left it, the user is told why, and the next change
// once there is room writes every value.
TEST(UserDefaults, AFullDiskKeepsTheLastGoodFileAndSaysSo)
{
    ScopedTmpfs disk(64);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
    }
    const QString path = disk.filePath(QStringLiteral("defaults.json"));
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("speechModel"), QStringLiteral("openai_whisper-small.en"));
    // The first save must be on the disk before it is filled, or there would be no good file to
    // compare with.
    BackgroundFileWriter::waitForPendingWrites();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray earlier = saved.readAll();
    saved.close();
    ASSERT_TRUE(earlier.contains("openai_whisper-small.en"));
    disk.fill(QStringLiteral("filler"));

    QStringList told;
    QObject::connect(&Notifications::instance(), &Notifications::fileNotSaved, &Notifications::instance(),
        [&](const QVariant& message) { told << message.toString(); });
    defaults.set(QStringLiteral("meetingAutoStart"), true);
    BackgroundFileWriter::waitForPendingWrites();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), earlier) << "the preferences file is not byte for byte as it was";
    saved.close();
    // Just these two names: the failed save leaves no partly written file behind.
    EXPECT_EQ(disk.allFiles(), (QStringList { QStringLiteral("defaults.json"), QStringLiteral("filler") }));
    EXPECT_TRUE(spinUntil([&] { return !told.isEmpty(); }));
    // The whole list is compared, so one failed save must give exactly one message.
    EXPECT_EQ(told, QStringList { QStringLiteral("The disk is full: the preferences were not saved") });

    ASSERT_TRUE(disk.makeRoom(QStringLiteral("filler")));
    defaults.set(QStringLiteral("meetingAutoStart"), false);
    BackgroundFileWriter::waitForPendingWrites();
    UserDefaults reread(path);
    // speechModel was last set before the disk filled up; finding it next to the new value shows
    // that the later save wrote the full set and not only the change.
    EXPECT_EQ(reread.string(QStringLiteral("speechModel")), QStringLiteral("openai_whisper-small.en"));
    EXPECT_EQ(reread.object(QStringLiteral("meetingAutoStart")), QVariant(false));
}
