#pragma once
#include "MainWindow/CommandKHaystackEntry.h"
#include "MainWindow/CommandKItem.h"
#include "MainWindow/CommandKResults.h"

#include <QColor>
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
// On show it focuses the field and takes the entries of the window state's lists on the global
// pool, first by titles and types, then with every page file read and the titles' text the
// searches run over (a query typed meanwhile is searched again as each arrives); the lists are read again from the
// archive on the state's worker and their entries taken again when they changed. Every edit of the query searches the
// entries. The rows are kept and filled again for each answer, never made per keystroke. A
// window-modal dialog made per presentation, 620 px wide. Main thread.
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
    // The page files of the lists as read again at show have been read into the entries.
    bool hasReadPages() const { return hasReadPages_; }
    // The field holds `text` and the rows shown are its results.
    bool showsResultsFor(const QString& text) const;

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

    // The field's font: 16 points, smaller (down to 12) where the placeholder would not fit
    // `fieldWidth` pixels whole; where 12 points do not fit either, the sheet grows wider.
    static constexpr double smallestFieldPoints = 12;
    static QFont fieldFont(const QFont& base, const QString& placeholder, int fieldWidth);
    // Where the palette opens over its window's frame: centred across, a fifth of the way down
    // (not below the window's middle), kept on the window.
    static QPoint popupPosition(const QRect& window, const QSize& popup);
    // The palette's own edge (it has no frame of the window manager), inside its rectangle: the
    // desktop's frame colour, darker or lighter where it would not read (3:1) on the palette and
    // on the window it lies over.
    static constexpr int edgeWidth = 1;
    QColor edgeColour() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryChanged();
    // Takes the entries of `sources` on the app's background pool: titles first, then the page files.
    void readInBackground(const CommandKHaystackEntry::Sources& sources);
    void listsRefreshed();
    // Makes the kept rows a few at a time on idle turns after the sheet shows, up to the most an
    // answer can have, then the section headers, and has each laid out once, so that the first
    // keystrokes only fill them.
    void growRowPool();
    void renderResults();
    // The kept header of a section (0 pages … 4 ask), made when first asked for.
    QLabel* sectionHeaderLabel(int section);
    // The symbol of a section's rows (0 pages … 4 ask).
    static QString sectionSymbol(int section);
    void addSection(int section, const QString& title, const QList<CommandKItem>& items, int& position);
    void renderSelection();
    void scrollToSelected();
    bool handleArrow(int step);

    MeetingWindowState* state_;
    OnAttach onAttach_;
    OnAskQuestion onAskQuestion_;

    int selectedIndex_ = 0;
    CommandKResults results_;
    // the query the rows shown were found for
    QString shownQuery_;
    QList<CommandKItem> flatItems_;
    QList<CommandKHaystackEntry> haystack_;
    // What the last query matched in `haystack_`, for the next keystroke.
    CommandKResults::Narrowing narrowing_;
    bool hasReadPages_ = false;
    // the lists whose entries are taken, and which taking is the newest
    CommandKHaystackEntry::Sources sourcesRead_;
    quint64 readGeneration_ = 0;
    bool pagesReadForGeneration_ = false;
    // the state's read of the lists asked for at show, until it is applied
    std::optional<int> awaitedRefresh_;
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
    QWidget* content_;
    QList<CommandKResultRow*> rows_;
    // made once and filled again: the rows, a header per section
    QList<CommandKResultRow*> rowPool_;
    QList<QLabel*> headers_;
    QVariantAnimation* scroll_;
    // the width at which the placeholder fits whole at the smallest field font (0: not measured yet)
    int wholePlaceholderWidth_ = 0;
};
