#pragma once
#include "Indexing/IndexBuilding.h"
#include "Indexing/IndexKind.h"
#include "MainWindow/BuildIndexSheetState.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The sheet in which the user builds the dossier index of one kind: the cost estimate (a price
// range with the cloud-model picker, or free on the device), then the build with its status line,
// counters, progress bar and running cost, ending on a completion or a failure summary. It draws
// a `BuildIndexSheetState` and forwards its buttons to it.
//
// A window-modal dialog made per presentation and shown with open(): the estimate starts when it
// is shown and is dropped when it is hidden. `onClose` ("Cancel", "Done", "Close", Escape where
// the phase has a cancel button, the window's close button) is called once; the sheet then hides
// itself. While a build runs only "Stop" leads on: Escape and closing are refused. Main thread.
class BuildIndexSheet : public QDialog {
    Q_OBJECT

public:
    using FetchBuilder = BuildIndexSheetState::FetchBuilder;

    BuildIndexSheet(
        IndexKind kind, FetchBuilder fetchBuilder, std::function<void()> onClose, QWidget* parent = nullptr);

    BuildIndexSheetState& state() { return *state_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildEstimatingView();
    void buildReadyView();
    void buildBuildingView();
    void buildCompletedView();
    void buildFailedView();
    void render();
    void closeSheet();

    BuildIndexSheetState* state_;
    bool closeCalled_ = false;

    QWidget* estimatingView_;
    QWidget* readyView_;
    QWidget* buildingView_;
    QWidget* completedView_;
    QWidget* failedView_;

    QLabel* banner_;
    QWidget* cloudBlock_;
    QLabel* cloudCount_;
    QComboBox* modelPicker_;
    QLabel* likelyCost_;
    QWidget* onDeviceBlock_;
    QLabel* onDeviceCount_;
    QPushButton* readyCancelButton_;
    QPushButton* buildButton_;

    QLabel* statusLabel_;
    QWidget* progressGroup_;
    QLabel* progressCount_;
    QLabel* percent_;
    QProgressBar* progressBar_;
    QLabel* entriesWritten_;
    QLabel* runningCost_;
    QPushButton* stopButton_;

    QLabel* builtEntries_;
    QLabel* covered_;
    QLabel* totalCost_;
    QPushButton* doneButton_;

    QLabel* errorLabel_;
    QPushButton* closeButton_;
};
