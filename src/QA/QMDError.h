#pragma once
#include <QString>

// A failed run of the outside search tool qmd. Nothing shows these to the user: the upkeep
// ignores every failure; the descriptions are for tests and a debugger.
class QMDError {
public:
    enum class Case { commandFailed, timedOut, notInstalled, launchFailed };

    // The npm package that installs qmd.
    static QString npmPackageName() { return QStringLiteral("@tobilu/qmd"); }

    static QMDError commandFailed(QString text) { return QMDError(Case::commandFailed, std::move(text)); }
    static QMDError timedOut(QString command) { return QMDError(Case::timedOut, std::move(command)); }
    static QMDError notInstalled() { return QMDError(Case::notInstalled, QString()); }
    // qmd could not be started; the text is the system's reason.
    static QMDError launchFailed(QString reason) { return QMDError(Case::launchFailed, std::move(reason)); }

    Case kind() const { return case_; }
    const QString& text() const { return text_; }
    // "qmd failed: <text>", "<command> timed out.", "qmd is not installed. Install with: npm
    // install -g @tobilu/qmd", or the reason of a failed start as it stands.
    QString description() const;

    friend bool operator==(const QMDError&, const QMDError&) = default;

private:
    QMDError(Case c, QString text)
        : case_(c)
        , text_(std::move(text))
    {
    }

    Case case_;
    QString text_;
};
