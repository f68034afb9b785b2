/*
 * Shows the speech, cleanup and cloud models with their state in a scrolling sidebar and lets the
 * user choose, fetch, cancel and remove them. Signals of the managers and settings lead to
 * scheduleRefresh(), which merges a burst into one refresh(). That takes a new snapshot from
 * currentModel(), compares it with what is on screen and replaces the sections that differ, or
 * just moves a row's progress. rebuild() makes the whole content anew. The cloud key is read on a
 * background pool and its answer is used on the main thread. `functionsShown_`, `localRows_` and
 * `cloudShown_` describe the widgets on screen and must change together with them.
 */
#include "UI/MainWindow/ModelsSidebarView.h"

#include "App/AppSettings.h"
#include "Cleanup/TextCleanupManager.h"
#include "Platform/KeychainHelper.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "UI/Components/DownloadProgressView.h"
#include "UI/Components/FlowLayout.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Multiplies the colour's own alpha by `opacity`: an opaque colour with 0.15 ends in ",0.15)", a
// half transparent one in about 0.075. QString::arg writes the number with a decimal point in
// every locale, as a style sheet needs.
QString cssColor(const QColor& colour, double opacity = 1.0)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF() * opacity);
}

// Takes the application's palette at the moment of the call. The callers bake the result into
// style sheets and tinted icons, so a widget keeps the colour it was made with until it is made
// again.
QColor secondaryColour()
{
    return QPalette().color(QPalette::PlaceholderText);
}

// A label of the sidebar: its whole text where the sidebar is wide enough, else cut at its end with
// "…", so that no row is wider than the sidebar and pushes its buttons past the window's edge. A
// wrapped label wraps as any other.
class SidebarLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Lets a layout squeeze an unwrapped label down to 24 pixels: a text that needs 180 reports
    // 24, one that needs 15 reports 15, so a short text asks for no spare room. QLabel itself
    // would report the full text width and hold the whole row open.
    QSize minimumSizeHint() const override
    {
        const QSize least = QLabel::minimumSizeHint();
        return wordWrap() ? least : QSize(std::min(QLabel::sizeHint().width(), 24), least.height());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Cuts only what is painted. text() stays whole, so the size hint keeps asking for the
        // full width and the label shows everything again once it gets the room.
        const QRect room = contentsRect();
        if (wordWrap() || fontMetrics().horizontalAdvance(text()) <= room.width()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(room, int(alignment()) | Qt::TextSingleLine,
            fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

// Makes a label without a parent, which the caller must put in a layout. The style sheet is a bare
// declaration ending in ";", so a badge can append its background and padding to it. The
// accessible name holds the whole text even where the painted one is cut.
QLabel* makeLabel(const QString& text, int pointSize, const QColor& colour, QFont::Weight weight = QFont::Normal,
    double opacity = 1.0)
{
    auto* label = new SidebarLabel(text);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour, opacity)));
    label->setAccessibleName(text);
    return label;
}

// A radius of 3 on a 6 by 6 label gives a full circle. The accessible name says in words what is
// otherwise told by colour alone.
QWidget* makeDot(bool green)
{
    auto* dot = new QLabel;
    dot->setObjectName(QStringLiteral("statusDot"));
    dot->setFixedSize(6, 6);
    const QString fill = green ? cssColor(ThemeColors::systemGreen()) : cssColor(secondaryColour(), 0.4);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(fill));
    dot->setAccessibleName(green ? QStringLiteral("available") : QStringLiteral("unavailable"));
    return dot;
}

// The button shows an icon and no text, so the tool tip doubles as its accessible name; an empty
// tool tip would leave it unnamed for a screen reader.
QToolButton* makeIconButton(const QString& objectName, const QString& symbol, int size, const QString& toolTip)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::tinted(symbol, secondaryColour(), size));
    button->setIconSize(QSize(size, size));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

// The icon is drawn at 11 in a column 14 wide, so the texts beside it start at the same place in
// every function row. The margin of 2 above lowers it towards the middle of the title line.
QWidget* makeIcon(const QString& symbol)
{
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcon::tinted(symbol, secondaryColour(), 11));
    icon->setFixedWidth(14);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setContentsMargins(0, 2, 0, 0);
    return icon;
}

