/*
 * Lays out one linked speaker as a line of labels with an unlink button, and adds the evidence
 * below only when there is some. The row changes no data itself: a click just runs the closure it
 * was given, and whoever supplied that closure decides what becomes of the link and of the row.
 */
#include "UI/SettingsWindow/RecognizedVoiceLinkedSpeakerProfileRow.h"

#include "Support/UuidString.h"
#include "UI/Components/SettingsFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

RecognizedVoiceLinkedSpeakerProfileRow::RecognizedVoiceLinkedSpeakerProfileRow(
    TranscriptionLabSpeakerProfile profile, std::function<void()> onUnlink, QWidget* parent)
    : QWidget(parent)
    , profile_(std::move(profile))
    , onUnlink_(std::move(onUnlink))
{
    setObjectName(QStringLiteral("linkedSpeakerRow"));
    setAccessibleName(profile_.recognizedVoiceLinkID());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* speaker = new QLabel(profile_.speakerID, this);
    speaker->setObjectName(QStringLiteral("linkedSpeakerID"));
    speaker->setFont(SettingsFonts::caption(QFont::Medium));
    line->addWidget(speaker);
    auto* entry = new QLabel(UuidString::from(profile_.entryID).left(8), this);
    entry->setObjectName(QStringLiteral("linkedSpeakerEntry"));
    entry->setFont(SettingsFonts::caption2());
    SettingsFonts::makeSecondary(entry);
    line->addWidget(entry);
    line->addStretch(1);
    unlinkButton_ = new QPushButton(QStringLiteral("Unlink"), this);
    unlinkButton_->setObjectName(QStringLiteral("unlinkSpeaker"));
    unlinkButton_->setAccessibleName(QStringLiteral("Unlink"));
    unlinkButton_->setFont(SettingsFonts::caption());
    unlinkButton_->setFocusPolicy(Qt::TabFocus);
    // An empty closure makes the button do nothing. The closure runs inside the button's own click
    // signal, so the row and its button have to live until it returns.
    connect(unlinkButton_, &QPushButton::clicked, this, [this] {
        if (onUnlink_) {
            onUnlink_();
        }
    });
    line->addWidget(unlinkButton_);
    column->addLayout(line);
    if (!profile_.evidenceTranscript.isEmpty()) {
        auto* evidence = new QLabel(profile_.evidenceTranscript, this);
        evidence->setObjectName(QStringLiteral("linkedSpeakerEvidence"));
        evidence->setFont(SettingsFonts::caption());
        evidence->setWordWrap(true);
        // two lines at most: a longer text shows its first two, not the middle of it
        evidence->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The limit comes from the label's font, so the font has to be set first. With a line
        // spacing of 14 the label gets at most 28 pixels and the rest of the text is cut off.
        evidence->setMaximumHeight(evidence->fontMetrics().lineSpacing() * 2);
        SettingsFonts::makeSecondary(evidence);
        column->addWidget(evidence);
    }
}

void RecognizedVoiceLinkedSpeakerProfileRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    // The separator takes the lowest pixel row, y = 39 in a row 40 high; the bottom margin of 6
    // keeps the child widgets clear of it.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
