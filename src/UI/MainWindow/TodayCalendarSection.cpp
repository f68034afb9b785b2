/*
 * Shows today's calendar as a lasting header over one content widget, which is swapped between a
 * sign-in panel, a loading row, an empty panel and the list of events. Signals from the model and
 * the calendar service lead to rebuild(), which picks the content and keeps the present one where
 * it can. While events are shown, a timer leads to rebuildTimeline(), which makes the rows again
 * only if a snapshot of what they show has changed. Pointers into the content are cleared at each
 * swap, and a null list layout means that no list is on show.
 */
#include "UI/MainWindow/TodayCalendarSection.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Calendar/GoogleCalendarService.h"
#include "MainWindow/MeetingRootViewCalendar.h"
#include "MainWindow/MeetingRootViewWhitelist.h"
#include "Meeting/NoteDateFormatter.h"
#include "UI/Components/ScaledFont.h"
#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/CalendarEventRow.h"
#include "UI/MainWindow/NowLineView.h"
#include "UI/ThemeColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

QColor calendarSecondaryColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// Sets all three text roles, so that one helper serves plain labels as well as widgets that draw
// with the Text or ButtonText role.
void setCalendarTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The text also becomes the accessible name. Where the text is set later, as in
// applyWhitelistLabels(), the name has to be set again with it.
QLabel* calendarLabel(const QString& objectName, const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    label->setFont(font);
    setCalendarTextColor(label, color);
    return label;
}

// A note that wraps onto further lines instead of being cut.
QLabel* calendarWrappingLabel(const QString& objectName, const QString& text, const QFont& font, const QColor& color)
{
    QLabel* label = calendarLabel(objectName, text, font, color);
    label->setWordWrap(true);
    // The Minimum policy makes the height hint a lower bound, so a tight layout does not squeeze
    // the wrapped lines.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// A label in the quiet text colour, marked so that the window gives it the skin's quiet colour.
QLabel* calendarQuiet(QLabel* label)
{
    label->setProperty("quietText", true);
    return label;
}

// `hue` in the shade that reads (4.5:1) on what the section is drawn over in the chosen skin.
QColor calendarReadable(const QWidget* widget, const QColor& hue)
{
    return ThemeColors::readableInChosenSkin(hue, widget->palette());
}

// A warning or an error in `hue`, in its readable shade of the moment: taken again at each
// paint, so that it follows a change of skin or of the desktop's colours.
class CalendarStatusLabel : public QLabel {
public:
    explicit CalendarStatusLabel(const QColor& hue)
        : hue_(hue)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Setting a palette asks for another paint, so it is done only when the shade differs;
        // without the comparison each paint would cause the next one.
        if (const QColor shade = calendarReadable(this, hue_); palette().color(QPalette::WindowText) != shade) {
            setCalendarTextColor(this, shade);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor hue_;
};

// A link-like button: the link colour in its readable shade of the moment, the quiet colour while
// disabled, both those of the panel around it; its style is made again when a change of skin or
// of the desktop's colours changes them.
class CalendarLinkButton : public QPushButton {
public:
    // There is no parent yet, so the first style comes from the button's own palette; the first
    // paint inside the panel finds other shades, if they differ, and has the style made again.
    CalendarLinkButton()
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        applyStyle();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (shades() != shown_) {
            // A style sheet should not be replaced in the middle of a paint, so the change waits
            // for the event loop and this paint still uses the old colours. With the button as
            // context, the call is dropped if the button is deleted first.
            QTimer::singleShot(0, this, [this] { applyStyle(); });
        }
        QPushButton::paintEvent(event);
    }

private:
    // (a style sheet gives the button the application's palette: the panel's is the window's)
    std::pair<QColor, QColor> shades() const
    {
        const QWidget* around = parentWidget() != nullptr ? parentWidget() : this;
        return { calendarReadable(around, around->palette().color(QPalette::Link)),
            around->palette().color(QPalette::PlaceholderText) };
    }
    void applyStyle()
    {
        // Stored before the style sheet is set, so the repaint that follows finds equal shades and
        // asks for no further change.
        shown_ = shades();
        setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; } QPushButton:disabled { color: %2; }")
                .arg(shown_.first.name(), shown_.second.name()));
    }

    std::pair<QColor, QColor> shown_;
};