// The start of a function row: named after its title, the icon in its 14-wide column, then the
// column beside it (returned, empty) that takes the rest of the width.
QVBoxLayout* startFunctionRow(QWidget* rowWidget, const QString& icon, const QString& title, int columnSpacing)
{
    rowWidget->setObjectName(QStringLiteral("FunctionRow:") + title);
    rowWidget->setAccessibleName(title);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(makeIcon(icon), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(columnSpacing);
    // The stretch gives the column all the width the icon leaves, which the eliding labels in it
    // need in order to grow with the sidebar.
    row->addLayout(column, 1);
    return column;
}

// A one-line label that cuts its text in the middle to fit.
class MiddleElidedLabel : public QLabel {
public:
    // Keeps the whole text in `full_`, because text() holds the shortened form after a resize.
    // Shortening that again would lose characters for good when the sidebar is widened.
    explicit MiddleElidedLabel(QString text)
        : full_(std::move(text))
    {
        setText(full_);
        setAccessibleName(full_);
        setToolTip(full_);
        setMinimumWidth(20);
        // The width hint is ignored on purpose of the resize below: it sets a new text and with it
        // a new hint, and a layout that followed the hint would size the label by its own cut
        // text.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts for the width just given, with the font in force now, so a font set after
        // construction but before the row is laid out is measured correctly.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

} // namespace

// --- LocalModelRow ---------------------------------------------------------------------------

LocalModelRow::LocalModelRow(const ModelRowData& data, std::function<void()> onDownload, std::function<void()> onDelete,
    std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , data_(data)
{
    // The id in the object name tells the rows apart for findChild and style sheets, even when two
    // models share a title.
    setObjectName(QStringLiteral("LocalModelRow:") + data.id);
    setAccessibleName(data.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // no alignment of the row itself: an aligned layout keeps the height of one title line, and
    // a title line that wraps would run into the subtitle (the row's parts align to its top)

    auto* dotHolder = new QWidget;
    auto* dotColumn = new QVBoxLayout(dotHolder);
    // The margin of 5 sets the dot of 6 beside the first title line, and the stretch below keeps
    // it there when the title wraps or the badges move to a second line.
    dotColumn->setContentsMargins(0, 5, 0, 0);
    dotColumn->addWidget(makeDot(data.isDownloaded));
    dotColumn->addStretch();
    row->addWidget(dotHolder, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column_ = column;
    // the title and its badges on one line where the sidebar has room; in a narrow sidebar the
    // badges go on below the title, so that the row's button stays inside the sidebar
    auto* titleLine = new FlowLayout(6);
    titleLine->setShrinksWideItems(true);
    const QColor primary = QPalette().color(QPalette::WindowText);
    // Two separate signs: the colour tells whether the model is downloaded, the weight whether it
    // is the active one.
    auto* title = makeLabel(data.title, 12, data.isDownloaded ? primary : secondaryColour(),
        data.isActive ? QFont::DemiBold : QFont::Normal);
    title->setObjectName(QStringLiteral("modelTitle"));
    titleLine->addWidget(title);
    if (data.isActive) {
        auto* badge = makeLabel(QStringLiteral("active"), 9, ThemeColors::systemOrange(), QFont::Medium);
        badge->setObjectName(QStringLiteral("activeBadge"));
        // Appends to the style sheet made by makeLabel, since setting a new one would drop the
        // text colour.
        badge->setStyleSheet(badge->styleSheet()
            + QStringLiteral("background: %1; border-radius: 3px; padding: 1px 5px;")
                  .arg(cssColor(ThemeColors::systemOrange(), 0.15)));
        titleLine->addWidget(badge);
    }
    // A running progress takes the place of this badge. The badge therefore depends on whether
    // there is a progress at all, which is why showsInPlace() refuses a step where one appears or
    // ends.
    if (!data.isDownloaded && !data.progress) {
        auto* missing = makeLabel(QStringLiteral("not downloaded"), 9, secondaryColour());
        missing->setObjectName(QStringLiteral("notDownloaded"));
        titleLine->addWidget(missing);
    }
    column->addLayout(titleLine);

    auto* subtitle = new MiddleElidedLabel(data.subtitle);
    subtitle->setObjectName(QStringLiteral("modelSubtitle"));
    QFont small = subtitle->font();
    small.setPointSize(10);
    subtitle->setFont(small);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColour())));
    column->addWidget(subtitle);

    auto* capabilities = makeLabel(data.capabilityLine(), 10, secondaryColour(), QFont::Medium, 0.85);
    capabilities->setObjectName(QStringLiteral("capabilityLine"));
    column->addWidget(capabilities);
    // `progressLine_` is made only for a row that starts with a progress. showProgressStep()
    // relies on it and is to be used only after showsInPlace() has confirmed that the row has one.
    if (data.progress) {
        column->addSpacing(2);
        progressLine_ = makeProgressLine(*data.progress);
        column->addWidget(progressLine_);
    }
    row->addLayout(column, 1);
    row->addSpacing(4);
    // The row has one control at most, and none when makeActionControl() returns null; the text
    // column then reaches to the row's end but for the spacing.
    if (QWidget* control = makeActionControl(std::move(onDownload), std::move(onDelete), std::move(onCancel))) {
        row->addWidget(control, 0, Qt::AlignTop);
    }
}

// Tells whether going from the shown data to `next` is a mere step of the same kind of progress,
// which showProgressStep() can paint without a new row.
bool LocalModelRow::showsInPlace(const ModelRowData& next) const
{
    if (!data_.progress || !next.progress || data_.progress->kind != next.progress->kind) {
        return false; // a progress that comes or goes changes the row's badges and its control
    }
    // Puts the new progress into a copy of the old data, so that the comparison covers everything
    // else. From 0.40 to 0.45 with the rest equal gives true; the same step while the model also
    // becomes active gives false, because the title's weight and the badge must change.
    ModelRowData shown = data_;
    shown.progress = next.progress;
    return shown == next;
}

// Requires that showsInPlace(next) was true: both progress values are read here without a check.
// Keeping the row keeps its button too, so a click on "Cancel download" is not lost to a row
// replaced between press and release.
void LocalModelRow::showProgressStep(const ModelRowData& next)
{
    const RowProgress& progress = *next.progress;
    // Compared before `data_` is overwritten, as the old form is known only from the old data.
    const bool sameForm = progress.showsBar() == data_.progress->showsBar();
    data_ = next;
    if (!sameForm) {
        // "Preparing…" becomes a bar once the size is known (or back): only the line is replaced
        QWidget* line = makeProgressLine(progress);
        // replaceWidget() hands back the layout item of the old line, which belongs to the caller,
        // so it is deleted here. The old widget is not deleted with it and is hidden and released
        // separately.
        delete column_->replaceWidget(progressLine_, line);
        progressLine_->hide();
        progressLine_->deleteLater();
        progressLine_ = line;
        return;
    }
    // The form is unchanged here, so the type of the existing line tells which of the two it is:
    // the bar with its detail text, or else the plain label below.
    if (auto* download = qobject_cast<DownloadProgressView*>(progressLine_)) {
        download->setProgress(progress.fraction, progress.byteCount);
        // (the bar repaints itself only once it has moved by a whole chunk of its style; the text
        // under it moves at every step, and the bar with it)
        download->bar()->update();
        return;
    }
    // Both texts are set, since makeLabel() filled the accessible name once and setText() does not
    // follow it up.
    if (auto* text = qobject_cast<QLabel*>(progressLine_)) {
        text->setText(progress.text());
        text->setAccessibleName(progress.text());
    }
}

// Picks the form by showsBar(): a plain text while there is no bar to show, else the bar with its
// detail line. The text is named "progressText" in both forms, so a lookup by name works whichever
// is up.
QWidget* LocalModelRow::makeProgressLine(const RowProgress& progress)
{
    if (!progress.showsBar()) {
        auto* text = makeLabel(progress.text(), 10, secondaryColour());
        text->setObjectName(QStringLiteral("progressText"));
        return text;
    }
    // the bar with the megabytes and the time left, as on the setup page and in Settings > Models
    auto* line = new DownloadProgressView(data_.id);
    line->setObjectName(QStringLiteral("progressLine"));
    line->bar()->setObjectName(QStringLiteral("progressBar"));
    line->detail()->setObjectName(QStringLiteral("progressText"));
    line->setProgress(progress.fraction, progress.byteCount);
    return line;
}

// Makes the one control the row offers, or returns null for none. The caller owns it until it is
// put in the layout.
QWidget* LocalModelRow::makeActionControl(
    std::function<void()> onDownload, std::function<void()> onDelete, std::function<void()> onCancel)
{
    // The offers are taken from the callbacks, not from the data: an action without a callback
    // must not get a button that does nothing. A cloud row passes three empty functions, so all
    // three offers become false before action() chooses.
    ModelRowData offered = data_;
    offered.offersDownload = static_cast<bool>(onDownload);
    offered.offersDelete = static_cast<bool>(onDelete);
    offered.offersCancel = static_cast<bool>(onCancel);
    action_ = offered.action();
    QToolButton* button = nullptr;
    switch (action_) {
    case ModelRowAction::cancel:
        button = makeIconButton(
            QStringLiteral("cancelButton"), QStringLiteral("xmark.circle.fill"), 13, QStringLiteral("Cancel download"));
        // The connection holds its own copy of the callback and ends with the row, so the callback
        // may outlive the caller's variables but must not count on outliving the view.
        connect(button, &QToolButton::clicked, this, onCancel);
        break;
    case ModelRowAction::spinner: {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("spinner"));
        spinner->setAccessibleName(QStringLiteral("Working"));
        // A range from 0 to 0 puts a QProgressBar in its busy state, which shows activity without
        // a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(14, 14);
        spinner->setContentsMargins(0, 3, 0, 0);
        return spinner;
    }
    case ModelRowAction::download:
        button = makeIconButton(QStringLiteral("downloadButton"), QStringLiteral("icloud.and.arrow.down"), 11,
            QStringLiteral("Download model"));
        connect(button, &QToolButton::clicked, this, onDownload);
        break;
    case ModelRowAction::remove:
        button = makeIconButton(QStringLiteral("removeButton"), QStringLiteral("trash"), 11,
            QStringLiteral("Remove downloaded model to free disk space"));
        connect(button, &QToolButton::clicked, this, onDelete);
        break;
    case ModelRowAction::none:
        return nullptr;
    }
    return button;
}

// --- FunctionRow -----------------------------------------------------------------------------

QWidget* FunctionRow::makeLocationBadge(ModelLocation location)
{
    // Whatever is not `local` is shown as cloud, in blue; a further location would need its own
    // case here.
    const bool local = location == ModelLocation::local;
    const QColor colour = local ? ThemeColors::systemGreen() : ThemeColors::systemBlue();
    auto* badge = makeLabel(local ? QStringLiteral("local") : QStringLiteral("cloud"), 9, colour, QFont::Medium);
    badge->setObjectName(QStringLiteral("locationBadge"));
    badge->setStyleSheet(badge->styleSheet()
        + QStringLiteral("background: %1; border-radius: 3px; padding: 1px 4px;").arg(cssColor(colour, 0.12)));
    return badge;
}

// The form for a function without a choice: it shows the model's name as text, grey when the model
// is available and red when it is not.
FunctionRow::FunctionRow(const QString& icon, const QString& title, const QString& modelLabel, ModelLocation location,
    bool available, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* column = startFunctionRow(this, icon, title, 1);
    column->addWidget(makeLabel(title, 12, QPalette().color(QPalette::WindowText), QFont::Medium));
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    auto* label = new MiddleElidedLabel(modelLabel);
    label->setObjectName(QStringLiteral("modelLabel"));
    // Keeps the flag readable as a property, as it would otherwise survive only as a colour inside
    // the style sheet.
    label->setProperty("available", available);
    QFont font = label->font();
    font.setPointSize(11);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(available ? cssColor(secondaryColour()) : cssColor(ThemeColors::systemRed(), 0.8)));
    // The label takes the stretch and cuts its text, so a long model name cannot push the location
    // badge out of the row.
    line->addWidget(label, 1);
    line->addWidget(makeLocationBadge(location));
    column->addLayout(line);
}

