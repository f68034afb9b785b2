/*
 * Draws a rounded card and switches what it holds between a column of explanatory text and a live
 * web view, depending on whether the graph has nodes. setGraph is the one place that makes,
 * updates or drops the web view, and it keeps the text column and the outline in step with it. The
 * card's fill, its outline and the web view's mask come from the same rounded path, so their
 * corners agree. The children are placed by hand rather than by a layout, because they lie on top
 * of one another; they are placed again on each resize and when a web view is created.
 */
#include "UI/MainWindow/SecondBrainGraphView.h"

#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/GeneratedWikiPageViewParts.h"
#include "UI/MainWindow/SecondBrainGraphWebView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Background, outline and web view mask all take their shape from here, so a change of radius
// reaches the three together.
QPainterPath graphCardShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, SecondBrainGraphView::cornerRadius, SecondBrainGraphView::cornerRadius);
    return path;
}

// The card's outline, drawn over the web view; clicks go through to what lies under it.
class GraphCardOutline : public QWidget {
public:
    // A plain child widget of the card: it gets its size from placeWebView and its place above the
    // web view from setGraph.
    explicit GraphCardOutline(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("secondBrainGraphOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt lays down no background before paintEvent, so the pixels inside the line keep showing
        // the web view beneath.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line = pageviewparts::secondaryTextColor();
        // The alpha is replaced, not multiplied: whatever alpha the text colour had, the line is
        // drawn at 0.12.
        line.setAlphaF(float(SecondBrainGraphView::outlineOpacity));
        painter.setPen(QPen(line, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path, so the path is moved in by half a pixel. In a
        // widget 100 wide it runs from 0.5 to 99.5 and the stroke covers 0 to 100; without the
        // inset, half of the line would fall outside and be cut off.
        painter.drawPath(graphCardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

} // namespace

// Starts in the empty state: no web view is made until setGraph brings nodes, and the outline is
// hidden because it belongs to the web view. The column and the outline get their geometry from
// the first resizeEvent.
SecondBrainGraphView::SecondBrainGraphView(QWidget* parent)
    : QWidget(parent)
    , empty_(new QWidget(this))
    , outline_(new GraphCardOutline(this))
{
    setObjectName(QStringLiteral("secondBrainGraphView"));
    // The card's surface comes from paintEvent alone; a style sheet background would fill the
    // square corners too.
    setAttribute(Qt::WA_StyledBackground, false);

    empty_->setObjectName(QStringLiteral("secondBrainGraphEmpty"));
    auto* column = new QVBoxLayout(empty_);
    column->setSpacing(8);
    // This stretch and the equal one after the last label keep the symbol and the texts vertically
    // centred at any card height.
    column->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("secondBrainGraphEmptySymbol"));
    symbol->setPixmap(SymbolIcon::tinted(
        QStringLiteral("point.3.connected.trianglepath.dotted"), pageviewparts::secondaryTextColor(), 28));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("No 2vo Vorez graph yet"));
    title->setObjectName(QStringLiteral("secondBrainGraphEmptyTitle"));
    title->setFont(pageviewparts::pageFont(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* detail = new QLabel(QStringLiteral("Add meetings to the 2vo Vorez to create pages and links."));
    detail->setObjectName(QStringLiteral("secondBrainGraphEmptyDetail"));
    detail->setFont(pageviewparts::pageFont(12));
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    pageviewparts::setTextColor(detail, pageviewparts::secondaryTextColor());
    column->addWidget(detail);
    column->addStretch(1);
    outline_->hide();
}

// The column, the outline and the web view are children of this widget, so QWidget's destructor
// deletes them, including a web view still waiting for its deferred deletion.
SecondBrainGraphView::~SecondBrainGraphView() = default;

// Defined here because the header only declares SecondBrainGraphWebView, and turning the QPointer
// into a plain pointer needs the full type.
SecondBrainGraphWebView* SecondBrainGraphView::webView() const
{
    return webView_;
}

// Takes the graph and both callbacks together, so an open from the web view goes to the callbacks
// that came with the graph it was last given. With an empty graph the callbacks are dropped, since
// nothing is left that could call them. Repeated calls are fine in either state: empty after empty
// just shows the column again, and nodes after nodes reuse the same web view.
void SecondBrainGraphView::setGraph(
    const SecondBrainGraph& graph, OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab)
{
    graph_ = graph;
    if (graph_.nodes.isEmpty()) {
        if (webView_) {
            // Destroyed from the event loop: this call may come from one of the view's own callbacks.
            SecondBrainGraphWebView* gone = webView_;
            // Cleared at once rather than when the object dies: webView() answers none from here
            // on, and a setGraph with nodes arriving before the deletion makes a new view instead
            // of feeding the one about to go.
            webView_ = nullptr;
            // The old view lives until the event loop runs again, so it is hidden now to keep it
            // from covering the empty state.
            gone->hide();
            gone->deleteLater();
        }
        outline_->hide();
        empty_->show();
        return;
    }
    if (webView_) {
        // The existing view keeps its loaded page; only the graph and the callbacks are exchanged.
        webView_->setGraph(graph_, std::move(onOpenPage), std::move(onOpenPageInNewTab));
    } else {
        webView_ = new SecondBrainGraphWebView(graph_, std::move(onOpenPage), std::move(onOpenPageInNewTab), this);
        // A new child gets no resize from the card, whose own size has not changed, so it is
        // placed here. A child added to a visible parent also stays hidden until show() is called.
        placeWebView();
        webView_->show();
    }
    empty_->hide();
    outline_->show();
    // A new web view is stacked above its older siblings, the outline among them, so the outline
    // has to be raised again or it would be covered.
    outline_->raise();
}

// Gives each layer the full card area. The column and the outline are placed even without a web
// view, so they already fit when setGraph switches between the states.
void SecondBrainGraphView::placeWebView()
{
    empty_->setGeometry(rect());
    outline_->setGeometry(rect());
    if (webView_) {
        webView_->setGeometry(rect());
        // The web view is a rectangle, so its corners are cut off with a mask. A mask is made of
        // whole pixels, hence the rounding to an integer polygon; it does not follow the size by
        // itself and must be set again whenever the geometry changes.
        webView_->setMask(QRegion(graphCardShape(QRectF(rect())).toFillPolygon().toPolygon()));
    }
}

void SecondBrainGraphView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeWebView();
}

// Fills the card beneath its children. The palette's base colour is read at each paint, so a
// palette change needs no stored colour to be updated.
void SecondBrainGraphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(float(backgroundOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(graphCardShape(QRectF(rect())));
}
