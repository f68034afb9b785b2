/*
 * Draws the phases of a BuildIndexSheetState as five stacked views, of which at most one is
 * visible. The constructor builds the views once with empty labels for the changing texts;
 * render() then copies the state into the widgets, at construction and again on the state's
 * changed signal. Control flows the other way through the buttons: model choice, build and stop go
 * straight to the state, while the closing buttons go through closeSheet(), which tells the state
 * before the dialog hides. Showing the dialog starts the estimate and hiding it drops the
 * estimate, so the state has to exist before the first show.
 */
#include "UI/BuildIndexSheet/BuildIndexSheet.h"

#include "QA/ClaudeAPIModel.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The width, the padding and the spinner size also enter the status line's width sum in render(),
// so the layout and that sum must change together.
constexpr int sheetWidth = 460;
constexpr int sheetPadding = 20;
constexpr int spinnerPixels = 14; // the standard indicator at 0.7
// QProgressBar takes whole numbers, so render() scales the fraction to this range; one step is a
// tenth of a percent.
constexpr int progressSteps = 1000;

// Fixed-pitch digits all have the same width, so a counter moves sideways only when its number of
// digits changes.
QFont monoFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

QLabel* secondaryLabel(const QString& name, const QString& text, const QFont& font)
{
    QLabel* label = SheetControls::label(name, text, font);
    SettingsFonts::makeSecondary(label);
    return label;
}

QLabel* symbolLabel(const QString& name, const QString& symbol, const QColor& tint, int pixels)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    SymbolIcon::describe(label, symbol);
    label->setPixmap(SymbolIcon::tinted(symbol, tint, pixels));
    return label;
}

// Returns a view without a parent, which it gains when the caller adds it to a layout, and hands
// its layout out through `stack`. The zero margins leave the dialog's padding as the only inset,
// so groups nested inside a phase line up with the phase itself.
QWidget* phaseView(const QString& name, QVBoxLayout** stack)
{
    auto* view = new QWidget;
    view->setObjectName(name);
    *stack = new QVBoxLayout(view);
    (*stack)->setContentsMargins(0, 0, 0, 0);
    (*stack)->setSpacing(12);
    return view;
}

// A button row: its buttons at the trailing edge.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* layout = SheetControls::row(8);
    layout->addStretch(1);
    for (QPushButton* button : buttons) {
        layout->addWidget(button);
    }
    return layout;
}

// Read from the palette at each call: the icons keep the colour they got at construction, while
// render() asks again for the banner text.
QColor textColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

} // namespace

BuildIndexSheet::BuildIndexSheet(
    IndexKind kind, FetchBuilder fetchBuilder, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent)
    , state_(new BuildIndexSheetState(std::move(kind), std::move(fetchBuilder), std::move(onClose), this))
{
    setObjectName(QStringLiteral("buildIndexSheet"));
    // Blocks input to the parent window only; other windows of the application stay usable.
    setWindowModality(Qt::WindowModal);
    // Only the width is fixed. The height has to follow the visible phase, which is why render()
    // ends by refitting it.
    setFixedWidth(sheetWidth);
    setWindowTitle(state_->title());

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(16);
    stack->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);

    auto* header = SheetControls::row(8);
    header->addWidget(symbolLabel(QStringLiteral("kindIcon"), state_->kind().iconSystemName(), textColor(), 16));
    header->addWidget(
        SheetControls::label(QStringLiteral("titleLabel"), state_->title(), SettingsFonts::sized(16, QFont::DemiBold)));
    header->addStretch(1);
    stack->addLayout(header);

    buildEstimatingView();
    buildReadyView();
    buildBuildingView();
    buildCompletedView();
    buildFailedView();
    // The views have no parent until this loop puts them into the dialog's layout. render() calls
    // setVisible() on them, which would open a parentless view as a window of its own, so it must
    // come after.
    for (QWidget* view : { estimatingView_, readyView_, buildingView_, completedView_, failedView_ }) {
        stack->addWidget(view);
    }

    connect(state_, &BuildIndexSheetState::changed, this, &BuildIndexSheet::render);
    // Draws the phase the state starts in; later phases arrive through the signal connected above.
    render();
}

