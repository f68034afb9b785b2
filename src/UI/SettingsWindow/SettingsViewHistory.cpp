/*
 * Shows the saved recordings as a searchable list or, while the controller has a selected entry,
 * that one recording in detail. The constructor builds the list's frame once, ties the
 * controller's signals to refresh methods and then draws the first state itself. Search, selection
 * and deletion go to the controller; its signals come back, and the refresh methods read its
 * current values again. showMode switches between list and detail, and rebuildDetail makes the
 * detail's widgets anew for another recording, so they are held in QPointers that can be null.
 * Replaced widgets are hidden at once and deleted later, because the click behind the change may
 * come from inside them.
 */
#include "UI/SettingsWindow/SettingsViewHistory.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsViewLab.h"
#include "Lab/TranscriptionLabController.h"
#include "Transcription/SpeechModelCatalog.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/SettingsWindow/CompactTranscriptionLabEntryRow.h"
#include "UI/SettingsWindow/TranscriptionLabEmptyView.h"
#include "UI/SettingsWindow/TranscriptionLabRerunButton.h"
#include "UI/SettingsWindow/TranscriptionLabSourceRecordingSummary.h"
#include "UI/SettingsWindow/TranscriptionLabWorkshopSummary.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The select button of one browser row: a flat button whose label is the compact row, clickable
// across its whole rectangle (the row's labels leave clicks to it).
class HistoryRowSelectButton : public QAbstractButton {
public:
    // The row arrives without a parent and is adopted here, so it lives and dies with the button.
    // Focus comes by Tab alone: a click selects the recording without taking the keyboard focus
    // from, say, the search field.
    HistoryRowSelectButton(CompactTranscriptionLabEntryRow* row, QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("entryRowSelect"));
        setAccessibleName(row->accessibleName());
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        row->setParent(this);
        layout->addWidget(row);
    }

    // The three size functions pass on what the layout says about the row, so text that wraps in a
    // narrow window makes the button taller. They rely on the layout the constructor installs.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so a body is required. It stays empty
    // because the child row paints itself and the button adds just the click area.
    void paintEvent(QPaintEvent*) override { }
};

// A borderless symbol button of a browser row, 12 below the row's top.
QToolButton* historyRowButton(const QString& objectName, const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    // The button shows a symbol and no text, so the help string serves both as the screen reader's
    // name and as the tooltip.
    button->setAccessibleName(help);
    button->setToolTip(help);
    button->setIcon(SymbolIcon::icon(symbol));
    button->setAutoRaise(true);
    return button;
}

} // namespace

SettingsViewHistory::Actions SettingsViewHistory::Actions::of(SettingsViewLab& lab)
{
    // The callbacks are copied into the page and could be called after the lab view is gone. Each
    // holds its own QPointer, which turns null when the view is destroyed, and the call then does
    // nothing.
    QPointer<SettingsViewLab> guarded(&lab);
    Actions actions;
    actions.play = [guarded](const TranscriptionLabEntry& entry) {
        if (guarded) {
            guarded->playTranscriptionLabAudio(entry);
        }
    };
    actions.copy = [guarded](const TranscriptionLabEntry& entry) {
        if (guarded) {
            guarded->copyTranscriptionLabTranscript(entry);
        }
    };
    actions.reloadRecognizedVoices = [guarded] {
        if (guarded) {
            guarded->reloadRecognizedVoices();
        }
    };
    return actions;
}

