#pragma once
#include <QWidget>

class AirtableImporter;
class CapsuleButton;
class HomeTabModel;
class QLabel;
class QPushButton;

// The home tab's import row: the "tray.and.arrow.down" symbol, the Granola control and the
// Airtable button, then a spacer. The Granola control follows the tab's pending count
// (HomeTabModel::granolaControl): a capsule ("Connect Granola" / "Import from Granola", or
// "Sync <n> new from Granola") or, when nothing waits, "Granola up to date" with a plain sync
// button. The Airtable capsule reads "Sync Airtable CSVs" while the importer is configured, else
// "Connect Airtable". Every Granola form asks the tab for the Granola sheet, the Airtable button
// for the Airtable sheet; the row imports nothing. Main thread.
class GranolaSyncRow : public QWidget {
public:
    GranolaSyncRow(HomeTabModel& model, AirtableImporter& airtable, QWidget* parent = nullptr);

    CapsuleButton* granolaButton() const { return granolaButton_; }
    QLabel* upToDateLabel() const { return upToDate_; }
    QPushButton* syncButton() const { return syncButton_; }
    CapsuleButton* airtableButton() const { return airtableButton_; }

private:
    void refresh();

    HomeTabModel* model_;
    AirtableImporter* airtable_;
    QLabel* symbol_;
    CapsuleButton* granolaButton_;
    QLabel* upToDate_;
    QPushButton* syncButton_;
    CapsuleButton* airtableButton_;
};