// Nothing in this view changes while it is visible, so its labels are not kept as members and
// render() only toggles the view.
void BuildIndexSheet::buildEstimatingView()
{
    QVBoxLayout* stack = nullptr;
    estimatingView_ = phaseView(QStringLiteral("estimatingView"), &stack);
    auto* line = SheetControls::row(8);
    line->addWidget(new SpinnerLabel(QStringLiteral("estimatingSpinner"), spinnerPixels));
    line->addWidget(secondaryLabel(
        QStringLiteral("estimatingLabel"), QStringLiteral("Estimating cost\u2026"), SettingsFonts::sized(13)));
    line->addStretch(1);
    stack->addLayout(line);
    QPushButton* cancel = SheetControls::button(QStringLiteral("estimatingCancelButton"), QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &BuildIndexSheet::closeSheet);
    stack->addLayout(buttonRow({ cancel }));
}

// Creates the cloud and the on-device cost block side by side in one view; render() shows one of
// them, or neither when there is nothing to do.
void BuildIndexSheet::buildReadyView()
{
    QVBoxLayout* stack = nullptr;
    readyView_ = phaseView(QStringLiteral("readyView"), &stack);

    banner_ = SheetControls::label(QStringLiteral("banner"), QString(), SettingsFonts::sized(12));
    banner_->setWordWrap(true);
    stack->addWidget(banner_);

    QVBoxLayout* cloud = nullptr;
    // Wrapping the block in its own view lets render() hide the count, picker, price and note with
    // a single call.
    cloudBlock_ = phaseView(QStringLiteral("cloudCostBlock"), &cloud);
    auto* countRow = SheetControls::row(8);
    cloudCount_ = SheetControls::label(QStringLiteral("cloudCountLabel"), QString(), SettingsFonts::sized(13));
    countRow->addWidget(cloudCount_);
    modelPicker_ = new QComboBox;
    modelPicker_->setObjectName(QStringLiteral("modelPicker"));
    modelPicker_->setAccessibleName(QStringLiteral("Model"));
    modelPicker_->setMaximumWidth(160);
    // Each item carries the model id as its data. Selection in both directions goes by that id, so
    // the order and the display names can change freely.
    for (const ClaudeAPIModel model : ClaudeAPIModels::allCases()) {
        modelPicker_->addItem(ClaudeAPIModels::shortDisplayName(model), ClaudeAPIModels::id(model));
    }
    // `activated` fires only when the user picks an item. The setCurrentIndex() call in render()
    // therefore doesn't write the model back to the state, as it would with currentIndexChanged.
    connect(modelPicker_, &QComboBox::activated, this,
        [this](int index) { state_->setStoredModel(modelPicker_->itemData(index).toString()); });
    countRow->addWidget(modelPicker_);
    countRow->addStretch(1);
    cloud->addLayout(countRow);
    likelyCost_
        = SheetControls::label(QStringLiteral("likelyCostLabel"), QString(), SettingsFonts::sized(13, QFont::Medium));
    cloud->addWidget(likelyCost_);
    QLabel* cloudNote = secondaryLabel(QStringLiteral("cloudNoteLabel"),
        QStringLiteral("Estimate is order-of-magnitude; running cost is shown during the build, and you can hit Stop "
                       "at any time."),
        SettingsFonts::sized(11));
    cloudNote->setWordWrap(true);
    cloud->addWidget(cloudNote);
    stack->addWidget(cloudBlock_);

    QVBoxLayout* onDevice = nullptr;
    onDeviceBlock_ = phaseView(QStringLiteral("onDeviceCostBlock"), &onDevice);
    onDeviceCount_ = SheetControls::label(QStringLiteral("onDeviceCountLabel"), QString(), SettingsFonts::sized(13));
    onDeviceCount_->setWordWrap(true);
    onDevice->addWidget(onDeviceCount_);
    QLabel* onDeviceNote = secondaryLabel(QStringLiteral("onDeviceNoteLabel"),
        QStringLiteral("Runs in the background on the local model. You can hit Stop at any time; the build resumes "
                       "where it left off."),
        SettingsFonts::sized(11));
    onDeviceNote->setWordWrap(true);
    onDevice->addWidget(onDeviceNote);
    stack->addWidget(onDeviceBlock_);

    readyCancelButton_ = SheetControls::button(QStringLiteral("readyCancelButton"), QStringLiteral("Cancel"));
    connect(readyCancelButton_, &QPushButton::clicked, this, &BuildIndexSheet::closeSheet);
    buildButton_ = SheetControls::button(QStringLiteral("buildButton"), QStringLiteral("Build"));
    SheetControls::makeProminent(buildButton_, ThemeColors::systemOrange());
    // The click goes to the state alone; the view switches when the state reports its new phase
    // through `changed`.
    connect(buildButton_, &QPushButton::clicked, state_, &BuildIndexSheetState::runBuild);
    stack->addLayout(buttonRow({ readyCancelButton_, buildButton_ }));
}

