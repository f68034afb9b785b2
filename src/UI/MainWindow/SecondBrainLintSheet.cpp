/*
 * Builds a fixed-size dialog around one shared lint run and keeps it in step with that run. The
 * constructor creates the header, the left rail and the detail pane once, then the run's `changed`
 * signal calls `redraw`, which reads the run's whole state again and pushes it into the stored
 * widgets. Clicks flow the other way: Accept and Skip write to the run, while Stop, Apply and
 * Close go to the caller's callbacks. Helpers remember what they last drew, in widget properties
 * or members, so repeated redraws touch little. Leaving the dialog is refused while the run is
 * active.
 */
#include "UI/MainWindow/SecondBrainLintSheet.h"

#include "MainWindow/SecondBrainLintRun.h"
#include "MainWindow/SecondBrainLintSheetPaths.h"
#include "Support/RawValue.h"
#include "UI/Components/CopyButton.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Starts from the application font, or the system's fixed-pitch font, so the family follows the
// desktop while the size is set in pixels.
QFont lintFont(int pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Reads the palette on each call, so the cards and the rail, which call this while painting, take
// up a new palette at their next repaint. The opacity runs from 0 to 1.
QColor lintControlBackground(double opacity)
{
    QColor color = QApplication::palette().color(QPalette::Base);
    color.setAlphaF(float(opacity));
    return color;
}

// Edits a copy of the widget's palette, so its other roles stay as they were. Labels and plain
// frames draw with WindowText; Text covers widgets that draw with that role.
void setLintColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QColor lintSecondaryText()
{
    QColor text = QApplication::palette().color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    return text;
}

// The label has no parent yet; the layout it is added to gives it one. Plain text format matters
// because titles, reasons and messages come from the run, and markup in them must show literally.
// Labels that `redraw` fills start with an empty text.
QLabel* lintLabel(const QString& name, const QString& text, const QFont& font, bool secondary = false)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setAccessibleName(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        setLintColor(label, lintSecondaryText());
    }
    return label;
}

// Writes the text and the accessible name together so that they cannot drift apart, and leaves an
// unchanged label alone because `redraw` comes here on every change of the run.
void setLintLabelText(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
}

// A symbol drawn in a tint; the symbol and tint stay readable as properties.
void setLintSymbol(QLabel* label, const QString& symbol, const QColor& tint, int pixels)
{
    // The two properties are the cache key. The pixel size is not part of it, so a label has to
    // keep to one size: 24 for the header icon, 11 for the progress rows, 13 for the outcome. On a
    // new label the properties are unset, so the first call draws.
    if (label->property("symbol").toString() == symbol && label->property("tint").value<QColor>() == tint) {
        return;
    }
    label->setPixmap(SymbolIcon::tinted(symbol, tint, pixels));
    label->setProperty("symbol", symbol);
    label->setProperty("tint", tint);
}

QFrame* lintDivider(bool vertical)
{
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground colour, so this is what gives the divider its
    // tint.
    setLintColor(line, lintSecondaryText());
    return line;
}

// A rounded card (corner radius 8) filled with the control background.
class LintCard : public QFrame {
public:
    LintCard(const QString& name, double opacity)
        : opacity_(opacity)
    {
        setObjectName(name);
    }

protected:
    // Replaces the painting of QFrame altogether, so no frame border is drawn, only the filled
    // rounded shape.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, lintControlBackground(opacity_));
    }

private:
    double opacity_;
};

// A rail with the control background at 45 %.
class LintRail : public QWidget {
public:
    LintRail() { setObjectName(QStringLiteral("lintLeftRail")); }

protected:
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // handler returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), lintControlBackground(0.45)); }
};

QPushButton* lintButton(const QString& name, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them. With both flags off, Return cannot trigger Apply or Close by accident.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void makeLintProminent(QPushButton* button)
{
    // A style sheet replaces the native look, including the greyed-out state, so the disabled
    // colours need a rule of their own. `lighter(160)` gives a blue 1.6 times as bright.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 12px; }"
                       "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.7); }")
            .arg(ThemeColors::underWhiteText(ThemeColors::systemBlue()).name(),
                ThemeColors::systemBlue().lighter(160).name()));
}

