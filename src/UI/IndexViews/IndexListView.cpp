/*
 * Builds a searchable column of clickable rows once, in the constructor, and from then on only
 * shows and hides them. The constructor stacks the header over either the scrolling rows or the
 * empty state, then runs the search once with an empty text to set the starting visibility. Typing
 * in the field, or clearing it with the button, leads through the field's change signal to
 * `showSearch`, which filters the items and matches them to rows by id. The header has to be built
 * before the first search, because it creates the clear button that the search toggles.
 */
#include "UI/IndexViews/IndexListView.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/IndexViews/IndexViewParts.h"
#include "UI/ThemeColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

// The three callbacks are called without a check for an empty function, so callers must pass
// callable ones. Which half gets built decides which accessors are null: with no items
// `noMatchLabel_` stays null and `rows_` empty, and with items `buildButton_` stays null.
IndexListView::IndexListView(IndexKind kind, QList<IndexHistoryItem> items, OpenEntry onOpenEntry,
    OpenEntry onOpenEntryInNewTab, std::function<void()> onBuild, QWidget* parent)
    : QWidget(parent)
    , kind_(std::move(kind))
    , items_(std::move(items))
    , onOpenEntry_(std::move(onOpenEntry))
    , onOpenEntryInNewTab_(std::move(onOpenEntryInNewTab))
    , onBuild_(std::move(onBuild))
{
    setObjectName(QStringLiteral("indexListView"));
    setAccessibleName(kind_.displayName());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header());
    stack->addWidget(IndexViewParts::divider(QStringLiteral("headerDivider")));
    if (items_.isEmpty()) {
        stack->addWidget(emptyState(), 1);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("indexListScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the list follow the width of the viewport, so the rows span it and their chevrons
        // sit at the right edge. The scroll area takes ownership of the list.
        scroll->setWidgetResizable(true);
        scroll->setWidget(list());
        stack->addWidget(scroll, 1);
    }
    // Sets the starting state through the same path as typing: the clear button is hidden, every
    // row is shown and the "No matches" label is hidden. It has to come last, once the header and
    // the rows exist and sit inside this widget; `setVisible(true)` on a row without a parent
    // would open it as a window.
    showSearch(QString());
}

// Keeps an item when the needle occurs anywhere in its name, not just at the start: "an" finds
// both "Anna" and "Jan". A search of a single space is not empty, so it keeps only the names that
// contain a space.
QList<IndexHistoryItem> IndexListView::filtered(const QList<IndexHistoryItem>& items, const QString& searchText)
{
    if (searchText.isEmpty()) {
        return items;
    }
    const QString needle = searchText.toLower();
    QList<IndexHistoryItem> matches;
    for (const IndexHistoryItem& item : items) {
        if (item.canonicalName.toLower().contains(needle)) {
            matches.append(item);
        }
    }
    return matches;
}