void BuildIndexSheet::buildBuildingView()
{
    QVBoxLayout* stack = nullptr;
    buildingView_ = phaseView(QStringLiteral("buildingView"), &stack);
    auto* statusRow = SheetControls::row(8);
    statusRow->addWidget(new SpinnerLabel(QStringLiteral("buildingSpinner"), spinnerPixels));
    statusLabel_ = secondaryLabel(QStringLiteral("statusLabel"), QString(), SettingsFonts::sized(12));
    // The stretch factor gives the label all the width the spinner leaves, which is the width
    // render() shortens the text to.
    statusRow->addWidget(statusLabel_, 1);
    stack->addLayout(statusRow);

    QVBoxLayout* progress = nullptr;
    // Holds the count, percentage and bar together so that render() can hide them as one while
    // there is no total to measure against.
    progressGroup_ = phaseView(QStringLiteral("progressGroup"), &progress);
    progress->setSpacing(4);
    auto* countRow = SheetControls::row(8);
    progressCount_ = secondaryLabel(QStringLiteral("progressCountLabel"), QString(), monoFont());
    countRow->addWidget(progressCount_);
    countRow->addStretch(1);
    percent_ = secondaryLabel(QStringLiteral("percentLabel"), QString(), monoFont());
    countRow->addWidget(percent_);
    progress->addLayout(countRow);
    progressBar_ = new QProgressBar;
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setAccessibleName(QStringLiteral("Progress"));
    progressBar_->setRange(0, progressSteps);
    // The percentage has its own label above the bar, so the bar's built-in text would show it
    // twice.
    progressBar_->setTextVisible(false);
    // The style sheet's corner radius of 3 is half this height, which gives fully rounded ends;
    // change the two together.
    progressBar_->setFixedHeight(6);
    const QColor orange = ThemeColors::systemOrange();
    progressBar_->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 3px; background-color: rgba(128, 128, 128, 0.25); }"
                       "QProgressBar::chunk { border-radius: 3px; background-color: %1; }")
            .arg(orange.name()));
    progress->addWidget(progressBar_);
    stack->addWidget(progressGroup_);

    auto* counters = SheetControls::row(16);
    auto* entries = SheetControls::row(4);
    entries->addWidget(symbolLabel(QStringLiteral("entriesIcon"), QStringLiteral("doc.text"), textColor(), 11));
    entriesWritten_ = secondaryLabel(QStringLiteral("entriesWrittenLabel"), QString(), monoFont());
    entries->addWidget(entriesWritten_);
    counters->addLayout(entries);
    auto* cost = SheetControls::row(4);
    cost->addWidget(symbolLabel(QStringLiteral("costIcon"), QStringLiteral("dollarsign.circle"), textColor(), 11));
    runningCost_ = secondaryLabel(QStringLiteral("runningCostLabel"), QString(), monoFont());
    cost->addWidget(runningCost_);
    counters->addLayout(cost);
    counters->addStretch(1);
    stack->addLayout(counters);

    stopButton_ = SheetControls::button(QStringLiteral("stopButton"), QStringLiteral("Stop"));
    // Stopping doesn't close the sheet. What appears next is decided by the phase the state moves
    // to.
    connect(stopButton_, &QPushButton::clicked, state_, &BuildIndexSheetState::stop);
    stack->addLayout(buttonRow({ stopButton_ }));
}

// The labels start empty and are filled by render() once the phase is `completed`.
void BuildIndexSheet::buildCompletedView()
{
    QVBoxLayout* stack = nullptr;
    completedView_ = phaseView(QStringLiteral("completedView"), &stack);
    auto* titleRow = SheetControls::row(8);
    titleRow->addWidget(symbolLabel(
        QStringLiteral("completedIcon"), QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(), 14));
    builtEntries_
        = SheetControls::label(QStringLiteral("builtEntriesLabel"), QString(), SettingsFonts::sized(13, QFont::Medium));
    titleRow->addWidget(builtEntries_);
    titleRow->addStretch(1);
    stack->addLayout(titleRow);
    covered_ = secondaryLabel(QStringLiteral("coveredLabel"), QString(), SettingsFonts::sized(11));
    stack->addWidget(covered_);
    totalCost_ = secondaryLabel(QStringLiteral("totalCostLabel"), QString(), SettingsFonts::sized(11));
    stack->addWidget(totalCost_);
    doneButton_ = SheetControls::button(QStringLiteral("doneButton"), QStringLiteral("Done"));
    SheetControls::makeProminent(doneButton_, ThemeColors::systemOrange());
    connect(doneButton_, &QPushButton::clicked, this, &BuildIndexSheet::closeSheet);
    stack->addLayout(buttonRow({ doneButton_ }));
}