// The form for a function with a choice: `picker` makes the control, or `emptyMessage` says what
// to do when there is nothing to choose from.
FunctionRow::FunctionRow(const QString& icon, const QString& title, ModelLocation location, bool isEmpty,
    const QString& emptyMessage, const std::function<QWidget*()>& picker, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* column = startFunctionRow(this, icon, title, 3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(makeLabel(title, 12, QPalette().color(QPalette::WindowText), QFont::Medium));
    titleLine->addWidget(makeLocationBadge(location));
    titleLine->addStretch();
    column->addLayout(titleLine);
    if (isEmpty) {
        auto* message = makeLabel(emptyMessage, 11, secondaryColour());
        message->setObjectName(QStringLiteral("emptyMessage"));
        message->setWordWrap(true);
        column->addWidget(message);
    } else {
        // Called once, during construction, and only when there are entries. It must return a
        // widget, which is used without a check and then belongs to the row.
        QWidget* view = picker();
        view->setMaximumWidth(220);
        // a picker as narrow as the sidebar, however long its models' names
        if (auto* box = qobject_cast<QComboBox*>(view)) {
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            box->setMinimumContentsLength(1);
        }
        column->addWidget(view);
    }
}

// --- ModelsSidebarView -----------------------------------------------------------------------

ModelsSidebarView::ModelsSidebarView(std::shared_ptr<TextCleanupManager> cleanupManager,
    std::shared_ptr<ModelManager> modelManager, std::function<void(const QString&)> onDownloadSpeechModel,
    AppSettings* settings, QWidget* parent)
    : QWidget(parent)
    , cleanupManager_(std::move(cleanupManager))
    , modelManager_(std::move(modelManager))
    , onDownloadSpeechModel_(std::move(onDownloadSpeechModel))
    , settings_(settings)
{
    setObjectName(QStringLiteral("ModelsSidebarView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 12);
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("Models"), 13, secondaryColour(), QFont::DemiBold));
    header->addStretch();
    auto* recheck = makeIconButton(QStringLiteral("recheckStatusButton"), QStringLiteral("arrow.clockwise"), 10,
        QStringLiteral("Re-check status"));
    connect(recheck, &QToolButton::clicked, this, &ModelsSidebarView::recheckStatus);
    header->addWidget(recheck);
    stack->addLayout(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    auto* dividerHolder = new QHBoxLayout;
    dividerHolder->setContentsMargins(12, 0, 12, 8);
    dividerHolder->addWidget(divider);
    stack->addLayout(dividerHolder);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("modelsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, content wider than the sidebar could not be reached. The rows rely
    // on this being matched by labels that shrink, wrap or elide.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    // This layout lives as long as the view; rebuild() puts each new `content_` into it, while the
    // header and the scroll area stay.
    contentHolder_ = new QVBoxLayout(holder);
    contentHolder_->setContentsMargins(12, 0, 12, 16);
    scroll->setWidget(holder);
    stack->addWidget(scroll, 1);

    // Each of the managers and the settings may be null. The signals are then not connected, and
    // currentModel() leaves the matching parts of the snapshot at their defaults.
    if (cleanupManager_) {
        connect(
            cleanupManager_.get(), &TextCleanupManager::objectWillChange, this, &ModelsSidebarView::scheduleRefresh);
        connect(cleanupManager_.get(), &TextCleanupManager::stateChanged, this, &ModelsSidebarView::scheduleRefresh);
    }
    if (settings_) {
        // Stored before the signal is connected, so that a later write of the same value is not
        // taken for a new choice.
        lastSpeechModel_ = settings_->speechModel();
        connect(settings_, &AppSettings::speechModelChanged, this, &ModelsSidebarView::speechModelSettingChanged);
    }
    if (modelManager_) {
        connect(modelManager_.get(), &ModelManager::objectWillChange, this, &ModelsSidebarView::scheduleRefresh);
        connect(modelManager_.get(), &ModelManager::stateChanged, this, &ModelsSidebarView::scheduleRefresh);
        // Progress can be reported many times a second; the merging in scheduleRefresh() and the
        // steps in place keep that from making new rows each time.
        connect(modelManager_.get(), &ModelManager::downloadProgressChanged, this, &ModelsSidebarView::scheduleRefresh);
    }
    // the cloud key saved or removed anywhere (the settings' Meeting Transcript page) is read again
    connect(&Notifications::instance(), &Notifications::secretChanged, this, [this](const QVariant& object) {
        // The signal is shared by all secrets and carries the name of the changed one, so others
        // are ignored.
        if (object.toString() == QStringLiteral("claudeAPIKey")) {
            readClaudeKey();
        }
    });
    // The first content uses the initial value of `hasClaudeKey_`; the key itself is first read
    // when the view is shown.
    rebuild();
}

// Gathers the whole state into one value, so that a refresh compares and builds from the same
// moment and no section reads the managers on its own.
ModelsSidebarModel ModelsSidebarView::currentModel() const
{
    ModelsSidebarModel model;
    model.speechModels = SpeechModelCatalog::availableModels();
    model.cleanupModels = TextCleanupManager::cleanupModels();
    // Read from the stored defaults and not through `settings_`, so the choices are right even
    // when no settings object was given.
    model.settings = ModelsSidebarSettings::read(*UserDefaults::standard());
    model.hasClaudeKey = hasClaudeKey_;
    if (modelManager_) {
        model.cachedSpeechModels = modelManager_->cachedModelNames();
        model.speechState = modelManager_->state();
        model.speechLoadingModelName = modelManager_->modelName();
        model.speechDownloadProgress = modelManager_->downloadProgress();
        model.speechDownloadByteCount = modelManager_->downloadByteCount();
    }
    TextCleanupManager* cleanup = cleanupManager_.get();
    // The function holds a plain pointer to the manager, so a snapshot must not be kept beyond the
    // view's own hold on it; refresh() and rebuild() use theirs as a local. Without a manager it
    // answers false for every kind.
    model.isCleanupModelDownloaded
        = [cleanup](LocalCleanupModelKind kind) { return cleanup && cleanup->isModelDownloadedHere(kind); };
    if (cleanup) {
        model.cleanupState = cleanup->state();
        model.cleanupLoadCancellable = cleanup->isLoadCancellable();
    }
    return model;
}

void ModelsSidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // each time it shows: the key may have been stored or removed while it was away
    readClaudeKey();
}

// Makes everything again at once with the last known key answer, then starts a new read. If the
// answer turns out different, readClaudeKey() refreshes the sections a moment later.
void ModelsSidebarView::recheckStatus()
{
    ++refreshTick_;
    rebuild();
    readClaudeKey();
}

// Reads the key away from the main thread, so a slow key store does not hold up the window, and
// applies the answer on the main thread.
void ModelsSidebarView::readClaudeKey()
{
    // The view may be destroyed while the read runs, so the task carries a guarded pointer and a
    // number and touches no member on the pool's thread.
    QPointer<ModelsSidebarView> self(this);
    // Numbers the reads so that only the newest counts. If read 1 is still running when a changed
    // key starts read 2, and 2 answers first, then 1 arrives with 1 != 2 and is dropped instead of
    // bringing back the old state.
    const int read = ++keyReads_;
    (void)QtConcurrent::run(BackgroundWork::pool(), [self, read] {
        const auto key = KeychainHelper::get(QStringLiteral("claudeAPIKey"), false);
        // A key stored as an empty string counts as absent.
        const bool present = key && !key->isEmpty();
        MainThread::post(self, [present, read](ModelsSidebarView& view) {
            if (read != view.keyReads_) {
                return; // a later read, started after a change, has the answer
            }
            // the same answer keeps the rows (and an open picker) as they are; another one
            // changes the cloud models' rows only
            if (present != view.hasClaudeKey_) {
                view.hasClaudeKey_ = present;
                view.refresh();
            }
            // Sent for the newest read even when the answer is the same, so a listener can wait
            // for the check to end; a dropped read sends nothing.
            Q_EMIT view.claudeKeyChecked();
        });
    });
}

// Merges requests: ten signals in one pass of the event loop set the flag once and lead to one
// refresh(). It also puts the refresh after the signal handler that asked for it, so a picker or
// button is not replaced in the middle of its own click.
void ModelsSidebarView::scheduleRefresh()
{
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh() runs, so that a change announced during it schedules another
        // one instead of being swallowed.
        refreshPending_ = false;
        refresh();
    });
}

