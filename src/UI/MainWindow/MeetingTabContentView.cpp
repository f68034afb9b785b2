// The meeting document's frame: header, content tabs, no-audio strip, the scrolling body and the
// status bar, and how it follows its tab, transcript, recording and window state.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "App/AppTheme.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "Support/UserDefaults.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/ElidingLineEdit.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/ActiveTabRecordingIndicator.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the document's widgets once and afterwards keeps them in step with the records behind
// them. The constructor makes the rows from top to bottom, connects the signals and ends with a
// first refresh, which needs those widgets to exist. Values flow from the tab, its transcript and
// its session into the refresh methods, while what the user does goes back through the transcript,
// the session or the window state. The selected content tab picks a body that is made at first use
// and then kept. Remembered values (shown tabs, shown attendees, segment count) let a refresh
// leave alone what has not changed.
constexpr int documentColumnWidth = 720;

QColor documentMutedColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// Keeps the alpha, which QColor::name() would drop by default; tints and half-transparent lines
// need it in their style sheets. Opaque red gives "rgba(255, 0, 0, 1)".
QString documentColorCss(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

// Shown or hidden, without ever showing a widget that is not placed yet as a window.
void documentSetShown(QWidget* widget, bool shown)
{
    // Hiding needs no parent, so it is done in either case. Showing a widget without a parent
    // would open it as a window of its own, so that request is dropped.
    if (!shown) {
        widget->hide();
    } else if (widget->parentWidget() != nullptr) {
        widget->show();
    }
}

// A content tab's button: the label, semibold and orange when selected, with the orange bar
// 2 high under the text, lying 1 over the separator below.
class ContentTabButton : public QPushButton {
public:
    ContentTabButton(MeetingContentTab tab, bool selected)
        : QPushButton(label(tab))
        , selected_(selected)
    {
        setObjectName(QStringLiteral("contentTab") + label(tab));
        setAccessibleName(label(tab));
        setCheckable(true);
        setChecked(selected);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        setFont(font);
        // the sheet sizes the button; its label is painted here in the colours of the moment
        setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 0 10px 0; }"));
    }

    // The label's colour on the palette around it (a skin, a dark desktop): the selected tab's
    // orange in a shade that reads on the document, the others in the quiet text colour.
    QColor labelColour() const
    {
        // The parent's palette is preferred, and read at each paint, so a change of skin reaches
        // the label with the next repaint.
        const QPalette& shown = parentWidget() != nullptr ? parentWidget()->palette() : palette();
        if (!selected_) {
            return shown.color(QPalette::PlaceholderText);
        }
        // on the palette's surfaces and the skin's own, which a skin paints under the document
        const AppTheme theme = AppTheme::resolve(
            UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current")));
        // The shade is carried through the loop: each surface adjusts the colour the one before it
        // left, rather than starting again from the system orange.
        QColor orange = ThemeColors::systemOrange();
        for (const QColor& surface : { shown.color(QPalette::Window), shown.color(QPalette::Base),
                 ThemeColors::color(theme.windowBackground()), ThemeColors::color(theme.textBackground()) }) {
            orange = ThemeColors::readableOn(orange, surface);
        }
        return orange;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(labelColour());
        // The 10 taken off the bottom match the sheet's bottom padding, so the text is centred in
        // the space above it and the bar has room below.
        painter.drawText(rect().adjusted(0, 0, 0, -10), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (!selected_) {
            return;
        }
        // The bar is as wide as the text, not the button. With a button 60 wide and a text of 40,
        // it starts at (60 - 40) / 2 = 10 and ends 10 before the right edge.
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int left = (width() - textWidth) / 2;
        painter.fillRect(QRect(left, height() - 2, textWidth, 2), ThemeColors::systemOrange());
    }

private:
    bool selected_;
};

// A 1-high line in the separator colour (at `opacity`).
QWidget* documentSeparator(const QWidget* reference, double opacity)
{
    // Made without a parent: the layout it is added to places it and hands it to that layout's
    // widget. The reference widget only lends its palette, and the colour is fixed here.
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedHeight(1);
    QColor color = reference->palette().color(QPalette::Mid);
    color.setAlphaF(float(opacity));
    line->setStyleSheet(QStringLiteral("background: %1;").arg(documentColorCss(color)));
    return line;
}

// Either the symbol or the text may be empty. Without a symbol the button shows text only; without
// a text it keeps the tool button's default style, and the object name stands in as the accessible
// name.
QToolButton* documentPlainButton(const QString& objectName, const QString& symbol, const QString& text)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAccessibleName(text.isEmpty() ? objectName : text);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    if (!symbol.isEmpty()) {
        button->setIcon(SymbolIcon::icon(symbol));
        button->setIconSize(QSize(12, 12));
    }
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(symbol.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    }
    return button;
}

// An orange strip under the header: the warning symbol, then the row's own parts, in a caption
// font made from `base`; hidden until its owner shows it.
QWidget* documentWarningStrip(
    const QString& objectName, const QFont& base, const std::function<void(QHBoxLayout*, QFont)>& fill)
{
    auto* strip = new QWidget;
    strip->setObjectName(objectName);
    strip->setAttribute(Qt::WA_StyledBackground);
    QColor tint = ThemeColors::systemOrange();
    tint.setAlphaF(0.1f);
    // The selector names the strip by its object name, so the tint stays on the strip and is not
    // inherited by the labels and buttons inside it.
    strip->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }").arg(objectName, documentColorCss(tint)));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(
        SymbolIcon::tinted(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::systemOrange(), 14));
    row->addWidget(icon);
    QFont caption = base;
    // Expects a base font sized in points, as a font sized in pixels reports -1 here. A 13 point
    // base gives 11.05.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    // Runs before this function returns, so fields that a caller sets inside its `fill` are ready
    // as soon as the strip is.
    fill(row, caption);
    // An explicit hide, so the strip does not come up together with its parent when the window is
    // shown.
    strip->hide();
    return strip;
}

} // namespace