// A wrapping status note (a warning, an error) in `hue`.
QLabel* calendarStatusLabel(const QString& objectName, const QString& text, const QFont& font, const QColor& hue)
{
    auto* label = new CalendarStatusLabel(hue);
    label->setObjectName(objectName);
    label->setText(text);
    label->setAccessibleName(text);
    label->setFont(font);
    // A first shade from the label's own palette; paintEvent() corrects it once the label has
    // taken on the palette of the panel around it.
    setCalendarTextColor(label, calendarReadable(label, hue));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// The line is the frame's filled background, not a frame shape: automatic filling paints with the
// Window role, so the Mid colour is copied into that role.
QFrame* calendarDivider()
{
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("calendarDivider"));
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
    divider->setPalette(palette);
    return divider;
}

// The list's backdrop: the control background at 40 % opacity in a rectangle with 8-point
// rounded corners. `onPaint` runs before each paint (the rows' colours are checked against the
// skin of the moment).
class CalendarListBackground : public QWidget {
public:
    CalendarListBackground() { setObjectName(QStringLiteral("calendarEventsList")); }

    std::function<void()> onPaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Runs before the painter is opened. The callback is still inside a paint, so it may check
        // the rows but must put off replacing them.
        if (onPaint) {
            onPaint();
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.4f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
};

// The loading row's indicator: the busy arc at 0.6 of a small indicator's size.
class CalendarLoadingSpinner : public QLabel {
public:
    CalendarLoadingSpinner()
    {
        setObjectName(QStringLiteral("calendarLoadingSpinner"));
        // With a font height of 15 this is 15 × 1.2 × 0.6 = 10.8, rounded to 11 pixels.
        const int side = qRound(QFontMetrics(font()).height() * 1.2 * 0.6);
        setFixedSize(side, side);
        // The timer is a child of the label, so the animation ends when the loading row is
        // deleted.
        auto* timer = new QTimer(this);
        timer->setInterval(SpinnerIcon::intervalMs);
        connect(timer, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % SpinnerIcon::steps;
            showFrame();
        });
        timer->start();
        // Draws the first frame now; otherwise the label would stay empty until the first timeout.
        showFrame();
    }

private:
    // The colour is read for each frame, so a change of palette shows at the next step.
    void showFrame() { setPixmap(SpinnerIcon::frame(step_, calendarSecondaryColor(this)).pixmap(size())); }
    int step_ = 0;
};

} // namespace

// Sets up the header, the timer and the signals, and then shows the first content. The header has
// to come before rebuild(), which uses its refresh button without a null check. The calendar
// service and the workspace are also used without one, so they must outlive the section. No load
// is requested here; that is left to loadTodayEvents() and the refresh buttons.
TodayCalendarSection::TodayCalendarSection(
    MeetingWindowState& state, GoogleCalendarService& calendar, WorkspaceService& workspace, QWidget* parent)
    : QWidget(parent)
    , state_(&state)
    , calendar_(&calendar)
    , workspace_(&workspace)
    , model_(new MeetingRootViewCalendar(calendar, this))
    , clock_([] { return QDateTime::currentDateTime(); })
    , shortTime_(NoteDateFormatter::system().endText)
    , column_(new QVBoxLayout(this))
    , timelineTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("todayCalendarSection"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    column_->setAlignment(Qt::AlignTop);
    header_ = makeHeader();
    column_->addWidget(header_);

    // The timer is only prepared here; rebuild() starts it for the list of events and stops it for
    // other content.
    timelineTimer_->setInterval(timelineIntervalMs);
    connect(timelineTimer_, &QTimer::timeout, this, &TodayCalendarSection::rebuildTimeline);
    connect(model_, &MeetingRootViewCalendar::changed, this, &TodayCalendarSection::rebuild);
    connect(calendar_, &GoogleCalendarService::isSignedInChanged, this, &TodayCalendarSection::rebuild);
    connect(calendar_, &GoogleCalendarService::authErrorChanged, this, &TodayCalendarSection::rebuild);
    rebuild();
}

TodayCalendarSection::~TodayCalendarSection() = default;

void TodayCalendarSection::loadTodayEvents(bool userInitiated, std::function<void()> done)
{
    model_->loadTodayEvents(userInitiated, std::move(done));
}

// Replaces the source of the current time and applies it to a list on show at once. The clock is
// called without a check, so it must not be empty.
void TodayCalendarSection::setClock(Clock now)
{
    clock_ = std::move(now);
    rebuildTimeline();
}