void ModelsSidebarView::speechModelSettingChanged()
{
    // the setting announces every write; only a new value, while shown, asks for the model
    const QString model = settings_->speechModel();
    // The new value is remembered even when the view is hidden or has no callback. A choice made
    // while it was hidden is thus not fetched later by an unrelated write of the same value.
    const bool changed = model != lastSpeechModel_;
    lastSpeechModel_ = model;
    if (changed && isVisible() && onDownloadSpeechModel_) {
        onDownloadSpeechModel_(model);
    }
    scheduleRefresh();
}

// The path of a row's download button. The name is remembered before the callback runs, because
// the callback may write the setting at once; speechModelSettingChanged() then finds the value
// unchanged and does not ask for the same model a second time.
void ModelsSidebarView::requestSpeechModel(const QString& name)
{
    // the application selects the model it fetches: the write that follows is not a new choice
    lastSpeechModel_ = name;
    if (onDownloadSpeechModel_) {
        onDownloadSpeechModel_(name);
    }
}

// Puts an upper-case heading above `content` and takes it over. The result is a single widget,
// which lets replaceSection() exchange a section as a whole.
QWidget* ModelsSidebarView::makeSection(const QString& title, QWidget* content)
{
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = makeLabel(title.toUpper(), 11, secondaryColour(), QFont::DemiBold);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(heading);
    layout->addWidget(content);
    return section;
}

