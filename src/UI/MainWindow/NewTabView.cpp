/*
 * Builds the home tab's column once, then keeps it in step with two outside states. The calendar
 * service's sign-in decides, through `followCalendarConnection`, whether the quick actions show
 * and how much space stands above two of the rows. The tab's own show and hide events switch the
 * model between `tabShown` and `tabHidden`, and a connection to the application's state lives just
 * between them. Clicks on the quick actions go straight to the window state.
 */
#include "UI/MainWindow/NewTabView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Calendar/GoogleCalendarService.h"
#include "MainWindow/HomeTabModel.h"
#include "UI/Components/AppArtwork.h"
#include "UI/MainWindow/GranolaSyncRow.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A row of the column: at most 560 wide plus its 24 px sides, centred, with `top` above. The spot
// takes the width up to its limit; the blanks on both sides take the rest.
QWidget* homeRowSpot(QVBoxLayout* column, const QString& name, QWidget* row, int top)
{
    // The stretches 1 : 1000 : 1 offer the spot nearly all the width, and its maximum of 560 + 48
    // = 608 caps it. In a column 1000 wide the 392 left over make about 196 on either side; in one
    // 400 wide the spot gets almost everything.
    auto* spot = new QWidget;
    spot->setObjectName(name);
    spot->setMaximumWidth(NewTabView::rowWidthLimit + 48);
    auto* layout = new QVBoxLayout(spot);
    layout->setContentsMargins(24, top, 24, 0);
    layout->setSpacing(0);
    layout->addWidget(row);
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch(1);
    centred->addWidget(spot, 1000);
    centred->addStretch(1);
    // `column` already belongs to a widget, so adding the layout also gives the spot, and the row
    // inside it, their parent and owner.
    column->addLayout(centred);
    return spot;
}

// Changes the top margin alone, so the 24 px sides from `homeRowSpot` stay. The spot must have a
// layout.
void setHomeRowTop(QWidget* spot, int top)
{
    QMargins margins = spot->layout()->contentsMargins();
    margins.setTop(top);
    spot->layout()->setContentsMargins(margins);
}

} // namespace

// `state` and `calendar` are kept by reference and plain pointer, so both must outlive the tab;
// the model is held in a QPointer and may go first.
NewTabView::NewTabView(MeetingWindowState& state, HomeTabModel& model, GoogleCalendarService& calendar,
    AirtableImporter& airtable, QWidget* buildRow, QWidget* calendarSection, QWidget* parent)
    : QWidget(parent)
    , model_(&model)
    , calendar_(&calendar)
    , scroll_(new QScrollArea)
    , header_(new QWidget)
    , icon_(new QLabel)
    , quickActions_(new QWidget)
    , newNote_(new QPushButton(QStringLiteral("New Personal Note")))
    , adHoc_(new QPushButton(QStringLiteral("New Ad Hoc Meeting")))
    , importRow_(new GranolaSyncRow(model, airtable))
{
    setObjectName(QStringLiteral("NewTabView"));
    setAccessibleName(QStringLiteral("Home"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_->setObjectName(QStringLiteral("homeScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll_);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("homeColumn"));
    column->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 16);
    stack->setSpacing(24);

    // header: the icon at the leading edge
    header_->setObjectName(QStringLiteral("homeBrandHeader"));
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(24, 16, 24, 0);
    icon_->setObjectName(QStringLiteral("homeBrandIcon"));
    icon_->setAccessibleName(QStringLiteral("Vornt Saffel"));
    icon_->setFixedSize(24, 24);
    const QIcon appIcon = applicationIcon();
    // Asked for in device pixels: at a ratio of 2 the pixmap is scaled to fit 48 by 48. With no
    // icon at all the label stays empty but keeps its 24 by 24 space, so the header's height
    // doesn't change.
    if (!appIcon.isNull()) {
        icon_->setPixmap(
            appIcon.pixmap(QSize(24, 24), devicePixelRatioF())
                .scaled(QSize(24, 24) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    headerRow->addWidget(icon_);
    headerRow->addStretch(1);
    stack->addWidget(header_);

    // quick actions while no calendar is connected
    quickActions_->setObjectName(QStringLiteral("disconnectedQuickActions"));
    auto* actions = new QHBoxLayout(quickActions_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    newNote_->setObjectName(QStringLiteral("newPersonalNoteButton"));
    newNote_->setAccessibleName(newNote_->text());
    newNote_->setDefault(false);
    newNote_->setAutoDefault(false);
    // The pressed colour starts from the shade already fitted to white text, and `darker(120)`
    // divides its brightness by 1.2: 240 becomes 200.
    newNote_->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 5px; padding: 4px 10px; }"
        "QPushButton:pressed { background: %2; }")
                                .arg(ThemeColors::underWhiteText(ThemeColors::systemOrange()).name(),
                                    ThemeColors::underWhiteText(ThemeColors::systemOrange()).darker(120).name()));
    adHoc_->setObjectName(QStringLiteral("newAdHocMeetingButton"));
    adHoc_->setAccessibleName(adHoc_->text());
    adHoc_->setAutoDefault(false);
    actions->addStretch(1);
    actions->addWidget(newNote_, 0, Qt::AlignVCenter);
    actions->addWidget(adHoc_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    stack->addWidget(quickActions_);
    connect(newNote_, &QPushButton::clicked, this, [&state] { state.startNewNote(); });
    connect(adHoc_, &QPushButton::clicked, this, [&state] { state.startAdHocCall(); });

    importSpot_ = homeRowSpot(stack, QStringLiteral("importRowSpot"), importRow_, 0);
    buildSpot_ = homeRowSpot(stack, QStringLiteral("buildRowSpot"), buildRow, 4);
    calendarSpot_ = homeRowSpot(stack, QStringLiteral("calendarSpot"), calendarSection, 0);
    // Takes the spare height when the column is shorter than the viewport, so the rows stay at the
    // top.
    stack->addStretch(1);
    scroll_->setWidget(column);

    // The signal reports changes only, so the state at the start is applied by the direct call.
    // That call needs the import and calendar spots, hence its place after them.
    connect(calendar_, &GoogleCalendarService::isSignedInChanged, this, &NewTabView::followCalendarConnection);
    followCalendarConnection();
}

NewTabView::~NewTabView()
{
    // A hide event during QWidget's own destruction no longer reaches this class, so the model is
    // told here. It can therefore get `tabHidden` twice in a row.
    if (model_) {
        model_->tabHidden();
    }
}

QIcon NewTabView::applicationIcon()
{
    const QIcon running = QApplication::windowIcon();
    if (!running.isNull()) {
        return running;
    }
    return QIcon::fromTheme(AppArtwork::iconName);
}

void NewTabView::followCalendarConnection()
{
    const bool signedIn = calendar_->isSignedIn();
    // A hidden widget takes neither height nor spacing in the column, so the rows below move up.
    quickActions_->setVisible(!signedIn);
    setHomeRowTop(importSpot_, HomeTabModel::rowTopMargin(signedIn));
    setHomeRowTop(calendarSpot_, HomeTabModel::rowTopMargin(signedIn));
}

void NewTabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without this check a second show event would overwrite `activation_`, leaving the first
    // connection out of reach of `hideEvent` and reporting every activation twice.
    if (!model_ || model_->isShowing()) {
        return;
    }
    // the application's activation counts only while the tab shows
    activation_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            if (model_) {
                model_->applicationBecameActive();
            }
        }
    });
    model_->tabShown();
}

void NewTabView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Harmless when nothing was connected: an empty or already dropped connection is ignored.
    disconnect(activation_);
    if (model_) {
        model_->tabHidden();
    }
}
