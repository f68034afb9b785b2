// The summary tab: its states, the panel (the action row, the prompt and model panel, the summary
// editor or its highlighted text), the requests it makes of the window, and the save of a summary
// that a generation wrote.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "App/AppSettings.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "Cleanup/TextCleanupManager.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/UserDefaults.h"
#include "UI/Components/ScaledFont.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/HighlightedTextView.h"
#include "UI/ThemeColors.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int summaryPromptAnimationMs = 150;

// A centred notice: the picture, then the text in the callout size and the muted colour, with
// 60 of margin above and below.
QWidget* summaryNotice(const QString& objectName, QWidget* picture, const QString& text, const QWidget* reference)
{
    // Made without a parent: the stack that takes the page in becomes its owner, and the layout
    // gives the picture and the label to the page.
    auto* notice = new QWidget;
    notice->setObjectName(objectName);
    auto* column = new QVBoxLayout(notice);
    column->setContentsMargins(0, 60, 0, 60);
    column->setSpacing(12);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* label = SheetControls::label(objectName + QStringLiteral("Text"), text, scaledFont(reference, 0.95));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    // The stretch takes the spare height, so the notice stays near the top. It is also the third
    // item of the column, which the Stop button's position depends on.
    column->addStretch(1);
    return notice;
}

QToolButton* summaryPlainButton(const QString& objectName, const QString& text, const QFont& font)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setText(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font);
    return button;
}

} // namespace

// ---- Rules ----------------------------------------------------------------------------------

MeetingTabContentView::SummaryState MeetingTabContentView::summaryState(
    bool isRecording, const MeetingTranscript& transcript)
{
    // The order of the tests is the rule. Recording wins over everything, and a running generation
    // hides an earlier summary until it ends.
    if (isRecording) {
        return SummaryState::liveNotice;
    }
    if (transcript.isGeneratingSummary()) {
        return SummaryState::generating;
    }
    // A summary is shown even when there are no segments, so a text without a transcript stays
    // readable and editable.
    if (transcript.summary().has_value()) {
        return SummaryState::panel;
    }
    return transcript.segments().isEmpty() ? SummaryState::noTranscript : SummaryState::panel;
}

MeetingTabContentView::SummaryAction MeetingTabContentView::summaryAction(const MeetingTranscript& transcript)
{
    // An existing summary can be regenerated whenever no generation is running. The first one also
    // needs segments to work from.
    if (transcript.summary().has_value()) {
        return { QStringLiteral("Regenerate"), !transcript.isGeneratingSummary() };
    }
    return { QStringLiteral("Generate Summary"),
        !transcript.isGeneratingSummary() && !transcript.segments().isEmpty() };
}