QDateTime TodayCalendarSection::now() const
{
    return clock_();
}

// The formatted times are part of the snapshot, so the rows are made again only if the new format
// makes a text differ.
void TodayCalendarSection::setShortTime(ShortTime shortTime)
{
    shortTime_ = std::move(shortTime);
    rebuildTimeline();
}

// The address as typed, untrimmed. It is kept in the section and not only in the field, so it
// survives the removal of the sign-in panel.
QString TodayCalendarSection::whitelistEmail() const
{
    return whitelistEmail_;
}

// Made once by the constructor and kept outside the content that rebuild() swaps. It also sets
// refreshButton_, which rebuild() shows only while the user is signed in.
QWidget* TodayCalendarSection::makeHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("todayCalendarHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    const QColor secondary = calendarSecondaryColor(this);
    const QFont small = scaledFont(this, 11.0 / 13.0);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("todayCalendarSymbol"));
    SymbolIcon::describe(symbol, QStringLiteral("calendar"));
    const int symbolSize = QFontMetrics(small).height();
    symbol->setPixmap(SymbolIcon::tinted(QStringLiteral("calendar"), secondary, symbolSize));
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    QLabel* title = calendarQuiet(calendarLabel(QStringLiteral("todayCalendarTitle"), QStringLiteral("Today").toUpper(),
        scaledFont(this, 11.0 / 13.0, QFont::DemiBold), secondary));
    // The label shows capitals and would pass them on as its accessible name; this puts the word
    // back in normal case.
    title->setAccessibleName(QStringLiteral("Today"));
    row->addWidget(title, 0, Qt::AlignVCenter);

    QFrame* rule = calendarDivider();
    rule->setObjectName(QStringLiteral("todayCalendarRule"));
    // The stretch goes to the rule, which fills the space between the title and the refresh button
    // and so pushes the button to the right edge.
    row->addWidget(rule, 1, Qt::AlignVCenter);

    refreshButton_ = new QToolButton;
    refreshButton_->setObjectName(QStringLiteral("refreshCalendarButton"));
    refreshButton_->setAutoRaise(true);
    refreshButton_->setToolTip(QStringLiteral("Refresh calendar"));
    refreshButton_->setAccessibleName(QStringLiteral("Refresh calendar"));
    const int arrowSize = QFontMetrics(scaledFont(this, 10.0 / 13.0, QFont::Medium)).height();
    refreshButton_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("arrow.clockwise"), secondary, arrowSize)));
    refreshButton_->setIconSize(QSize(arrowSize, arrowSize));
    refreshButton_->setCursor(Qt::PointingHandCursor);
    connect(refreshButton_, &QToolButton::clicked, this, &TodayCalendarSection::refreshCalendar);
    row->addWidget(refreshButton_, 0, Qt::AlignVCenter);
    return header;
}