MeetingTabContentView::MeetingTabContentView(
    std::shared_ptr<OpenMeetingTab> tab, MeetingWindowState& state, QWidget* parent)
    : QWidget(parent)
    , tab_(std::move(tab))
    , state_(&state)
{
    setObjectName(QStringLiteral("MeetingTabContentView"));
    setAccessibleName(QStringLiteral("Meeting"));
    // Taken before the first refresh, so that segments already in the transcript do not count as
    // new ones and set off followNewestSegment() on opening.
    segmentCount_ = tab_->transcript()->segments().size();
    summarySeen_ = tab_->transcript()->summary();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(readingColumn(makeHeader(), 20, 0));
    column->addWidget(readingColumn(makeContentTabBar(), 0, 0));
    // The search bar and both strips go into the column directly, without readingColumn(), so they
    // span the full width of the view while the text above and below keeps to its column.
    column->addWidget(makeSearchBar());
    column->addWidget(makeNoAudioWarning());
    column->addWidget(makeFileNotice());

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("documentScroll"));
    // Makes the scrolled widget take the viewport's width, which the reading column inside needs
    // in order to follow the width of the window.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("documentBody"));
    bodyColumn_ = new QVBoxLayout(body);
    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    bodyColumn_->setSpacing(0);
    auto* scrolled = new QWidget;
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->addWidget(readingColumn(body, 24, 60));
    // Takes the height a short body leaves over, so that the body stays at the top instead of
    // being stretched down the viewport.
    scrolledColumn->addStretch(1);
    scroll_->setWidget(scrolled);
    // Drives the scroll bar's value directly, so it is made once the scroll area exists. One
    // animation object serves the view for its whole life.
    scrollAnimation_ = new QPropertyAnimation(scroll_->verticalScrollBar(), "value", this);
    scrollAnimation_->setDuration(200);
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // The only row with a stretch factor: spare height goes to the scrolling body, and the status
    // bar stays at the bottom edge.
    column->addWidget(scroll_, 1);
    column->addWidget(makeStatusBar());

    MeetingTranscript* transcript = tab_->transcript().get();
    // announced before each change: the view reads the record on a later turn
    connect(transcript, &MeetingTranscript::objectWillChange, this, &MeetingTabContentView::scheduleRefresh);
    // These signals refresh at once instead of on a later turn, unlike the transcript's
    // announcement above.
    connect(tab_.get(), &OpenMeetingTab::isRecordingChanged, this, &MeetingTabContentView::refresh);
    connect(tab_.get(), &OpenMeetingTab::fileURLChanged, this, &MeetingTabContentView::refresh);
    connect(
        &state, &MeetingWindowState::isGeneratingMeetingWikiChanged, this, &MeetingTabContentView::refreshAddToBrain);
    connect(tab_.get(), &OpenMeetingTab::fileNoticeChanged, this, &MeetingTabContentView::refreshFileNotice);
    // A tab may have no session. Without one here nothing is connected, and the strip is then set
    // by refresh() alone, which reads the session again each time.
    if (const auto& session = tab_->session()) {
        connect(session.get(), &MeetingSession::noAudioDetectedChanged, this,
            &MeetingTabContentView::refreshNoAudioWarning);
    }
    // Last, because refresh() touches widgets from every row made above. The file notice needs its
    // own call since refresh() leaves it out.
    refresh();
    refreshFileNotice();
}

MeetingTabContentView::~MeetingTabContentView()
{
    if (filterInstalled_) {
        qApp->removeEventFilter(this);
    }
    // Called in the destructor's body, while the tab and the other members are still alive; they
    // are destroyed after it.
    saveSummaryWhenGenerationEnds();
}

