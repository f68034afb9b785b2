/*
 * Shows a question-and-answer panel: a resizable response area with header, trace, thread and
 * apply bar above an input row. The panel changes the model from its controls and redraws from the
 * model's signals, so the model is the state that the widgets follow. Signals mark the thread or
 * the trace dirty; redrawNow then rebuilds the dirty parts and ends in refresh, which sets
 * visibility, texts and the spinner timer. While an answer streams, scheduleRedraw groups growing
 * text into fewer draws, but a turn that changes its shape is drawn at once. Both areas must be
 * built before the first rebuild or refresh, because those use the widgets without checking them.
 */
#include "UI/MainWindow/AskPanelView.h"

#include "MainWindow/AskPanelModel.h"
#include "MainWindow/AskPanelTextFormats.h"
#include "UI/Components/CopyButton.h"
#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/AttachmentChip.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/QAAnswerView.h"
#include "UI/ThemeColors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The widget's text colour with its alpha replaced, not multiplied, so applying it again to a
// colour that is already faded gives the same strength.
QColor secondaryColor(const QWidget* widget, float alpha = 0.6f)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

// Fixes the faded colour from the palette as it is at the time of the call. A label not yet in the
// panel takes its colour from the palette it was created with.
void setSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(widget));
    widget->setPalette(palette);
}

void setPointSize(QWidget* widget, double size, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    widget->setFont(font);
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// The object name doubles as the accessible name when there is no text, so an icon-only button
// needs a readable name set afterwards, as `send_` does. One `size` serves as both the icon's edge
// in pixels and the font's point size.
QToolButton* borderlessButton(const QString& name, const QString& text, const QString& symbol, double size)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setText(text);
    button->setAccessibleName(text.isEmpty() ? name : text);
    if (!symbol.isEmpty()) {
        button->setIcon(SymbolIcon::icon(symbol));
        button->setIconSize(QSize(int(size), int(size)));
        button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    }
    setPointSize(button, size);
    return button;
}

// Empties a layout, spacers included, so the caller must add its stretch again. It works from the
// front until takeAt returns null, which also makes an empty layout a no-op.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deletion waits for the event loop because a chip's own remove callback can lead
            // here; deleting the chip at once would destroy an object whose handler is still
            // running. Hiding it first keeps it from being seen until then.
            widget->deleteLater();
        }
        delete item;
    }
}

// The band over the response area: the grip in its middle, the up-down cursor, and a drag that
// moves the area's top edge with the pointer.
class ResizeHandle : public QWidget {
public:
    explicit ResizeHandle(AskPanelModel& model)
        : model_(&model)
    {
        setObjectName(QStringLiteral("qaResizeHandle"));
        setAccessibleName(QStringLiteral("Resize answers"));
        setFixedHeight(AskPanelView::handleHeight);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor band = palette().color(QPalette::Mid);
        band.setAlphaF(0.5f);
        painter.fillRect(rect(), band);
        // Centred by taking half its own size from the middle: in a band 400 wide the grip starts
        // at 200 - 18 = 182 and ends at 218.
        const QRectF grip(width() / 2.0 - 18, height() / 2.0 - 1.5, 36, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(secondaryColor(this));
        painter.drawRoundedRect(grip, 1.5, 1.5);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The grab point within the band is the reference for the whole drag; the moves try to
        // bring the band back under the pointer at this same y.
        grabY_ = event->position().y();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton)) {
            return;
        }
        const double distance = event->position().y() - grabY_;
        // Movement of less than one pixel does not start a drag, so a plain click leaves the
        // height alone. Once a drag has begun, smaller steps count too.
        if (!dragging_ && std::abs(distance) < 1) {
            return;
        }
        // Up is negative, so moving up enlarges the area. Pressed at y = 4 and moved to y = -6,
        // the distance is -10 and a height of 300 becomes 310, if that is within the limits. The
        // model's signal runs refresh, the band moves up by 10, and the pointer is at y = 4 again,
        // so the next move adds only its own distance.
        dragging_ = true;
        // measured in the band's own coordinates, which move with the area's top edge
        model_->setQaResponseHeight(AskPanelView::clampedResponseHeight(model_->qaResponseHeight() - distance));
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

private:
    AskPanelModel* model_;
    double grabY_ = 0;
    bool dragging_ = false;
};

// A plain widget that paints one fill over its whole rectangle. The fill may be translucent, in
// which case the background behind it shows through.
class TintedBar : public QWidget {
public:
    explicit TintedBar(QColor fill)
        : fill_(fill)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
    }

private:
    QColor fill_;
};