// Clearing the editor means having no summary, not an empty one, so the panel offers "Generate
// Summary" again. Text of spaces alone is kept as a summary.
std::optional<QString> MeetingTabContentView::editedSummary(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

QString MeetingTabContentView::storedSummaryPrompt()
{
    return UserDefaults::standard()
        ->string(AppSettings::Keys::meetingSummaryPrompt)
        .value_or(AppSettings::defaultMeetingSummaryPrompt);
}

void MeetingTabContentView::storeSummaryPrompt(const QString& prompt)
{
    UserDefaults::standard()->set(AppSettings::Keys::meetingSummaryPrompt, prompt);
}

QString MeetingTabContentView::storedModelKind()
{
    return UserDefaults::standard()
        ->string(AppSettings::Keys::selectedCleanupModelKind)
        .value_or(rawValue(LocalCleanupModelKinds::defaultKind));
}

int MeetingTabContentView::modelPickerRow(const QString& kind)
{
    const QList<CleanupModelDescriptor>& models = TextCleanupManager::cleanupGenerationModels();
    for (qsizetype row = 0; row < models.size(); ++row) {
        if (rawValue(models.at(row).kind) == kind) {
            return int(row);
        }
    }
    // A stored kind that is not offered has no row. The picker takes -1 as an empty selection, so
    // it shows no wrong model.
    return -1;
}

// ---- Actions --------------------------------------------------------------------------------

void MeetingTabContentView::regenerateSummary()
{
    if (state_ && state_->onGenerateSummary) {
        state_->onGenerateSummary(tab_->transcript());
    }
}

void MeetingTabContentView::setShowSummaryPrompt(bool shown)
{
    // Repeating the present state must not restart the animation.
    if (shown == showSummaryPrompt_) {
        return;
    }
    showSummaryPrompt_ = shown;
    // Runs before the panel is measured: it recolours the Customize button and puts the stored
    // prompt and model into the controls.
    refreshSummaryPanel();
    // The choice can be made before the panel is built; then only the flag is kept.
    if (summaryPromptPanel_ == nullptr) {
        return;
    }
    // A stopped run does not emit finished, so the end of an interrupted opening cannot interfere
    // with the closing that replaces it.
    summaryPromptAnimation_->stop();
    const int full = summaryPromptPanel_->sizeHint().height();
    if (shown) {
        // The height is limited to 0 before the panel is shown, or it would flash up at full size
        // for a moment.
        summaryPromptPanel_->setMaximumHeight(0);
        summaryPromptPanel_->show();
        summaryPromptAnimation_->setStartValue(0);
        summaryPromptAnimation_->setEndValue(full);
    } else {
        // Closing starts at the height reached so far: a panel caught at 90 of 200 shrinks from 90
        // and does not jump to 200 first.
        summaryPromptAnimation_->setStartValue(summaryPromptPanel_->height());
        summaryPromptAnimation_->setEndValue(0);
    }
    summaryPromptAnimation_->start();
}

void MeetingTabContentView::chooseSummaryModel(int row)
{
    const QList<CleanupModelDescriptor>& models = TextCleanupManager::cleanupGenerationModels();
    // Guards the lookup below against -1, the picker's empty selection, and against rows past the
    // end.
    if (row < 0 || row >= models.size()) {
        return;
    }
    const LocalCleanupModelKind kind = models.at(row).kind;
    // the running service takes the choice at once (and stores it); without one it is stored
    // for the next start
    if (cleanupManager_) {
        cleanupManager_->setSelectedCleanupModelKind(kind);
    } else {
        UserDefaults::standard()->set(AppSettings::Keys::selectedCleanupModelKind, rawValue(kind));
    }
    if (summaryModelPicker_ != nullptr && summaryModelPicker_->currentIndex() != row) {
        // Brings the picker along when the choice did not come from it, without announcing another
        // change.
        const QSignalBlocker quiet(summaryModelPicker_);
        summaryModelPicker_->setCurrentIndex(row);
    }
}

void MeetingTabContentView::summaryEdited()
{
    // The flag is up while code loads text into an editor; such a change is not the user's and
    // must not be saved.
    if (loadingText_) {
        return;
    }
    MeetingTranscript& transcript = *tab_->transcript();
    const std::optional<QString> summary = editedSummary(editorText(*summaryEditor_->document()));
    // textChanged also fires for changes that leave the plain text as it was, and those need no
    // save.
    if (summary == transcript.summary()) {
        return;
    }
    transcript.setSummary(summary);
    // Marks the edit as known. Otherwise saveSummaryIfGenerated would take it for a generation's
    // result and save the tab a second time.
    summarySeen_ = summary;
    if (state_) {
        state_->saveTab(tab_);
    }
    // An edit can change what the tab shows. Deleting the last character swaps the action button,
    // and without segments it switches to the page for a missing transcript.
    refreshSummary();
}

void MeetingTabContentView::saveSummaryIfGenerated()
{
    const MeetingTranscript& transcript = *tab_->transcript();
    // A running generation may still change its text, and a summary equal to the one last seen has
    // nothing new to save.
    if (transcript.isGeneratingSummary() || transcript.summary() == summarySeen_) {
        return;
    }
    // Noted before saving, so if the save leads back here, the second call finds nothing new and
    // returns.
    summarySeen_ = transcript.summary();
    // a summary written while the view looked on (a generation's result) reaches the file
    if (state_) {
        state_->saveTab(tab_);
    }
}

// Looks after a result that may arrive when this view is gone. The callbacks hold no pointer to
// the view: they use the window's state, a weak pointer to the tab and a copy of the summary last
// seen. The connection ends when the generation does, when the tab is gone, or with the window
// state.
void MeetingTabContentView::saveSummaryWhenGenerationEnds()
{
    const std::shared_ptr<MeetingTranscript>& transcript = tab_->transcript();
    if (!state_) {
        return;
    }
    if (!transcript->isGeneratingSummary()) {
        // a result that came in after the last look
        saveSummaryIfGenerated();
        return;
    }
    // The record announces a change before it happens: it is looked at on the next turn. A view
    // of the same tab made meanwhile saves the result too; the second save finds nothing edited.
    struct Watch {
        QMetaObject::Connection connection;
        bool checkPending = false;
    };
    // Shared by both callbacks, because the connection is known only after connect returns, yet
    // they must be able to end it.
    auto watch = std::make_shared<Watch>();
    // A weak pointer, so that waiting for a summary does not keep a closed tab alive.
    const std::weak_ptr<OpenMeetingTab> weakTab = tab_;
    const QPointer<MeetingWindowState> state = state_;
    const std::optional<QString> before = summarySeen_;
    // The window state is the context object: if it is destroyed, the connection goes with it and
    // no callback runs.
    watch->connection = connect(
        transcript.get(), &MeetingTranscript::objectWillChange, state_.data(), [watch, weakTab, state, before] {
            // Several changes in one turn of the event loop lead to one check. The flag is lowered
            // when the check runs, so a later change schedules a new one.
            if (std::exchange(watch->checkPending, true)) {
                return;
            }
            QTimer::singleShot(0, state.data(), [watch, weakTab, state, before] {
                watch->checkPending = false;
                const std::shared_ptr<OpenMeetingTab> tab = weakTab.lock();
                if (!tab) {
                    QObject::disconnect(watch->connection);
                    return;
                }
                // Some other change, with the generation still running: the connection stays and
                // the next change is checked again.
                if (tab->transcript()->isGeneratingSummary()) {
                    return;
                }
                // Disconnected before the save, so changes made to the transcript by saving do not
                // start another check.
                QObject::disconnect(watch->connection);
                // A generation that was stopped or failed leaves the summary as it was, and then
                // nothing is written.
                if (tab->transcript()->summary() != before && state) {
                    state->saveTab(tab);
                }
            });
        });
}

// ---- The body -------------------------------------------------------------------------------

QWidget* MeetingTabContentView::makeSummaryBody()
{
    summaryBody_ = new QStackedWidget;
    summaryBody_->setObjectName(QStringLiteral("summaryContent"));

    QColor sparkle = ThemeColors::systemOrange();
    sparkle.setAlphaF(0.4f);
    auto* sparkles = new QLabel;
    sparkles->setPixmap(SymbolIcon::tinted(QStringLiteral("sparkles"), sparkle, 32));
    summaryLiveNotice_ = summaryNotice(QStringLiteral("summaryLiveNotice"), sparkles,
        QStringLiteral("Summary will be generated when the meeting ends"), this);
    summaryBody_->addWidget(summaryLiveNotice_);

    // 0.8 of a small spinner
    summaryGenerating_ = summaryNotice(QStringLiteral("summaryGenerating"),
        new SpinnerLabel(QStringLiteral("summarySpinner"), 13), QStringLiteral("Generating summary..."), this);
    // a model that never ends is stopped here
    auto* stopSummary
        = summaryPlainButton(QStringLiteral("summaryStop"), QStringLiteral("Stop"), scaledFont(this, 0.95));
    connect(stopSummary, &QToolButton::clicked, this, [this] {
        if (state_ && state_->onStopSummary) {
            state_->onStopSummary(tab_->transcript());
        }
    });
    // summaryNotice fills the column with the picture at 0, the text at 1 and the stretch at 2.
    // Inserting at 2 puts Stop right below the text and pushes the stretch down.
    static_cast<QVBoxLayout*>(summaryGenerating_->layout())->insertWidget(2, stopSummary, 0, Qt::AlignHCenter);
    summaryBody_->addWidget(summaryGenerating_);

    summaryNoTranscript_ = new QWidget;
    summaryNoTranscript_->setObjectName(QStringLiteral("summaryNoTranscript"));
    auto* noTranscriptColumn = new QVBoxLayout(summaryNoTranscript_);
    noTranscriptColumn->setContentsMargins(0, 40, 0, 40);
    auto* noTranscript = SheetControls::label(QStringLiteral("summaryNoTranscriptText"),
        QStringLiteral("No transcript to summarize."), scaledFont(this, 0.95));
    noTranscript->setForegroundRole(QPalette::PlaceholderText);
    noTranscriptColumn->addWidget(noTranscript);
    noTranscriptColumn->addStretch(1);
    summaryBody_->addWidget(summaryNoTranscript_);

    summaryPanel_ = makeSummaryPanel();
    summaryBody_->addWidget(summaryPanel_);
    return summaryBody_;
}

// Builds the action row, the folding prompt panel and the summary text. Stored values are put into
// the editors before their change signals are connected, so building the panel saves nothing.
QWidget* MeetingTabContentView::makeSummaryPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("summaryStats"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // the action row
    auto* actions = SheetControls::row(6);
    generateSummary_ = SheetControls::button(QStringLiteral("generateSummary"), QStringLiteral("Generate Summary"));
    generateSummary_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("sparkles"), Qt::white, 11)));
    generateSummary_->setIconSize(QSize(11, 11));
    generateSummary_->setFont(scaledFont(this, 0.85, QFont::Medium));
    generateSummary_->setCursor(Qt::PointingHandCursor);
    QColor faded = ThemeColors::systemOrange();
    faded.setAlphaF(0.45f);
    generateSummary_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; "
                       "padding: 6px 12px; } QPushButton:disabled { background: %2; }")
            .arg(ThemeColors::underWhiteText(ThemeColors::systemOrange()).name(), faded.name(QColor::HexArgb)));
    connect(generateSummary_, &QPushButton::clicked, this, &MeetingTabContentView::regenerateSummary);
    actions->addWidget(generateSummary_);
    // A second button with the same slot as the first. refreshSummaryPanel shows exactly one of
    // the two, depending on whether a summary exists.
    regenerateSummary_ = SheetControls::button(QStringLiteral("regenerateSummary"), QStringLiteral("Regenerate"));
    regenerateSummary_->setIcon(
        QIcon(SymbolIcon::tinted(QStringLiteral("arrow.clockwise"), ThemeColors::systemOrange(), 10)));
    regenerateSummary_->setIconSize(QSize(10, 10));
    regenerateSummary_->setFont(scaledFont(this, 0.85));
    regenerateSummary_->setFlat(true);
    regenerateSummary_->setCursor(Qt::PointingHandCursor);
    regenerateSummary_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(ThemeColors::systemOrange().name()));
    connect(regenerateSummary_, &QPushButton::clicked, this, &MeetingTabContentView::regenerateSummary);
    actions->addWidget(regenerateSummary_);
    actions->addStretch(1);
    customizeSummary_
        = summaryPlainButton(QStringLiteral("customizeSummary"), QStringLiteral("Customize"), scaledFont(this, 0.85));
    customizeSummary_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    customizeSummary_->setIconSize(QSize(10, 10));
    connect(customizeSummary_, &QToolButton::clicked, this, [this] { setShowSummaryPrompt(!showSummaryPrompt_); });
    actions->addWidget(customizeSummary_);
    column->addLayout(actions);

    // the prompt and model panel
    summaryPromptPanel_ = new QWidget;
    summaryPromptPanel_->setObjectName(QStringLiteral("summaryPromptPanel"));
    summaryPromptPanel_->setAttribute(Qt::WA_StyledBackground);
    QColor panelBackground = palette().color(QPalette::Button);
    panelBackground.setAlphaF(0.5f);
    summaryPromptPanel_->setStyleSheet(
        QStringLiteral("QWidget#summaryPromptPanel { background: %1; border-radius: 8px; }")
            .arg(panelBackground.name(QColor::HexArgb)));
    auto* panelColumn = new QVBoxLayout(summaryPromptPanel_);
    panelColumn->setContentsMargins(10, 10, 10, 10);
    panelColumn->setSpacing(8);
    const QFont caption = scaledFont(this, 0.85);
    auto* modelRow = SheetControls::row(8);
    auto* modelLabel = SheetControls::label(QStringLiteral("summaryModelLabel"), QStringLiteral("Model"), caption);
    modelLabel->setForegroundRole(QPalette::PlaceholderText);
    modelRow->addWidget(modelLabel);
    summaryModelPicker_ = new QComboBox;
    summaryModelPicker_->setObjectName(QStringLiteral("summaryModelPicker"));
    summaryModelPicker_->setAccessibleName(QStringLiteral("Model"));
    summaryModelPicker_->setMaximumWidth(200);
    summaryModelPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const CleanupModelDescriptor& model : TextCleanupManager::cleanupGenerationModels()) {
        summaryModelPicker_->addItem(model.displayName, rawValue(model.kind));
    }
    // activated is emitted for the user's choice only, so setting the row from code does not store
    // a model.
    connect(summaryModelPicker_, &QComboBox::activated, this, &MeetingTabContentView::chooseSummaryModel);
    modelRow->addWidget(summaryModelPicker_);
    modelRow->addStretch(1);
    panelColumn->addLayout(modelRow);
    auto* promptLabel
        = SheetControls::label(QStringLiteral("summaryPromptLabel"), QStringLiteral("Summary prompt"), caption);
    promptLabel->setForegroundRole(QPalette::PlaceholderText);
    panelColumn->addWidget(promptLabel);
    summaryPromptEditor_ = new QPlainTextEdit;
    summaryPromptEditor_->setObjectName(QStringLiteral("summaryPromptEditor"));
    summaryPromptEditor_->setAccessibleName(QStringLiteral("Summary prompt"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    summaryPromptEditor_->setFont(mono);
    summaryPromptEditor_->setFixedHeight(120);
    summaryPromptEditor_->setFrameShape(QFrame::NoFrame);
    QColor editorBackground = palette().color(QPalette::Base);
    editorBackground.setAlphaF(0.5f);
    summaryPromptEditor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border-radius: 6px; padding: 6px; }")
            .arg(editorBackground.name(QColor::HexArgb)));
    // Set before the connection below. The other way round, opening the panel would write the
    // default prompt into the settings as if the user had typed it.
    summaryPromptEditor_->setPlainText(storedSummaryPrompt());
    connect(summaryPromptEditor_, &QPlainTextEdit::textChanged, this, [this] {
        // Only the user's typing is stored; a reload by refreshSummaryPanel raises the flag.
        if (!loadingText_) {
            storeSummaryPrompt(editorText(*summaryPromptEditor_->document()));
        }
    });
    panelColumn->addWidget(summaryPromptEditor_);
    auto* resetRow = SheetControls::row(0);
    auto* reset = summaryPlainButton(QStringLiteral("resetSummaryPrompt"), QStringLiteral("Reset to Default"), caption);
    reset->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; }").arg(palette().color(QPalette::PlaceholderText).name()));
    connect(reset, &QToolButton::clicked, this, [this] {
        // The default goes into the store first, and the refresh then brings it into the editor,
        // along the same path as a change made by another view.
        storeSummaryPrompt(AppSettings::defaultMeetingSummaryPrompt);
        refreshSummaryPanel();
    });
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    panelColumn->addLayout(resetRow);
    summaryPromptPanel_->hide();
    column->addWidget(summaryPromptPanel_);
    // Animating the maximum height lets the layout move the summary text along with the panel.
    summaryPromptAnimation_ = new QPropertyAnimation(summaryPromptPanel_, "maximumHeight", this);
    summaryPromptAnimation_->setDuration(summaryPromptAnimationMs);
    summaryPromptAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    // Reached only when a run has gone to its end. An open panel loses its height limit so that it
    // can grow with its content, and a closed one is hidden so that it takes no spacing in the
    // column.
    connect(summaryPromptAnimation_, &QPropertyAnimation::finished, this, [this] {
        if (showSummaryPrompt_) {
            summaryPromptPanel_->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            summaryPromptPanel_->hide();
        }
    });

    // the summary text
    summaryText_ = new QStackedWidget;
    summaryText_->setObjectName(QStringLiteral("summaryText"));
    summaryEditor_ = new QTextEdit;
    makeReadingText(summaryEditor_, QStringLiteral("summaryEditor"), QStringLiteral("Summary"), notesFont());
    summaryEditor_->setPlaceholderText(QStringLiteral("Summary will appear here after generation..."));
    summaryEditor_->setMinimumHeight(420);
    // Loaded before textChanged is connected, so the first text does not count as an edit.
    setReadingText(summaryEditor_, tab_->transcript()->summary().value_or(QString()));
    connect(summaryEditor_, &QTextEdit::textChanged, this, &MeetingTabContentView::summaryEdited);
    summaryText_->addWidget(summaryEditor_);
    summaryHighlight_ = new HighlightedTextView;
    summaryHighlight_->setObjectName(QStringLiteral("summaryHighlight"));
    summaryHighlight_->setAccessibleName(QStringLiteral("Summary"));
    summaryHighlight_->setMinimumHeight(420);
    summaryText_->addWidget(summaryHighlight_);
    column->addWidget(summaryText_, 1);
    return panel;
}