int MeetingTabContentView::readingSideMargin(int width)
{
    return readingmargins::side(width);
}

// Wraps the content in two widgets: the outer one fills the row, the inner one holds the content
// and its side margins and is limited in width. The outer one is returned for the caller's layout.
QWidget* MeetingTabContentView::readingColumn(QWidget* content, int top, int bottom)
{
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    auto* outer = new QWidget;
    // the column's side margins follow the width its row is given
    readingmargins::follow(outer, innerColumn);
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    inner->setObjectName(QStringLiteral("readingColumn"));
    // The limit includes the side margins, so the text itself is narrower than 720. In a row 1500
    // wide the inner widget takes 720 and each side gets 390.
    inner->setMaximumWidth(documentColumnWidth);
    innerColumn->setContentsMargins(maximumReadingSideMargin, top, maximumReadingSideMargin, bottom);
    innerColumn->setSpacing(0);
    innerColumn->addWidget(content);
    // the column takes the width up to its maximum; the rest is split evenly at both sides
    row->addStretch(1);
    // The factor of 1000 against 1 on each side gives the column nearly all of a narrow row; at
    // 700 wide, each side stretch is left with less than one pixel.
    row->addWidget(inner, 1000);
    row->addStretch(1);
    return outer;
}

// ---- Header ---------------------------------------------------------------------------------

namespace {

// The header: the title block with the buttons beside it where the row has room for both, else
// the buttons on a line under it; where "Add to Brain" and the recording badge do not fit on that
// line either, "Add to Brain" shrinks to its icon (its text in the tooltip), and where even that
// does not fit, each takes a line of its own. Chosen again at each resize and whenever what the
// header shows changes (a recording starts or ends, another label).
class MeetingHeaderRow : public RefittingWidget {
public:
    MeetingHeaderRow()
        : row_(new QBoxLayout(QBoxLayout::LeftToRight, this))
        , right_(new QBoxLayout(QBoxLayout::LeftToRight))
    {
        // These spacings and margins are those of the side-by-side arrangement in fit(). They must
        // stay equal to it, because fit() returns without setting anything when the row already
        // lies that way, as it does at first.
        row_->setContentsMargins(0, 0, 0, 0);
        row_->setSpacing(besideSpacing);
        right_->setSpacing(buttonSpacing);
        right_->setContentsMargins(0, 4, 0, 0);
    }

    // The title block first, then the buttons: `button` with its text, `iconButton` (the same
    // action) in its place where the text does not fit, and the badge.
    void setBlocks(QLayout* left, QWidget* button, QWidget* iconButton, QWidget* badge)
    {
        left_ = left;
        button_ = button;
        iconButton_ = iconButton;
        badge_ = badge;
        for (QWidget* widget : { button, iconButton, badge }) {
            right_->addWidget(widget, 0, Qt::AlignTop);
        }
        // Hidden explicitly, since fit() compares this state with the arrangement it wants and
        // starts from the button with its text.
        iconButton_->hide();
        row_->addLayout(left, 1);
        row_->addLayout(right_);
        row_->setAlignment(right_, Qt::AlignTop);
        fit();
    }

private:
    static constexpr int besideSpacing = 16;
    static constexpr int stackedSpacing = 8;
    static constexpr int buttonSpacing = 10;

    // The buttons side by side at their size hints, with `button` as wide as given.
    int buttonsOnOneLine(int button) const
    {
        // (the badge shows only while the tab records)
        return badge_->isHidden() ? button : button + buttonSpacing + badge_->sizeHint().width();
    }