// The controller is kept by reference and must outlive the page. The services need a settings
// object and a recording store, since both are dereferenced without a check. The order matters:
// buildBrowser adds to the page's layout, so the column must exist first, and the stretch comes
// after it, which leaves index 1 as the place where rebuildDetail inserts the detail.
SettingsViewHistory::SettingsViewHistory(
    SettingsWindowServices services, TranscriptionLabController& controller, Actions actions, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , controller_(controller)
    , actions_(std::move(actions))
{
    setObjectName(QStringLiteral("settingsViewHistory"));
    setAccessibleName(QStringLiteral("History"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    buildBrowser();
    // spare height stays below the page's content
    column->addStretch(1);

    connect(&controller_, &TranscriptionLabController::entriesChanged, this, [this] { refreshBrowser(); });
    connect(&controller_, &TranscriptionLabController::searchTextChanged, this, [this] {
        // Typing in the field also ends up here, by way of the controller. The texts are then
        // equal and setText is skipped; calling it would throw the cursor to the end while the
        // user edits in the middle of a word.
        if (searchField_->text() != controller_.searchText()) {
            searchField_->setText(controller_.searchText());
        }
        refreshBrowser();
    });
    connect(&controller_, &TranscriptionLabController::selectedEntryIDChanged, this, [this] { showMode(); });
    connect(&controller_, &TranscriptionLabController::experimentRawTranscriptionChanged, this,
        [this] { rebuildTranscriptionComparison(); });
    connect(&controller_, &TranscriptionLabController::experimentCorrectedTranscriptionChanged, this,
        [this] { rebuildCleanupComparison(); });
    connect(&controller_, &TranscriptionLabController::runningStageChanged, this, [this] { refreshRunningState(); });
    // The signals can share one loop because they have the same member function type. A signal may
    // stand in several groups: a new speech model refreshes both the choices and the
    // speaker-tagging controls, and a new transcription duration both the durations and the
    // speaker-tagging stage.
    for (auto signal : { &TranscriptionLabController::experimentTranscriptionDurationChanged,
             &TranscriptionLabController::experimentCleanupDurationChanged }) {
        connect(&controller_, signal, this, [this] { refreshDurations(); });
    }
    for (auto signal : { &TranscriptionLabController::selectedSpeechModelIDChanged,
             &TranscriptionLabController::selectedCleanupModelKindChanged,
             &TranscriptionLabController::usesCapturedOCRChanged,
             &TranscriptionLabController::latestCleanupTranscriptChanged }) {
        connect(&controller_, signal, this, [this] { refreshChoices(); });
    }
    connect(&controller_, &TranscriptionLabController::errorMessageChanged, this, [this] { refreshError(); });
    for (auto signal : { &TranscriptionLabController::selectedSpeechModelIDChanged,
             &TranscriptionLabController::usesSpeakerTaggingChanged }) {
        connect(&controller_, signal, this, [this] { refreshSpeakerTaggingControls(); });
    }
    for (auto signal :
        { &TranscriptionLabController::entriesChanged, &TranscriptionLabController::experimentDiarizationSummaryChanged,
            &TranscriptionLabController::experimentSpeakerTaggedTranscriptChanged,
            &TranscriptionLabController::speakerProfilesChanged,
            &TranscriptionLabController::experimentTranscriptionDurationChanged }) {
        connect(&controller_, signal, this, [this] { scheduleDiarizationRefresh(); });
    }
    // Signals report later changes only, so the present state is drawn by hand. showMode also
    // covers a controller that already has a recording selected when the page is created.
    refreshBrowser();
    showMode();
}

SettingsViewHistory::~SettingsViewHistory() = default;

QMessageBox* SettingsViewHistory::clearHistoryConfirmation() const
{
    return clearHistoryConfirmation_.data();
}

QString SettingsViewHistory::emptyTitle(const QString& searchText)
{
    return searchText.isEmpty() ? QStringLiteral("No Saved Recordings") : QStringLiteral("No Results");
}

QString SettingsViewHistory::emptyDescription(const QString& searchText, bool savingHistory)
{
    // A search text outranks the saving state: "abc" without hits gives the "No transcriptions
    // match" sentence whether saving is on or off. The switch-on hint needs both an empty search
    // and saving off.
    if (searchText.isEmpty() && !savingHistory) {
        return QStringLiteral(
            "Saving history is off. Switch on \"Save voice-to-text recordings to history\" above, then "
            "make a few dictations and they will appear here.");
    }
    if (searchText.isEmpty()) {
        return QStringLiteral("Make a few dictations in Vornt Saffel and they will appear here.");
    }
    return QStringLiteral("No transcriptions match \"") + searchText + QStringLiteral("\".");
}

bool SettingsViewHistory::canPlayRecording(const QString& audioPath)
{
    // suffix() is the part after the last dot, so "take.WAV" passes, while "take.wav.tmp" and an
    // empty path do not. The name alone decides; whether the file exists is not looked at.
    return QFileInfo(audioPath).suffix().toLower() == QLatin1String("wav");
}

QString SettingsViewHistory::speechModelName(const QString& speechModelID)
{
    // A recording can name a model that the catalog does not know; its raw identifier is then
    // shown instead of an empty label.
    const auto model = SpeechModelCatalog::model(speechModelID);
    return model ? model->pickerLabel() : speechModelID;
}

void SettingsViewHistory::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // the switch and the prompt may have changed on another page meanwhile
    archiveSwitch_->setChecked(services_.settings->transcriptionLabEnabled());
    // Set here as well as in the toggled handler, because setChecked emits toggled only when the
    // state really changes.
    offNotice_->setVisible(!archiveSwitch_->isChecked());
    // Only the empty view's text depends on the saving switch, so a list with rows is left as it
    // is.
    if (controller_.filteredEntries().isEmpty()) {
        refreshBrowser();
    }
    // The editor exists only after a detail was built. Comparing first leaves the text and cursor
    // alone when the stored prompt is still the same.
    if (promptEditor_ && promptEditor_->text() != services_.settings->cleanupPrompt()) {
        promptEditor_->setText(services_.settings->cleanupPrompt());
    }
    // the page comes back with the example group open: the form comes on screen again
    if (!event->spontaneous() && exampleInputEditor_ && exampleInputEditor_->isVisibleTo(this)) {
        // Spontaneous show events come from the window system, such as restoring a minimized
        // window, and do not refill the form. isVisibleTo asks whether the editor is shown within
        // the page, which is false while its group is closed.
        fillExampleForm();
    }
}

// ---- Browser ---------------------------------------------------------------------------------

void SettingsViewHistory::buildBrowser()
{
    browserMode_ = new QWidget(this);
    browserMode_->setObjectName(QStringLiteral("historyBrowserMode"));
    auto* column = new QVBoxLayout(browserMode_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    archiveSwitch_ = SettingsControls::toggle(QStringLiteral("Save voice-to-text recordings to history"),
        QStringLiteral("historyArchiveSwitch"), browserMode_);
    // Set before the connection below is made: the handler would write the value straight back to
    // the settings and use offNotice_, which is still null at this point.
    archiveSwitch_->setChecked(services_.settings->transcriptionLabEnabled());
    connect(archiveSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        services_.settings->setTranscriptionLabEnabled(on);
        offNotice_->setVisible(!on);
        if (controller_.filteredEntries().isEmpty()) {
            refreshBrowser(); // the empty list's text follows the switch
        }
    });
    column->addWidget(archiveSwitch_);
    offNotice_ = SettingsControls::note(
        offNoticeText, SettingsFonts::caption(), browserMode_, QStringLiteral("historyOffNotice"));
    offNotice_->setVisible(!archiveSwitch_->isChecked());
    column->addWidget(offNotice_);

    auto* browser = new QWidget(browserMode_);
    browser->setObjectName(QStringLiteral("historyBrowser"));
    auto* browserColumn = new QVBoxLayout(browser);
    browserColumn->setContentsMargins(0, 0, 0, 0);
    browserColumn->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Recent recordings"), browser);
    title->setObjectName(QStringLiteral("historyBrowserTitle"));
    title->setFont(SettingsFonts::title3(QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    clearHistoryButton_ = new QPushButton(QStringLiteral("Clear History"), browser);
    clearHistoryButton_->setObjectName(QStringLiteral("clearHistoryButton"));
    clearHistoryButton_->setAccessibleName(clearHistoryButton_->text());
    clearHistoryButton_->setFlat(true);
    clearHistoryButton_->setFont(SettingsFonts::caption());
    // In a dialog a push button is auto-default unless told otherwise, and Return could then press
    // it. The same is done for the Back button.
    clearHistoryButton_->setAutoDefault(false);
    SettingsFonts::makeColored(clearHistoryButton_, Qt::red);
    connect(clearHistoryButton_, &QPushButton::clicked, this, [this] { confirmClearHistory(); });
    header->addWidget(clearHistoryButton_);
    browserColumn->addLayout(header);

    searchField_ = new QLineEdit(browser);
    searchField_->setObjectName(QStringLiteral("historySearchField"));
    searchField_->setAccessibleName(QStringLiteral("Search transcriptions"));
    searchField_->setPlaceholderText(QStringLiteral("Search transcriptions"));
    // Filled before textChanged is connected, so showing the controller's search does not send it
    // back as a new one.
    searchField_->setText(controller_.searchText());
    connect(
        searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { controller_.setSearchText(text); });
    browserColumn->addWidget(searchField_);

    // The rows have a host of their own, so refreshBrowser can empty its layout without touching
    // the header or the search field the user may be typing in.
    rowsHost_ = new QWidget(browser);
    rowsHost_->setObjectName(QStringLiteral("historyRows"));
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    browserColumn->addWidget(rowsHost_);
    column->addWidget(browser);
    layout()->addWidget(browserMode_);
}

void SettingsViewHistory::refreshBrowser()
{
    // This looks at all entries, not the filtered ones. With five recordings and a search that
    // matches none, the list shows "No Results" but the button stays, since clearing removes all
    // five.
    clearHistoryButton_->setVisible(!controller_.entries().isEmpty());
    // the rows go later: a row's button may still be delivering the click that got here
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Until its deferred deletion the widget is still a child of rowsHost_ but no longer
            // laid out, so without hide() it would stay painted among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting the item frees just that wrapper;
        // the widget goes through deleteLater.
        delete item;
    }
    const QList<TranscriptionLabEntry> entries = controller_.filteredEntries();
    if (entries.isEmpty()) {
        const QString search = controller_.searchText();
        rowsLayout_->addWidget(TranscriptionLabEmptyView::make(QStringLiteral("history"),
            search.isEmpty() ? QStringLiteral("waveform") : QStringLiteral("magnifyingglass"), emptyTitle(search),
            emptyDescription(search, services_.settings->transcriptionLabEnabled()), emptyViewMinimumHeight,
            rowsHost_));
        return;
    }
    for (const TranscriptionLabEntry& entry : entries) {
        rowsLayout_->addWidget(browserRow(entry, rowsHost_));
    }
}

QWidget* SettingsViewHistory::browserRow(const TranscriptionLabEntry& entry, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("historyRow"));
    row->setAccessibleName(CompactTranscriptionLabEntryRow::titleText(entry));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);

    auto* select = new HistoryRowSelectButton(new CompactTranscriptionLabEntryRow(entry), row);
    // The handlers run long after the list that `entry` refers to is gone, so they capture copies:
    // the id for select and delete, the whole entry for copy.
    const QUuid id = entry.id;
    connect(select, &QAbstractButton::clicked, this, [this, id] { controller_.selectEntry(id); });
    layout->addWidget(select, 1, Qt::AlignTop);

    auto* copy = historyRowButton(QStringLiteral("historyRowCopy"), QStringLiteral("square.on.square"),
        QStringLiteral("Copy this transcript"), row);
    copy->setEnabled(!SettingsViewLab::preferredTranscriptToCopy(entry).isEmpty());
    connect(copy, &QToolButton::clicked, this, [this, entry] {
        // Calling an empty std::function throws, so a page given no copy action ignores the click.
        // The play action is guarded in the same way.
        if (actions_.copy) {
            actions_.copy(entry);
        }
    });
    auto* remove = historyRowButton(
        QStringLiteral("historyRowDelete"), QStringLiteral("trash"), QStringLiteral("Delete this recording"), row);
    connect(remove, &QToolButton::clicked, this,
        [this, id] { controller_.deleteEntry(id, *services_.transcriptionLabStore); });
    // Each button sits in a column with a margin of 12 above and a stretch below, which keeps it
    // near the top when wrapped text makes the row tall.
    for (QToolButton* button : { copy, remove }) {
        auto* holder = new QVBoxLayout;
        holder->setContentsMargins(0, 12, 0, 0);
        holder->addWidget(button);
        holder->addStretch(1);
        layout->addLayout(holder);
    }
    return row;
}

void SettingsViewHistory::confirmClearHistory()
{
    // One confirmation at a time: a second click on Clear History brings the open box forward
    // instead of stacking another.
    if (clearHistoryConfirmation_) {
        clearHistoryConfirmation_->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear All History?"),
        QStringLiteral("Clear All History?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("clearHistoryConfirmation"));
    box->setInformativeText(clearHistoryMessage);
    // Closing the box destroys it, which resets the QPointer clearHistoryConfirmation_ to null.
    // That is what lets the next click open a new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* clear = box->addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("clearHistoryConfirm"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("clearHistoryCancel"));
    // Cancel answers both Return and Escape, so deleting everything takes a deliberate choice of
    // Clear.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The clicked button is compared by pointer with Clear; Cancel matches nothing and the box
    // just closes.
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button == clear) {
            controller_.deleteAllEntries(*services_.transcriptionLabStore);
        }
    });
    clearHistoryConfirmation_ = box;
    // window-modal and not waited for: the page's event loop keeps running
    box->open();
}