// Brings the action row, the prompt and the model picker in line with the transcript and the
// stored settings. It writes neither, so it can be called at any time, and it does nothing before
// the panel is built.
void MeetingTabContentView::refreshSummaryPanel()
{
    if (summaryPanel_ == nullptr) {
        return;
    }
    const MeetingTranscript& transcript = *tab_->transcript();
    const SummaryAction action = summaryAction(transcript);
    const bool present = transcript.summary().has_value();
    generateSummary_->setVisible(!present);
    regenerateSummary_->setVisible(present);
    (present ? regenerateSummary_ : generateSummary_)->setEnabled(action.enabled);

    // The Customize button is orange while its panel is open and muted otherwise.
    const QColor customizeColor
        = showSummaryPrompt_ ? ThemeColors::systemOrange() : palette().color(QPalette::PlaceholderText);
    customizeSummary_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("slider.horizontal.3"), customizeColor, 10)));
    customizeSummary_->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(customizeColor.name()));

    // the stored values, which another view may have changed
    const QString prompt = storedSummaryPrompt();
    // Typing stores the prompt at once, so the texts are normally equal here. Setting equal text
    // again would throw away the cursor position and the undo history.
    if (editorText(*summaryPromptEditor_->document()) != prompt) {
        // The earlier value is put back instead of false, so a load that encloses this one stays
        // marked.
        const bool loading = std::exchange(loadingText_, true);
        summaryPromptEditor_->setPlainText(prompt);
        loadingText_ = loading;
    }
    // Gives -1 for a stored kind that is not offered, which clears the picker's selection.
    const int row = modelPickerRow(storedModelKind());
    if (summaryModelPicker_->currentIndex() != row) {
        const QSignalBlocker quiet(summaryModelPicker_);
        summaryModelPicker_->setCurrentIndex(row);
    }
}

