#pragma once
#include "App/RuntimeModelRow.h"
#include "App/RuntimeModelStatus.h"

#include <QWidget>

#include <optional>

class QLabel;

// The small views of the first-run window. They only show what they are given and start nothing.
// Main thread.

// One item of the setup checklist: an icon, a title, a one-line explanation, and at its end the
// green check when the item is done, otherwise the controls the page supplies (never both).
class SetupRow : public QWidget {
    Q_OBJECT

public:
    // `actions` may be null (no controls); the row takes ownership of it.
    SetupRow(const QString& objectName, const QString& icon, const QString& title, const QString& subtitle,
        QWidget* actions, QWidget* parent = nullptr);

    void setComplete(bool complete);
    bool isComplete() const { return complete_; }
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    // Replaces the controls (the old ones are deleted); null for none.
    void setActions(QWidget* actions);
    QWidget* actions() const { return actions_; }
    QLabel* checkmark() const { return checkmark_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString icon_;
    bool complete_ = false;
    QLabel* iconLabel_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* checkmark_ = nullptr;
    QWidget* actions_ = nullptr;
    QWidget* actionsSlot_ = nullptr;
};

// One line of the model card: status glyph, role ("Voice", "Cleanup"), model name, status text.
class DownloadProgressView;

class OnboardingModelRow : public QWidget {
    Q_OBJECT

public:
    // While the model downloads, a bar with the megabytes of `byteCount` and the time left goes
    // under the line (the rate kept per `downloadID`).
    OnboardingModelRow(const QString& label, const QString& name, const QString& size, const RuntimeModelStatus& status,
        std::optional<qint64> byteCount = std::nullopt, const QString& downloadID = QString(),
        QWidget* parent = nullptr);

    // "Downloading 42%" (a fraction below 0 counts as 0, above 1 as 1), "Preparing..." without a
    // fraction or with one that is not a number, the size when not loaded, "Loading...", "Ready",
    // "Managed by the system".
    static QString statusText(const RuntimeModelStatus& status, const QString& size);

    // What the status glyph shows: "progress" (determinate), "spinner", or a symbol name.
    static QString statusIndicator(const RuntimeModelStatus& status);

    QString shownStatusText() const;
    // The download's bar and figures; none unless the model downloads.
    DownloadProgressView* downloadProgress() const { return progress_; }

private:
    QLabel* statusLabel_ = nullptr;
    DownloadProgressView* progress_ = nullptr;
};

// The card under the models row: a "Voice" row and a "Cleanup" row when present, then the footnote.
class OnboardingModelSummary : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingModelSummary(QWidget* parent = nullptr);

    void setRows(
        const std::optional<RuntimeModelRow>& speechModelRow, const std::optional<RuntimeModelRow>& cleanupModelRow);
    QList<OnboardingModelRow*> modelRows() const;

    static QString footnote();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* rowsBox_ = nullptr;
};

// One line of a bulleted list: "•" and the text, both in the secondary style.
class BulletPoint : public QWidget {
    Q_OBJECT

public:
    explicit BulletPoint(const QString& text, QWidget* parent = nullptr);
};
