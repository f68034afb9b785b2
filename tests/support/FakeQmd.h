#pragma once
// A stand-in for the outside search tool qmd: a shell script at "<home>/.local/bin/qmd" (one of
// the places the app looks) that appends its arguments to "<home>/qmd-calls.log" and PATH and
// XDG_CACHE_HOME to "<home>/qmd-environment.log", then runs the shell lines a test gives it
// ("$1" is the command: collection, update or embed).
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

class FakeQmd {
public:
    FakeQmd(QString home, const QString& behaviour = QString())
        : home_(std::move(home))
    {
        install(behaviour);
    }

    void install(const QString& behaviour) const
    {
        QDir().mkpath(home_ + QStringLiteral("/.local/bin"));
        QFile script(path());
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write(
            QStringLiteral(
                "#!/bin/sh\n"
                "for argument in \"$@\"; do printf '%s\\t' \"$argument\"; done >> \"%1/qmd-calls.log\"\n"
                "printf '\\n' >> \"%1/qmd-calls.log\"\n"
                "printf 'PATH=%s\\nXDG_CACHE_HOME=%s\\n' \"$PATH\" \"$XDG_CACHE_HOME\" >> \"%1/qmd-environment.log\"\n")
                .arg(home_)
                .toUtf8()
            + behaviour.toUtf8() + "\n");
        script.close();
        script.setPermissions(
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }

    QString path() const { return home_ + QStringLiteral("/.local/bin/qmd"); }

    // The argument lists of every run, in order.
    QList<QStringList> calls() const
    {
        QList<QStringList> result;
        for (const QString& line : lines(QStringLiteral("/qmd-calls.log"))) {
            QStringList arguments = line.split(QLatin1Char('\t'));
            arguments.removeLast(); // after the last tab
            result.append(arguments);
        }
        return result;
    }
    // The first word of every run.
    QStringList commands() const
    {
        QStringList result;
        for (const QStringList& call : calls()) {
            result.append(call.value(0));
        }
        return result;
    }
    // "PATH=…" and "XDG_CACHE_HOME=…" of every run.
    QStringList environmentLines() const { return lines(QStringLiteral("/qmd-environment.log")); }

private:
    QStringList lines(const QString& name) const
    {
        QFile file(home_ + name);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList result = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        result.removeAll(QString());
        return result;
    }

    QString home_;
};
