/*
 * Shows one recording as a list row whose labels are filled once, in the constructor, from the
 * row's own copy of the entry. After that only the hover state changes: the enter and leave
 * handlers set a flag and request a repaint, and `paintEvent` draws the highlight from that flag.
 * The row handles no clicks itself.
 */
#include "UI/SettingsWindow/CompactTranscriptionLabEntryRow.h"

#include "Support/ReferenceDate.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CompactTranscriptionLabEntryRow::CompactTranscriptionLabEntryRow(TranscriptionLabEntry entry, QWidget* parent)
    : QWidget(parent)
    , entry_(std::move(entry))
{
    setObjectName(QStringLiteral("entryRow"));
    setAttribute(Qt::WA_Hover);
    // Reads `entry_`, not the parameter, which has been moved from by now.
    const QString title = titleText(entry_);
    // Assistive tools get the full text even where the visible label cuts it.
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 14, 10, 14);
    row->setSpacing(16);

    // Time and date both come from this one local value, so they agree around midnight: 23:30 UTC
    // shows as 01:30 on the next day in a UTC+2 zone.
    const QDateTime created = ReferenceDate::fromSecondsSinceReference(entry_.createdAt).toLocalTime();
    const QLocale locale;
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    auto* when = new QHBoxLayout;
    when->setSpacing(8);
    auto* time = new QLabel(locale.toString(created.time(), QLocale::ShortFormat), this);
    time->setObjectName(QStringLiteral("entryRowTime"));
    time->setFont(SettingsFonts::subheadline(QFont::DemiBold));
    when->addWidget(time);
    auto* date = new QLabel(locale.toString(created.date(), QLocale::ShortFormat), this);
    date->setObjectName(QStringLiteral("entryRowDate"));
    date->setFont(SettingsFonts::caption());
    SettingsFonts::makeSecondary(date);
    when->addWidget(date);
    when->addStretch(1);
    left->addLayout(when);
    // at most two lines, cut with "…": a long transcript (also one without spaces) never widens
    // the row past the page
    auto* text = new ElidedLabel(QStringLiteral("entryRowTitle"), Qt::ElideRight, this);
    text->setFont(SettingsFonts::body());
    text->setMaximumLines(2);
    text->setFullText(title);
    left->addWidget(text);
    // The stretch factor gives spare width to the text side, so the duration and chevron stay at
    // the right edge.
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    auto* duration = new QLabel(TranscriptionLabDiarizationSummaryView::formattedDuration(entry_.audioDuration), this);
    duration->setObjectName(QStringLiteral("entryRowDuration"));
    duration->setFont(SettingsFonts::caption(QFont::Medium));
    SettingsFonts::makeSecondary(duration);
    right->addWidget(duration, 0, Qt::AlignRight);
    auto* chevron = new QLabel(this);
    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.35f);
    chevron->setPixmap(SymbolIcon::tinted(QStringLiteral("chevron.right"), tertiary, 10));
    right->addWidget(chevron, 0, Qt::AlignRight);
    // Takes the spare height, keeping the duration and chevron at the top when the text wraps to
    // two lines.
    right->addStretch(1);
    row->addLayout(right);
}

QString CompactTranscriptionLabEntryRow::titleText(const TranscriptionLabEntry& entry)
{
    // A transcription can be present yet empty, so both conditions are tested: an empty corrected
    // text with the raw text "hello" gives "hello".
    if (entry.correctedTranscription && !entry.correctedTranscription->isEmpty()) {
        return *entry.correctedTranscription;
    }
    if (entry.rawTranscription && !entry.rawTranscription->isEmpty()) {
        return *entry.rawTranscription;
    }
    return QStringLiteral("Recording without transcription");
}

void CompactTranscriptionLabEntryRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    isHovered_ = true;
    // Only schedules the repaint; the flag must be set for `paintEvent` to pick it up.
    update();
}

void CompactTranscriptionLabEntryRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    isHovered_ = false;
    update();
}

void CompactTranscriptionLabEntryRow::paintEvent(QPaintEvent*)
{
    // Without hover nothing is painted, so the parent's background shows through.
    if (!isHovered_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.08f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    // Qt paints child widgets after their parent, so the labels stay on top of this fill.
    painter.fillPath(path, fill);
}