// The trace: one line of text per event in one read-only document, so that a run of a thousand
// events costs a thousand short blocks laid out once each, not a thousand labels asked for their
// height at every layout pass. As tall as its lines, at most `traceMaximumHeight`, then scrolling.
class TraceView : public QTextEdit {
public:
    // Takes the panel only to read its colours; no reference is kept and the view is created
    // without a parent, which it gets from the layout it is added to.
    explicit TraceView(const QWidget& panel)
    {
        setObjectName(QStringLiteral("qaTrace"));
        setAccessibleName(QStringLiteral("Trace"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The height is fixed because fitHeight sets it from the content; the width follows the
        // panel.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setUndoRedoEnabled(false);
        document()->setDocumentMargin(8);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(10);
        document()->setDefaultFont(mono);
        QPalette tint = palette();
        const QColor window = panel.palette().color(QPalette::Window);
        const QColor text = panel.palette().color(QPalette::WindowText);
        // the secondary colour at 6% over the window
        const auto mix = [](int under, int over) { return int(std::lround(under * 0.94 + over * 0.06)); };
        // The parts are mixed into one opaque colour. White under black text gives 255 * 0.94 + 0
        // * 0.06 = 239.7, rounded to 240 for each channel.
        tint.setColor(QPalette::Base,
            QColor(mix(window.red(), text.red()), mix(window.green(), text.green()), mix(window.blue(), text.blue())));
        tint.setColor(QPalette::Text, secondaryColor(&panel));
        setPalette(tint);
        // The height depends on wrapping, so it must follow the layout: a narrower panel wraps
        // lines and makes the document taller with no line added.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TraceView::fitHeight);
        fitHeight();
    }

    // Counts appended texts, not visible rows. rebuildTrace uses it as the index of the first
    // event that is not drawn yet, so it must go up by exactly one per text.
    qsizetype lineCount() const { return lines_; }
    void clearLines()
    {
        clear();
        lines_ = 0;
        // Called again after the count is reset, because a size change signalled during clear()
        // was still measured with the old count.
        fitHeight();
    }
    // Appends one line per text, in one edit: only the new blocks are laid out.
    void appendLines(const QStringList& texts)
    {
        if (texts.isEmpty()) {
            return;
        }
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (const QString& text : texts) {
            // An empty document already holds one block, so the first text goes into it. Inserting
            // a block there would leave a blank line at the top.
            if (lines_ > 0) {
                QTextBlockFormat spaced;
                spaced.setTopMargin(2);
                cursor.insertBlock(spaced);
            }
            // a line of several text lines stays one block
            QString line = text;
            line.replace(u'\n', QChar::LineSeparator);
            cursor.insertText(line);
            // Counted before the edit block ends, since the layout that follows may call
            // fitHeight, which treats a count of zero as empty.
            ++lines_;
        }
        cursor.endEditBlock();
    }

private:
    // An empty document still measures one text line, so the empty case uses the margins alone: 2
    // * 8 = 16 pixels. Otherwise the height is rounded up, so that a fraction of a pixel does not
    // bring up the scroll bar, and it stops at the maximum.
    void fitHeight()
    {
        const double content = lines_ == 0 ? 2 * document()->documentMargin() : document()->size().height();
        setFixedHeight(std::min(int(std::ceil(content)) + 2 * frameWidth(), AskPanelView::traceMaximumHeight));
    }

    qsizetype lines_ = 0;
};

// The cast holds because buildResponseArea creates `trace_` as a TraceView. Whoever changes that
// creation must change this too.
TraceView& traceLines(QTextEdit* box)
{
    return *static_cast<TraceView*>(box);
}

} // namespace

// ---- Pure rules ---------------------------------------------------------------------------------

bool AskPanelView::hasResponseContent(bool isLoading, qsizetype traceEvents, qsizetype turns)
{
    return isLoading || traceEvents > 0 || turns > 0;
}

// Decides from plain values which parts are shown, without touching a widget; refresh applies the
// result. The cost is taken from the last turn alone, so it disappears while a new last turn has
// no usage yet. The apply bar needs a finished, non-empty last answer besides the offer itself.
AskPanelView::Visibility AskPanelView::visibility(
    const QList<QATurn>& thread, qsizetype traceEvents, bool isLoading, bool canOfferApply)
{
    Visibility shown;
    shown.spinner = isLoading;
    shown.stop = isLoading;
    // The emptiness test comes first because last() needs at least one turn. refresh relies on
    // this flag when it dereferences the last turn's usage.
    shown.cost = !thread.isEmpty() && thread.last().usage.has_value();
    shown.traceToggle = traceEvents > 0;
    shown.copyThread = !thread.isEmpty() || traceEvents > 0;
    shown.applyBar = canOfferApply && !isLoading && !thread.isEmpty() && !thread.last().answer.isEmpty();
    return shown;
}

double AskPanelView::clampedResponseHeight(double height)
{
    return std::clamp(height, minimumResponseHeight, maximumResponseHeight);
}

// Turns are numbered from 1. One turn with usage and one event gives six lines: Q1, A1, the usage
// in brackets, an empty line, the trace heading and the event. A turn without an answer still gets
// its A line, and with no events the trace heading is left out.
QString AskPanelView::fullThreadDebugText(const QList<QATurn>& thread, const QList<QAEvent>& trace)
{
    QStringList lines;
    for (qsizetype index = 0; index < thread.size(); ++index) {
        const QATurn& turn = thread[index];
        const QString number = QString::number(index + 1);
        lines << QStringLiteral("Q") + number + QStringLiteral(": ") + turn.question;
        lines << QStringLiteral("A") + number + QStringLiteral(": ") + turn.answer;
        if (turn.usage) {
            lines << QStringLiteral("    [") + AskPanelTextFormats::usageFooterText(*turn.usage) + QStringLiteral("]");
        }
        lines << QString();
    }
    if (!trace.isEmpty()) {
        lines << QStringLiteral("--- TRACE ---");
        for (const QAEvent& event : trace) {
            lines << AskPanelTextFormats::formatTraceLine(event);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The numbers fill the places in order: 1200, 300, 1000 and 0 give "1200 in / 300 out · 1000 cache
// read / 0 cache write".
QString AskPanelView::costToolTip(const QAUsage& usage)
{
    return QStringLiteral("%1 in / %2 out · %3 cache read / %4 cache write")
        .arg(usage.inputTokens)
        .arg(usage.outputTokens)
        .arg(usage.cacheReadTokens)
        .arg(usage.cacheWriteTokens);
}

// ---- Widgets ------------------------------------------------------------------------------------

AskPanelView::AskPanelView(AskPanelModel& model, std::shared_ptr<AskPanelWindow> window, QWidget* parent)
    : QWidget(parent)
    , model_(&model)
    , window_(std::move(window))
    , spinnerTimer_(new QTimer(this))
    , redrawTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("askPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both areas come first: the connections and the rebuilds further down use their widgets.
    buildResponseArea();
    buildInputArea();
    layout->addWidget(responseArea_);
    layout->addWidget(inputArea_);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] {
        // Escape does nothing while the answers are hidden, so it never opens them.
        if (responseArea_->isVisible()) {
            setCollapsed(true);
        }
    });
    // The key works only while the focus is in the panel or one of its children, which leaves
    // Escape free for the rest of the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);

    spinnerTimer_->setInterval(SpinnerIcon::intervalMs);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % SpinnerIcon::steps;
        const QPixmap frame = SpinnerIcon::frame(spinnerStep_, secondaryColor(this)).pixmap(10, 10);
        // One timer drives all spinner labels. They are found by their property at each tick, so
        // the spinner of a turn created later joins in without being registered, and one that is
        // deleted needs no removal.
        for (QLabel* spinner : findChildren<QLabel*>()) {
            if (spinner->property("spinner").toBool()) {
                spinner->setPixmap(frame);
            }
        }
    });