// ---- Detail ----------------------------------------------------------------------------------

void SettingsViewHistory::showMode()
{
    const auto entry = controller_.selectedEntry();
    // Selecting the recording that is already open keeps its detail, including text typed into its
    // forms. With no selection this is false, so the browser shows and rebuildDetail removes the
    // old detail; with another id the detail is built again.
    const bool sameEntry = entry && detailEntry_ && detailEntry_->id == entry->id && detail_;
    browserMode_->setVisible(!entry);
    if (sameEntry) {
        return;
    }
    rebuildDetail();
}

void SettingsViewHistory::rebuildDetail()
{
    // The Back button lives inside this widget and may be what led here, so the widget is taken
    // out of the layout and hidden now but destroyed from the event loop.
    if (detail_) {
        layout()->removeWidget(detail_);
        detail_->hide();
        detail_->deleteLater();
    }
    // The page keeps its own copy of the entry. When nothing is selected the copy is emptied too,
    // so showMode cannot match a detail that is only waiting for deletion.
    detailEntry_ = controller_.selectedEntry();
    if (!detailEntry_) {
        return;
    }
    const TranscriptionLabEntry& entry = *detailEntry_;
    auto* detail = new QWidget(this);
    detail_ = detail;
    detail->setObjectName(QStringLiteral("historyDetail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* backRow = new QHBoxLayout;
    backRow->setSpacing(12);
    auto* back = new QPushButton(
        SymbolIcon::icon(QStringLiteral("chevron.left")), QStringLiteral("Back to recordings"), detail);
    back->setObjectName(QStringLiteral("historyBackButton"));
    back->setAccessibleName(back->text());
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, [this] { controller_.closeDetail(); });
    backRow->addWidget(back);
    backRow->addStretch(1);
    column->addLayout(backRow);

    const QString modelName = speechModelName(entry.speechModelID);
    column->addWidget(new TranscriptionLabWorkshopSummary(
        entry, modelName, controller_.originalDiarizationVisualization().has_value(), detail));
    // The play callback copies the entry, because `entry` refers into detailEntry_, which is
    // replaced when another recording is opened.
    column->addWidget(new TranscriptionLabSourceRecordingSummary(
        entry, canPlayRecording(controller_.audioURL(entry)),
        [this, entry] {
            if (actions_.play) {
                actions_.play(entry);
            }
        },
        detail));
    column->addWidget(transcriptionStage(entry, modelName, detail));
    // The list can still point at the previous detail's editors, whose deletion is only queued. It
    // is emptied before the new stage is built so that it does not mix speakers of two recordings.
    speakerEditors_.clear();
    column->addWidget(diarizationStage(entry, modelName, detail));
    column->addWidget(cleanupStage(entry, detail));

    errorLabel_ = new QLabel(detail);
    errorLabel_->setObjectName(QStringLiteral("historyErrorLine"));
    errorLabel_->setFont(SettingsFonts::callout());
    errorLabel_->setWordWrap(true);
    SettingsFonts::makeColored(errorLabel_, Qt::red);
    column->addWidget(errorLabel_);

    // after the browser, before the spare height
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, detail);
    // The new widgets have missed every earlier signal, so each refresh runs once here to bring
    // them to the controller's present state. An error reported while the list was showing appears
    // this way too, if the controller still holds it.
    rebuildTranscriptionComparison();
    rebuildDiarizationComparison();
    rebuildCleanupComparison();
    refreshDiarization();
    refreshRunningState();
    refreshDurations();
    refreshChoices();
    refreshError();
}