    void fit() override
    {
        // A fit asked for before setBlocks() has nothing to measure yet.
        if (left_ == nullptr) {
            return;
        }
        // The widgets' own size hints are used, as they also hold for a hidden button. Take a
        // title block of at least 300, a text button of 120, an icon button of 30 and a badge of
        // 100. Side by side needs 300 + 16 + 230 = 546. At 500 the buttons go below with their
        // text (230), at 200 only the icon fits beside the badge (30 + 10 + 100 = 140), and at 130
        // nothing fits in one line, so the text button and badge are stacked.
        const int withText = buttonsOnOneLine(button_->sizeHint().width());
        const bool beside = left_->minimumSize().width() + besideSpacing + withText <= width();
        const bool textInALine = withText <= width();
        const bool iconOnly = !beside && !textInALine && buttonsOnOneLine(iconButton_->sizeHint().width()) <= width();
        const bool oneLine = beside || textInALine || iconOnly;
        const auto rowDirection = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        const auto buttonsDirection = oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // The current directions and the icon's hidden state serve as the memory of the last
        // choice. Leaving here when they match avoids invalidating the layout again, which the
        // setters below do and which would call for another layout pass.
        if (row_->direction() == rowDirection && right_->direction() == buttonsDirection
            && iconButton_->isHidden() == !iconOnly) {
            return;
        }
        // Exactly one of the two buttons stays unhidden, so the action is on offer in each
        // arrangement. In the fully stacked one that is the button with its text.
        button_->setHidden(iconOnly);
        iconButton_->setHidden(!iconOnly);
        row_->setDirection(rowDirection);
        row_->setSpacing(beside ? besideSpacing : stackedSpacing);
        // stacked, the line of buttons keeps the content tabs below at a distance
        row_->setContentsMargins(0, 0, 0, beside ? 0 : stackedSpacing);
        row_->setAlignment(right_, beside ? Qt::AlignTop : Qt::AlignTop | Qt::AlignLeft);
        right_->setDirection(buttonsDirection);
        right_->setContentsMargins(0, beside ? 4 : 0, 0, 0);
        for (QWidget* widget : { button_, iconButton_, badge_ }) {
            // on a line of its own a button keeps its width, at the leading edge
            right_->setAlignment(widget, oneLine ? Qt::AlignTop : Qt::AlignTop | Qt::AlignLeft);
        }
    }

    QBoxLayout* row_;
    QBoxLayout* right_;
    QLayout* left_ = nullptr;
    QWidget* button_ = nullptr;
    QWidget* iconButton_ = nullptr;
    QWidget* badge_ = nullptr;
};

} // namespace