    redrawTimer_->setSingleShot(true);
    connect(redrawTimer_, &QTimer::timeout, this, &AskPanelView::redrawNow);
    connect(model_, &AskPanelModel::qaThreadChanged, this, [this] {
        // a new turn, or one that changes its shape, shows at once; a growing answer waits its turn
        if (threadChangesShape()) {
            threadDirty_ = true;
            redrawNow();
        } else {
            scheduleRedraw(true, false);
        }
    });
    // The start and the end of a run are drawn without delay. At the end this also brings in the
    // last text that was still waiting for the redraw timer.
    connect(model_, &AskPanelModel::qaIsLoadingChanged, this, [this] {
        threadDirty_ = true;
        redrawNow();
    });
    // The thread is marked too, because a turn that is still waiting shows the status line in its
    // own row.
    connect(model_, &AskPanelModel::qaStatusLineChanged, this, [this] { scheduleRedraw(true, false); });
    connect(model_, &AskPanelModel::qaTraceExpandedChanged, this, [this] {
        traceDirty_ = true;
        redrawNow();
    });
    connect(&model_->qaTranscript(), &QATranscript::eventsChanged, this, [this] {
        // Remembers that the list was emptied, even if it fills again before the next draw. With 5
        // lines drawn, then a clear and 7 new events, the count alone would look like 2 added
        // events and the 5 old lines would stay.
        if (model_->qaTranscript().events().isEmpty()) {
            traceStale_ = true;
        }
        scheduleRedraw(false, true);
    });
    connect(model_, &AskPanelModel::qaResponseHeightChanged, this, &AskPanelView::refresh);
    connect(model_, &AskPanelModel::isApplyingDossierChanged, this, &AskPanelView::refresh);
    connect(model_, &AskPanelModel::dossierApplyOfferChanged, this, &AskPanelView::refresh);
    connect(model_, &AskPanelModel::qaAttachmentsChanged, this, &AskPanelView::rebuildChips);
    connect(model_, &AskPanelModel::qaQuestionChanged, this, [this] {
        // Text typed by the user comes back here through the model. Setting the same text again
        // would move the cursor to the end, so only a real difference is written.
        if (field_->text() != model_->qaQuestion()) {
            field_->setText(model_->qaQuestion());
        }
        refresh();
    });
    // The model may already hold attachments, a thread and events when the panel is created, and
    // no signal will announce those.
    rebuildChips();
    rebuildThread();
    rebuildTrace();
    refresh();
}