void SettingsViewHistory::refreshRunningState()
{
    const auto running = controller_.runningStage();
    // A run in any stage locks the controls of the others. While transcription runs, its button is
    // told (true, true) and the cleanup button (false, true), and the prompt editor and its reset
    // button are disabled.
    const bool anyRunning = running.has_value();
    // The signal can also arrive while the list is showing, when these pointers may be null, so
    // each is tested before use.
    if (transcriptionRerunButton_) {
        transcriptionRerunButton_->showState(controller_.isRunningTranscription(), anyRunning);
    }
    if (cleanupRerunButton_) {
        cleanupRerunButton_->showState(controller_.isRunningCleanup(), anyRunning);
    }
    refreshSpeakerTaggingControls();
    if (resetPromptButton_) {
        resetPromptButton_->setEnabled(!anyRunning);
    }
    if (promptEditor_) {
        promptEditor_->setEnabled(!anyRunning);
    }
    if (capturedOCRSwitch_ && detailEntry_) {
        // A recording without captured window context keeps this switch disabled even when nothing
        // is running, because there is nothing for it to include.
        capturedOCRSwitch_->setEnabled(detailEntry_->windowContext.has_value() && !anyRunning);
    }
}

void SettingsViewHistory::refreshError()
{
    // There is no label until a detail has been built. Nothing is lost by returning, since
    // rebuildDetail calls this again.
    if (!errorLabel_) {
        return;
    }
    const auto& message = controller_.errorMessage();
    errorLabel_->setText(message.value_or(QString()));
    errorLabel_->setAccessibleName(errorLabel_->text());
    // Visibility follows whether a message is set, not its text: no message clears and hides the
    // line, so it takes no room in the column.
    errorLabel_->setVisible(message.has_value());
}
