#pragma once
#include "MainWindow/NewWikiSheetState.h"

#include <QDialog>
#include <QString>

class MeetingWindowState;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

// The "New 2vo Vorez" sheet: the kinds the local model proposed (Dismiss, Approve), the button
// that asks it for more, and a form that defines a kind of the user's own. It draws a
// `NewWikiSheetState` over the main window's state and forwards its controls to it.
//
// A window-modal dialog made per presentation and shown with open(); "Done" and Escape close it
// (the presenter learns it from `finished`). A suggestion run outlives the sheet. Main thread.
class NewWikiSheet : public QDialog {
    Q_OBJECT

public:
    explicit NewWikiSheet(MeetingWindowState& state, QWidget* parent = nullptr);

    NewWikiSheetState& sheetState() { return *sheetState_; }

private:
    QWidget* proposalRow(const WikiKindProposal& proposal);
    void render();
    void renderRows();
    QString rowsSignature() const;

    NewWikiSheetState* sheetState_;

    QPushButton* suggestButton_;
    QTimer* spinnerTimer_;
    int spinnerStep_ = 0;
    QLabel* generateMessage_;
    QLabel* emptyList_;
    QVBoxLayout* rows_;
    QString renderedRows_;

    QLabel* createRefusal_;
    QLineEdit* nameField_;
    QLineEdit* nounField_;
    QLineEdit* hintField_;
    QComboBox* iconPicker_;
    QPushButton* createButton_;
};
