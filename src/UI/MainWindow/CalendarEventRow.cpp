/*
 * Builds one row of an event list in a single pass: the constructor asks the static text functions
 * what to show, makes just the labels and the button this event calls for, and lays them out from
 * left to right. The row changes nothing afterwards, so a changed event or a later moment needs a
 * new row. The attendee label, the countdown badge and the start button stay null when left out,
 * and users of their getters must expect that. The static functions keep no state and can be
 * called without a row.
 */
#include "UI/MainWindow/CalendarEventRow.h"

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/ScaledFont.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The system's fixed-pitch font at the size the reference's font has times `scale`.
QFont calendarRowMonospaced(const QWidget* reference, double scale, QFont::Weight weight)
{
    // The reference's font must be sized in points, since pointSizeF() is -1 for a font sized in
    // pixels. A 13 pt font with a scale of 12/13 gives 12 pt.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(reference->font().pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

// Qt's labels draw their text with WindowText and its buttons with ButtonText; setting both lets
// one helper serve either kind.
void setCalendarRowTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The system orange as it is, for the badge's border and the button's pressed fill; their texts
// use the readable shade worked out in the constructor.
QString orangeAt(double opacity)
{
    const QColor orange = ThemeColors::systemOrange();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(orange.red()).arg(orange.green()).arg(orange.blue()).arg(opacity);
}

} // namespace

// past_ is settled here from `now` and does not flip as time goes on. The child widgets start
// without a parent and get the row as theirs when the layout takes them.
CalendarEventRow::CalendarEventRow(const CalendarEvent& event, const std::optional<QString>& countdownText,
    std::function<void()> onStart, const QDateTime& now, const ShortTime& shortTime, QWidget* parent)
    : QWidget(parent)
    , time_(new QLabel)
    , title_(new ElidedLabel(QStringLiteral("calendarEventTitle"), Qt::ElideRight))
    , past_(isPast(event, now))
{
    setObjectName(QStringLiteral("calendarEventRow"));
    setAccessibleName(event.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // the countdown's and the start button's orange in the shade that reads on the list
    const QColor orange = ThemeColors::readableInChosenSkin(ThemeColors::systemOrange(), palette());

    time_->setObjectName(QStringLiteral("calendarEventTime"));
    time_->setText(timeText(event, shortTime));
    time_->setAccessibleName(time_->text());
    time_->setFont(calendarRowMonospaced(this, 12.0 / 13.0, QFont::Normal));
    // The same width in each row keeps the titles of a list aligned, whatever the time text.
    time_->setFixedWidth(70);
    time_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCalendarRowTextColor(time_, secondary);
    row->addWidget(time_, 0, Qt::AlignVCenter);

    title_->setFullText(event.title);
    title_->setFont(scaledFont(this, 1.0));
    // With its own width ignored and stretch 1, the title takes what the other parts leave and may
    // shrink to 8, so a long one does not push the badge or the button out.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setMinimumWidth(8);
    setCalendarRowTextColor(title_, past_ ? secondary : palette().color(QPalette::WindowText));
    row->addWidget(title_, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    if (const std::optional<QString> attendees = attendeeText(event.attendeeCount)) {
        attendees_ = new QLabel(*attendees);
        attendees_->setObjectName(QStringLiteral("calendarEventAttendees"));
        attendees_->setAccessibleName(*attendees);
        attendees_->setFont(scaledFont(this, 11.0 / 13.0));
        setCalendarRowTextColor(attendees_, secondary);
        row->addWidget(attendees_, 0, Qt::AlignVCenter);
    }

    if (countdownText) {
        badge_ = new QLabel(*countdownText);
        badge_->setObjectName(QStringLiteral("calendarEventCountdown"));
        badge_->setAccessibleName(*countdownText);
        badge_->setFont(scaledFont(this, 11.0 / 13.0, QFont::Medium));
        // Half the badge's height rounds its ends fully: the text plus 4 for 1 px of padding and 1
        // px of border above and below. A font height of 14 gives (14 + 4) / 2 = 9.
        const int radius = (QFontMetrics(badge_->font()).height() + 4) / 2;
        badge_->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; border: 1px solid %2; border-radius: %3px; "
                           "padding: 1px 7px; }")
                .arg(orange.name(), orangeAt(0.4))
                .arg(radius));
        row->addWidget(badge_, 0, Qt::AlignVCenter);
    }

    if (!event.isAllDay) {
        // "&&": a single ampersand would mark a shortcut letter
        start_ = new QPushButton(QString(startButtonText(event)).replace(u'&', QStringLiteral("&&")));
        start_->setObjectName(QStringLiteral("calendarEventStartButton"));
        start_->setAccessibleName(startButtonText(event));
        start_->setFont(scaledFont(this, 11.0 / 13.0, QFont::Medium));
        const int iconSize = QFontMetrics(scaledFont(this, 9.0 / 13.0)).height() - 2;
        start_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("play.fill"), orange, iconSize)));
        start_->setIconSize(QSize(iconSize, iconSize));
        start_->setCursor(Qt::PointingHandCursor);
        // The same rule with 3 px of padding and 1 px of border on each side, hence 8: a font
        // height of 14 gives 11.
        const int radius = (QFontMetrics(start_->font()).height() + 8) / 2;
        start_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                             "border-radius: %2px; padding: 3px 9px; }"
                                             "QPushButton:pressed { background: %3; }")
                                  .arg(orange.name())
                                  .arg(radius)
                                  .arg(orangeAt(0.15)));
        // Calling an empty std::function throws, so a row made without a handler ignores the
        // press.
        connect(start_, &QPushButton::clicked, this, [onStart = std::move(onStart)] {
            if (onStart) {
                onStart();
            }
        });
        row->addWidget(start_, 0, Qt::AlignVCenter);
    }
}

// The all-day flag wins over a start date. `shortTime` is called just for a timed event with a
// start, and must not be empty then.
QString CalendarEventRow::timeText(const CalendarEvent& event, const ShortTime& shortTime)
{
    if (event.isAllDay) {
        return QStringLiteral("All day");
    }
    if (!event.startDate) {
        return QString();
    }
    return shortTime(*event.startDate);
}

std::optional<QString> CalendarEventRow::attendeeText(int attendeeCount)
{
    if (attendeeCount < 1) {
        return std::nullopt;
    }
    if (attendeeCount == 1) {
        return QStringLiteral("1 person");
    }
    return QString::number(attendeeCount) + QStringLiteral(" people");
}

// An event that ends exactly at `now` is not past yet, and one without an end never is.
bool CalendarEventRow::isPast(const CalendarEvent& event, const QDateTime& now)
{
    return event.endDate && *event.endDate < now;
}

QString CalendarEventRow::startButtonText(const CalendarEvent& event)
{
    return event.meetLink ? QStringLiteral("Start & Join") : QStringLiteral("Start");
}