// Builds the rows for what the application does with its models: pickers for speech and cleanup,
// plain labels for the rest. Whatever a row here shows must also be listed in functionsShown(), or
// a change of it would not reach the screen.
QWidget* ModelsSidebarView::makeFunctionsSection(const ModelsSidebarModel& model)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    const auto speechModels = model.downloadedSpeechModels();
    const QString selectedSpeech = model.settings.speechModelID;
    layout->addWidget(new FunctionRow(QStringLiteral("waveform"), QStringLiteral("Speech-to-text"),
        ModelLocation::local, speechModels.isEmpty(),
        QStringLiteral("Download a speech model in Settings \u2192 Models"), [this, speechModels, selectedSpeech] {
            auto* picker = new QComboBox;
            picker->setObjectName(QStringLiteral("speechModelPicker"));
            picker->setAccessibleName(QStringLiteral("Speech-to-text model"));
            for (const auto& m : speechModels) {
                // The title is for the user, the name goes along as item data; the handler below
                // stores the name, so titles can change without touching the setting.
                picker->addItem(m.pickerTitle, m.name);
            }
            // findData() gives -1 for a selected model that is not downloaded, and the picker then
            // shows no choice instead of a wrong one.
            picker->setCurrentIndex(picker->findData(selectedSpeech));
            // `activated` comes from the user's choice only, so setting the index above writes
            // nothing back.
            connect(picker, &QComboBox::activated, this, [this, picker](int index) {
                if (settings_) {
                    // Writing the setting is enough here: its change signal brings
                    // speechModelSettingChanged(), which asks for the model and schedules the
                    // refresh.
                    settings_->setSpeechModel(picker->itemData(index).toString());
                }
            });
            return picker;
        }));
    layout->addWidget(new FunctionRow(QStringLiteral("person.wave.2"), QStringLiteral("Speaker diarization"),
        model.diarizationLabel(), ModelLocation::local, model.diarizationAvailable()));

    const auto cleanupModels = model.downloadedCleanupModels();
    const QString selectedCleanup = model.settings.cleanupModelKindRaw;
    layout->addWidget(new FunctionRow(QStringLiteral("sparkles"), QStringLiteral("Cleanup"), ModelLocation::local,
        cleanupModels.isEmpty(), QStringLiteral("Download a cleanup model in Settings \u2192 Models"),
        [this, cleanupModels, selectedCleanup] {
            auto* picker = new QComboBox;
            picker->setObjectName(QStringLiteral("cleanupModelPicker"));
            picker->setAccessibleName(QStringLiteral("Cleanup model"));
            for (const auto& d : cleanupModels) {
                picker->addItem(d.displayName, rawValue(d.kind));
            }
            picker->setCurrentIndex(picker->findData(selectedCleanup));
            connect(picker, &QComboBox::activated, this, [this, picker](int index) {
                // The item data is the kind's raw value; a text that matches no kind gives an
                // empty result, and nothing is stored or loaded.
                const auto kind = fromRawValue<LocalCleanupModelKind>(picker->itemData(index).toString());
                if (kind && cleanupManager_) {
                    // Stores the choice, then loads it so dictation uses it at once.
                    cleanupManager_->setSelectedCleanupModelKind(*kind);
                    cleanupManager_->startLoad(*kind);
                }
                // Asked for even when nothing was loaded, so the rows are compared with the actual
                // state after any choice.
                scheduleRefresh();
            });
            return picker;
        }));
    layout->addWidget(new FunctionRow(QStringLiteral("doc.text"), QStringLiteral("Meeting summary"),
        model.meetingSummaryLabel(), ModelLocation::local, model.meetingSummaryAvailable()));
    layout->addWidget(new FunctionRow(QStringLiteral("cpu"), QStringLiteral("2vo Vorez Q&A"), model.wikiQALabel(),
        ModelLocation::local, model.wikiQAModel().has_value()));
    return makeSection(QStringLiteral("What Vornt Saffel does"), content);
}

