#pragma once
#include "App/RuntimeModelRow.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class DownloadProgressView;
class ModelInventoryStatusIndicator;

// One line of the model inventory: the status glyph (a download button while the model is not
// on disk and a download is offered), the name with an orange "Selected" badge over the status
// line (a failed row's reason, wrapped; a download's bar with its megabytes and time left), "Retry"
// for a failed row, the size, and the trash button while a removal is offered. The trash button shows
// "Removing..." and a spinner at once, calls onDelete 0.1 s later and comes back 0.5 s after
// that (unless the list has replaced the row meanwhile). The actions come already bound to the
// row; an empty one offers nothing.
class ModelInventoryRow : public QWidget {
    Q_OBJECT

public:
    ModelInventoryRow(const RuntimeModelRow& row, std::function<void()> onDelete, std::function<void()> onDownload,
        QWidget* parent = nullptr);

    static constexpr int removalDelayMs = 100;
    static constexpr int removalResetMs = 500;

    const RuntimeModelRow& row() const { return row_; }
    bool isDeleting() const { return isDeleting_; }
    bool offersDelete() const { return static_cast<bool>(onDelete_); }
    bool offersDownload() const { return static_cast<bool>(onDownload_); }

    // Whether `next` is this row at another step of the same download (only the fraction, or
    // whether it is known yet, differs), which the row can show in place.
    bool showsInPlace(const RuntimeModelRow& next) const;
    // Shows the download's new step: the wedge and the status line move; the row, its pointer
    // hover and its keyboard focus stay. Only for a row that `showsInPlace` accepts.
    void showProgressStep(const RuntimeModelRow& next);

    // The list no longer shows this row: a removal it started calls nothing any more.
    void retire();

    // The status line: "Removing..." while deleting, else the status's own text.
    QString statusText() const;

    QLabel* nameLabel() const { return name_; }
    QLabel* selectedBadge() const { return badge_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* sizeLabel() const { return size_; }
    // The download button around the glyph; none unless a download is offered now.
    QToolButton* downloadButton() const { return downloadButton_; }
    // The bar with the megabytes and the time left, shown while the row downloads.
    DownloadProgressView* downloadProgress() const { return progress_; }
    // "Retry" beside a failed row's reason; none for any other row.
    QPushButton* retryButton() const { return retryButton_; }
    // The trash button; none unless a removal is offered, hidden while deleting.
    QToolButton* trashButton() const { return trashButton_; }
    ModelInventoryStatusIndicator* statusIndicator() const { return indicator_; }
    // The spinner in the trash button's place while deleting; none otherwise.
    ModelInventoryStatusIndicator* removalSpinner() const { return removalSpinner_; }

private:
    void startRemoval();
    void setDeleting(bool deleting);
    void showState();
    void showProgress();

    RuntimeModelRow row_;
    std::function<void()> onDelete_;
    std::function<void()> onDownload_;
    bool isDeleting_ = false;
    bool isRetired_ = false;
    QWidget* statusSlot_ = nullptr;
    QWidget* trashSlot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* size_ = nullptr;
    QToolButton* downloadButton_ = nullptr;
    QToolButton* trashButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    DownloadProgressView* progress_ = nullptr;
    ModelInventoryStatusIndicator* indicator_ = nullptr;
    ModelInventoryStatusIndicator* removalSpinner_ = nullptr;
};
