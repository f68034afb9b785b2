// Find in the meeting document: the bar, its counter and steps, and the keys taken while the
// document is on screen.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/TranscriptSegmentRow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWindow>

namespace {

QToolButton* searchBarButton(const QString& objectName, const QString& accessibleName, const QString& symbol)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol));
    button->setIconSize(QSize(12, 12));
    // The buttons take focus by Tab but not by a click, so clicking through the matches leaves the
    // cursor in the search field.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// What a key does to the find state; none passes it on.
enum class SearchKeyAction { none, toggle, close, next, previous };

// Maps a key to an action without changing anything, so it can be asked twice for one key: first
// for the shortcut override, then for the press. Ctrl+F counts whether or not the bar is open; the
// other keys count only while it is, and otherwise go on to whoever else wants them.
SearchKeyAction searchKeyAction(const QKeyEvent& key, const MeetingTabContentView::Search& search)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (key.key() == Qt::Key_F && control && !shift) {
        return SearchKeyAction::toggle;
    }
    if (key.key() == Qt::Key_Escape && search.showSearch) {
        return SearchKeyAction::close;
    }
    // Stepping needs a query with at least one match; without one, Ctrl+G is left for others.
    if (key.key() == Qt::Key_G && control && search.showSearch && !search.searchText.isEmpty()
        && search.matchCount > 0) {
        return shift ? SearchKeyAction::previous : SearchKeyAction::next;
    }
    return SearchKeyAction::none;
}

} // namespace

// Builds the bar once, hidden. Its controls go through setSearchText, advanceMatch and
// setShowSearch and never write search_ themselves, so the body and the bar stay in step. It has
// to run before refreshSearchBar, which uses the widgets made here without a null check.
QWidget* MeetingTabContentView::makeSearchBar()
{
    searchBar_ = new QWidget;
    searchBar_->setObjectName(QStringLiteral("searchBar"));
    searchBar_->setAttribute(Qt::WA_StyledBackground);
    QColor background = palette().color(QPalette::Button);
    background.setAlphaF(0.6f);
    // The selector names the bar by its object name, so the fill is not inherited by the label,
    // field and buttons inside it.
    searchBar_->setStyleSheet(QStringLiteral("QWidget#searchBar { background: rgba(%1, %2, %3, 0.6); }")
                                  .arg(background.red())
                                  .arg(background.green())
                                  .arg(background.blue()));
    auto* row = new QHBoxLayout(searchBar_);
    row->setContentsMargins(52, 8, 52, 8);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(
        SymbolIcon::tinted(QStringLiteral("magnifyingglass"), palette().color(QPalette::PlaceholderText), 12));
    row->addWidget(icon);

    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setAccessibleName(QStringLiteral("Search"));
    searchField_->setPlaceholderText(QStringLiteral("Search..."));
    searchField_->setFrame(false);
    QFont fieldFont = searchField_->font();
    fieldFont.setPixelSize(13);
    searchField_->setFont(fieldFont);
    // textEdited is emitted for the user's typing only. The setText in refreshSearchBar therefore
    // does not come back here as a new query.
    connect(searchField_, &QLineEdit::textEdited, this, &MeetingTabContentView::setSearchText);
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { advanceMatch(true); });
    row->addWidget(searchField_, 1);

    counter_ = new QLabel;
    counter_->setObjectName(QStringLiteral("matchCounter"));
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF() * 0.85);
    counter_->setFont(digits);
    counter_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(counter_);
    previous_ = searchBarButton(
        QStringLiteral("previousMatch"), QStringLiteral("Previous match"), QStringLiteral("chevron.up"));
    connect(previous_, &QToolButton::clicked, this, [this] { advanceMatch(false); });
    row->addWidget(previous_);
    next_ = searchBarButton(QStringLiteral("nextMatch"), QStringLiteral("Next match"), QStringLiteral("chevron.down"));
    connect(next_, &QToolButton::clicked, this, [this] { advanceMatch(true); });
    row->addWidget(next_);
    clear_
        = searchBarButton(QStringLiteral("clearSearch"), QStringLiteral("Clear"), QStringLiteral("xmark.circle.fill"));
    connect(clear_, &QToolButton::clicked, this, [this] {
        // clear() does not emit textEdited, so the empty query has to be handed on explicitly in
        // the next line.
        searchField_->clear();
        setSearchText(QString());
        // An empty query hides the clear button, so the focus is put back in the field for the
        // next query.
        searchField_->setFocus();
    });
    row->addWidget(clear_);
    auto* done = new QToolButton;
    done->setObjectName(QStringLiteral("searchDone"));
    done->setText(QStringLiteral("Done"));
    done->setAccessibleName(done->text());
    done->setAutoRaise(true);
    done->setFocusPolicy(Qt::TabFocus);
    connect(done, &QToolButton::clicked, this, [this] { setShowSearch(false); });
    row->addWidget(done);
    searchBar_->hide();
    return searchBar_;
}

