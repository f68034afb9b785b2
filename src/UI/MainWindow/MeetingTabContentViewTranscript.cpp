// The transcript tab: the speaker review box, the empty and listening states, one row per
// segment kept by its id (a growing transcript only adds rows, a query only hides and re-marks
// them), the live line, and following the newest segment.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/Components/ScaledFont.h"
#include "UI/Components/SheetControls.h"
#include "UI/MainWindow/TranscriptSegmentRow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Three dots 4 across, 4 apart, in the muted colour at 0.4, 0.3 and 0.2.
class ListeningDots : public QWidget {
public:
    ListeningDots()
    {
        setObjectName(QStringLiteral("listeningDots"));
        setFixedSize(20, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor base = palette().color(QPalette::PlaceholderText);
        const float opacities[] = { 0.4f, 0.3f, 0.2f };
        for (int i = 0; i < 3; ++i) {
            QColor dot = base;
            dot.setAlphaF(opacities[i]);
            painter.setBrush(dot);
            painter.drawEllipse(QRectF(i * 8, 0, 4, 4));
        }
    }
};

} // namespace

QWidget* MeetingTabContentView::makeTranscriptBody()
{
    transcriptBody_ = new QWidget;
    transcriptBody_->setObjectName(QStringLiteral("transcriptContent"));
    auto* column = new QVBoxLayout(transcriptBody_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addWidget(makeSpeakerReviewSection());

    const QFont callout = scaledFont(this, 0.95);
    noTranscript_ = SheetControls::label(QStringLiteral("noTranscript"), QStringLiteral("No transcript yet."), callout);
    noTranscript_->setForegroundRole(QPalette::PlaceholderText);
    noTranscript_->setContentsMargins(0, 8, 0, 8);
    column->addWidget(noTranscript_);

    listening_ = new QWidget;
    listening_->setObjectName(QStringLiteral("listening"));
    auto* listeningRow = new QHBoxLayout(listening_);
    listeningRow->setContentsMargins(0, 8, 0, 8);
    listeningRow->setSpacing(8);
    // 0.6 of a normal spinner
    listeningRow->addWidget(new SpinnerLabel(QStringLiteral("listeningSpinner"), 10));
    auto* listeningText = SheetControls::label(
        QStringLiteral("listeningText"), QStringLiteral("Listening \u2014 segments appear every ~30 seconds"), callout);
    listeningText->setForegroundRole(QPalette::PlaceholderText);
    listeningRow->addWidget(listeningText);
    listeningRow->addStretch(1);
    column->addWidget(listening_);

    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("transcriptRows"));
    rowColumn_ = new QVBoxLayout(rows);
    rowColumn_->setContentsMargins(0, 0, 0, 0);
    rowColumn_->setSpacing(14);
    column->addWidget(rows);

    liveLine_ = new QWidget;
    liveLine_->setObjectName(QStringLiteral("liveLine"));
    auto* liveRow = new QHBoxLayout(liveLine_);
    liveRow->setContentsMargins(0, 4, 0, 0);
    liveRow->setSpacing(8);
    liveRow->addWidget(new ListeningDots, 0, Qt::AlignVCenter);
    auto* liveText
        = SheetControls::label(QStringLiteral("liveText"), QStringLiteral("Listening..."), scaledFont(this, 0.85));
    liveText->setForegroundRole(QPalette::PlaceholderText);
    liveRow->addWidget(liveText);
    liveRow->addStretch(1);
    column->addWidget(liveLine_);
    column->addStretch(1);
    return transcriptBody_;
}

void MeetingTabContentView::rebuildTranscript()
{
    if (transcriptBody_ == nullptr) {
        return;
    }
    const MeetingTranscript& transcript = *tab_->transcript();
    const QList<TranscriptSegment>& segments = transcript.segments();
    const QString& query = search_.searchText;
    // the review's items are read only when the box could show
    QList<MeetingSpeakerReviewItem> reviewItems;
    if (query.isEmpty() && !segments.isEmpty()) {
        reviewItems = speakerReviewItems();
    }
    const TranscriptContent content = transcriptContent(segments, tab_->isRecording(), query, !reviewItems.isEmpty());
    if (content.speakerReview) {
        refreshSpeakerReview(reviewItems);
    }
    speakerReviewSection_->setVisible(content.speakerReview);
    noTranscript_->setVisible(content.noTranscriptText);
    listening_->setVisible(content.listeningSpinner);
    liveLine_->setVisible(content.liveLine);

    // Rows follow the segments by id: new ones are made, changed ones remade, gone ones removed.
    QList<QUuid> order;
    order.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        order.append(segment.id);
        TranscriptSegmentRow* existing = rows_.value(segment.id);
        if (existing != nullptr && existing->segment() == segment) {
            continue;
        }
        auto* made = new TranscriptSegmentRow(segment, query);
        made->hide();
        if (existing != nullptr) {
            delete rowColumn_->replaceWidget(existing, made);
            delete existing;
        } else {
            rowColumn_->addWidget(made);
        }
        rows_.insert(segment.id, made);
    }
    // appended segments already stand in order at the end
    const bool appended
        = order.size() >= rowOrder_.size() && std::equal(rowOrder_.cbegin(), rowOrder_.cend(), order.cbegin());
    if (appended) {
        rowOrder_ = order;
    } else if (order != rowOrder_) {
        const QSet<QUuid> kept(order.cbegin(), order.cend());
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (!kept.contains(it.key())) {
                delete it.value();
                it = rows_.erase(it);
            } else {
                ++it;
            }
        }
        // a reordered transcript lays its rows out again in its order
        for (const QUuid& id : order) {
            rowColumn_->removeWidget(rows_.value(id));
        }
        for (const QUuid& id : order) {
            rowColumn_->addWidget(rows_.value(id));
        }
        rowOrder_ = order;
    }

    QSet<QUuid> shown;
    shown.reserve(content.rows.size());
    for (const TranscriptSegment& segment : content.rows) {
        shown.insert(segment.id);
    }
    // Qt lays a visible column out again each time one of its rows is shown: with hundreds of rows
    // shown at once that grew with the square of the rows (a minute for 720). When many change, the
    // column's layout stays off while they do and lays them out once after.
    qsizetype changing = 0;
    for (const QUuid& id : rowOrder_) {
        changing += rows_.value(id)->isHidden() == shown.contains(id) ? 1 : 0;
    }
    const bool batched = changing > 16;
    if (batched) {
        rowColumn_->setEnabled(false);
    }
    QList<TranscriptSegmentRow*> unmarked;
    for (const QUuid& id : rowOrder_) {
        TranscriptSegmentRow* row = rows_.value(id);
        const bool visible = shown.contains(id);
        if (visible && row->highlightText() != query) {
            unmarked.append(row);
        }
        if (row->isHidden() == visible) {
            row->setVisible(visible);
        }
    }
    if (batched) {
        rowColumn_->setEnabled(true);
        rowColumn_->invalidate();
        rowColumn_->activate();
    }
    markShownRows(shown, unmarked);
    if (selected_ == MeetingContentTab::transcript && !query.isEmpty()) {
        // the transcript's count is the number of matching rows
        search_.reportMatchCount(int(content.rows.size()));
    }
}