void tintLintButton(QPushButton* button, const std::optional<QColor>& tint)
{
    // Starts from the application palette rather than the button's own, so calling without a tint
    // removes an earlier one.
    QPalette palette = QApplication::palette();
    if (tint) {
        palette.setColor(QPalette::ButtonText, *tint);
    }
    button->setPalette(palette);
    button->setProperty("tint", tint ? QVariant(*tint) : QVariant());
}

} // namespace

// The run must not be null, since it is used here and in every redraw. The callbacks may be empty,
// as each is tested before it is called.
SecondBrainLintSheet::SecondBrainLintSheet(std::shared_ptr<SecondBrainLintRun> run, std::function<void()> onCancel,
    std::function<void()> onApply, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent)
    , run_(std::move(run))
    , onCancel_(std::move(onCancel))
    , onApply_(std::move(onApply))
    , onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("SecondBrainLintSheet"));
    setWindowTitle(QStringLiteral("Linting 2vo Vorez"));
    setAccessibleName(windowTitle());
    setFixedSize(sheetWidth, sheetHeight);

    // The builder methods return widgets without a parent; adding them to these layouts hands them
    // to the sheet. They also fill the member pointers that `redraw` uses, so they must all have
    // run before the first redraw.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header());
    stack->addWidget(lintDivider(false));
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(leftRail());
    columns->addWidget(lintDivider(true));
    // The rail has a fixed width, so this stretch gives the detail pane all the remaining width.
    columns->addWidget(detailPane(), 1);
    stack->addLayout(columns, 1);

    // The shared pointer keeps the run alive as long as the sheet, and naming the sheet as
    // receiver ends the connection when the sheet is destroyed.
    connect(run_.get(), &SecondBrainLintRun::changed, this, &SecondBrainLintSheet::redraw);
    // Shows the state the run has already reached, for which no further signal need come.
    redraw();
}

QString SecondBrainLintSheet::relativePath(const QString& fileURL) const
{
    return SecondBrainLintSheetPaths::relativePath(fileURL, run_->archiveRoot());
}

// The match is exact and case-sensitive. Any other value, such as "low", "High" or an empty
// string, falls through to red.
QColor SecondBrainLintSheet::confidenceColor(const QString& confidence)
{
    if (confidence == QStringLiteral("high")) {
        return ThemeColors::systemGreen();
    }
    if (confidence == QStringLiteral("medium")) {
        return ThemeColors::systemOrange();
    }
    return ThemeColors::systemRed();
}

QString SecondBrainLintSheet::pagesText(const SecondBrainLintRun& run)
{
    // The total is raised to at least the scanned count, so the fraction never passes one: 5
    // scanned with a total of 0 reads "5/5 pages", and 3 scanned of 10 reads "3/10 pages".
    return QStringLiteral("%1/%2 pages").arg(run.scannedPages()).arg(std::max(run.totalPages(), run.scannedPages()));
}

QString SecondBrainLintSheet::pagesRowValue(const SecondBrainLintRun& run)
{
    return QStringLiteral("%1 of %2").arg(run.scannedPages()).arg(std::max(run.totalPages(), run.scannedPages()));
}

QString SecondBrainLintSheet::proposalsHeaderText(const SecondBrainLintRun& run)
{
    return QStringLiteral("%1 proposals \u00b7 %2 accepted").arg(run.proposals().size()).arg(run.acceptedCount());
}

QString SecondBrainLintSheet::reviewCountText(const SecondBrainLintRun& run)
{
    const qsizetype count = run.proposals().size();
    // Only a count of exactly 1 drops the "s": 1 gives "1 merge proposal", while 0 and 2 give "0
    // merge proposals" and "2 merge proposals".
    return QStringLiteral("%1 merge proposal%2 \u00b7 %3 accepted")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"))
        .arg(run.acceptedCount());
}