void AskPanelView::buildResponseArea()
{
    responseArea_ = new QWidget;
    responseArea_->setObjectName(QStringLiteral("qaResponseArea"));
    auto* area = new QVBoxLayout(responseArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);

    handle_ = new ResizeHandle(*model_);
    area->addWidget(handle_);

    // header
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("qaHeader"));
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    headerColumn->addWidget(divider());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(6);
    headerSpinner_ = new QLabel;
    headerSpinner_->setObjectName(QStringLiteral("qaHeaderSpinner"));
    headerSpinner_->setAccessibleName(QStringLiteral("Answering"));
    // This property is what the spinner timer looks for; without it the label would stay blank.
    headerSpinner_->setProperty("spinner", true);
    headerSpinner_->setFixedSize(10, 10);
    row->addWidget(headerSpinner_);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("qaStatusLine"));
    status_->setAccessibleName(QStringLiteral("Status"));
    setPointSize(status_, 11);
    setSecondary(status_);
    status_->setMinimumWidth(40);
    // The text's own width is ignored, so a long status cannot widen the panel. refresh shortens
    // the text to the width the label gets.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(status_, 1);
    cost_ = new QLabel;
    cost_->setObjectName(QStringLiteral("qaRunningCost"));
    cost_->setAccessibleName(QStringLiteral("Running cost"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    cost_->setFont(mono);
    setSecondary(cost_);
    row->addWidget(cost_);
    traceToggle_ = borderlessButton(
        QStringLiteral("qaTraceToggle"), QStringLiteral("Show trace"), QStringLiteral("chevron.right"), 11);
    connect(
        traceToggle_, &QToolButton::clicked, this, [this] { model_->setQaTraceExpanded(!model_->qaTraceExpanded()); });
    row->addWidget(traceToggle_);
    // Receives a function instead of a text, so the thread and the trace can be read from the
    // model when the text is asked for, not when the button is built.
    copyThread_
        = new CopyButton([this] { return fullThreadDebugText(model_->qaThread(), model_->qaTranscript().events()); },
            QStringLiteral("Copy thread"));
    copyThread_->setObjectName(QStringLiteral("qaCopyThread"));
    copyThread_->setToolTip(QStringLiteral("Copy the full conversation and trace for debugging"));
    row->addWidget(copyThread_);
    stop_ = borderlessButton(QStringLiteral("qaStop"), QStringLiteral("Stop"), {}, 11);
    connect(stop_, &QToolButton::clicked, this, [this] { model_->stop(); });
    row->addWidget(stop_);
    collapse_
        = borderlessButton(QStringLiteral("qaCollapse"), QStringLiteral("Hide"), QStringLiteral("chevron.down"), 11);
    collapse_->setToolTip(QStringLiteral("Hide the answers (Escape); the conversation stays"));
    connect(collapse_, &QToolButton::clicked, this, [this] { setCollapsed(true); });
    row->addWidget(collapse_);
    headerColumn->addLayout(row);
    area->addWidget(header_);

    // trace
    trace_ = new TraceView(*this);
    // The holder carries the insets around the trace. refresh hides the holder, not the trace
    // alone, so that no empty margin is left behind.
    auto* traceHolder = new QWidget;
    auto* traceInset = new QVBoxLayout(traceHolder);
    traceInset->setContentsMargins(16, 0, 16, 6);
    traceInset->addWidget(trace_);
    traceHolder->setObjectName(QStringLiteral("qaTraceHolder"));
    area->addWidget(traceHolder);

    // thread
    threadDivider_ = divider();
    area->addWidget(threadDivider_);
    threadScroll_ = new QScrollArea;
    threadScroll_->setObjectName(QStringLiteral("qaThread"));
    threadScroll_->setWidgetResizable(true);
    threadScroll_->setFrameShape(QFrame::NoFrame);
    threadScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    threadLayout_ = new QVBoxLayout(column);
    threadLayout_->setContentsMargins(16, 10, 16, 10);
    threadLayout_->setSpacing(14);
    threadLayout_->setAlignment(Qt::AlignTop);
    threadScroll_->setWidget(column);
    // The thread is the stretching part of an area with a fixed height: it gets what the header,
    // the trace and the apply bar leave over.
    area->addWidget(threadScroll_, 1);
    // the end follows the content while an answer grows
    connect(threadScroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (property("followEnd").toBool()) {
            threadScroll_->verticalScrollBar()->setValue(max);
        }
    });

    // apply bar
    QColor barFill = ThemeColors::systemOrange();
    barFill.setAlphaF(0.08f);
    applyBar_ = new TintedBar(barFill);
    applyBar_->setObjectName(QStringLiteral("qaApplyBar"));
    auto* barColumn = new QVBoxLayout(applyBar_);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(divider());
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(16, 8, 16, 8);
    barRow->setSpacing(10);
    apply_ = new QPushButton;
    apply_->setObjectName(QStringLiteral("qaApplyDossier"));
    apply_->setDefault(true);
    setPointSize(apply_, 12, QFont::Medium);
    QPalette tint = apply_->palette();
    tint.setColor(QPalette::Button, ThemeColors::underWhiteText(ThemeColors::systemOrange()));
    tint.setColor(QPalette::ButtonText, Qt::white);
    apply_->setPalette(tint);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // The offer is read at the click and not captured when the button is built, since it can
        // change or go away in between.
        if (const auto pending = window_->pendingDossierApply()) {
            model_->applyDossier(*pending);
        }
    });
    barRow->addWidget(apply_);
    discard_ = new QPushButton(QStringLiteral("Discard"));
    discard_->setObjectName(QStringLiteral("qaDiscardDossier"));
    discard_->setAccessibleName(QStringLiteral("Discard"));
    setPointSize(discard_, 12);
    connect(discard_, &QPushButton::clicked, this, [this] { window_->setPendingDossierApply(std::nullopt); });
    barRow->addWidget(discard_);
    barRow->addStretch(1);
    auto* note = new QLabel(QStringLiteral("Merges with existing dossier (LLM call). Aliases & sources stay."));
    note->setObjectName(QStringLiteral("qaApplyNote"));
    setPointSize(note, 10);
    setSecondary(note);
    barRow->addWidget(note);
    barColumn->addLayout(barRow);
    area->addWidget(applyBar_);
}