// Builds a row for each speech model and then for each cleanup model, and records them for
// refresh(), which compares them by position.
QWidget* ModelsSidebarView::makeLocalModelsSection(const ModelsSidebarModel& model)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The pointers to the previous rows are dropped here; the widgets themselves go with the old
    // section. The new order must stay speech first, cleanup second, as refresh() joins its lists
    // that way.
    localRows_.clear();
    const auto speechRows = model.speechRows();
    for (qsizetype i = 0; i < speechRows.size(); ++i) {
        const auto& row = speechRows[i];
        // Pairs the row with its model by index, so speechRows() must keep the order and number of
        // `speechModels`. The copy is needed because the delete callback outlives the snapshot.
        const SpeechModelDescriptor descriptor = model.speechModels[i];
        std::function<void()> onDownload;
        std::function<void()> onDelete;
        // A callback is set only where the data offers the action; one left empty makes
        // makeActionControl() leave out the button.
        if (row.offersDownload) {
            onDownload = [this, name = row.id] { requestSpeechModel(name); };
        }
        if (row.offersDelete) {
            onDelete = [this, descriptor] {
                if (modelManager_) {
                    modelManager_->deleteCachedModel(descriptor);
                }
                scheduleRefresh();
            };
        }
        // Speech rows pass no cancel callback, so a speech download in progress cannot be stopped
        // from here.
        localRows_.append(new LocalModelRow(row, onDownload, onDelete, {}));
        layout->addWidget(localRows_.last());
    }
    const auto cleanupRows = model.cleanupRows();
    for (qsizetype i = 0; i < cleanupRows.size(); ++i) {
        const auto& row = cleanupRows[i];
        // The same pairing by index as above, between cleanupRows() and `cleanupModels`.
        const auto kind = model.cleanupModels[i].kind;
        std::function<void()> onDownload;
        std::function<void()> onDelete;
        std::function<void()> onCancel;
        if (row.offersDownload) {
            onDownload = [this, kind] { cleanupManager_->startLoad(kind); };
        }
        if (row.offersDelete) {
            onDelete = [this, kind] {
                cleanupManager_->deleteCachedModel(kind);
                scheduleRefresh();
            };
        }
        if (row.offersCancel) {
            // Cancelling names no model: it stops the manager's active load, whichever row the
            // button stands in.
            onCancel = [this] {
                cleanupManager_->cancelActiveLoad();
                scheduleRefresh();
            };
        }
        localRows_.append(new LocalModelRow(row, onDownload, onDelete, onCancel));
        layout->addWidget(localRows_.last());
    }
    return makeSection(QStringLiteral("Local models"), content);
}