QWidget* MeetingTabContentView::makeHeader()
{
    auto* header = new MeetingHeaderRow;
    header->setObjectName(QStringLiteral("header"));

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    auto* titleLine = SheetControls::row(8);
    // cut with "…" at its end while not edited, never mid-letter at the field's edge
    title_ = new ElidingLineEdit(tab_->transcript()->meetingName());
    // the title shows from its first letter, also where the column is narrower than the title
    title_->setCursorPosition(0);
    title_->setObjectName(QStringLiteral("meetingTitle"));
    title_->setAccessibleName(QStringLiteral("Title"));
    title_->setPlaceholderText(QStringLiteral("Untitled"));
    title_->setFrame(false);
    QFont titleFont = title_->font();
    titleFont.setPointSize(28);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    // a narrow column takes from the title first (it scrolls), not from the buttons beside it
    title_->setMinimumWidth(titleMinimumWidth);
    title_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // textEdited reports typing but not setText(), so a name that refreshHeader() puts into the
    // field is not written back to the transcript.
    connect(title_, &QLineEdit::textEdited, this,
        [this](const QString& text) { tab_->transcript()->setMeetingName(text); });
    // Typing has already stored the name in the transcript; Return additionally asks the window
    // state to rename the tab.
    connect(title_, &QLineEdit::returnPressed, this, [this] {
        if (state_) {
            state_->renameTab(tab_);
        }
    });
    titleLine->addWidget(title_, 1);
    detect_ = documentPlainButton(
        QStringLiteral("detect"), QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("Detect"));
    detect_->setToolTip(QStringLiteral("Grab meeting name and attendee names from the meeting app window"));
    detect_->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 6px; padding: 2px 6px; background: palette(button); }"));
    connect(detect_, &QToolButton::clicked, this, [this] {
        if (const auto& session = tab_->session()) {
            session->refreshTitleAndAttendees();
        }
    });
    titleLine->addWidget(detect_);
    left->addLayout(titleLine);

    auto* dateLine = SheetControls::row(8);
    // one line where there is room; in a narrow column two, cut with "…", rather than hold the
    // buttons beside it back
    date_ = new ElidedLabel(QStringLiteral("dateSubtitle"), Qt::ElideRight);
    date_->setMaximumLines(2);
    date_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    date_->setForegroundRole(QPalette::PlaceholderText);
    dateLine->addWidget(date_);
    importBadge_ = new QLabel;
    importBadge_->setObjectName(QStringLiteral("importBadge"));
    QFont badgeFont = importBadge_->font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::Medium);
    importBadge_->setFont(badgeFont);
    QColor badgeBackground = ThemeColors::systemOrange();
    badgeBackground.setAlphaF(0.1f);
    importBadge_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 6px; }")
            .arg(ThemeColors::systemOrange().name(), documentColorCss(badgeBackground)));
    dateLine->addWidget(importBadge_);
    dateLine->addStretch(1);
    left->addLayout(dateLine);
    // An empty widget used as a gap of changing height, which refreshAttendees() sets.
    dateSpacer_ = new QWidget;
    dateSpacer_->setObjectName(QStringLiteral("dateSpacing"));
    left->addWidget(dateSpacer_);

    attendees_ = new QWidget;
    attendees_->setObjectName(QStringLiteral("attendees"));
    // Holds the icon first and the stretch last, with the chips between them. refreshAttendees()
    // counts on these two items, so anything added here changes its indices.
    attendeeChips_ = new QHBoxLayout(attendees_);
    attendeeChips_->setContentsMargins(0, 0, 0, 8);
    attendeeChips_->setSpacing(6);
    auto* people = new QLabel;
    people->setPixmap(SymbolIcon::tinted(QStringLiteral("person.2"), documentMutedColor(this), 14));
    attendeeChips_->addWidget(people);
    attendeeChips_->addStretch(1);
    left->addWidget(attendees_);

    addToBrain_
        = new QPushButton(SymbolIcon::icon(QStringLiteral("sparkles.rectangle.stack")), QStringLiteral("Add to Brain"));
    addToBrain_->setObjectName(QStringLiteral("addToBrain"));
    QFont caption = addToBrain_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    addToBrain_->setFont(caption);
    SheetControls::makeProminent(addToBrain_, ThemeColors::systemOrange());
    {
        // a styled button draws its icon against the label: the picture carries the gap itself
        const int side = addToBrain_->iconSize().height();
        // Five transparent pixels are added at the right: an icon of side 16 becomes a picture of
        // 21 by 16.
        QPixmap padded(side + 5, side);
        padded.fill(Qt::transparent);
        QPainter painter(&padded);
        painter.drawPixmap(0, 0, addToBrain_->icon().pixmap(side, side));
        // Painting must be finished before the pixmap is handed to the icon.
        painter.end();
        addToBrain_->setIcon(QIcon(padded));
        // Without the wider icon size the padded picture would be scaled down to fit the old
        // square.
        addToBrain_->setIconSize(padded.size());
    }
    connect(addToBrain_, &QPushButton::clicked, this, &MeetingTabContentView::generateWiki);
    // the same action as its icon alone, for a header too narrow for the text beside the badge
    addToBrainIcon_ = new QPushButton(SymbolIcon::icon(QStringLiteral("sparkles.rectangle.stack")), QString());
    addToBrainIcon_->setObjectName(QStringLiteral("addToBrainIcon"));
    SheetControls::makeProminent(addToBrainIcon_, ThemeColors::systemOrange());
    // Narrows the padding by replacing the exact text in the sheet that makeProminent() has just
    // set, so it must come after that call. If that text is worded differently there, the
    // replacement changes nothing and the wide padding stays.
    addToBrainIcon_->setStyleSheet(
        addToBrainIcon_->styleSheet().replace(QStringLiteral("padding: 2px 12px"), QStringLiteral("padding: 2px 6px")));
    // Gives both buttons the same height, so swapping them does not move the header. It is read
    // after the text button has its font, style and padded icon, all of which can affect the hint.
    addToBrainIcon_->setFixedHeight(addToBrain_->sizeHint().height());
    connect(addToBrainIcon_, &QPushButton::clicked, this, &MeetingTabContentView::generateWiki);
    // The stop request goes out only if the window state is there, a handler is installed and the
    // tab has a session; otherwise a click does nothing.
    indicator_ = new ActiveTabRecordingIndicator(tab_, [this] {
        if (state_ && state_->onStopRecording && tab_->session()) {
            state_->onStopRecording(tab_->session());
        }
    });
    header->setBlocks(left, addToBrain_, addToBrainIcon_, indicator_);
    return header;
}

void MeetingTabContentView::refreshHeader()
{
    const MeetingTranscript& transcript = *tab_->transcript();
    // Setting an equal text would still move the cursor to the end. While the user types, the
    // transcript already holds the field's text, so a refresh leaves the field alone.
    if (title_->text() != transcript.meetingName()) {
        title_->setText(transcript.meetingName());
        // a name set from elsewhere (the generated name, a rename) reads from its start; one
        // being typed keeps its cursor
        if (!title_->hasFocus()) {
            title_->setCursorPosition(0);
        }
    }
    documentSetShown(detect_, tab_->isRecording());
    const QString date = dateSubtitle(transcript);
    date_->setFullText(date);
    const bool imported = transcript.importedFrom.has_value();
    // The badge's text is replaced only for an imported meeting; otherwise the label keeps its old
    // text and is hidden below.
    if (imported) {
        importBadge_->setText(importBadgeText(*transcript.importedFrom));
        importBadge_->setAccessibleName(importBadge_->text());
    }
    documentSetShown(importBadge_, imported);
    refreshAttendees();
    refreshAddToBrain();
}