void AskPanelView::buildInputArea()
{
    inputArea_ = new QWidget;
    inputArea_->setObjectName(QStringLiteral("qaInputArea"));
    auto* column = new QVBoxLayout(inputArea_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // rebuildChips finds its target by searching this row for a scroll area and casting the inner
    // layout to QHBoxLayout. Keep one scroll area in the row and that layout type.
    chipsRow_ = new QWidget;
    chipsRow_->setObjectName(QStringLiteral("qaAttachmentChips"));
    auto* chipsColumn = new QVBoxLayout(chipsRow_);
    chipsColumn->setContentsMargins(0, 0, 0, 0);
    chipsColumn->setSpacing(0);
    chipsColumn->addWidget(divider());
    auto* chipsScroll = new QScrollArea;
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setWidgetResizable(true);
    // Neither scroll bar is shown, as the row is only 36 pixels high; the scroll area keeps many
    // chips from widening the panel.
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* chips = new QWidget;
    auto* chipsLayout = new QHBoxLayout(chips);
    chipsLayout->setContentsMargins(16, 6, 16, 6);
    chipsLayout->setSpacing(6);
    chipsLayout->addStretch(1);
    chipsScroll->setWidget(chips);
    chipsScroll->setFixedHeight(36);
    chipsColumn->addWidget(chipsScroll);
    column->addWidget(chipsRow_);

    column->addWidget(divider());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    auto* cpu = new QLabel;
    cpu->setObjectName(QStringLiteral("qaCpuSymbol"));
    cpu->setAccessibleName(QStringLiteral("Local model"));
    cpuSymbol_ = cpu;
    cpu->setPixmap(SymbolIcon::tinted(QStringLiteral("cpu"), secondaryColor(this), 12));
    row->addWidget(cpu);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("qaQuestionField"));
    field_->setAccessibleName(QStringLiteral("Question"));
    field_->setPlaceholderText(QStringLiteral("Ask the local 2vo Vorez..."));
    field_->setFrame(false);
    setPointSize(field_, 13);
    // textEdited fires for the user's typing but not for setText, so writing the model's question
    // into the field does not send it back to the model.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setQaQuestion(text); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_->askAcrossMeetings(); });
    row->addWidget(field_, 1);
    inputSpinner_ = new QLabel;
    inputSpinner_->setObjectName(QStringLiteral("qaInputSpinner"));
    inputSpinner_->setAccessibleName(QStringLiteral("Answering"));
    inputSpinner_->setProperty("spinner", true);
    inputSpinner_->setFixedSize(10, 10);
    row->addWidget(inputSpinner_);
    send_ = borderlessButton(QStringLiteral("qaSend"), {}, QStringLiteral("arrow.up.circle.fill"), 16);
    // Replaces the object name that borderlessButton uses when a button has no text.
    send_->setAccessibleName(QStringLiteral("Ask"));
    send_->setIcon(SymbolIcon::tinted(QStringLiteral("arrow.up.circle.fill"), ThemeColors::systemOrange(), 16));
    connect(send_, &QToolButton::clicked, this, [this] { model_->askAcrossMeetings(); });
    row->addWidget(send_);
    expand_ = borderlessButton(
        QStringLiteral("qaExpand"), QStringLiteral("Show answers"), QStringLiteral("chevron.up"), 11);
    expand_->setToolTip(QStringLiteral("Show the conversation again"));
    connect(expand_, &QToolButton::clicked, this, [this] { setCollapsed(false); });
    row->addWidget(expand_);
    newConversation_ = borderlessButton(
        QStringLiteral("qaNewConversation"), QStringLiteral("New"), QStringLiteral("plus.message"), 11);
    newConversation_->setToolTip(QStringLiteral("Start a new conversation (clears the thread)"));
    connect(newConversation_, &QToolButton::clicked, this, [this] { model_->startNewQAConversation(); });
    row->addWidget(newConversation_);
    column->addLayout(row);
}