// Shows whether the key is set, then the cloud models, then a hint on where to add a key when
// there is none.
QWidget* ModelsSidebarView::makeCloudModelsSection(const ModelsSidebarModel& model)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* keyLine = new QHBoxLayout;
    keyLine->setSpacing(6);
    keyLine->setContentsMargins(0, 0, 0, 4);
    keyLine->addWidget(makeDot(model.hasClaudeKey));
    auto* keyText = makeLabel(model.hasClaudeKey ? QStringLiteral("Anthropic API key configured")
                                                 : QStringLiteral("Anthropic API key not set"),
        11, secondaryColour());
    keyText->setObjectName(QStringLiteral("claudeKeyStatus"));
    keyLine->addWidget(keyText);
    keyLine->addStretch();
    layout->addLayout(keyLine);
    for (const auto& row : model.cloudRows()) {
        // Empty callbacks leave these rows without a button. They are not added to `localRows_`,
        // as a change in them replaces the whole section.
        layout->addWidget(new LocalModelRow(row, {}, {}, {}));
    }
    if (!model.hasClaudeKey) {
        layout->addSpacing(2);
        auto* hint = makeLabel(
            QStringLiteral("Add a key in Settings \u2192 Meeting Transcript \u2192 Cloud API."), 10, secondaryColour());
        hint->setObjectName(QStringLiteral("claudeKeyHint"));
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }
    return makeSection(QStringLiteral("Cloud models"), content);
}