// Brings the section in line with the model's state. The sign-in panel or the list stays if it
// still fits; otherwise the old content is taken out, the pointers into it are cleared and a new
// widget is made. A click inside the content can lead here, so the old widget may still be
// handling its event.
void TodayCalendarSection::rebuild()
{
    refreshButton_->setVisible(calendar_->isSignedIn());
    const MeetingRootViewCalendar::Content content = model_->content();
    const bool signedOut = content == MeetingRootViewCalendar::Content::signedOut;
    // The present content is recognised by its object name, so this name and the one tested for
    // the list below must match those set in makeSignedOutPanel() and makeEventsContent().
    if (signedOut && content_ != nullptr && content_->objectName() == QStringLiteral("calendarSignedOutPanel")) {
        // the same panel stays (the field keeps its text and focus); only its notices and labels follow
        updateSignedOutNotices();
        return;
    }
    // The error has to be the same too: its banner is made only in makeEventsContent(), so a new,
    // changed or cleared error needs the whole content made again.
    if (content == MeetingRootViewCalendar::Content::events && content_ != nullptr
        && content_->objectName() == QStringLiteral("calendarEventsContent")
        && shownEventsError_ == model_->todayEventsError()) {
        // the same list: only what changed in it is drawn again
        rebuildTimeline();
        // Starting a running timer restarts its interval, so the next tick comes a full interval
        // after this redraw.
        timelineTimer_->start();
        return;
    }
    if (content_ != nullptr) {
        // out of the tree at once, deleted once the event that led here (a click on it) is over
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    // These pointed into the content just removed. They have to be cleared before the new content
    // is made, as its maker sets again the ones it needs and rebuildTimeline() goes by a null
    // listLayout_.
    emailField_ = nullptr;
    primaryWhitelistButton_ = nullptr;
    secondaryWhitelistPrompt_ = nullptr;
    secondaryWhitelistButton_ = nullptr;
    notConfiguredNotice_ = nullptr;
    authErrorNotice_ = nullptr;
    listHolder_ = nullptr;
    listLayout_ = nullptr;
    switch (content) {
    case MeetingRootViewCalendar::Content::signedOut:
        content_ = makeSignedOutPanel();
        break;
    case MeetingRootViewCalendar::Content::loading:
        content_ = makeLoadingRow();
        break;
    case MeetingRootViewCalendar::Content::noEvents:
        content_ = makeNoEventsPanel();
        break;
    case MeetingRootViewCalendar::Content::events:
        content_ = makeEventsContent();
        break;
    }
    column_->addWidget(content_);
    if (content == MeetingRootViewCalendar::Content::events) {
        // Only the list changes as time passes, through its now line, countdowns and past events,
        // so the other contents need no ticks.
        timelineTimer_->start();
    } else {
        timelineTimer_->stop();
    }
}

// Makes the panel with its notices and the allow-list request, and fills the member pointers that
// updateSignedOutNotices() and sendWhitelistRequest() use. Texts that can change start empty or
// unset and are filled by the update at the end, once all these widgets exist.
QWidget* TodayCalendarSection::makeSignedOutPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("calendarSignedOutPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    const QColor secondary = calendarSecondaryColor(this);
    const QFont small = scaledFont(this, 11.0 / 13.0);

    auto* connectRow = new QHBoxLayout;
    connectRow->setSpacing(8);
    auto* connectButton = new QPushButton(QStringLiteral("Connect to Calendar"));
    connectButton->setObjectName(QStringLiteral("connectCalendarButton"));
    connectButton->setAccessibleName(connectButton->text());
    connectButton->setEnabled(calendar_->isConfigured());
    connect(connectButton, &QPushButton::clicked, this, [this] {
        // The rebuild directly after shows at once whatever signIn() has already changed; later
        // changes arrive through the service's signals.
        calendar_->signIn();
        rebuild();
    });
    connectRow->addWidget(connectButton, 0, Qt::AlignVCenter);
    auto* beta = new QLabel(QStringLiteral("BETA"));
    beta->setObjectName(QStringLiteral("calendarBetaBadge"));
    beta->setAccessibleName(QStringLiteral("BETA"));
    beta->setFont(scaledFont(this, 9.0 / 13.0, QFont::Bold));
    // Half the badge's height, with 2 pixels of padding above and below, gives fully rounded ends:
    // a text height of 12 makes (12 + 4) / 2 = 8.
    const int betaRadius = (QFontMetrics(beta->font()).height() + 4) / 2;
    beta->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: %2px; padding: 2px 5px; }")
            .arg(ThemeColors::underWhiteText(ThemeColors::systemOrange()).name())
            .arg(betaRadius));
    connectRow->addWidget(beta, 0, Qt::AlignVCenter);
    connectRow->addStretch(1);
    column->addLayout(connectRow);

    column->addWidget(calendarDivider());
    column->addWidget(calendarQuiet(calendarWrappingLabel(QStringLiteral("calendarInviteNote"),
        QStringLiteral("Calendar access is invite-only while in beta. Send your email and it can be allow-listed."),
        small, secondary)));
    // Both notices are made whether or not they apply and are then shown or hidden, so they can
    // change later without replacing the panel and the field in it.
    notConfiguredNotice_ = calendarStatusLabel(QStringLiteral("calendarNotConfiguredNotice"),
        QStringLiteral("Google Calendar OAuth is not configured in this build."), small, ThemeColors::systemOrange());
    column->addWidget(notConfiguredNotice_);
    authErrorNotice_
        = calendarStatusLabel(QStringLiteral("calendarAuthErrorNotice"), QString(), small, ThemeColors::systemOrange());
    column->addWidget(authErrorNotice_);

    // the allow-list request: the address and the preferred route, then the other route
    auto* emailRow = new QHBoxLayout;
    emailRow->setSpacing(8);
    // Starts with the address kept from an earlier panel, so going through another content does
    // not lose it.
    emailField_ = new QLineEdit(whitelistEmail_);
    emailField_->setObjectName(QStringLiteral("whitelistEmailField"));
    emailField_->setAccessibleName(QStringLiteral("Email address"));
    emailField_->setPlaceholderText(QStringLiteral("you@example.com"));
    emailField_->setFont(scaledFont(this, 12.0 / 13.0));
    // The handler uses both request buttons, which are made further down. The text must therefore
    // not be changed by code between this connection and their creation.
    connect(emailField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        whitelistEmail_ = text;
        const bool likely = MeetingRootViewWhitelist::isLikelyEmail(text);
        primaryWhitelistButton_->setEnabled(likely);
        secondaryWhitelistButton_->setEnabled(likely);
    });
    emailRow->addWidget(emailField_, 1, Qt::AlignVCenter);
    primaryWhitelistButton_ = new QPushButton;
    primaryWhitelistButton_->setObjectName(QStringLiteral("whitelistPrimaryButton"));
    connect(primaryWhitelistButton_, &QPushButton::clicked, this, [this] { sendWhitelistRequest(true); });
    emailRow->addWidget(primaryWhitelistButton_, 0, Qt::AlignVCenter);
    column->addLayout(emailRow);

    auto* otherRow = new QHBoxLayout;
    otherRow->setSpacing(4);
    const QFont tiny = scaledFont(this, 10.0 / 13.0);
    secondaryWhitelistPrompt_
        = calendarQuiet(calendarLabel(QStringLiteral("whitelistSecondaryPrompt"), QString(), tiny, secondary));
    otherRow->addWidget(secondaryWhitelistPrompt_, 0, Qt::AlignVCenter);
    secondaryWhitelistButton_ = new CalendarLinkButton;
    secondaryWhitelistButton_->setObjectName(QStringLiteral("whitelistSecondaryButton"));
    secondaryWhitelistButton_->setFont(tiny);
    connect(secondaryWhitelistButton_, &QPushButton::clicked, this, [this] { sendWhitelistRequest(false); });
    otherRow->addWidget(secondaryWhitelistButton_, 0, Qt::AlignVCenter);
    otherRow->addStretch(1);
    column->addLayout(otherRow);

    // The field got its first text before the handler was connected, so the buttons' first state
    // has to be set by hand.
    const bool likely = MeetingRootViewWhitelist::isLikelyEmail(whitelistEmail_);
    primaryWhitelistButton_->setEnabled(likely);
    secondaryWhitelistButton_->setEnabled(likely);
    // updateSignedOutNotices() finds the connect button through content_, so content_ must point
    // to the new panel before this method returns it to rebuild().
    content_ = panel;
    updateSignedOutNotices();
    return panel;
}

