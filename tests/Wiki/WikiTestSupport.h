#pragma once
// Shared set-up of the wiki tests: a temporary archive folder, a fixed clock, the time zone and
// HOME of the process for one test, the change log's lines, warnings of the change log, and the
// golden files.
#include "Wiki/VorntSaffelHistoryEvent.h"
#include "Wiki/VorntSaffelHistoryStore.h"
#include "Wiki/WikiClock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <vector>

namespace wikitest {

inline QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString readText(const QString& path)
{
    return QString::fromUtf8(readBytes(path));
}

// The body of a page file as written: everything after its frontmatter block.
inline QString pageFileBody(const QString& path)
{
    const QString text = readText(path);
    const qsizetype end = text.indexOf(QStringLiteral("\n---\n\n"));
    return end < 0 ? text : text.mid(end + 6);
}

// A file of tests/Wiki/golden.
inline QString golden(const char* name)
{
    QFile file(QStringLiteral(VS_SOURCE_DIR "/tests/Wiki/golden/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Sets an environment variable for the lifetime of the object (TZ also re-reads the zone).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , previous_(qgetenv(name))
    {
        qputenv(name, value);
        ::tzset();
    }
    ~ScopedEnvironment()
    {
        if (had_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
        ::tzset();
    }

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

// HOME in a temporary folder (no personal git configuration applies), no system git
// configuration, and the time zone pinned to UTC, for tests that run git.
struct GitSandbox {
    QTemporaryDir home;
    ScopedEnvironment homeVariable { "HOME", home.path().toUtf8() };
    ScopedEnvironment noSystemConfig { "GIT_CONFIG_NOSYSTEM", "1" };
    ScopedEnvironment zone { "TZ", "UTC" };
};

// Collects the warnings of the change log's category while alive.
class HistoryWarnings {
public:
    HistoryWarnings()
    {
        lines().clear();
        previous_ = qInstallMessageHandler(&HistoryWarnings::handle);
    }
    ~HistoryWarnings() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && context.category && QByteArray(context.category) == "vorntsaffel.history") {
            lines() << message;
        }
    }
    QtMessageHandler previous_ = nullptr;
};

// An archive folder with a fixed clock and counting UUIDs.
struct Archive {
    QTemporaryDir dir;
    QDateTime now = utc("2026-07-16T09:30:00Z");
    int uuidCount = 0;
    WikiClock::Override clock { [this] { return now; },
        [this] { return QStringLiteral("00000000-0000-4000-8000-%1").arg(++uuidCount, 12, 10, QLatin1Char('0')); } };

    QString root() const { return dir.path(); }
    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    QString history(const QString& relative) const
    {
        return VorntSaffelHistoryStore::historyRoot(root()) + QLatin1Char('/') + relative;
    }

    // The raw lines of one day's events file (each without its "\n").
    QList<QByteArray> rawLines(const QString& day) const
    {
        QList<QByteArray> lines
            = readBytes(history(QStringLiteral("events/") + day + QStringLiteral(".jsonl"))).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }
    std::vector<VorntSaffelHistoryEvent> events(const QString& day) const
    {
        std::vector<VorntSaffelHistoryEvent> list;
        for (const QByteArray& line : rawLines(day)) {
            auto event = VorntSaffelHistoryEvent::decode(line);
            EXPECT_TRUE(event.has_value()) << line.constData();
            if (event) {
                list.push_back(*event);
            }
        }
        return list;
    }
    QStringList allEventFiles() const
    {
        return QDir(history(QStringLiteral("events"))).entryList(QDir::Files, QDir::Name);
    }
};

} // namespace wikitest