void MeetingTabContentView::refreshAttendees()
{
    const QList<MeetingAttendee>& attendees = tab_->transcript()->attendees();
    // Without attendees the gap alone keeps 20 below the date. With them it is 8, and the chips'
    // row brings a bottom margin of 8 of its own.
    dateSpacer_->setFixedHeight(attendees.isEmpty() ? 20 : 8);
    documentSetShown(attendees_, !attendees.isEmpty());
    QList<std::pair<QString, bool>> wanted;
    for (const MeetingAttendee& attendee : attendees) {
        wanted.append({ attendee.name, attendee.declined });
    }
    // Chips are made anew only if a name, a declined mark or the order differs. The gap and the
    // row's visibility are set before this, so they are right even when nothing is rebuilt.
    if (wanted == shownAttendees_) {
        return;
    }
    shownAttendees_ = wanted;
    // the icon first, the stretch last: the chips lie between
    while (attendeeChips_->count() > 2) {
        QLayoutItem* item = attendeeChips_->takeAt(1);
        delete item->widget();
        delete item;
    }
    // Starts behind the icon. Each insertion moves the stretch one place on, so the chips keep the
    // attendees' order and stay at the left.
    int at = 1;
    for (const auto& [name, declined] : wanted) {
        auto* chip = new QLabel(name);
        chip->setObjectName(QStringLiteral("attendeeChip"));
        chip->setAccessibleName(name);
        // A name containing markup is shown as written instead of being rendered as rich text.
        chip->setTextFormat(Qt::PlainText);
        QFont chipFont = chip->font();
        chipFont.setPixelSize(11);
        chipFont.setWeight(QFont::Medium);
        chipFont.setStrikeOut(declined);
        chip->setFont(chipFont);
        const QColor text = declined ? ThemeColors::systemRed() : palette().color(QPalette::WindowText);
        chip->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: palette(button); border-radius: 10px; padding: 2px 8px; }")
                .arg(text.name()));
        if (declined) {
            chip->setToolTip(QStringLiteral("Declined"));
        }
        attendeeChips_->insertWidget(at++, chip);
    }
}

void MeetingTabContentView::refreshAddToBrain()
{
    // Without a window state, nothing counts as being generated.
    const bool generating = state_ && state_->isGeneratingMeetingWiki();
    const AddToBrainButton button = addToBrainButton(tab_->fileURL().has_value(), tab_->isRecording(), generating);
    addToBrain_->setText(button.title);
    addToBrain_->setAccessibleName(button.title);
    addToBrain_->setToolTip(button.toolTip);
    addToBrain_->setEnabled(button.enabled);
    // Both buttons get the same state at each call, because the header may swap them at any
    // resize. The icon has no text, so its tooltip begins with the title.
    addToBrainIcon_->setAccessibleName(button.title);
    addToBrainIcon_->setToolTip(button.title + QStringLiteral(": ") + button.toolTip);
    addToBrainIcon_->setEnabled(button.enabled);
}

void MeetingTabContentView::generateWiki()
{
    // A copy, not a reference, so the file handed over below is the one the tab had before saving.
    const std::optional<QString> file = tab_->fileURL();
    if (!file || !state_) {
        return;
    }
    // Saved first, so that the tab's content is written before the window state is given the file
    // to generate from.
    state_->saveTab(tab_);
    state_->setPendingGenerateWikiURL(file);
}

// ---- Content tabs ----------------------------------------------------------------------------

QWidget* MeetingTabContentView::makeContentTabBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("contentTabBar"));
    auto* stack = new QVBoxLayout(bar);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    tabButtons_ = new QHBoxLayout;
    tabButtons_->setContentsMargins(0, 0, 0, 0);
    tabButtons_->setSpacing(24);
    // The stretch stays the last item and keeps the buttons at the left. A count of 1 therefore
    // means that there are no buttons yet.
    tabButtons_->addStretch(1);
    stack->addLayout(tabButtons_);
    auto* line = documentSeparator(this, 1.0);
    stack->addWidget(line);
    return bar;
}