// Copies search_ into the widgets and changes no search state, so it can be called after any
// change to the query, the count or the current match.
void MeetingTabContentView::refreshSearchBar()
{
    searchBar_->setVisible(search_.showSearch);
    // While the user types, the field already holds the query. Setting it again would move the
    // cursor to the end in the middle of an edit.
    if (searchField_->text() != search_.searchText) {
        searchField_->setText(search_.searchText);
    }
    const bool querying = !search_.searchText.isEmpty();
    const QString counter = search_.counterText();
    counter_->setText(counter);
    counter_->setAccessibleName(counter);
    // The counter and its buttons wait for a query; otherwise an empty field would already say "no
    // matches".
    counter_->setVisible(querying);
    previous_->setVisible(querying);
    next_->setVisible(querying);
    clear_->setVisible(querying);
    previous_->setEnabled(search_.matchCount > 0);
    next_->setEnabled(search_.matchCount > 0);
}

void MeetingTabContentView::setShowSearch(bool shown)
{
    if (shown == search_.showSearch) {
        return;
    }
    // Closing clears the query, so the old one is kept to tell below whether the body must be
    // redrawn. Opening leaves the query alone and redraws nothing.
    const QString before = search_.searchText;
    if (shown) {
        search_.showSearch = true;
    } else {
        search_.close();
    }
    refreshSearchBar();
    if (shown) {
        // Comes after refreshSearchBar, which has made the bar visible by now, so the field can
        // take the keyboard at once.
        searchField_->setFocus(Qt::ShortcutFocusReason);
    }
    if (before != search_.searchText) {
        if (selected_ == MeetingContentTab::transcript) {
            rebuildTranscript();
        } else {
            refreshTextBodies();
        }
    }
}

// Takes a new query from the field or the clear button. The body of the selected tab is brought up
// to date first and the bar last, so the counter shows the match count as it stands after the
// body's work.
void MeetingTabContentView::setSearchText(const QString& text)
{
    search_.setSearchText(text);
    if (selected_ == MeetingContentTab::transcript) {
        rebuildTranscript();
    } else {
        refreshTextBodies();
    }
    refreshSearchBar();
}

// Takes the number of matches found for the query. The stored index is corrected first, so the
// counter never reads like "5 / 3".
void MeetingTabContentView::reportMatchCount(int count)
{
    search_.reportMatchCount(count);
    refreshSearchBar();
}

void MeetingTabContentView::advanceMatch(bool forward)
{
    search_.advanceMatch(forward);
    refreshSearchBar();
    // Return in an empty field also arrives here; there is no match to show then.
    if (search_.searchText.isEmpty()) {
        return;
    }
    if (selected_ != MeetingContentTab::transcript) {
        // the text bodies mark and scroll to their current match
        refreshTextBodies();
        return;
    }
    // in the transcript the current match is the current matching row
    const QList<TranscriptSegmentRow*> shown = visibleRows();
    // The count and the rows are kept separately, so the index is checked against the rows really
    // shown before it is used.
    if (search_.currentMatchIndex >= 0 && search_.currentMatchIndex < shown.size()) {
        scrollRowIntoView(shown[search_.currentMatchIndex], false);
    }
}

void MeetingTabContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The filter sits on the application, so the find keys work wherever the focus is in the
    // window. The flag pairs each install with one removal.
    if (!filterInstalled_) {
        qApp->installEventFilter(this);
        filterInstalled_ = true;
    }
}

void MeetingTabContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden view must stop listening, or it would answer find keys meant for the document that
    // replaced it on screen.
    if (filterInstalled_) {
        qApp->removeEventFilter(this);
        filterInstalled_ = false;
    }
}

bool MeetingTabContentView::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter sees the events of every object, so all but the two key events leave
    // at once. handleKey relies on this test for its cast to QKeyEvent.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return QWidget::eventFilter(watched, event);
    }
    // only keys of this view's own window; a key press reaches the window's handle and then its
    // focus widget, and is taken at the widget (once)
    bool ownWindow = false;
    if (watched->isWidgetType()) {
        // If a press were also taken at the window handle, one Ctrl+F could open the bar and close
        // it again.
        ownWindow = static_cast<QWidget*>(watched)->window() == window();
    } else if (auto* handle = qobject_cast<QWindow*>(watched);
               handle != nullptr && event->type() == QEvent::ShortcutOverride) {
        ownWindow = handle == window()->windowHandle();
    }
    // Keys typed in another window, such as a dialog, are none of this view's business.
    if (!ownWindow || !isVisible()) {
        return QWidget::eventFilter(watched, event);
    }
    return handleKey(event) || QWidget::eventFilter(watched, event);
}

// Handles one key in two steps. The shortcut override only claims the key and changes nothing; the
// press that follows carries out the action. Returning true ends the event's delivery, while false
// lets it go on to the focused widget.
bool MeetingTabContentView::handleKey(QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    const SearchKeyAction action = searchKeyAction(*key, search_);
    if (action == SearchKeyAction::none) {
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // the key is this view's: no window shortcut takes it, its key press follows
        event->accept();
        return true;
    }
    switch (action) {
    case SearchKeyAction::toggle:
        setShowSearch(!search_.showSearch);
        break;
    case SearchKeyAction::close:
        setShowSearch(false);
        break;
    case SearchKeyAction::next:
        advanceMatch(true);
        break;
    case SearchKeyAction::previous:
        advanceMatch(false);
        break;
    // Already returned above; listed so that the switch names every action.
    case SearchKeyAction::none:
        break;
    }
    event->accept();
    return true;
}
