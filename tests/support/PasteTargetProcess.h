/*
 * Runs the helper as a child process, gathers its standard output line by line and answers from
 * that list. The list grows as Qt events are handled, so `lastText` and `lines` can lag behind the
 * helper until the event loop runs.
 */
#pragma once
// Starts tests/helpers/PasteTargetWindow in a process of its own and follows its output
// (desktop tests only; VS_PASTE_TARGET_WINDOW is its path).
#include "support/EventLoop.h"

#include <QProcess>
#include <QStringList>

#include <memory>

class PasteTargetProcess {
public:
    explicit PasteTargetProcess(QStringList arguments = {})
    {
#ifdef VS_PASTE_TARGET_WINDOW
        process_.setProgram(QStringLiteral(VS_PASTE_TARGET_WINDOW));
#endif
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] {
            // A line still missing its newline stays buffered for the next signal; `chopped(1)`
            // drops the newline.
            while (process_.canReadLine()) {
                lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
            }
        });
        process_.start();
    }
    ~PasteTargetProcess()
    {
        process_.kill();
        // Output read during this wait can still be appended, since `lines_` outlives the
        // destructor's body.
        process_.waitForFinished(5000);
    }

    qint64 pid() const
    {
        return process_.processId();
    }
    bool waitUntilReady(std::chrono::milliseconds timeout = defaultWaitLimit)
    {
        return spinUntil([this] { return lines_.contains(QStringLiteral("ready")); }, timeout);
    }
    // The line edit's last text, as the helper reported it.
    QString lastText() const
    {
        // Newest first: "text:a" followed by "text:ab" gives "ab"; empty when no text was
        // reported.
        for (auto it = lines_.crbegin(); it != lines_.crend(); ++it) {
            if (it->startsWith(QLatin1String("text:"))) {
                return it->mid(5);
            }
        }
        return {};
    }
    const QStringList& lines() const
    {
        return lines_;
    }

private:
    QProcess process_;
    QStringList lines_;
};
