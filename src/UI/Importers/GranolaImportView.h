#pragma once
#include "Meeting/GranolaImporter.h"

#include <QDialog>

#include <memory>

class MeetingWindowState;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The sheet through which the user gives the Granola API key, starts an import of the Granola
// notes into the archive folder, follows it and reads its outcome. Its face follows the
// importer's state; the work is the importer's. A run started here goes on after the sheet is
// closed: it keeps the importer and the window state alive, reloads the window's archive listing
// and announces the import. Window-modal over its parent, 420 pixels wide; deleted on close.
class GranolaImportView : public QDialog {
    Q_OBJECT

public:
    GranolaImportView(std::shared_ptr<GranolaImporter> importer, std::shared_ptr<MeetingWindowState> state,
        QWidget* parent = nullptr);

    // Shows a new sheet over `parent`.
    static GranolaImportView* present(
        std::shared_ptr<GranolaImporter> importer, std::shared_ptr<MeetingWindowState> state, QWidget* parent);

    // The result face's line: "1 new meeting imported, 1 transcript fetched!", or
    // "Granola is up to date!" when nothing was written.
    static QString importSummaryText(int imported, int transcripts, int enriched);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void runAPIImport();

    std::shared_ptr<GranolaImporter> importer_;
    std::shared_ptr<MeetingWindowState> state_;
    bool importStarted_ = false;

    QWidget* idleFace_;
    QWidget* keyFace_;
    QWidget* progressFace_;
    QWidget* doneFace_;
    QWidget* errorFace_;
    QLineEdit* keyField_;
    QPushButton* fetchButton_;
    QLabel* progressLabel_;
    QLabel* summaryLabel_;
    QLabel* errorLabel_;
};