// Creates `countLabel_`, `searchField_` and `clearButton_` along the way. The widget is returned
// without a parent, and the constructor's layout takes ownership of it. Colours are read from the
// palette here, once.
QWidget* IndexListView::header()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("indexListHeader"));
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(32, 24, 32, 12);
    stack->setSpacing(12);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    title->addWidget(IndexViewParts::symbolLabel(
        kind_.iconSystemName(), 22, palette().color(QPalette::WindowText), QStringLiteral("kindSymbol")));
    title->addWidget(IndexViewParts::textLabel(
        kind_.displayName(), SettingsFonts::sized(22, QFont::DemiBold), QStringLiteral("kindName")));
    // Counts all items, and `showSearch` leaves it alone: with 12 items it reads "(12)" even while
    // a search shows 2 of them.
    countLabel_ = IndexViewParts::textLabel(
        u'(' + QString::number(items_.size()) + u')', SettingsFonts::sized(14), QStringLiteral("entryCount"));
    SettingsFonts::makeSecondary(countLabel_);
    title->addWidget(countLabel_);
    title->addStretch(1);
    stack->addLayout(title);

    auto* searchGroup = new QFrame;
    searchGroup->setObjectName(QStringLiteral("searchGroup"));
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.6f);
    // The selector names the frame, so the rounded background applies to it alone and not to the
    // labels inside, which are frames too.
    searchGroup->setStyleSheet(
        QStringLiteral("QFrame#searchGroup { border-radius: 6px; background: rgba(%1, %2, %3, %4); }")
            .arg(background.red())
            .arg(background.green())
            .arg(background.blue())
            .arg(background.alphaF()));
    auto* search = new QHBoxLayout(searchGroup);
    search->setContentsMargins(10, 6, 10, 6);
    search->setSpacing(6);
    search->addWidget(IndexViewParts::symbolLabel(
        QStringLiteral("magnifyingglass"), 12, IndexViewParts::secondaryColor(), QStringLiteral("searchSymbol")));
    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setFrame(false);
    searchField_->setFont(SettingsFonts::sized(13));
    searchField_->setPlaceholderText(QStringLiteral("Search ") + kind_.displayName().toLower());
    searchField_->setAccessibleName(searchField_->placeholderText());
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    search->addWidget(searchField_, 1);
    clearButton_ = new QToolButton;
    clearButton_->setObjectName(QStringLiteral("clearSearchButton"));
    clearButton_->setAccessibleName(QStringLiteral("Clear search"));
    clearButton_->setAutoRaise(true);
    clearButton_->setIcon(
        QIcon(SymbolIcon::tinted(QStringLiteral("xmark.circle.fill"), IndexViewParts::secondaryColor(), 11)));
    clearButton_->setIconSize(QSize(11, 11));
    search->addWidget(clearButton_);
    // Only the field is changed here. Its `textChanged` signal then runs `showSearch` with an
    // empty text, which brings back the rows and hides this button.
    connect(clearButton_, &QToolButton::clicked, searchField_, [this] { searchField_->clear(); });
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { showSearch(text); });
    stack->addWidget(searchGroup);
    return header;
}

// Makes one row and one divider for each item, whatever the search, and records them in `rows_`.
// The "No matches" label goes first, so it takes the top of the list when all rows are hidden.
QWidget* IndexListView::list()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("indexList"));
    auto* stack = new QVBoxLayout(list);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    noMatchLabel_ = IndexViewParts::textLabel(QString(), SettingsFonts::sized(12), QStringLiteral("noMatches"));
    SettingsFonts::makeSecondary(noMatchLabel_);
    noMatchLabel_->setContentsMargins(32, 16, 32, 16);
    stack->addWidget(noMatchLabel_);
    for (const IndexHistoryItem& item : items_) {
        QAbstractButton* button = row(item);
        QWidget* divider = IndexViewParts::divider(QStringLiteral("rowDivider"));
        stack->addWidget(button);
        stack->addWidget(divider);
        // These are plain pointers; the list widget owns the row and the divider through its
        // layout. Both are kept so that a hidden row doesn't leave its line behind.
        rows_.append({ button, divider });
    }
    // Takes up the spare height, so a short or filtered list stays at the top instead of spreading
    // out.
    stack->addStretch(1);
    return list;
}

QAbstractButton* IndexListView::row(const IndexHistoryItem& item)
{
    QAbstractButton* button = IndexViewParts::rowButton(QStringLiteral("entryRow"), item.canonicalName);
    // The link between a row and its item: `showSearch` reads this id back to decide whether the
    // row stays visible.
    button->setProperty("itemId", item.id());
    auto* label = new QHBoxLayout(button);
    label->setContentsMargins(32, 10, 32, 10);
    label->setSpacing(10);
    label->addWidget(IndexViewParts::symbolLabel(
        QStringLiteral("person.crop.circle"), 14, IndexViewParts::secondaryColor(), QStringLiteral("rowSymbol")));
    QLabel* name = IndexViewParts::textLabel(item.canonicalName, SettingsFonts::sized(14), QStringLiteral("rowName"));
    // `textLabel` leaves mouse events on, unlike `symbolLabel`, so it is set here to let the
    // button receive them over the name as well.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(name);
    label->addStretch(1);
    label->addWidget(IndexViewParts::symbolLabel(
        QStringLiteral("chevron.right"), 10, IndexViewParts::secondaryColor(), QStringLiteral("rowChevron")));
    // The item is captured by value, so the button holds its own copy and doesn't depend on the
    // reference passed to this method.
    connect(button, &QAbstractButton::clicked, this, [this, item] { onOpenEntry_(item.kind, item.slug); });
    IndexViewParts::addOpenInNewTabMenu(button, [this, item] { onOpenEntryInNewTab_(item.kind, item.slug); });
    return button;
}