void BuildIndexSheet::buildFailedView()
{
    QVBoxLayout* stack = nullptr;
    failedView_ = phaseView(QStringLiteral("failedView"), &stack);
    auto* titleRow = SheetControls::row(8);
    titleRow->addWidget(symbolLabel(QStringLiteral("failedIcon"), QStringLiteral("exclamationmark.triangle.fill"),
        ThemeColors::systemOrange(), 14));
    titleRow->addWidget(SheetControls::label(
        QStringLiteral("failedTitleLabel"), QStringLiteral("Build failed"), SettingsFonts::sized(13, QFont::Medium)));
    titleRow->addStretch(1);
    stack->addLayout(titleRow);
    errorLabel_ = secondaryLabel(QStringLiteral("errorLabel"), QString(), SettingsFonts::sized(12));
    errorLabel_->setWordWrap(true);
    // Lets the user select the error text with the mouse and copy it.
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(errorLabel_);
    closeButton_ = SheetControls::button(QStringLiteral("closeButton"), QStringLiteral("Close"));
    connect(closeButton_, &QPushButton::clicked, this, &BuildIndexSheet::closeSheet);
    stack->addLayout(buttonRow({ closeButton_ }));
}

// Brings the widgets in line with the state and changes nothing in it, so it can run at any time
// and any number of times. Only the current phase's widgets are filled; hidden views keep their
// older texts until their phase comes round again.
void BuildIndexSheet::render()
{
    using Phase = BuildIndexSheetState::Phase;
    const BuildIndexSheetState& state = *state_;
    const Phase phase = state.phase();
    estimatingView_->setVisible(phase == Phase::estimating);
    // The ready view needs an estimate as well as the phase. The block below repeats this test, so
    // its texts are filled exactly when the view is shown.
    readyView_->setVisible(phase == Phase::readyToBuild && state.estimate());
    buildingView_->setVisible(phase == Phase::building);
    completedView_->setVisible(phase == Phase::completed);
    failedView_->setVisible(phase == Phase::failed);

    if (phase == Phase::readyToBuild && state.estimate()) {
        const auto tone = state.bannerTone();
        banner_->setVisible(tone != BuildIndexSheetState::BannerTone::none);
        if (tone != BuildIndexSheetState::BannerTone::none) {
            // With `none` already ruled out, any tone other than green gets the orange hue.
            const QColor hue = tone == BuildIndexSheetState::BannerTone::green ? ThemeColors::systemGreen()
                                                                               : ThemeColors::systemOrange();
            QColor text = textColor();
            // The alpha travels inside the colour name: HexArgb puts it first, so black at 0.6
            // becomes #99000000, a form Qt style sheets read as alpha, red, green, blue.
            text.setAlphaF(0.6f);
            // The selector matches the object name given in buildReadyView(); renaming the label
            // there would silently drop this style.
            banner_->setStyleSheet(QStringLiteral("QLabel#banner { background-color: rgba(%1, %2, %3, 0.1); color: %4; "
                                                  "border-radius: 6px; padding: 8px; }")
                                       .arg(hue.red())
                                       .arg(hue.green())
                                       .arg(hue.blue())
                                       .arg(text.name(QColor::HexArgb)));
            SheetControls::setBoldSpansText(banner_, state.bannerText());
        }
        // Three outcomes: nothing to do hides both blocks, a cloud cost shows the cloud block, and
        // anything else shows the on-device block.
        const bool cloud = !state.nothingToDo() && state.showsCloudCost();
        cloudBlock_->setVisible(cloud);
        onDeviceBlock_->setVisible(!state.nothingToDo() && !cloud);
        SheetControls::setBoldSpansText(cloudCount_, state.cloudCountText());
        // findData() gives -1 for an id that isn't in the picker, and setting that index leaves
        // the picker without a selection.
        const int selected = modelPicker_->findData(state.storedModel());
        if (modelPicker_->currentIndex() != selected) {
            modelPicker_->setCurrentIndex(selected);
        }
        SheetControls::setText(likelyCost_, state.likelyCostText());
        SheetControls::setBoldSpansText(onDeviceCount_, state.onDeviceCountText());
        readyCancelButton_->setText(state.readyCancelTitle());
        // An accessible name that was set explicitly takes precedence over the button's text, so
        // it has to change along with the title.
        readyCancelButton_->setAccessibleName(state.readyCancelTitle());
        // keyPressEvent() relies on this visibility: with the button hidden, Return starts no
        // build.
        buildButton_->setVisible(!state.nothingToDo());
        buildButton_->setText(state.readyBuildTitle());
        buildButton_->setAccessibleName(state.readyBuildTitle());
    }

    if (phase == Phase::building) {
        const QString status = state.statusText();
        // Derived from the constants, so it doesn't depend on a finished layout: 460 - 2 * 20 - 14
        // - 8 = 398 pixels, the last 8 being the gap in the status row.
        const int room = sheetWidth - 2 * sheetPadding - spinnerPixels - 8;
        statusLabel_->setText(statusLabel_->fontMetrics().elidedText(status, Qt::ElideMiddle, room));
        // The label may show a text shortened in the middle, so the full status stays available to
        // screen readers and in the tooltip.
        statusLabel_->setAccessibleName(status);
        statusLabel_->setToolTip(status);
        progressGroup_->setVisible(state.totalMeetings() >= 1);
        SheetControls::setText(progressCount_, state.progressCountText());
        SheetControls::setText(percent_, state.percentText());
        // The cast cuts off the remainder: a fraction of 0.4567 gives 456.7 and sets 456.
        // QProgressBar ignores values outside its range, so the bar would stay where it was for a
        // result above 1000.
        progressBar_->setValue(static_cast<int>(state.progressFraction() * progressSteps));
        SheetControls::setText(entriesWritten_, state.entriesWrittenText());
        SheetControls::setText(runningCost_, state.runningCostText());
    }

    if (phase == Phase::completed) {
        SheetControls::setBoldSpansText(builtEntries_, state.builtEntriesText());
        // Without any meetings a line about coverage has nothing to report, so it is hidden by the
        // same test as the progress group.
        covered_->setVisible(state.totalMeetings() >= 1);
        SheetControls::setText(covered_, state.coveredText());
        SheetControls::setText(totalCost_, state.totalCostText());
    }

    if (phase == Phase::failed) {
        // A failure without a message leaves just the title; the empty fallback also clears the
        // text of an earlier failure.
        errorLabel_->setVisible(state.errorMessage().has_value());
        SheetControls::setText(errorLabel_, state.errorMessage().value_or(QString()));
    }
    // Has to come last, because the height depends on which views are visible and how their new
    // texts wrap.
    SheetControls::fitHeight(this);
}

void BuildIndexSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored, and must not start a second estimate. The phase test keeps an estimate that is
    // already finished.
    if (!event->spontaneous() && state_->phase() == BuildIndexSheetState::Phase::estimating) {
        state_->runEstimate();
    }
}

void BuildIndexSheet::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The same filter as in showEvent(): minimizing the window leaves a running estimate alone,
    // while hiding the dialog from code, as closeSheet() does, drops it.
    if (!event->spontaneous()) {
        state_->dropEstimate();
    }
}

// Takes Escape and Return before QDialog sees them, since it would call reject() for the one and
// click its default button for the other. Both keys are accepted even when the phase has no use
// for them, so they go no further; other keys keep the standard handling.
void BuildIndexSheet::keyPressEvent(QKeyEvent* event)
{
    using Phase = BuildIndexSheetState::Phase;
    const Phase phase = state_->phase();
    if (event->key() == Qt::Key_Escape) {
        // the cancel action: "Cancel", "Done" (nothing to do) or "Close"
        if (phase == Phase::estimating || phase == Phase::readyToBuild || phase == Phase::failed) {
            closeSheet();
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // the default action: "Build" / "Resume", or "Done" once built
        if (phase == Phase::readyToBuild && buildButton_->isVisible()) {
            // Using click() sends the key down the same path as the mouse, and does nothing if the
            // button is disabled.
            buildButton_->click();
        } else if (phase == Phase::completed) {
            doneButton_->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog also calls this when the window's close button is used, and refuses the close if the
// dialog is still visible afterwards. Returning early is therefore enough to keep the sheet open
// during a build.
void BuildIndexSheet::reject()
{
    if (state_->phase() == BuildIndexSheetState::Phase::building) {
        return; // only "Stop" leads out of a running build
    }
    closeSheet();
}

void BuildIndexSheet::closeSheet()
{
    if (!closeCalled_) {
        // Set before the call, so that closing again from within close() can't notify the state
        // twice. It is not reset, so one dialog object reports one closing.
        closeCalled_ = true;
        // The close callback may delete this dialog. The pointer then turns null, and neither the
        // members nor the base class may be touched any more.
        const QPointer<BuildIndexSheet> self(this);
        state_->close();
        if (!self) {
            return;
        }
    }
    // The base version is named explicitly because the override calls closeSheet() and would
    // recurse without end. It also runs on a repeated call, so the dialog still hides when the
    // state has already been told.
    QDialog::reject();
}