namespace {

// What the functions section shows: its pickers' entries and choices and its labels.
QStringList functionsShown(const ModelsSidebarModel& model)
{
    // Flattens the section into a list of strings, so that one comparison decides whether it must
    // be made again. An open picker stays open through any refresh that leaves this list equal,
    // such as a download's progress.
    QStringList shown;
    for (const auto& speech : model.downloadedSpeechModels()) {
        shown << speech.name << speech.pickerTitle;
    }
    // The selected model is part of the list, since a choice made elsewhere must move the picker.
    // The empty string after it closes the speech part, so its entries do not run on into those of
    // cleanup.
    shown << model.settings.speechModelID << QString();
    for (const auto& cleanup : model.downloadedCleanupModels()) {
        shown << rawValue(cleanup.kind) << cleanup.displayName;
    }
    shown << model.settings.cleanupModelKindRaw << QString();
    // Availability is listed beside each label because it sets the row's colour and can change
    // while the text stays the same; as a string it is "1" or "0".
    shown << model.diarizationLabel() << QString::number(model.diarizationAvailable()) << model.meetingSummaryLabel()
          << QString::number(model.meetingSummaryAvailable()) << model.wikiQALabel()
          << QString::number(model.wikiQAModel().has_value());
    return shown;
}

// The section `fresh` in the place of `old`, which goes.
void replaceSection(QWidget* content, QPointer<QWidget>& old, QWidget* fresh)
{
    // Exchanging the widget in its layout slot keeps the order of the sections. The returned
    // layout item belongs to the caller and is deleted; the old section is not deleted with it.
    delete content->layout()->replaceWidget(old, fresh);
    old->hide();
    // Deleted in a later pass of the event loop, so that a handler of the old section that is
    // still running ends on living widgets. Hiding it first keeps it from being seen until then.
    old->deleteLater();
    // `old` refers to the view's member, which from here on names the new section for the next
    // refresh.
    old = fresh;
}

} // namespace

// Brings the screen up to date with as little change as possible: sections that are equal stay
// untouched, which keeps open pickers, hover and pressed buttons as they are.
void ModelsSidebarView::refresh()
{
    // The section pointers become null when their widgets are destroyed; with one missing there is
    // nothing to replace, so everything is made again.
    if (!content_ || !functionsSection_ || !localSection_ || !cloudSection_) {
        return rebuild();
    }
    const ModelsSidebarModel model = currentModel();
    const QStringList functions = functionsShown(model);
    if (functions != functionsShown_) {
        functionsShown_ = functions;
        replaceSection(content_, functionsSection_, makeFunctionsSection(model));
    }
    const QList<ModelRowData> local = model.speechRows() + model.cleanupRows();
    // The rows can stay only if their number is the same and each is either equal or a mere step
    // of progress. A step from 0.40 to 0.45 in one row passes; a finished download, whose progress
    // disappears, fails and brings a new section.
    bool inPlace = local.size() == localRows_.size();
    for (qsizetype i = 0; inPlace && i < local.size(); ++i) {
        inPlace = localRows_[i] && (localRows_[i]->data() == local[i] || localRows_[i]->showsInPlace(local[i]));
    }
    if (inPlace) {
        // Rows are touched only after all of them have passed, so no row is moved on just before
        // its section is replaced. Equal rows are skipped, as they may have no progress to show.
        for (qsizetype i = 0; i < local.size(); ++i) {
            if (!(localRows_[i]->data() == local[i])) {
                localRows_[i]->showProgressStep(local[i]);
            }
        }
    } else {
        // makeLocalModelsSection() also refills `localRows_`, so the rows on record match the new
        // section.
        replaceSection(content_, localSection_, makeLocalModelsSection(model));
    }
    const QList<ModelRowData> cloud = model.cloudRows();
    // (the rows show whether the key is there)
    if (cloud != cloudShown_) {
        cloudShown_ = cloud;
        replaceSection(content_, cloudSection_, makeCloudModelsSection(model));
    }
}

// Makes the whole content from one snapshot and records what it shows, so that the next refresh()
// starts from a true comparison.
void ModelsSidebarView::rebuild()
{
    const ModelsSidebarModel model = currentModel();
    if (content_) {
        // The old content is hidden at once, so it takes no room beside the new one, and deleted
        // later because this can run from a signal of a widget.
        content_->hide();
        content_->deleteLater();
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("modelsContent"));
    // Carries the number of manual re-checks, which tells from outside that the content was made
    // again after one.
    content->setProperty("refreshTick", refreshTick_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    // Recorded from the same snapshot the section is built from; a value read later could hide a
    // change from refresh().
    functionsShown_ = functionsShown(model);
    functionsSection_ = makeFunctionsSection(model);
    layout->addWidget(functionsSection_);
    localSection_ = makeLocalModelsSection(model);
    layout->addWidget(localSection_);
    cloudShown_ = model.cloudRows();
    cloudSection_ = makeCloudModelsSection(model);
    layout->addWidget(cloudSection_);

    // The footer is fixed text, so refresh() leaves it alone and only a rebuild makes it again.
    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 4, 0, 0);
    footerLayout->setSpacing(4);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    footerLayout->addWidget(divider);
    footerLayout->addWidget(
        makeLabel(QStringLiteral("Most of Vornt Saffel runs 100% on-device."), 10, secondaryColour(), QFont::Medium));
    auto* keychain
        = makeLabel(QStringLiteral("Cloud models are optional and live in your Keychain."), 10, secondaryColour());
    keychain->setWordWrap(true);
    footerLayout->addWidget(keychain);
    layout->addWidget(footer);
    // Takes up the spare height when the content is shorter than the sidebar, so the sections stay
    // at the top instead of spreading out.
    layout->addStretch();
    contentHolder_->addWidget(content);
    content_ = content;
}