QWidget* SecondBrainLintSheet::header()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("lintHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("lintIcon"));
    icon_->setFixedSize(34, 34);
    icon_->setAlignment(Qt::AlignCenter);
    top->addWidget(icon_, 0, Qt::AlignTop);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        lintLabel(QStringLiteral("lintTitle"), QStringLiteral("Linting 2vo Vorez"), lintFont(18, QFont::DemiBold)));
    titles->addWidget(lintLabel(
        QStringLiteral("lintSubtitle"), QStringLiteral("Generated pages only"), lintFont(12, QFont::Medium), true));
    // `redraw` casts `status_` back to ElidedLabel to set its full text, so the object stored here
    // must stay of that type.
    auto* status = new ElidedLabel(QStringLiteral("lintStatus"), Qt::ElideMiddle);
    status->setFont(lintFont(12));
    status_ = status;
    titles->addWidget(status_);
    top->addLayout(titles, 1);

    auto* counters = new QVBoxLayout;
    counters->setSpacing(5);
    pages_ = lintLabel(QStringLiteral("lintPagesCount"), QString(), lintFont(12, QFont::Normal, true), true);
    pages_->setAlignment(Qt::AlignRight);
    proposalCount_ = lintLabel(QStringLiteral("lintProposalCount"), QString(), lintFont(11, QFont::Medium), true);
    proposalCount_->setAlignment(Qt::AlignRight);
    counters->addWidget(pages_);
    counters->addWidget(proposalCount_);
    top->addLayout(counters);

    stop_ = lintButton(QStringLiteral("lintStopButton"), QStringLiteral("Stop"));
    close_ = lintButton(QStringLiteral("lintCloseButton"), QStringLiteral("Close"));
    apply_ = lintButton(QStringLiteral("lintApplyButton"), QStringLiteral("Apply accepted"));
    makeLintProminent(close_);
    makeLintProminent(apply_);
    // Stop only informs the caller. The sheet stays open and changes its buttons once the run
    // reports that it is no longer running. The test is needed because calling an empty
    // std::function throws.
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (onCancel_) {
            onCancel_();
        }
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (onApply_) {
            onApply_();
        }
    });
    // The button does not hide the sheet itself; that is left to the callback.
    connect(close_, &QPushButton::clicked, this, [this] {
        if (onClose_) {
            onClose_();
        }
    });
    // All three share one place in the header, and `redraw` shows exactly one of them at a time.
    for (QPushButton* button : { stop_, close_, apply_ }) {
        top->addWidget(button, 0, Qt::AlignTop);
    }
    column->addLayout(top);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("lintProgressBar"));
    // Progress arrives as a fraction, so 1000 steps let the bar move by a tenth of a percent.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    column->addWidget(progress_);
    return header;
}

// Returns just the two labels that change later. The row widget itself is not returned, and the
// caller reaches it as the parent of the icon.
SecondBrainLintSheet::ProgressRow SecondBrainLintSheet::lintProgressRow(const QString& title)
{
    // added to the rail by the caller through the icon's parent row
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("lintProgressRow_") + title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    ProgressRow parts { new QLabel,
        lintLabel(QStringLiteral("lintProgressValue_") + title, QString(), lintFont(12, QFont::Normal, true), true) };
    parts.icon->setObjectName(QStringLiteral("lintProgressIcon_") + title);
    parts.icon->setFixedSize(14, 14);
    // The layout is installed on `row`, so adding the icon makes `row` its parent. `leftRail`
    // depends on this to find the widget it has to insert.
    layout->addWidget(parts.icon);
    layout->addWidget(lintLabel(QStringLiteral("lintProgressTitle_") + title, title, lintFont(12, QFont::DemiBold)));
    layout->addStretch(1);
    layout->addWidget(parts.value);
    return parts;
}