// Chooses the page for the present state and, for the panel, fills in its controls and text. It is
// also called from summaryEdited, in the middle of typing, so it must not replace text that is
// already right.
void MeetingTabContentView::refreshSummary()
{
    if (summaryBody_ == nullptr) {
        return;
    }
    const MeetingTranscript& transcript = *tab_->transcript();
    // The panel is the starting value, so its case below has nothing to set.
    QWidget* page = summaryPanel_;
    switch (summaryState(tab_->isRecording(), transcript)) {
    case SummaryState::liveNotice:
        page = summaryLiveNotice_;
        break;
    case SummaryState::generating:
        page = summaryGenerating_;
        break;
    case SummaryState::noTranscript:
        page = summaryNoTranscript_;
        break;
    case SummaryState::panel:
        break;
    }
    // only the page on screen takes room
    for (int i = 0; i < summaryBody_->count(); ++i) {
        QWidget* each = summaryBody_->widget(i);
        // A stack asks for the height of its tallest page. The Ignored policy takes a page out of
        // that sum; otherwise a short notice would claim the room of the panel, whose editor alone
        // needs at least 420.
        each->setSizePolicy(QSizePolicy::Preferred, each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    summaryBody_->setCurrentWidget(page);
    summaryBody_->updateGeometry();
    // The other pages are fixed notices with nothing to fill in.
    if (page != summaryPanel_) {
        return;
    }
    refreshSummaryPanel();
    const QString summary = transcript.summary().value_or(QString());
    if (search_.searchText.isEmpty()) {
        // After an edit the editor already holds this text, and setting it again would disturb the
        // cursor.
        if (editorText(*summaryEditor_->document()) != summary) {
            setReadingText(summaryEditor_, summary);
        }
        summaryText_->setCurrentWidget(summaryEditor_);
        return;
    }
    summaryText_->setCurrentWidget(summaryHighlight_);
    // Matches are marked only for the selected tab; with another tab selected, this text is left
    // as it is.
    if (selected_ == MeetingContentTab::summary) {
        updateHighlight(summaryHighlight_, summary, readingFont(15), MeetingContentTab::summary);
    }
}
