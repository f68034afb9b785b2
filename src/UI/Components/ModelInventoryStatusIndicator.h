#pragma once
#include "App/RuntimeModelStatus.h"

#include <QWidget>

class PieProgressIndicator;
class QLabel;
class QTimer;

// The glyph of a model's status, 14 by 14: a download cloud (not loaded), the progress wedge
// (downloading), a small spinner (loading), a green check (loaded, or managed by the system), an
// orange warning triangle (failed).
class ModelInventoryStatusIndicator : public QWidget {
    Q_OBJECT

public:
    explicit ModelInventoryStatusIndicator(const RuntimeModelStatus& status, QWidget* parent = nullptr);

    const RuntimeModelStatus& status() const { return status_; }
    // The symbol shown; empty for the wedge and the spinner.
    QString symbol() const { return symbol_; }
    bool isSpinner() const { return spinnerTimer_ != nullptr; }
    // The wedge of a download; none for the other cases.
    PieProgressIndicator* wedge() const { return wedge_; }
    // Another step of the download this glyph shows: the same wedge moves. Only for a glyph of a
    // download given another download status.
    void showDownloadStep(const RuntimeModelStatus& status);

    static constexpr int side = 14;

private:
    RuntimeModelStatus status_;
    QString symbol_;
    QLabel* picture_ = nullptr;
    PieProgressIndicator* wedge_ = nullptr;
    QTimer* spinnerTimer_ = nullptr;
    int spinnerStep_ = 0;
};
