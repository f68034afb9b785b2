#pragma once
#include <QDialog>

#include <memory>

class AirtableImporter;
class QLabel;
class QLineEdit;
class QPushButton;
class WorkspaceService;

// The sheet of the Airtable export: the token and base ID form, the progress of a run, its result
// and its failure, each face following the importer's state. The importer outlives the sheet, so
// closing it stops nothing and opening it again shows where the run is. Window-modal over its
// parent. Main thread.
class AirtableImportView : public QDialog {
    Q_OBJECT

public:
    // `workspace` opens the token page and the exported folder; none: the installed one.
    AirtableImportView(
        AirtableImporter& importer, QWidget* parent = nullptr, std::shared_ptr<WorkspaceService> workspace = nullptr);

    static inline const QString tokenPageAddress = QStringLiteral("https://airtable.com/create/tokens");

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeForm();
    QWidget* makeProgress();
    QWidget* makeResult();
    QWidget* makeError();
    void showState();
    void startSync();
    void updateHelpLine();
    WorkspaceService* workspace() const;

    AirtableImporter& importer_;
    std::shared_ptr<WorkspaceService> workspace_;
    QWidget* form_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* result_ = nullptr;
    QWidget* error_ = nullptr;
    QLineEdit* tokenField_ = nullptr;
    QLineEdit* baseField_ = nullptr;
    QLabel* helpLine_ = nullptr;
    QPushButton* syncButton_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QLabel* pathLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};