// Active gives an orange dotted circle, inactive a muted checkmark. The `active` property records
// the state alongside the drawing.
void SecondBrainLintSheet::setProgressRowActive(const ProgressRow& row, bool active)
{
    setLintSymbol(row.icon, active ? QStringLiteral("circle.dotted") : QStringLiteral("checkmark.circle"),
        active ? ThemeColors::systemOrange() : lintSecondaryText(), 11);
    row.icon->setProperty("active", active);
}

// Hands the status label back through `status` so that later redraws can update it; the card owns
// the label.
QWidget* SecondBrainLintSheet::checkCard(const QString& title, QLabel** status)
{
    auto* card = new LintCard(QStringLiteral("lintCheckCard"), 0.55);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    layout->addWidget(lintLabel(QStringLiteral("lintCheckTitle"), title, lintFont(12, QFont::DemiBold)));
    *status = lintLabel(QStringLiteral("lintCheckStatus"), QString(), lintFont(11, QFont::Normal, true), true);
    layout->addWidget(*status);
    return card;
}

QWidget* SecondBrainLintSheet::leftRail()
{
    auto* rail = new LintRail;
    rail->setFixedWidth(280);
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(lintLabel(
        QStringLiteral("lintProgressHeading"), QStringLiteral("Lint progress"), lintFont(12, QFont::DemiBold), true));
    const auto addRow = [column, this](const QString& title) {
        ProgressRow row = lintProgressRow(title);
        // Without this the row would stay a parentless widget and never appear in the rail.
        column->addWidget(row.icon->parentWidget());
        return row;
    };
    pagesRow_ = addRow(QStringLiteral("Pages"));
    proposalsRow_ = addRow(QStringLiteral("Proposals"));
    acceptedRow_ = addRow(QStringLiteral("Accepted"));
    appliedRow_ = addRow(QStringLiteral("Applied"));
    column->addWidget(lintDivider(false));
    column->addWidget(
        lintLabel(QStringLiteral("lintChecksHeading"), QStringLiteral("Checks"), lintFont(12, QFont::DemiBold), true));
    for (const QString& title : { QStringLiteral("Duplicate entities"), QStringLiteral("Duplicate topics"),
             QStringLiteral("Duplicate claims") }) {
        QLabel* status = nullptr;
        column->addWidget(checkCard(title, &status));
        // Kept in a list because `redraw` gives all the checks the same text.
        checkStatuses_ << status;
    }
    column->addStretch(1);
    // Captures its own shared pointer instead of the sheet, so the run stays alive for the button,
    // and the trace is read when the function is called, not when the rail is built.
    copyTrace_ = new CopyButton([run = run_] { return run->trace(); }, QStringLiteral("Copy trace"));
    copyTrace_->setObjectName(QStringLiteral("lintCopyTraceButton"));
    copyTrace_->setToolTip(QStringLiteral("Copy lint scan trace and proposals"));
    column->addWidget(copyTrace_, 0, Qt::AlignLeft);
    return rail;
}

QWidget* SecondBrainLintSheet::terminalView()
{
    terminal_ = new QPlainTextEdit;
    terminal_->setObjectName(QStringLiteral("lintTerminal"));
    terminal_->setAccessibleName(QStringLiteral("Lint scan trace"));
    terminal_->setReadOnly(true);
    // Must follow `setReadOnly`, which resets the interaction flags; the other way round, keyboard
    // selection would be lost.
    terminal_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    terminal_->setFont(lintFont(12, QFont::Normal, true));
    terminal_->setFrameShape(QFrame::NoFrame);
    terminal_->document()->setDocumentMargin(14);
    // light text on the dark terminal, whatever the palette
    terminal_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(0,0,0,199); color: white; border-radius: 8px; }"));
    return terminal_;
}