// Updates texts, visibility and enabled states in place, without touching the address field. It
// may be called only while the sign-in panel is the content, because it uses the notices and
// buttons without null checks.
void TodayCalendarSection::updateSignedOutNotices()
{
    notConfiguredNotice_->setVisible(!calendar_->isConfigured());
    const std::optional<QString>& authError = calendar_->authError();
    authErrorNotice_->setText(authError.value_or(QString()));
    authErrorNotice_->setAccessibleName(authErrorNotice_->text());
    // Visibility depends on whether an error is set, not on its text; without one the text is
    // emptied and the label takes no room.
    authErrorNotice_->setVisible(authError.has_value());
    // The connect button has no member of its own and is looked up by the name that
    // makeSignedOutPanel() gives it.
    if (auto* connectButton = content_->findChild<QPushButton*>(QStringLiteral("connectCalendarButton"))) {
        connectButton->setEnabled(calendar_->isConfigured());
    }
    applyWhitelistLabels(
        MeetingRootViewWhitelist::labels(MeetingRootViewWhitelist::hasReliableMailClient(*workspace_)));
}

// Sets each text together with its accessible name, so that a screen reader does not go on reading
// the label of the other mail route.
void TodayCalendarSection::applyWhitelistLabels(const MeetingRootViewWhitelist::Labels& labels)
{
    primaryWhitelistButton_->setText(labels.primaryButton);
    primaryWhitelistButton_->setAccessibleName(labels.primaryButton);
    secondaryWhitelistPrompt_->setText(labels.secondaryPrompt);
    secondaryWhitelistPrompt_->setAccessibleName(labels.secondaryPrompt);
    secondaryWhitelistButton_->setText(labels.secondaryButton);
    secondaryWhitelistButton_->setAccessibleName(labels.secondaryButton);
}

