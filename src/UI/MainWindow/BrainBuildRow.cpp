/*
 * Shows the build status as a button and a line of text, and turns a click into a request on the
 * window state. Both the status signal and the generating signal lead to one refresh, which works
 * out the whole row anew from the current values, so neither signal has to carry data or arrive in
 * a certain order.
 */
#include "UI/MainWindow/BrainBuildRow.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "MainWindow/WikiGenerationFlows.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/CapsuleButton.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QFont brainBuildRowFont(QFont font, double points, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace

BrainBuildRow::BrainBuildRow(MeetingWindowState& state, WikiGenerationFlows& flows, QWidget* parent)
    : QWidget(parent)
    , state_(&state)
    , flows_(&flows)
    , symbol_(new QLabel)
    , button_(new CapsuleButton(QStringLiteral("brainBuildButton"), QStringLiteral("arrow.right")))
    , count_(new QLabel)
{
    setObjectName(QStringLiteral("brainBuildRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    symbol_->setObjectName(QStringLiteral("brainBuildSymbol"));
    SymbolIcon::describe(symbol_, QStringLiteral("brain.head.profile"));
    // The symbol is as tall as a line of the count's 11 point text, so the two match beside each
    // other.
    const int symbolSize = QFontMetrics(brainBuildRowFont(font(), 11)).height();
    symbol_->setPixmap(SymbolIcon::tinted(QStringLiteral("brain.head.profile"), secondary, symbolSize));
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    // The click starts no generation itself: it opens the tab and raises a flag in the window
    // state. The button is not disabled here but in refresh, once the generating flag changes.
    connect(button_, &QPushButton::clicked, this, [this] {
        state_->openSecondBrain();
        state_->setPendingGenerateWikiBatch(true);
    });
    row->addWidget(button_, 0, Qt::AlignVCenter);

    count_->setObjectName(QStringLiteral("brainBuildCount"));
    count_->setFont(brainBuildRowFont(font(), 11));
    QPalette countPalette = count_->palette();
    countPalette.setColor(QPalette::WindowText, secondary);
    count_->setPalette(countPalette);
    // the window gives it the skin's quiet colour
    count_->setProperty("quietText", true);
    count_->setWordWrap(true); // the empty archive's sentence wraps in a narrow window
    row->addWidget(count_, 1, Qt::AlignVCenter);

    connect(flows_, &WikiGenerationFlows::brainBuildStatusChanged, this, &BrainBuildRow::refresh);
    connect(state_, &MeetingWindowState::isGeneratingMeetingWikiChanged, this, &BrainBuildRow::refresh);
    // The signals tell only of later changes; this call shows what is already known.
    refresh();
}

QString BrainBuildRow::emptyArchiveText()
{
    return QStringLiteral("No meetings yet: start a personal note or an ad hoc meeting above, or import from Granola. "
                          "2vo Vorez is built from them.");
}

// With no status, both the button and the text are hidden. Not built with a count of 0 shows only
// the sentence, and with 12 it shows the build button and "12 meetings available". Built offers
// the update even with "0 pages".
void BrainBuildRow::refresh()
{
    const std::optional<BrainBuildStatus>& status = flows_->brainBuildStatus();
    // The count means available meetings before the first build and pages after it, so only the
    // unbuilt case needs at least 1.
    const bool offered = status && (status->kind == BrainBuildStatus::Case::built || status->count >= 1);
    button_->setVisible(offered);
    // an archive with nothing in it yet says where to begin, rather than showing a lone picture
    const bool emptyArchive = status && status->kind == BrainBuildStatus::Case::notBuilt && status->count == 0;
    count_->setVisible(offered || emptyArchive);
    if (!offered) {
        if (emptyArchive) {
            count_->setText(emptyArchiveText());
            count_->setAccessibleName(count_->text());
        }
        // The hidden button keeps its old text and enabled state; both are set again before it is
        // next offered. Past this point the status is known to hold a value.
        return;
    }
    if (status->kind == BrainBuildStatus::Case::notBuilt) {
        button_->setText(QStringLiteral("Build 2vo Vorez"));
        button_->setToolTip(
            QStringLiteral("Build generated 2vo Vorez pages for the next 50 unprocessed meetings or notes."));
        count_->setText(QString::number(status->count) + QStringLiteral(" meetings available"));
    } else {
        button_->setText(QStringLiteral("Update 2vo Vorez"));
        button_->setToolTip(
            QStringLiteral("Update the 2vo Vorez by adding the next 50 unprocessed meetings or notes."));
        count_->setText(QString::number(status->count) + QStringLiteral(" pages"));
    }
    // The accessible names repeat the visible texts, so they must be set after either branch has
    // chosen them.
    button_->setAccessibleName(button_->text());
    count_->setAccessibleName(count_->text());
    button_->setEnabled(!state_->isGeneratingMeetingWiki());
}
