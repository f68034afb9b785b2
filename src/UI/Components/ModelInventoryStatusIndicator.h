#pragma once
#include "App/RuntimeModelStatus.h"

#include <QWidget>

class QLabel;
class QTimer;

// The glyph of a model's status, 14 by 14: a download cloud (not loaded), the progress wedge
// (downloading), a small spinner (loading), a green check (loaded, or managed by the system).
class ModelInventoryStatusIndicator : public QWidget {
    Q_OBJECT

public:
    explicit ModelInventoryStatusIndicator(const RuntimeModelStatus& status, QWidget* parent = nullptr);

    const RuntimeModelStatus& status() const { return status_; }
    // The symbol shown; empty for the wedge and the spinner.
    QString symbol() const { return symbol_; }
    bool isSpinner() const { return spinnerTimer_ != nullptr; }

    static constexpr int side = 14;

private:
    RuntimeModelStatus status_;
    QString symbol_;
    QLabel* picture_ = nullptr;
    QTimer* spinnerTimer_ = nullptr;
    int spinnerStep_ = 0;
};