void MeetingTabContentView::refreshContentTabBar()
{
    const QList<MeetingContentTab> available = availableContentTabs(*tab_->transcript());
    // The tabs on offer depend on the transcript, so the selected one can disappear. The selection
    // is settled before the comparison, so that a forced change of tab also rebuilds the bar.
    const MeetingContentTab kept = keptSelection(selected_, available);
    // The count check lets the first call through, when only the stretch is in the layout. After
    // that, an unchanged bar keeps its buttons and body as they are.
    if (available == shownTabs_ && kept == selected_ && tabButtons_->count() > 1) {
        return;
    }
    if (kept != selected_) {
        selected_ = kept;
        // The search is told of a tab change made here too, not just of one the user asked for.
        search_.contentTabChanged();
    }
    shownTabs_ = available;
    // Takes the buttons from the front until the stretch is left; as with the chips, each widget
    // has to be deleted separately from its layout item.
    while (tabButtons_->count() > 1) {
        QLayoutItem* item = tabButtons_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (MeetingContentTab entry : available) {
        auto* button = new ContentTabButton(entry, entry == selected_);
        connect(button, &QPushButton::clicked, this, [this, entry] { setSelectedContentTab(entry); });
        tabButtons_->insertWidget(at++, button);
    }
    showSelectedBody();
}

void MeetingTabContentView::setSelectedContentTab(MeetingContentTab tab)
{
    // Choosing the selected tab again leaves the search untouched and only checks that the bar
    // still matches the transcript.
    if (tab == selected_) {
        refreshContentTabBar();
        return;
    }
    selected_ = tab;
    search_.contentTabChanged();
    // Forgetting the shown tabs forces the rebuild. The selection has already been changed, so
    // with an unchanged list refreshContentTabBar() would otherwise return early and leave the old
    // button marked and the old body showing.
    shownTabs_.clear();
    refreshContentTabBar();
    refreshSearchBar();
}

void MeetingTabContentView::showSelectedBody()
{
    // Makes the body if this is its first showing, so that the rebuild or refresh below has
    // widgets to fill.
    QWidget* wanted = contentForTab(selected_);
    // The other bodies are hidden, not deleted, and come back when their tab is selected again.
    for (auto it = bodies_.cbegin(); it != bodies_.cend(); ++it) {
        if (it.value() != wanted) {
            it.value()->hide();
        }
    }
    documentSetShown(wanted, true);
    if (selected_ == MeetingContentTab::transcript) {
        rebuildTranscript();
    } else {
        refreshTextBodies();
    }
}

QWidget* MeetingTabContentView::contentForTab(MeetingContentTab tab)
{
    // value() gives a null pointer for a tab that has no body yet, which leads on to making one.
    if (QWidget* made = bodies_.value(tab)) {
        return made;
    }
    QWidget* body = nullptr;
    switch (tab) {
    case MeetingContentTab::article:
        body = makeArticleBody();
        break;
    case MeetingContentTab::notes:
        body = makeNotesBody();
        break;
    case MeetingContentTab::transcript:
        body = makeTranscriptBody();
        break;
    case MeetingContentTab::summary:
        body = makeSummaryBody();
        break;
    }
    bodies_.insert(tab, body);
    // Placing the body gives it a parent, without which showSelectedBody() could not show it
    // through documentSetShown().
    bodyColumn_->addWidget(body);
    return body;
}

// ---- No-audio strip and status bar -----------------------------------------------------------

QWidget* MeetingTabContentView::makeNoAudioWarning()
{
    noAudio_ = documentWarningStrip(QStringLiteral("noAudioWarning"), font(), [this](QHBoxLayout* row, QFont caption) {
        row->addWidget(SheetControls::label(
            QStringLiteral("noAudioText"), QStringLiteral("No audio detected. Check your microphone."), caption));
        row->addStretch(1);
        auto* open = SheetControls::button(QStringLiteral("noAudioOpenSettings"), QStringLiteral("Open Settings"));
        // The font was passed by value, so the heavier weight reaches the button but not the label
        // already made.
        caption.setWeight(QFont::Medium);
        open->setFont(caption);
        SheetControls::makeProminent(open, ThemeColors::systemOrange());
        connect(open, &QPushButton::clicked, this, &MeetingTabContentView::openSettings);
        row->addWidget(open);
    });
    return noAudio_;
}

QWidget* MeetingTabContentView::makeFileNotice()
{
    fileNotice_ = documentWarningStrip(QStringLiteral("fileNotice"), font(), [this](QHBoxLayout* row, QFont caption) {
        // Empty until refreshFileNotice() fills it in. The two fields set in here exist once the
        // strip is returned.
        fileNoticeText_ = SheetControls::label(QStringLiteral("fileNoticeText"), QString(), caption);
        fileNoticeText_->setWordWrap(true);
        row->addWidget(fileNoticeText_, 1);
        // The tab goes on with the copy; this button opens the file as the other program left it.
        fileNoticeOpenOther_
            = SheetControls::button(QStringLiteral("fileNoticeOpenOther"), QStringLiteral("Open Other Version"));
        caption.setWeight(QFont::Medium);
        fileNoticeOpenOther_->setFont(caption);
        connect(fileNoticeOpenOther_, &QPushButton::clicked, this, [this] {
            const auto& notice = tab_->fileNotice();
            // Checked again at the click, since the notice may be gone or the file removed since
            // the button was shown.
            if (state_ && notice && QFileInfo::exists(notice->file)) {
                state_->openFile(notice->file);
            }
        });
        row->addWidget(fileNoticeOpenOther_);
    });
    return fileNotice_;
}

void MeetingTabContentView::refreshFileNotice()
{
    const auto& notice = tab_->fileNotice();
    fileNoticeText_->setText(notice ? notice->text : QString());
    fileNoticeText_->setAccessibleName(fileNoticeText_->text());
    // The button needs a notice about a conflict copy and a file that exists at this moment. The
    // order of the tests matters, as the notice is empty in the usual case and must not be read
    // then.
    fileNoticeOpenOther_->setVisible(notice && notice->conflictCopy && QFileInfo::exists(notice->file));
    documentSetShown(fileNotice_, notice.has_value());
}

void MeetingTabContentView::refreshNoAudioWarning()
{
    const auto& session = tab_->session();
    // A tab without a session has no audio to warn about, so the strip is hidden.
    documentSetShown(noAudio_, session != nullptr && session->noAudioDetected());
}

void MeetingTabContentView::openSettings()
{
    if (state_ && state_->onOpenSettings) {
        state_->onOpenSettings();
    }
}

QWidget* MeetingTabContentView::makeStatusBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("statusBar"));
    // A plain widget does not fill its background by itself; together with the role set next, this
    // gives the bar the palette's Base colour.
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Base);
    auto* stack = new QVBoxLayout(bar);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(documentSeparator(this, 0.5));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(12);
    // The text "file" is a placeholder; refreshStatusBar() puts in the file's name, or hides the
    // button while the tab has no file.
    fileButton_ = documentPlainButton(QStringLiteral("revealFile"), QStringLiteral("doc.text"), QStringLiteral("file"));
    QFont caption = fileButton_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    fileButton_->setFont(caption);
    // in the quiet text colour, which the root view keeps readable in every skin
    fileButton_->setProperty("quietText", true);
    QPalette quiet = fileButton_->palette();
    quiet.setColor(QPalette::ButtonText, documentMutedColor(this));
    fileButton_->setPalette(quiet);
    connect(fileButton_, &QToolButton::clicked, this, &MeetingTabContentView::revealFile);
    row->addWidget(fileButton_);
    row->addStretch(1);
    segmentCountLabel_ = SheetControls::label(QStringLiteral("segmentCount"), QString(), caption);
    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.45f);
    segmentCountLabel_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(documentColorCss(tertiary)));
    row->addWidget(segmentCountLabel_);
    stack->addLayout(row);
    return bar;
}