// Used in place of `list()` when there are no items. The stretches above and below keep the group
// in the middle of the free height.
QWidget* IndexListView::emptyState()
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("indexEmptyState"));
    auto* stack = new QVBoxLayout(empty);
    stack->setSpacing(12);
    stack->addStretch(1);
    QLabel* symbol = IndexViewParts::symbolLabel(
        kind_.iconSystemName(), 36, IndexViewParts::secondaryColor(), QStringLiteral("emptySymbol"));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(
        IndexViewParts::textLabel(QStringLiteral("No ") + kind_.displayName().toLower() + QStringLiteral(" yet"),
            SettingsFonts::sized(15, QFont::Medium), QStringLiteral("emptyTitle")),
        0, Qt::AlignHCenter);
    QLabel* note
        = IndexViewParts::textLabel(QStringLiteral("Build the index from your meeting archive to populate this list."),
            SettingsFonts::sized(12), QStringLiteral("emptyNote"));
    SettingsFonts::makeSecondary(note);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    note->setMaximumWidth(360);
    stack->addWidget(note, 0, Qt::AlignHCenter);
    auto* build = new QPushButton(SymbolIcon::icon(QStringLiteral("wand.and.stars")),
        QStringLiteral("Build ") + kind_.displayName() + QStringLiteral(" index"));
    build->setObjectName(QStringLiteral("buildIndexButton"));
    build->setAccessibleName(build->text());
    const QColor orange = ThemeColors::underWhiteText(ThemeColors::systemOrange());
    build->setStyleSheet(QStringLiteral(
        "QPushButton#buildIndexButton { background: %1; color: white; border-radius: 6px; padding: 4px 12px; }")
                             .arg(orange.name()));
    connect(build, &QPushButton::clicked, this, [this] { onBuild_(); });
    buildButton_ = build;
    stack->addWidget(build, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return empty;
}

void IndexListView::showSearch(const QString& searchText)
{
    // Comes before the early return because the search field is there in the empty state too, and
    // its clear button must still follow the text.
    clearButton_->setVisible(!searchText.isEmpty());
    // No rows means that `list()` never ran, so `noMatchLabel_` is null and must not be touched
    // below.
    if (rows_.isEmpty()) {
        return;
    }
    const QList<IndexHistoryItem> matches = filtered(items_, searchText);
    // Collected as a set, so each row needs one lookup instead of a scan of the matches. Rows are
    // compared by id, so items sharing an id would be shown or hidden together.
    QSet<QString> shown;
    for (const IndexHistoryItem& item : matches) {
        shown.insert(item.id());
    }
    for (const auto& [button, divider] : rows_) {
        const bool visible = shown.contains(button->property("itemId").toString());
        button->setVisible(visible);
        divider->setVisible(visible);
    }
    noMatchLabel_->setText(QStringLiteral("No matches for \"") + searchText + u'"');
    noMatchLabel_->setVisible(matches.isEmpty());
}

QList<QAbstractButton*> IndexListView::visibleRows() const
{
    QList<QAbstractButton*> visible;
    for (const auto& [button, divider] : rows_) {
        // `isHidden()` tells only whether the row itself was hidden. `isVisible()` would be false
        // for every row while the window isn't on screen.
        if (!button->isHidden()) {
            visible.append(button);
        }
    }
    return visible;
}
