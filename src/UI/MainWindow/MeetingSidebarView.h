#pragma once
#include "MainWindow/MeetingSidebarRows.h"
#include "Meeting/MeetingHistoryEntry.h"

#include <QColor>
#include <QList>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class MeetingSidebarListModel;
class MeetingSidebarListView;
class MeetingWindowState;
class QLabel;
class QLineEdit;
class QToolButton;
class WorkspaceService;

// The left sidebar of the main window: the header "Library" with its folder button, the search
// field "Search library" with its clear button, and one list of rows (index kinds, the suggested
// kinds, the "2vo Vorez" and "Airtable" sections, "No matches", the notes by date folder), drawn
// from the window state's lists and this view's own state (the search text and three expansion
// sets, which start empty and are dropped when the window hides the sidebar). Clicks open what
// a row names through the window state; files and folders go to the desktop through the
// workspace service (the installed one unless a test sets its own).
//
// The rows are rebuilt at each keystroke and expansion at once (a search typed before the
// notes' search memo has arrived, when it does), and once per event-loop pass after changes of
// the window state or its tabs. Failures print one line on standard output.
// Main thread.
class MeetingSidebarView : public QWidget {
public:
    explicit MeetingSidebarView(MeetingWindowState& state, QWidget* parent = nullptr);
    ~MeetingSidebarView() override;

    void setWorkspace(std::shared_ptr<WorkspaceService> workspace) { workspace_ = std::move(workspace); }

    const MeetingSidebarViewState& viewState() const { return viewState_; }
    // The search text the rows shown were found for (they follow the field's text once the
    // notes' search memo of the listing is in; see `prepareNoteSearch`).
    const QString& shownSearchText() const { return shownSearchText_; }
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }
    QToolButton* folderButton() const { return folderButton_; }
    MeetingSidebarListView* list() const { return list_; }
    MeetingSidebarListModel& model() const { return *model_; }
    // The context menu of the row last asked for one, while it is open.
    QMenu* contextMenu() const { return contextMenu_.data(); }

    // Closes the note's meeting tab, moves the note to the trash and reloads the lists; a note
    // that a tab still records is left alone. Failures: "Failed to delete <name>: <why>".
    void deleteEntry(const MeetingHistoryEntry& entry);
    void revealInFinder(const QString& file);
    // The chosen archive folder, else the default one.
    void openMeetingsFolder();
    // The archive's "Airtable" folder (not created when missing).
    void openAirtableFolder();

    // The text colours of the sidebar's background under the stored theme: primary, secondary,
    // tertiary (the headings', kept at 4.5:1 on the sidebar), the theme's accent (an open meeting)
    // and the system orange (an open dossier or page, a suggestion), both in the shade that reads
    // (4.5:1) on the sidebar.
    struct TextColors {
        QColor primary;
        QColor secondary;
        QColor tertiary;
        QColor accent;
        QColor orange;
    };
    static TextColors textColors(const QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void readKinds();
    void followTabs();
    void activate(int row);
    void openTopLevelFolder(const QString& id);
    void showContextMenu(int row, const QPoint& globalPosition);
    void setSearchText(const QString& text);
    // The notes' search memo of the state's listing made on the background pool, so that the
    // first keystroke of a search over many notes only searches. A search typed while the memo
    // is on its way shows its rows when it arrives, rather than making a second one on the main
    // thread (tens of milliseconds at 100,000 notes).
    void prepareNoteSearch();
    bool noteSearchIsArriving() const;
    WorkspaceService* workspace() const;
    static void printLine(const QString& line);

    MeetingWindowState* state_;
    std::shared_ptr<WorkspaceService> workspace_;
    MeetingSidebarViewState viewState_;
    // The notes' lower-cased names and what the last search of them matched, for the next keystroke.
    MeetingSidebarViewFilters::NoteSearchMemo noteSearch_;
    // the listing whose memo the pool is making, and whether rows wait for it
    const MeetingHistory::Group* noteSearchComing_ = nullptr;
    bool rebuildAwaitsNoteSearch_ = false;
    QString shownSearchText_;
    QList<MeetingSidebarRows::Kind> kinds_;
    QList<QMetaObject::Connection> tabConnections_;
    bool rebuildScheduled_ = false;

    QLabel* title_;
    QToolButton* folderButton_;
    QWidget* searchBox_;
    QLineEdit* searchField_;
    QToolButton* clearButton_;
    MeetingSidebarListModel* model_;
    MeetingSidebarListView* list_;
    QPointer<QMenu> contextMenu_;
};