// Builds the chips anew from the model on each change. The stretch at the end keeps them to the
// left and has to be added again, because clearLayout took it out with the rest.
void AskPanelView::rebuildChips()
{
    auto* scroll = chipsRow_->findChild<QScrollArea*>();
    auto* layout = static_cast<QHBoxLayout*>(scroll->widget()->layout());
    clearLayout(layout);
    for (const QAAttachment& attachment : model_->qaAttachments()) {
        // The callback keeps its own copy of the id: the reference into the attachment list is
        // gone by the time the chip is used.
        const QString id = attachment.id;
        layout->addWidget(new AttachmentChip(attachment, [this, id] { model_->removeAttachment(id); }));
    }
    layout->addStretch(1);
    chipsRow_->setVisible(!model_->qaAttachments().isEmpty());
}

// The shape says which widgets a turn needs, and a turn view is replaced only when it changes. A
// streaming turn with no text is waiting; its first text makes it answered, and later text keeps
// that shape and is updated in place. A turn that stops streaming without text is bare: the
// question only.
AskPanelView::TurnView::Shape AskPanelView::shapeOf(const QATurn& turn)
{
    if (turn.isStreaming && turn.answer.isEmpty()) {
        return TurnView::Shape::waiting;
    }
    return turn.answer.isEmpty() ? TurnView::Shape::bare : TurnView::Shape::answered;
}