// Sends the request for the typed address by the route of the first button or of the link. The
// texts and the routes come from one Labels value, so after the click the buttons name the routes
// in use.
void TodayCalendarSection::sendWhitelistRequest(bool primary)
{
    // the default mail application may have changed since the labels were chosen
    const MeetingRootViewWhitelist::Labels labels
        = MeetingRootViewWhitelist::labels(MeetingRootViewWhitelist::hasReliableMailClient(*workspace_));
    applyWhitelistLabels(labels);
    MeetingRootViewWhitelist::sendWhitelistRequest(
        primary ? labels.primaryRoute : labels.secondaryRoute, whitelistEmail_, *workspace_);
}

QWidget* TodayCalendarSection::makeLoadingRow()
{
    auto* loading = new QWidget;
    loading->setObjectName(QStringLiteral("calendarLoadingRow"));
    auto* row = new QHBoxLayout(loading);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new CalendarLoadingSpinner, 0, Qt::AlignVCenter);
    row->addWidget(calendarQuiet(calendarLabel(QStringLiteral("calendarLoadingText"),
                       QStringLiteral("Loading today's events\u2026"), scaledFont(this, 12.0 / 13.0),
                       calendarSecondaryColor(this))),
        0, Qt::AlignVCenter);
    // The stretch keeps the spinner and its text together at the left.
    row->addStretch(1);
    return loading;
}

