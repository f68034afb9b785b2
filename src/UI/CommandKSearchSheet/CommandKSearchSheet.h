#pragma once
#include "MainWindow/CommandKHaystackEntry.h"
#include "MainWindow/CommandKItem.h"
#include "MainWindow/CommandKResults.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class CommandKResultRow;
class MeetingWindowState;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

// The main window's quick search: one field searches the generated pages, index entries,
// meetings and notes the window state knows, the matches are listed in sections, a highlight
// moves with Up and Down (no wrap) or the pointer, Return acts on the highlighted row and a click
// on the row clicked; "esc" and Escape close it.
//
// Two modes, by which callback the presenter gives: question mode (`onAskQuestion`, no
// `onAttach`) opens a row's item in the window and ends the list with a row that hands the query
// to the ask panel; attach mode (`onAttach`) hands the chosen entry back and has no ask row. The
// sheet closes itself with `done()` (the presenter learns it from `finished`), always after the
// callback or open operation ran.
//
// On show it reloads the 2vo Vorez folders, focuses the field and takes the entries; the entries'
// page files are read on the global pool (until they arrive a page is found by its title and
// type), and every edit of the query searches them again. A window-modal dialog made per
// presentation, 620 px wide. Main thread.
class CommandKSearchSheet : public QDialog {
public:
    using OnAttach = std::function<void(const CommandKHaystackEntry&)>;
    using OnAskQuestion = std::function<void(const QString&)>;

    static constexpr int sheetWidth = 620;
    static constexpr int maximumListHeight = 440;
    static constexpr int scrollDurationMs = 100;

    // An empty callback is an absent one.
    CommandKSearchSheet(
        MeetingWindowState& state, OnAttach onAttach, OnAskQuestion onAskQuestion, QWidget* parent = nullptr);
    ~CommandKSearchSheet() override;

    // ---- Pure rules --------------------------------------------------------------------------------
    static QString placeholder(bool attachMode);
    // The empty state's text and symbol for the query as typed.
    static QString emptyStateText(const QString& query);
    static QString emptyStateSymbol(const QString& query);
    // "2VO VOREZ (3)": the title and count, upper-cased.
    static QString sectionHeader(const QString& title, qsizetype count);
    // 0 for an empty list, else the selection kept within the list.
    static int clampedIndex(int selectedIndex, qsizetype count);
    // The selection after Up (step −1) or Down (+1), without wrapping; none on an empty list (the
    // key is then not handled).
    static std::optional<int> movedSelection(int selectedIndex, qsizetype count, int step);

    // ---- State -------------------------------------------------------------------------------------
    bool isAttachMode() const { return static_cast<bool>(onAttach_); }
    QString query() const;
    int selectedIndex() const { return selectedIndex_; }
    int clampedIndex() const { return clampedIndex(selectedIndex_, flatItems_.size()); }
    const CommandKResults& results() const { return results_; }
    const QList<CommandKItem>& flatItems() const { return flatItems_; }
    const QList<CommandKHaystackEntry>& haystack() const { return haystack_; }
    // The page files have been read into the entries.
    bool hasReadPages() const { return hasReadPages_; }

    // ---- Actions -----------------------------------------------------------------------------------
    void recomputeResults();
    // Return: the highlighted row; on an empty list a non-blank query goes to `onAskQuestion` in
    // question mode (then the sheet closes), otherwise nothing happens.
    void activateSelected();
    void activate(const CommandKItem& item);
    void setSelectedIndex(int index);

    // ---- What it shows -----------------------------------------------------------------------------
    QLineEdit* searchField() const { return field_; }
    QList<CommandKResultRow*> rows() const { return rows_; }
    QScrollArea* resultsList() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryChanged();
    void readPagesInBackground();
    void renderResults();
    void addSection(
        QWidget* content, const QString& title, const QString& symbol, const QList<CommandKItem>& items, int& position);
    void renderSelection();
    void scrollToSelected();
    bool handleArrow(int step);

    MeetingWindowState* state_;
    OnAttach onAttach_;
    OnAskQuestion onAskQuestion_;

    int selectedIndex_ = 0;
    CommandKResults results_;
    QList<CommandKItem> flatItems_;
    QList<CommandKHaystackEntry> haystack_;
    bool hasReadPages_ = false;
    bool shownOnce_ = false;
    // the highlight last scrolled to (scrolling follows changes only)
    std::optional<int> renderedIndex_;
    std::optional<QPoint> lastHoverPosition_;

    QLineEdit* field_;
    QToolButton* clearButton_;
    QToolButton* escapeButton_;
    QStackedWidget* body_;
    QWidget* emptyState_;
    QLabel* emptySymbol_;
    QLabel* emptyText_;
    QScrollArea* list_;
    QList<CommandKResultRow*> rows_;
    QVariantAnimation* scroll_;
};