QWidget* SecondBrainLintSheet::resultCard()
{
    auto* card = new LintCard(QStringLiteral("lintOutcomeCard"), 0.55);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* image = new QLabel;
    // `redraw` finds this label only by its object name, so the two strings have to change
    // together.
    image->setObjectName(QStringLiteral("lintOutcomeIcon"));
    titleRow->addWidget(image);
    outcomeTitle_ = lintLabel(QStringLiteral("lintOutcomeTitle"), QString(), lintFont(13, QFont::DemiBold));
    titleRow->addWidget(outcomeTitle_);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    outcomeText_ = lintLabel(QStringLiteral("lintOutcomeText"), QString(), lintFont(12));
    outcomeText_->setWordWrap(true);
    // Lets the user select and copy the message, which may be an error text.
    outcomeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(outcomeText_);
    return card;
}

// Stacks the terminal, the review list and the outcome card. Which of them show is decided in
// `redraw`; terminal and review have equal stretch and share the height when both are visible,
// while the card takes only what it needs.
QWidget* SecondBrainLintSheet::detailPane()
{
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("lintDetailPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    terminalSection_ = new QWidget;
    auto* terminalColumn = new QVBoxLayout(terminalSection_);
    terminalColumn->setContentsMargins(0, 0, 0, 0);
    terminalColumn->setSpacing(14);
    terminalTitle_ = lintLabel(QStringLiteral("lintTerminalTitle"), QString(), lintFont(15, QFont::DemiBold));
    terminalColumn->addWidget(terminalTitle_);
    terminalColumn->addWidget(terminalView(), 1);
    column->addWidget(terminalSection_, 1);

    reviewSection_ = new QWidget;
    reviewSection_->setObjectName(QStringLiteral("lintReviewSection"));
    auto* reviewColumn = new QVBoxLayout(reviewSection_);
    reviewColumn->setContentsMargins(0, 0, 0, 0);
    reviewColumn->setSpacing(14);
    auto* heading = new QHBoxLayout;
    auto* headingTexts = new QVBoxLayout;
    headingTexts->setSpacing(3);
    headingTexts->addWidget(lintLabel(
        QStringLiteral("lintReviewTitle"), QStringLiteral("Review proposed changes"), lintFont(16, QFont::DemiBold)));
    reviewCount_ = lintLabel(QStringLiteral("lintReviewCount"), QString(), lintFont(11, QFont::Normal, true), true);
    headingTexts->addWidget(reviewCount_);
    heading->addLayout(headingTexts);
    heading->addStretch(1);
    auto* acceptAll = lintButton(QStringLiteral("lintAcceptAllButton"), QStringLiteral("Accept all"));
    auto* skipAll = lintButton(QStringLiteral("lintSkipAllButton"), QStringLiteral("Skip all"));
    const auto setAll = [this](bool accepted) {
        // Loops over a copy, so the loop stays valid whatever `setProposalAccepted` and its
        // listeners do to the run's list meanwhile.
        const QList<SecondBrainLintProposal> proposals = run_->proposals();
        for (const SecondBrainLintProposal& proposal : proposals) {
            run_->setProposalAccepted(proposal, accepted);
        }
    };
    // `setAll` is copied into the handler because the local one is gone once this method returns.
    connect(acceptAll, &QPushButton::clicked, this, [setAll] { setAll(true); });
    connect(skipAll, &QPushButton::clicked, this, [setAll] { setAll(false); });
    heading->addWidget(acceptAll, 0, Qt::AlignBottom);
    heading->addWidget(skipAll, 0, Qt::AlignBottom);
    reviewColumn->addLayout(heading);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("lintProposalScroll"));
    // Makes the list follow the viewport's width, so long reasons wrap and no horizontal scroll
    // bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    // This stretch keeps the rows at the top and must remain the last item: `redrawProposals`
    // removes rows until only one item is left.
    rows_->addStretch(1);
    scroll->setWidget(list);
    reviewColumn->addWidget(scroll, 1);
    column->addWidget(reviewSection_, 1);

    outcome_ = resultCard();
    column->addWidget(outcome_);
    return pane;
}