// Creates only the widgets that the shape needs and leaves the other pointers unset, which is how
// updateTurnView knows what to fill. The view has no parent until rebuildThread puts it into the
// thread's layout.
AskPanelView::TurnView AskPanelView::makeTurnView(const QATurn& turn)
{
    TurnView shown;
    shown.id = turn.id;
    shown.shape = shapeOf(turn);
    shown.view = new QWidget;
    shown.view->setObjectName(QStringLiteral("qaTurn"));
    shown.column = new QVBoxLayout(shown.view);
    shown.column->setContentsMargins(0, 0, 0, 0);
    shown.column->setSpacing(6);

    auto* questionRow = new QHBoxLayout;
    questionRow->setSpacing(6);
    auto* marker = new QLabel(QStringLiteral("\u203A"));
    marker->setObjectName(QStringLiteral("qaQuestionMarker"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    marker->setFont(mono);
    QPalette tertiary = marker->palette();
    tertiary.setColor(QPalette::WindowText, secondaryColor(this, 0.4f));
    marker->setPalette(tertiary);
    questionRow->addWidget(marker, 0, Qt::AlignTop);
    auto* question = new QLabel(turn.question);
    question->setObjectName(QStringLiteral("qaQuestion"));
    // Keeps a question that contains markup as it was typed; by default a label may take such text
    // for rich text.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setPointSize(question, 12, QFont::Medium);
    setSecondary(question);
    questionRow->addWidget(question, 1, Qt::AlignTop);
    shown.column->addLayout(questionRow);

    if (shown.shape == TurnView::Shape::waiting) {
        auto* waitRow = new QHBoxLayout;
        waitRow->setSpacing(6);
        auto* spinner = new QLabel;
        spinner->setObjectName(QStringLiteral("qaTurnSpinner"));
        spinner->setProperty("spinner", true);
        spinner->setFixedSize(10, 10);
        waitRow->addWidget(spinner);
        shown.status = new QLabel;
        shown.status->setObjectName(QStringLiteral("qaTurnStatus"));
        setPointSize(shown.status, 12);
        setSecondary(shown.status);
        waitRow->addWidget(shown.status, 1);
        shown.column->addLayout(waitRow);
    } else if (shown.shape == TurnView::Shape::answered) {
        // The guarded pointer turns a link click into a no-op once the panel is gone.
        QPointer<AskPanelView> self(this);
        shown.answer = new QAAnswerView(turn.answer, [self](const QUrl& url) {
            if (self) {
                self->model_->handleAnswerLink(url);
            }
        });
        shown.column->addWidget(shown.answer);
    }
    // Texts are filled in by the same code that later updates them, so a new view and an updated
    // one cannot differ.
    updateTurnView(shown, turn);
    return shown;
}

// Brings an existing view up to date without replacing it, which keeps the answer widget alive
// while its text grows. The caller must have checked that id and shape still match the turn.
void AskPanelView::updateTurnView(TurnView& shown, const QATurn& turn)
{
    if (shown.status) {
        shown.status->setText(
            model_->qaStatusLine().isEmpty() ? QStringLiteral("Thinking\u2026") : model_->qaStatusLine());
    }
    if (!shown.answer) {
        return;
    }
    shown.answer->setSource(turn.answer);
    // The footer is created when usage first appears, normally not with the first text, and is
    // then kept. Should the usage go away again, it is hidden and emptied.
    if (turn.usage && !shown.footer) {
        shown.footer = new QLabel;
        shown.footer->setObjectName(QStringLiteral("qaUsageFooter"));
        setPointSize(shown.footer, 10);
        setSecondary(shown.footer);
        shown.column->addWidget(shown.footer);
    }
    if (shown.footer) {
        shown.footer->setVisible(turn.usage.has_value());
        shown.footer->setText(turn.usage ? AskPanelTextFormats::usageFooterText(*turn.usage) : QString());
    }
}

// Matches views to turns by position. A view with the same id and shape is updated, another is
// replaced at its index, missing ones are appended and extra ones at the end are dropped. From 3
// views to a new thread of 1 turn, view 0 is replaced and the other two are removed.
void AskPanelView::rebuildThread()
{
    const QList<QATurn>& thread = model_->qaThread();
    const QScrollBar* bar = threadScroll_->verticalScrollBar();
    // Read before the views change, because the changes can move the maximum. With nothing to
    // scroll, value and maximum are equal and the view counts as being at the end.
    const bool atEnd = bar->value() >= bar->maximum();
    const auto drop = [](QWidget* view) {
        view->hide();
        view->deleteLater();
    };
    for (qsizetype index = 0; index < thread.size(); ++index) {
        const QATurn& turn = thread[index];
        if (index < turnViews_.size() && turnViews_[index].id == turn.id && turnViews_[index].shape == shapeOf(turn)) {
            updateTurnView(turnViews_[index], turn);
            continue;
        }
        if (index < turnViews_.size()) {
            // The old view leaves the layout now, though it is deleted later. If it stayed, the
            // layout's indices would no longer match those of `turnViews_` and the new view would
            // land in the wrong place.
            threadLayout_->removeWidget(turnViews_[index].view);
            drop(turnViews_[index].view);
            turnViews_[index] = makeTurnView(turn);
        } else {
            turnViews_.append(makeTurnView(turn));
        }
        threadLayout_->insertWidget(int(index), turnViews_[index].view);
    }
    while (turnViews_.size() > thread.size()) {
        QWidget* gone = turnViews_.takeLast().view;
        threadLayout_->removeWidget(gone);
        drop(gone);
    }
    const QString lastAnswer = thread.isEmpty() ? QString() : thread.last().answer;
    // An empty last answer counts as changed: a new question has no text yet, and if the turn
    // before it had none either, comparing the two would miss it.
    const bool answerChanged = !thread.isEmpty() && (lastAnswer != lastAnswer_ || lastAnswer.isEmpty());
    lastAnswer_ = lastAnswer;
    // a change of the last answer scrolls to the end; other changes keep a view that was there
    const bool follow = !thread.isEmpty() && (answerChanged || atEnd);
    setProperty("followEnd", follow);
    if (follow) {
        scrollThreadToEnd();
    }
}

void AskPanelView::scrollThreadToEnd()
{
    // the end as it is now; the range that the next layout gives is followed by `followEnd` (a
    // layout forced here would lay the growing answer out twice per draw)
    QScrollBar* bar = threadScroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Tells whether rebuildThread would have to add, replace or remove a view. The sizes are compared
// first, so the loop can use one index for both lists.
bool AskPanelView::threadChangesShape() const
{
    const QList<QATurn>& thread = model_->qaThread();
    if (thread.size() != turnViews_.size()) {
        return true;
    }
    for (qsizetype index = 0; index < thread.size(); ++index) {
        if (turnViews_[index].id != thread[index].id || turnViews_[index].shape != shapeOf(thread[index])) {
            return true;
        }
    }
    return false;
}

// Adds to the dirty flags and never clears them, so a request for the trace does not lose an
// earlier one for the thread. Outside a run it draws at once.
void AskPanelView::scheduleRedraw(bool thread, bool trace)
{
    threadDirty_ = threadDirty_ || thread;
    traceDirty_ = traceDirty_ || trace;
    // The running timer will draw the flags just set. Once loading has ended the wait is skipped,
    // and redrawNow stops the timer.
    if (redrawTimer_->isActive() && model_->qaIsLoading()) {
        return;
    }
    // a change after a quiet spell is drawn at once, the ones that follow it within
    // `streamRedrawMs` together when that time is up
    const qint64 sinceLast = lastRedraw_.isValid() ? lastRedraw_.elapsed() : streamRedrawMs;
    if (!model_->qaIsLoading() || sinceLast >= streamRedrawMs) {
        redrawNow();
    } else {
        redrawTimer_->start(int(streamRedrawMs - sinceLast));
    }
}

// Draws what is marked, whoever marked it, and restarts the clock that scheduleRedraw measures
// from. Stopping the timer prevents a second draw for the same changes.
void AskPanelView::redrawNow()
{
    redrawTimer_->stop();
    lastRedraw_.start();
    if (std::exchange(threadDirty_, false)) {
        rebuildThread();
    }
    // The flag is cleared before the call, not after it, because rebuildTrace may set it again to
    // keep work for later.
    if (std::exchange(traceDirty_, false)) {
        rebuildTrace();
    }
    refresh();
}

// Adds only the events that are not drawn yet: with 40 lines and 43 events, those at 40 to 42 are
// formatted. This counts on drawn events staying as they are; a list that was emptied or became
// shorter is drawn from the start.
void AskPanelView::rebuildTrace()
{
    TraceView& lines = traceLines(trace_);
    const QList<QAEvent>& events = model_->qaTranscript().events();
    if (traceStale_ || events.size() < lines.lineCount()) {
        lines.clearLines();
        traceStale_ = false;
    }
    if (!model_->qaTraceExpanded()) {
        // drawn when the trace opens
        traceDirty_ = traceDirty_ || events.size() > lines.lineCount();
        return;
    }
    QStringList added;
    for (qsizetype index = lines.lineCount(); index < events.size(); ++index) {
        added << AskPanelTextFormats::formatTraceLine(events[index]);
    }
    lines.appendLines(added);
}

// Hides or shows the answers without touching the model, so the thread, the trace and a running
// answer go on.
void AskPanelView::setCollapsed(bool collapsed)
{
    if (collapsed_ == collapsed) {
        return;
    }
    // Asked before refresh, since hiding the area takes the focus away from the widgets in it.
    const bool hadFocus = responseArea_->isAncestorOf(QApplication::focusWidget());
    collapsed_ = collapsed;
    refresh();
    if (collapsed && hadFocus) {
        field_->setFocus(Qt::OtherFocusReason); // the keyboard stays in the panel
    }
}

// Sets the visibility, texts and enabled state of the fixed widgets from the model. It does not
// rebuild turns or trace lines, so it can follow any change, and repeating it with the same state
// gives the same result.
void AskPanelView::refresh()
{
    const QList<QATurn>& thread = model_->qaThread();
    const qsizetype traceEvents = model_->qaTranscript().events().size();
    const bool loading = model_->qaIsLoading();
    const bool content = hasResponseContent(loading, traceEvents, thread.size());
    const Visibility shown = visibility(thread, traceEvents, loading, model_->canOfferDossierApply());

    responseArea_->setFixedHeight(int(std::lround(model_->qaResponseHeight())));
    // Only the step from idle to loading opens the answers. Testing `loading` alone would open
    // them again at the next refresh after the user hid them during a run.
    if (loading && !wasLoading_) {
        collapsed_ = false; // a new question shows its answer
    }
    wasLoading_ = loading;
    // With content, either the area or the button that brings it back is shown; without content,
    // neither. This must come after the line above has settled `collapsed_`.
    responseArea_->setVisible(content && !collapsed_);
    expand_->setVisible(content && collapsed_);

    headerSpinner_->setVisible(shown.spinner);
    // Shortened in the middle, so both ends stay readable. The lower limit of 40, the label's
    // minimum width, covers a label that is not laid out yet; the tooltip has the full text.
    status_->setText(
        status_->fontMetrics().elidedText(model_->qaStatusLine(), Qt::ElideMiddle, std::max(status_->width(), 40)));
    status_->setToolTip(model_->qaStatusLine());
    cost_->setVisible(shown.cost);
    // The flag guarantees a last turn with usage, which makes both dereferences valid.
    if (shown.cost) {
        cost_->setText(MeetingRootView::runningCostText(*thread.last().usage));
        cost_->setToolTip(costToolTip(*thread.last().usage));
    }
    traceToggle_->setVisible(shown.traceToggle);
    const bool expanded = model_->qaTraceExpanded();
    traceToggle_->setText(expanded ? QStringLiteral("Hide trace") : QStringLiteral("Show trace"));
    traceToggle_->setAccessibleName(traceToggle_->text());
    traceToggle_->setIcon(
        SymbolIcon::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    copyThread_->setVisible(shown.copyThread);
    stop_->setVisible(shown.stop);
    trace_->parentWidget()->setVisible(expanded);
    threadDivider_->setVisible(!thread.isEmpty());
    threadScroll_->setVisible(!thread.isEmpty());

    applyBar_->setVisible(shown.applyBar);
    // Without an offer there is no slug to name, so texts and states are left as they were. While
    // a merge runs, both buttons are disabled, so it cannot be started twice or discarded halfway.
    if (const auto pending = window_->pendingDossierApply()) {
        const bool applying = model_->isApplyingDossier();
        apply_->setText(applying ? QStringLiteral("Merging into %1.md\u2026").arg(pending->slug)
                                 : QStringLiteral("Apply to %1.md").arg(pending->slug));
        apply_->setAccessibleName(apply_->text());
        apply_->setIcon(applying ? SpinnerIcon::frame(spinnerStep_, Qt::white)
                                 : SymbolIcon::icon(QStringLiteral("square.and.arrow.down")));
        apply_->setEnabled(!applying);
        discard_->setEnabled(!applying);
    }

    // Typing is locked during a run, and the spinner takes the place of the send button.
    // Afterwards that button returns only when there is a question to send.
    field_->setEnabled(!loading);
    inputSpinner_->setVisible(loading);
    send_->setVisible(!loading && !model_->qaQuestion().isEmpty());
    newConversation_->setVisible(!thread.isEmpty());

    const bool spinning = loading || model_->isApplyingDossier();
    // Started only when idle, because starting a running timer begins its interval again; frequent
    // refreshes during a run could then keep it from ever firing.
    if (spinning && !spinnerTimer_->isActive()) {
        spinnerTimer_->start();
    } else if (!spinning) {
        spinnerTimer_->stop();
    }
}

void AskPanelView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbol is a pixmap with its colour drawn in, so it does not follow the palette by
    // itself. The null test covers a palette change that arrives before the input row is built.
    if (event->type() == QEvent::PaletteChange && cpuSymbol_ != nullptr) {
        cpuSymbol_->setPixmap(SymbolIcon::tinted(QStringLiteral("cpu"), secondaryColor(this), 12));
    }
}
