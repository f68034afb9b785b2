#pragma once
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

// A model download as a user can follow it: a bar across the row, and under it how many
// megabytes have come of how many and about how long the rest takes ("312 MB of 1080 MB, about
// 3 minutes left"; DownloadProgressText). The rate comes from the steps this download has shown
// so far, kept per download identifier, so a view made afresh for a step still knows it. Used
// by the setup page, Settings > Models and the models sidebar.
class DownloadProgressView : public QWidget {
    Q_OBJECT

public:
    // `downloadID` names the download (a model row's id).
    explicit DownloadProgressView(QString downloadID, QWidget* parent = nullptr);

    // The next step: the fraction (none while the size is unknown: the bar runs without a
    // figure) and the total size in bytes where it is known.
    void setProgress(std::optional<double> fraction, std::optional<qint64> totalBytes);

    QProgressBar* bar() const { return bar_; }
    QLabel* detail() const { return detail_; }

private:
    QString downloadID_;
    QProgressBar* bar_;
    QLabel* detail_;
};