// Builds one row and registers its buttons. The index only makes the object names distinct; it
// must match the proposal's place in the run's list.
QWidget* SecondBrainLintSheet::proposalRow(const SecondBrainLintProposal& proposal, int index)
{
    const QString suffix = QString::number(index);
    auto* row = new LintCard(QStringLiteral("lintProposalRow_") + suffix, 0.55);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(lintLabel(QStringLiteral("lintProposalTitle_") + suffix,
        rawValue(proposal.kind) + QStringLiteral(": ") + proposal.sourceTitle, lintFont(13, QFont::DemiBold)));
    auto* confidence = lintLabel(QStringLiteral("lintProposalConfidence_") + suffix,
        proposal.categoryLabel() + QStringLiteral(" \u00b7 ") + proposal.confidence + QStringLiteral(" confidence"),
        lintFont(11, QFont::Normal, true));
    setLintColor(confidence, confidenceColor(proposal.confidence));
    confidence->setProperty("tint", confidenceColor(proposal.confidence));
    texts->addWidget(confidence);
    top->addLayout(texts, 1);

    auto* accept = lintButton(QStringLiteral("lintAcceptButton_") + suffix, QStringLiteral("Accept"));
    auto* skip = lintButton(QStringLiteral("lintSkipButton_") + suffix, QStringLiteral("Skip"));
    // The position in this list is how later redraws pair buttons with proposals, so rows have to
    // be built in proposal order after the list has been cleared.
    rowButtons_.append(std::pair { accept, skip });
    showAccepted(accept, skip, proposal.accepted);
    // The handler holds its own copy, because the reference may not outlive this call. It changes
    // only the run; the buttons' look is updated by `redrawProposals`.
    connect(accept, &QPushButton::clicked, this, [this, proposal] { run_->setProposalAccepted(proposal, true); });
    connect(skip, &QPushButton::clicked, this, [this, proposal] { run_->setProposalAccepted(proposal, false); });
    top->addWidget(accept, 0, Qt::AlignTop);
    top->addWidget(skip, 0, Qt::AlignTop);
    column->addLayout(top);

    column->addWidget(lintLabel(QStringLiteral("lintProposalTarget_") + suffix,
        QStringLiteral("Merge into: ") + proposal.targetTitle, lintFont(12, QFont::Medium)));
    auto* reason = lintLabel(QStringLiteral("lintProposalReason_") + suffix, proposal.reason, lintFont(12), true);
    reason->setWordWrap(true);
    column->addWidget(reason);
    auto* paths = new ElidedLabel(QStringLiteral("lintProposalPaths_") + suffix, Qt::ElideMiddle);
    paths->setFont(lintFont(10, QFont::Normal, true));
    setLintColor(paths, lintSecondaryText());
    paths->setFullText(relativePath(proposal.sourceURL) + QStringLiteral(" -> ") + relativePath(proposal.targetURL));
    column->addWidget(paths);
    return row;
}

// There are just two states, so a proposal that is not accepted looks skipped from the start:
// outlined checkmark and red cross. Accepted turns this into a green filled checkmark and a plain
// circle. The symbol alone serves as the cache key because the tint always changes with it.
void SecondBrainLintSheet::showAccepted(QPushButton* accept, QPushButton* skip, bool accepted)
{
    const QString acceptSymbol
        = accepted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("checkmark.circle");
    const QString skipSymbol = accepted ? QStringLiteral("circle") : QStringLiteral("xmark.circle.fill");
    if (accept->property("symbol").toString() != acceptSymbol) {
        accept->setIcon(SymbolIcon::icon(acceptSymbol));
        accept->setProperty("symbol", acceptSymbol);
        tintLintButton(accept, accepted ? std::optional(ThemeColors::systemGreen()) : std::nullopt);
    }
    if (skip->property("symbol").toString() != skipSymbol) {
        skip->setIcon(SymbolIcon::icon(skipSymbol));
        skip->setProperty("symbol", skipSymbol);
        tintLintButton(skip, accepted ? std::nullopt : std::optional(ThemeColors::systemRed()));
    }
}