void MeetingTabContentView::refreshStatusBar()
{
    const std::optional<QString>& file = tab_->fileURL();
    // Shows the name without its folders: "/a/b/note.md" becomes "note.md". Without a file the old
    // text stays on the hidden button.
    if (file) {
        const QString name = QFileInfo(*file).fileName();
        fileButton_->setText(name);
        fileButton_->setAccessibleName(name);
    }
    documentSetShown(fileButton_, file.has_value());
    const QString count = segmentCountText(tab_->transcript()->segments().size());
    SheetControls::setText(segmentCountLabel_, count);
    // An empty text hides the label, so segmentCountText() decides when there is a count to show.
    documentSetShown(segmentCountLabel_, !count.isEmpty());
}

void MeetingTabContentView::revealFile()
{
    const std::optional<QString>& file = tab_->fileURL();
    if (!file) {
        return;
    }
    // A workspace set on this view comes before the platform's. The local pointer shares
    // ownership, so the service lives through the call, and if neither exists the click does
    // nothing.
    const std::shared_ptr<WorkspaceService> workspace = workspace_ ? workspace_ : DesktopPlatform::services().workspace;
    if (workspace) {
        workspace->revealFile(*file);
    }
}

// ---- Following the records --------------------------------------------------------------------

void MeetingTabContentView::scheduleRefresh()
{
    // Several announcements in one turn of the event loop end in one refresh: ten segments added
    // together rebuild the body once, not ten times.
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    // With no delay the timer fires once control is back in the event loop, after the announced
    // change has been made. Naming `this` as its context cancels the call if the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refreshing, so that a change announced during the refresh schedules
        // another pass instead of being lost.
        refreshPending_ = false;
        refresh();
    });
}

void MeetingTabContentView::refresh()
{
    refreshHeader();
    // Comes before the bodies are filled, because it settles which tab is selected and makes that
    // tab's body if needed.
    refreshContentTabBar();
    refreshNoAudioWarning();
    refreshStatusBar();
    // Needed although showSelectedBody() rebuilds too: that happens only when the bar changes, and
    // new segments usually leave it unchanged.
    if (selected_ == MeetingContentTab::transcript) {
        rebuildTranscript();
    }
    refreshTextBodies();
    saveSummaryIfGenerated();
    refreshSearchBar();
    const qsizetype count = tab_->transcript()->segments().size();
    // Compared after the transcript has been rebuilt, so the rows are there to be followed. A
    // refresh that changes just the title or date leaves the count equal and does not ask to
    // follow. Going from 5 to 7 segments in one pass asks once.
    if (count != segmentCount_) {
        segmentCount_ = count;
        followNewestSegment();
    }
}