namespace {

// Rows marked within one turn of the event loop: a mark parses the row's text again.
constexpr qsizetype transcriptMarksPerTurn = 48;

} // namespace

void MeetingTabContentView::markShownRows(const QSet<QUuid>& shown, const QList<TranscriptSegmentRow*>& unmarked)
{
    pendingMarks_.clear();
    const QString& query = search_.searchText;
    if (unmarked.size() <= transcriptMarksPerTurn) {
        for (TranscriptSegmentRow* row : unmarked) {
            row->setHighlightText(query);
        }
        return;
    }
    // Where the shown rows will stand, from the heights they keep for the column's width and the
    // place the list is scrolled to: the rows within a screen of it are marked now.
    const QSet<TranscriptSegmentRow*> waiting(unmarked.cbegin(), unmarked.cend());
    QWidget* column = rowColumn_->parentWidget();
    const int screen = scroll_->viewport()->height();
    const int top = scroll_->verticalScrollBar()->value() - screen;
    const int bottom = scroll_->verticalScrollBar()->value() + 2 * screen;
    int y = column->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    for (const QUuid& id : rowOrder_) {
        if (!shown.contains(id)) {
            continue;
        }
        TranscriptSegmentRow* row = rows_.value(id);
        const int height = row->heightForWidth(column->width());
        if (waiting.contains(row)) {
            if (y + height >= top && y <= bottom) {
                row->setHighlightText(query);
            } else {
                pendingMarks_.append(row);
            }
        }
        y += height + rowColumn_->spacing();
    }
    if (!pendingMarks_.isEmpty() && !markingScheduled_) {
        markingScheduled_ = true;
        QTimer::singleShot(0, this, &MeetingTabContentView::markPendingRows);
    }
}

void MeetingTabContentView::markPendingRows()
{
    markingScheduled_ = false;
    qsizetype marked = 0;
    while (!pendingMarks_.isEmpty() && marked < transcriptMarksPerTurn) {
        const QPointer<TranscriptSegmentRow> row = pendingMarks_.takeFirst();
        if (row && !row->isHidden()) {
            row->setHighlightText(search_.searchText);
            ++marked;
        }
    }
    if (!pendingMarks_.isEmpty()) {
        markingScheduled_ = true;
        QTimer::singleShot(0, this, &MeetingTabContentView::markPendingRows);
    }
}

QList<TranscriptSegmentRow*> MeetingTabContentView::visibleRows() const
{
    QList<TranscriptSegmentRow*> shown;
    for (const QUuid& id : rowOrder_) {
        TranscriptSegmentRow* row = rows_.value(id);
        if (row != nullptr && !row->isHidden()) {
            shown.append(row);
        }
    }
    return shown;
}

void MeetingTabContentView::followNewestSegment()
{
    const QList<TranscriptSegment>& segments = tab_->transcript()->segments();
    if (selected_ != MeetingContentTab::transcript || segments.isEmpty()) {
        return;
    }
    // the newest of the whole transcript: hidden by a query, nothing scrolls
    TranscriptSegmentRow* newest = rows_.value(segments.last().id);
    if (newest == nullptr || newest->isHidden()) {
        return;
    }
    scrollRowIntoView(newest, true);
}

void MeetingTabContentView::scrollRowIntoView(TranscriptSegmentRow* row, bool animated)
{
    // once the rows are laid out: the geometry of a row added just now is not known before
    QTimer::singleShot(0, this, [this, row = QPointer<TranscriptSegmentRow>(row), animated] {
        if (!row) {
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = scroll_->verticalScrollBar();
        const int top = row->mapTo(scroll_->widget(), QPoint(0, 0)).y();
        const int bottom = top + row->height();
        const int visible = scroll_->viewport()->height();
        int target = bar->value();
        if (animated) {
            // the row at the bottom of the visible area
            target = bottom - visible;
        } else if (top < bar->value()) {
            target = top;
        } else if (bottom > bar->value() + visible) {
            target = bottom - visible;
        }
        target = std::clamp(target, bar->minimum(), bar->maximum());
        scrollAnimation_->stop();
        if (animated) {
            scrollAnimation_->setStartValue(bar->value());
            scrollAnimation_->setEndValue(target);
            scrollAnimation_->start();
        } else {
            bar->setValue(target);
        }
    });
}
