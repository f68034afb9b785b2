#pragma once
#include "MainWindow/SecondBrainGraph.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class MeetingWindowState;
class QAbstractButton;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class SecondBrainGraphView;

// The 2vo Vorez tab: the header ("2vo Vorez", "N pages · M links", "Add next 50", "Refresh",
// "Lint", "Archive"), the graph block ("Graph", "N nodes" and the graph card) and "Hubs", the
// twelve most linked pages as cards that open in a new tab. The graph is rebuilt when the view is
// shown, when the window's 2vo Vorez folders change afterwards, on "Refresh" and after an archive:
// the folders are reloaded through the window state, then the pages are read and the graph built
// on the thread pool, and the newest build is shown back here. "Archive" asks for confirmation,
// then for a folder (`chooseArchiveFolder`), archives through the window state and tells the
// outcome in the "2vo Vorez Archive" alert. A header too narrow for its brand, counts and buttons
// on one line lets them flow onto further lines, each whole. The view writes nothing itself. Main
// thread.
class SecondBrainDashboardView : public QWidget {
    Q_OBJECT
public:
    using OpenCallback = std::function<void(const QString& pageURL)>;
    // Asks for the folder to archive into and answers once: the folder, or none when cancelled.
    using ArchiveFolderChooser = std::function<void(QWidget* parent, std::function<void(std::optional<QString>)> done)>;

    static constexpr int hubLimit = 12;
    static constexpr int hubColumnMinimumWidth = 220;
    static constexpr int hubSpacing = 8;
    static constexpr int graphMinimumHeight = 520;

    explicit SecondBrainDashboardView(MeetingWindowState& state, QWidget* parent = nullptr);
    ~SecondBrainDashboardView() override;

    std::function<void()> onBuildNextBatch;
    std::function<void()> onLint;
    OpenCallback onOpenPage;
    OpenCallback onOpenPageInNewTab;
    // After the dashboard archived the 2vo Vorez.
    std::function<void()> onArchive;
    // The folder chooser; the non-native file dialog unless replaced.
    ArchiveFolderChooser chooseArchiveFolder;

    // ---- Pure rules ------------------------------------------------------------------------------
    // "N pages · M links": the nodes and the directed page pairs, without digit grouping.
    static QString countsText(const SecondBrainGraph& graph);
    // The hub list: nodes by degree descending, then title by code point (stable), the first 12.
    static QList<SecondBrainGraph::Node> hubNodes(const SecondBrainGraph& graph);
    // Columns of at least 220 with 8 between them in `width`; at least one.
    static int hubColumns(int width);
    // The alert's text after an archive into `folder`.
    static QString archivedMessage(const QString& folder);
    // The dialog's chooser: a non-native folder dialog titled "Choose where to archive this 2vo
    // Vorez" with the explanation under it and "Archive Here", where folders can be made.
    static void chooseArchiveFolderWithDialog(QWidget* parent, std::function<void(std::optional<QString>)> done);

    static const QString archiveConfirmationTitle;
    static const QString archiveConfirmationMessage;
    static const QString archivePanelTitle;
    static const QString archivePanelMessage;
    static const QString archiveAlertTitle;

    // ---- State -----------------------------------------------------------------------------------
    const SecondBrainGraph& graph() const { return graph_; }
    bool showArchiveConfirmation() const { return archiveConfirmation_ != nullptr; }
    const std::optional<QString>& archiveAlertMessage() const { return archiveAlertMessage_; }
    // A build is under way (its result not yet shown).
    bool isRebuildingGraph() const { return pendingBuild_ != shownBuild_; }

    // Reloads the window's 2vo Vorez folders, then builds the graph off the main thread; `then`
    // runs once the newest build is shown.
    void rebuildGraph(std::function<void()> then = {});
    // Asks for confirmation ("Archive 2vo Vorez?"), whose "Choose Archive Location..." goes on to
    // `chooseArchiveLocationAndArchive`.
    void setShowArchiveConfirmation(bool shown);
    // The folder chooser, the archive, and the alert with its outcome.
    void chooseArchiveLocationAndArchive();
    // Shows the alert with `message`; none closes it.
    void setArchiveAlertMessage(const std::optional<QString>& message);

    // ---- What it shows ---------------------------------------------------------------------------
    QLabel* countsLabel() const { return counts_; }
    QLabel* nodesLabel() const { return nodes_; }
    QPushButton* addNextButton() const { return addNext_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* lintButton() const { return lint_; }
    QPushButton* archiveButton() const { return archive_; }
    SecondBrainGraphView* graphView() const { return graphView_; }
    QLabel* hubsEmptyLabel() const { return hubsEmpty_; }
    // The hub cards in list order.
    QList<QAbstractButton*> hubCards() const { return hubCards_; }
    QWidget* hubGrid() const { return hubGrid_; }
    QMessageBox* archiveConfirmation() const { return archiveConfirmation_; }
    QMessageBox* archiveAlert() const { return archiveAlert_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyGraph(quint64 build, const SecondBrainGraph& graph);
    void updateHeader();
    void rebuildHubs();
    void layOutHubs();
    void foldersChanged();

    MeetingWindowState* state_;
    SecondBrainGraph graph_;
    bool appeared_ = false;
    bool reloadingFolders_ = false;
    QList<GeneratedWikiSidebarFolder> seenFolders_;
    quint64 pendingBuild_ = 0;
    quint64 shownBuild_ = 0;
    QList<std::function<void()>> afterBuild_;
    std::optional<QString> archiveAlertMessage_;

    QLabel* counts_;
    QLabel* nodes_;
    QPushButton* addNext_;
    QPushButton* refresh_;
    QPushButton* lint_;
    QPushButton* archive_;
    SecondBrainGraphView* graphView_;
    QLabel* hubsEmpty_;
    QScrollArea* scroll_ = nullptr;
    QWidget* hubGrid_;
    QGridLayout* hubLayout_;
    QList<QAbstractButton*> hubCards_;
    int hubColumnCount_ = 0;
    QPointer<QMessageBox> archiveConfirmation_;
    QPointer<QMessageBox> archiveAlert_;
};