void SecondBrainLintSheet::redrawProposals()
{
    QList<QUuid> wanted;
    for (const SecondBrainLintProposal& proposal : run_->proposals()) {
        wanted.append(proposal.id);
    }
    // Compares ids in order. With rows A, B shown, A, B again only refreshes the buttons, whereas
    // A, B, C or B, A rebuilds the list. Keeping the rows spares the widget the user has just
    // clicked. Two empty lists count as equal.
    if (wanted == shownRows_) {
        // the same rows: only the accepted flags may have changed
        for (qsizetype i = 0; i < rowButtons_.size(); ++i) {
            showAccepted(rowButtons_[i].first, rowButtons_[i].second, run_->proposals()[i].accepted);
        }
        return;
    }
    shownRows_ = wanted;
    // Drops the button pointers before their rows are scheduled for deletion, so none is left
    // dangling.
    rowButtons_.clear();
    // the rows before the final stretch
    while (rows_->count() > 1) {
        // `takeAt` passes the layout item to the caller, but deleting the item does not delete its
        // widget; both need their own cleanup.
        QLayoutItem* item = rows_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, since a redraw can be running inside a click from
            // one of these rows. Until then the row is still a child of the list, so it is hidden
            // to keep it from showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    int index = 0;
    for (const SecondBrainLintProposal& proposal : run_->proposals()) {
        // Inserting at the index, not appending, keeps the stretch behind the last row.
        rows_->insertWidget(index, proposalRow(proposal, index));
        ++index;
    }
}

// Derives everything from the run's current state, not from what changed, so it may be called at
// any time after construction and any number of times.
void SecondBrainLintSheet::redraw()
{
    const SecondBrainLintRun& run = *run_;
    const bool running = run.isRunning();
    const bool failed = run.errorMessage().has_value();
    // An error or a result message ends the run. Neither running nor ended means the proposals
    // await a decision.
    const bool ended = failed || run.resultMessage().has_value();
    const bool hasProposals = !run.proposals().isEmpty();

    setLintSymbol(icon_, failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("checklist"),
        failed ? ThemeColors::systemRed() : ThemeColors::systemOrange(), 24);
    static_cast<ElidedLabel*>(status_)->setFullText(run.status());
    setLintColor(status_, failed ? ThemeColors::systemRed() : lintSecondaryText());
    status_->setProperty("tint", failed ? ThemeColors::systemRed() : lintSecondaryText());
    setLintLabelText(pages_, pagesText(run));
    setLintLabelText(proposalCount_, proposalsHeaderText(run));

    // Running shows Stop, ended shows Close, and the state between them shows Apply, which stays
    // disabled until at least one proposal is accepted.
    stop_->setVisible(running);
    close_->setVisible(!running && ended);
    apply_->setVisible(!running && !ended);
    apply_->setEnabled(run.acceptedCount() > 0);

    // Adding 0.5 rounds to the nearest step, as the cast cuts off decimals: 0.4567 becomes 457.2
    // and then 457, not 456.
    progress_->setValue(int(run.progressFraction() * 1000 + 0.5));
    const QColor barTint = failed ? ThemeColors::systemRed() : ThemeColors::systemOrange();
    if (progress_->property("tint").value<QColor>() != barTint) {
        // a style sheet is costly to apply: only when the tint changes, not on every report
        progress_->setStyleSheet(
            QStringLiteral("QProgressBar { border: none; background: rgba(128,128,128,60); border-radius: 3px; }"
                           "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                .arg(barTint.name()));
        progress_->setProperty("tint", barTint);
    }

    setLintLabelText(pagesRow_.value, pagesRowValue(run));
    setLintLabelText(proposalsRow_.value, QString::number(run.proposals().size()));
    setLintLabelText(acceptedRow_.value, QString::number(run.acceptedCount()));
    setLintLabelText(appliedRow_.value, QString::number(run.appliedChanges()));
    // Pages and Proposals are active while the run is going, Accepted once it has stopped without
    // a result message, and Applied as soon as there is one.
    setProgressRowActive(pagesRow_, running);
    setProgressRowActive(proposalsRow_, running);
    setProgressRowActive(acceptedRow_, !running && !run.resultMessage());
    setProgressRowActive(appliedRow_, run.resultMessage().has_value());
    for (QLabel* status : checkStatuses_) {
        setLintLabelText(status, running ? QStringLiteral("scanning...") : QStringLiteral("complete"));
    }

    // The trace gives way to the review once scanning has stopped with proposals to show; without
    // proposals it stays visible as the result.
    terminalSection_->setVisible(running || !hasProposals);
    setLintLabelText(terminalTitle_, running ? QStringLiteral("Scanning pages") : QStringLiteral("Result"));
    const QString trace = run.trace().isEmpty() ? QStringLiteral("[status] Preparing lint scan...") : run.trace();
    if (trace != shownTrace_) {
        // The texts differ and one starts with the other, so the trace is longer and `at` stays in
        // range. With "a\nb" shown and "a\nb\nc" new, the character at 3 is the line break and "c"
        // is appended. The break is left out because appending starts a new line anyway. If the
        // last line itself grew, as in "a\nbc", the whole text is set again.
        if (!shownTrace_.isEmpty() && trace.startsWith(shownTrace_) && trace.at(shownTrace_.size()) == u'\n') {
            // the trace only grows: append its new lines
            terminal_->appendPlainText(trace.mid(shownTrace_.size() + 1));
        } else {
            terminal_->setPlainText(trace);
        }
        shownTrace_ = trace;
        // Follows the newest line, but only when the trace has changed, so other redraws leave the
        // user's scroll position alone.
        terminal_->verticalScrollBar()->setValue(terminal_->verticalScrollBar()->maximum());
    }

    reviewSection_->setVisible(hasProposals);
    setLintLabelText(reviewCount_, reviewCountText(run));
    redrawProposals();

    outcome_->setVisible(ended);
    auto* outcomeIcon = outcome_->findChild<QLabel*>(QStringLiteral("lintOutcomeIcon"));
    // An error takes precedence if a result message is set as well. With neither, the card is
    // hidden and its old contents do not matter.
    if (failed) {
        setLintLabelText(outcomeTitle_, QStringLiteral("Error"));
        setLintColor(outcomeTitle_, ThemeColors::systemRed());
        setLintSymbol(outcomeIcon, QStringLiteral("exclamationmark.triangle"), ThemeColors::systemRed(), 13);
        setLintLabelText(outcomeText_, *run.errorMessage());
        setLintColor(outcomeText_, ThemeColors::systemRed());
    } else if (run.resultMessage()) {
        setLintLabelText(outcomeTitle_, QStringLiteral("Result"));
        setLintColor(outcomeTitle_, ThemeColors::systemGreen());
        setLintSymbol(outcomeIcon, QStringLiteral("checkmark.circle"), ThemeColors::systemGreen(), 13);
        setLintLabelText(outcomeText_, *run.resultMessage());
        setLintColor(outcomeText_, QApplication::palette().color(QPalette::WindowText));
    }
}

// Escape comes here directly, and closing the window arrives through `QDialog::closeEvent`. While
// the run is active both are refused, which leaves Stop as the way to end it.
void SecondBrainLintSheet::reject()
{
    if (run_->isRunning()) {
        return;
    }
    // The callback may close the sheet and so enter this method again; the flag, set before the
    // call, stops it from being called a second time.
    if (!closing_) {
        closing_ = true;
        if (onClose_) {
            // the presenter may close the sheet from here
            onClose_();
        }
    }
    // The callback may already have hidden the sheet, in which case rejecting again is skipped.
    // The sheet must still exist when the callback returns, because its visibility is read here.
    if (isVisible()) {
        QDialog::reject();
    }
}

void SecondBrainLintSheet::closeEvent(QCloseEvent* event)
{
    if (run_->isRunning()) {
        // Ignoring the event keeps the window open; otherwise the base class handles it and calls
        // `reject` for a visible dialog.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