// Serves both an empty day and a load that brought an error and no events. With an error the title
// says "No events to show", which does not claim that the day is free, and the message stands
// below it in red.
QWidget* TodayCalendarSection::makeNoEventsPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("calendarNoEventsPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    const std::optional<QString>& error = model_->todayEventsError();
    column->addWidget(calendarQuiet(calendarLabel(QStringLiteral("calendarNoEventsTitle"),
        error ? QStringLiteral("No events to show") : QStringLiteral("No events today"), scaledFont(this, 12.0 / 13.0),
        calendarSecondaryColor(this))));
    if (error) {
        QLabel* text = calendarStatusLabel(
            QStringLiteral("calendarNoEventsError"), *error, scaledFont(this, 11.0 / 13.0), ThemeColors::systemRed());
        // Lets the user select the error text, to copy it.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(text);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const QFont smallControl = scaledFont(this, 11.0 / 13.0);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("calendarRefreshButton"));
    refresh->setAccessibleName(refresh->text());
    refresh->setFont(smallControl);
    connect(refresh, &QPushButton::clicked, this, &TodayCalendarSection::refreshCalendar);
    buttons->addWidget(refresh, 0, Qt::AlignVCenter);
    auto* disconnectButton = new QPushButton(QStringLiteral("Disconnect"));
    disconnectButton->setObjectName(QStringLiteral("calendarDisconnectButton"));
    disconnectButton->setAccessibleName(disconnectButton->text());
    disconnectButton->setFont(smallControl);
    // Unlike the sign-in click there is no rebuild() here; the redraw is left to the signals of
    // the model and the service.
    connect(disconnectButton, &QPushButton::clicked, this, [this] { model_->disconnectCalendar(); });
    buttons->addWidget(disconnectButton, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return panel;
}

// Makes the frame of the list, with a banner above it if an error is set, and leaves the rows to
// rebuildTimeline(). The holder and its layout must be set before that call, which returns early
// without a layout.
QWidget* TodayCalendarSection::makeEventsContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("calendarEventsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Kept so that rebuild() can tell whether the banner made here still matches the model's
    // error.
    shownEventsError_ = model_->todayEventsError();
    // The new list starts without rows. If the old snapshot stayed, an unchanged timeline would
    // look already drawn and the list would remain blank.
    shownTimeline_.reset();
    // Events and an error can be present together; the list then stays visible and the error is
    // only a quiet note above it.
    if (const std::optional<QString>& error = model_->todayEventsError()) {
        auto* banner = new QWidget;
        banner->setObjectName(QStringLiteral("calendarErrorBanner"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(6);
        auto* symbol = new QLabel;
        symbol->setObjectName(QStringLiteral("calendarErrorBannerSymbol"));
        SymbolIcon::describe(symbol, QStringLiteral("wifi.slash"));
        const int symbolSize = QFontMetrics(scaledFont(this, 10.0 / 13.0)).height();
        symbol->setPixmap(SymbolIcon::tinted(QStringLiteral("wifi.slash"), ThemeColors::systemOrange(), symbolSize));
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        QLabel* text = calendarQuiet(calendarWrappingLabel(QStringLiteral("calendarErrorBannerText"), *error,
            scaledFont(this, 11.0 / 13.0), calendarSecondaryColor(this)));
        row->addWidget(text, 1, Qt::AlignVCenter);
        column->addWidget(banner);
    }
    auto* backdrop = new CalendarListBackground;
    // a change of skin repaints the list: its rows are made again where their orange changes shade
    backdrop->onPaint = [this, holder = QPointer<QWidget>(backdrop)] {
        if (shownTimeline_ && shownTimeline_->orange != calendarReadable(holder, ThemeColors::systemOrange())) {
            // Rows must not be removed while their parent is painting, so the work waits for the
            // event loop. By then the list may have been deleted or replaced, hence the check that
            // this holder still exists and is the one on show.
            QTimer::singleShot(0, this, [this, holder] {
                if (holder && holder == listHolder_) {
                    rebuildTimeline();
                }
            });
        }
    };
    listHolder_ = backdrop;
    listLayout_ = new QVBoxLayout(listHolder_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    column->addWidget(listHolder_);
    content_ = content;
    rebuildTimeline();
    return content;
}

// Draws the rows, dividers and now line for the present moment. It first gathers what they depend
// on into a snapshot and stops if that equals the last one, so a tick that changes nothing leaves
// the row widgets in place. Otherwise all rows are removed and made again.
void TodayCalendarSection::rebuildTimeline()
{
    // The clock or the time format can be set while another content is shown; there is then no
    // list to draw.
    if (listLayout_ == nullptr) {
        return;
    }
    // Read once, so the countdowns, the past marks and the now line agree with each other even if
    // the time moves on during the work.
    const QDateTime moment = clock_();
    const QList<CalendarEvent>& events = model_->todayEvents();
    const QList<MeetingRootViewCalendar::ListItem> items = MeetingRootViewCalendar::listItems(events, moment);
    // The texts begin with the now line's label, followed by one time text per event: two events
    // give three texts and two past marks. The orange is included because a change of skin can
    // alter it while the events stay the same.
    ShownTimeline shown { events, items, { NowLineView::timeLabelText(moment, shortTime_) }, {},
        calendarReadable(listHolder_, ThemeColors::systemOrange()) };
    for (const CalendarEvent& event : events) {
        shown.texts << CalendarEventRow::timeText(event, shortTime_);
        shown.past << CalendarEventRow::isPast(event, moment);
    }
    if (shownTimeline_ == shown) {
        return;
    }
    // The snapshot holds its own copy of the items, so the local list can still be walked below
    // after the move.
    shownTimeline_ = std::move(shown);
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        // Hiding and unparenting take the row off the screen at once, while deleteLater() lets a
        // row whose click led here finish its event. The layout item itself belongs to the caller
        // after takeAt() and is deleted separately.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (const MeetingRootViewCalendar::ListItem& item : items) {
        switch (item.kind) {
        case MeetingRootViewCalendar::ListItem::Kind::row: {
            // The item holds an index into the events, so the items must come from this same list,
            // as they do above.
            const CalendarEvent& event = events[item.event];
            // The handler keeps its own copy of the event, because the model's list may change
            // before the click, and a guarded pointer to the window state, so a click after that
            // state is gone does nothing.
            listLayout_->addWidget(new CalendarEventRow(
                event, item.countdown,
                [state = QPointer(state_), event] {
                    if (state) {
                        state->startCalendarMeeting(event);
                    }
                },
                moment, shortTime_, listHolder_));
            break;
        }
        case MeetingRootViewCalendar::ListItem::Kind::nowLine:
            // The line gets the same moment and format as the snapshot, so its label is the text
            // that was compared.
            listLayout_->addWidget(new NowLineView(moment, shortTime_, listHolder_));
            break;
        case MeetingRootViewCalendar::ListItem::Kind::divider:
            listLayout_->addWidget(calendarDivider());
            break;
        }
    }
}

// Serves both the header's button and the one in the empty panel. It only asks the model; the
// section is redrawn when the model reports a change.
void TodayCalendarSection::refreshCalendar()
{
    model_->refresh();
}
