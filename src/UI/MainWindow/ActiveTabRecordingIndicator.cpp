/*
 * Ties a badge with a running time and a stop button to one tab's recording state. The constructor
 * builds the row, connects to the tab's recording signal and calls `follow` once; each later
 * signal calls `follow` again, which shows or hides the badge and starts or stops the timer
 * together. The stop button only reports the click, and the badge stays until the tab's own state
 * changes.
 */
#include "UI/MainWindow/ActiveTabRecordingIndicator.h"

#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/Components/RecordingDot.h"
#include "UI/MainWindow/LiveDurationView.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

// `tab` and its transcript must not be null. `duration_` is initialised from `tab_`, not from the
// moved-from parameter, so `tab_` must stay declared before it.
ActiveTabRecordingIndicator::ActiveTabRecordingIndicator(std::shared_ptr<OpenMeetingTab> tab,
    std::function<void()> onStop, std::function<QDateTime()> clock, QWidget* parent)
    : QWidget(parent)
    , tab_(std::move(tab))
    , onStop_(std::move(onStop))
    , duration_(new LiveDurationView(tab_->transcript()->startDate(), std::move(clock)))
    , stop_(new QPushButton(QStringLiteral("Stop recording")))
{
    setObjectName(QStringLiteral("ActiveTabRecordingIndicator"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* time = new QHBoxLayout;
    time->setSpacing(6);
    time->addWidget(new RecordingDot(8), 0, Qt::AlignVCenter);
    // Fixed-width digits keep the time from changing width, and the button beside it from
    // shifting, as the seconds pass.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF() * 0.85);
    duration_->setFont(digits);
    QPalette muted = duration_->palette();
    muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    duration_->setPalette(muted);
    time->addWidget(duration_, 0, Qt::AlignVCenter);
    row->addLayout(time);

    stop_->setObjectName(QStringLiteral("stopRecording"));
    stop_->setAccessibleName(stop_->text());
    stop_->setCursor(Qt::PointingHandCursor);
    // The button can be reached with the Tab key, but clicking it doesn't take the keyboard focus
    // from where the user was typing.
    stop_->setFocusPolicy(Qt::TabFocus);
    QFont caption = stop_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    stop_->setFont(caption);
    stop_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 9px;"
                                        " padding: 4px 10px; }")
                             .arg(ThemeColors::underWhiteText(ThemeColors::systemRed()).name()));
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (onStop_) {
            onStop_();
        }
    });
    row->addWidget(stop_, 0, Qt::AlignVCenter);

    connect(tab_.get(), &OpenMeetingTab::isRecordingChanged, this, &ActiveTabRecordingIndicator::follow);
    // The signal reports only later changes, so a tab that is already recording needs this first
    // call.
    follow();
}

// Both conditions are needed: a tab flagged as recording without a session gets no badge. As only
// the recording signal leads to a new check, the session has to be in place when that signal
// arrives.
bool ActiveTabRecordingIndicator::showsFor(const OpenMeetingTab& tab)
{
    return tab.isRecording() && tab.session() != nullptr;
}

void ActiveTabRecordingIndicator::follow()
{
    const bool shown = showsFor(*tab_);
    // never shown as a window of its own before it is placed
    if (!shown) {
        hide();
    } else if (parentWidget() != nullptr) {
        show();
    }
    if (shown) {
        // Read again at every start, since the date passed in the constructor may predate this
        // recording.
        duration_->setStartDate(tab_->transcript()->startDate());
        duration_->timer()->start();
    } else {
        duration_->timer()->stop();
    }
}
