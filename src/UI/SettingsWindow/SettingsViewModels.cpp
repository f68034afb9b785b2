/*
 * Lets the user pick the speech model, language, cleanup model and wiki generation model, and
 * download or delete the models on disk. Widgets are created once; from then on refresh() copies
 * the state of the settings and the two model managers into them, so that state stays the source
 * of truth. A model pick only writes its choice, and the change signal coming back refreshes the
 * page and, for speech and cleanup, loads the model if the page is visible. Bursts of signals are
 * folded into one refresh through scheduleRefresh(). The inventory rows call back into
 * downloadModel() and offloadModel(), which work on the same managers.
 */
#include "UI/SettingsWindow/SettingsViewModels.h"

#include "App/AppSettings.h"
#include "App/RuntimeModelInventory.h"
#include "Cleanup/TextCleanupManager.h"
#include "Support/RawValue.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechModelCatalog.h"
#include "UI/Components/FocusWheelComboBox.h"
#include "UI/Components/ModelInventoryCard.h"
#include "UI/Components/SettingsCard.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsField.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* modelsCaption(const QString& text, QWidget* parent, const QString& objectName)
{
    return SettingsControls::note(text, SettingsFonts::caption(), parent, objectName);
}

const QColor modelsWarningOrange(255, 149, 0);

// The caller fills the entries, each with a text and a data value; selectPickerData() later finds
// an entry by that value, not by its text.
QComboBox* modelsPicker(const QString& accessibleName, const QString& objectName, int maximumWidth, QWidget* parent)
{
    // a wheel that passes over it scrolls the page, never swaps a model
    auto* picker = new FocusWheelComboBox(parent);
    picker->setObjectName(objectName);
    picker->setAccessibleName(accessibleName);
    picker->setMaximumWidth(maximumWidth);
    // The width keeps following the entries after the first show, which matters for the language
    // picker, whose first text changes with the speech model. maximumWidth still caps it.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

// Moves the picker to the entry holding this value. findData() gives -1 for a value without an
// entry, and the picker then stays where it was instead of going blank. An entry that is already
// current is not set again.
void selectPickerData(QComboBox* picker, const QVariant& value)
{
    const int index = picker->findData(value);
    if (index >= 0 && picker->currentIndex() != index) {
        picker->setCurrentIndex(index);
    }
}

} // namespace

// The widgets must exist before any signal is connected, since the handlers end in refresh(),
// which uses the pickers, the warning and the inventory without null checks. The closing refresh()
// gives them their first content.
SettingsViewModels::SettingsViewModels(SettingsWindowServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("settingsViewModels"));
    setAccessibleName(QStringLiteral("Models"));
    build();
    // Taken before the connections, so that a first announcement repeating the current model
    // compares equal in speechModelChanged() and loads nothing.
    lastSpeechModel_ = services_.settings->speechModel();

    AppSettings& settings = *services_.settings;
    TextCleanupManager& cleanup = *services_.textCleanupManager;
    ModelManager& speech = *services_.modelManager;
    connect(&settings, &AppSettings::speechModelChanged, this, [this] { speechModelChanged(); });
    connect(&settings, &AppSettings::selectedWikiModelKindChanged, this, [this] { scheduleRefresh(); });
    connect(
        &cleanup, &TextCleanupManager::selectedCleanupModelKindChanged, this, [this] { cleanupModelKindChanged(); });
    // One loop can connect them because the listed signals share one member-pointer type; a signal
    // with other parameters would need its own connect().
    for (auto signal : { &TextCleanupManager::objectWillChange, &TextCleanupManager::stateChanged }) {
        connect(&cleanup, signal, this, [this] { scheduleRefresh(); });
    }
    // Download progress can arrive in quick succession, so these go through scheduleRefresh()
    // instead of rebuilding the rows for each signal.
    for (auto signal :
        { &ModelManager::objectWillChange, &ModelManager::stateChanged, &ModelManager::downloadProgressChanged }) {
        connect(&speech, signal, this, [this] { scheduleRefresh(); });
    }
    refresh();
}

// Returns pairs of shown text and stored language code. refresh() relies on two things here: the
// automatic entry comes first, and the number of entries is the same for every model. A model
// missing from the catalog gets the plain "Auto-detect" text.
QList<QPair<QString, QString>> SettingsViewModels::languageEntries(const QString& speechModel)
{
    const auto model = SpeechModelCatalog::model(speechModel);
    const QString automatic = model ? model->automaticLanguageLabel() : QStringLiteral("Auto-detect");
    return {
        { automatic, QStringLiteral("auto") },
        { QStringLiteral("English"), QStringLiteral("en") },
        { QStringLiteral("Spanish"), QStringLiteral("es") },
        { QStringLiteral("French"), QStringLiteral("fr") },
        { QStringLiteral("German"), QStringLiteral("de") },
        { QStringLiteral("Portuguese"), QStringLiteral("pt") },
        { QStringLiteral("Italian"), QStringLiteral("it") },
        { QStringLiteral("Dutch"), QStringLiteral("nl") },
        { QStringLiteral("Chinese"), QStringLiteral("zh") },
        { QStringLiteral("Japanese"), QStringLiteral("ja") },
        { QStringLiteral("Korean"), QStringLiteral("ko") },
        { QStringLiteral("Russian"), QStringLiteral("ru") },
        { QStringLiteral("Arabic"), QStringLiteral("ar") },
        { QStringLiteral("Hindi"), QStringLiteral("hi") },
    };
}

// English-only models are told by the ".en" ending of their name. With a name ending in ".en",
// "fr" gives true, while "en" and "auto" give false; with any other ending the answer is false
// whatever the language.
bool SettingsViewModels::showsEnglishOnlyWarning(const QString& preferredLanguage, const QString& speechModel)
{
    return preferredLanguage != QStringLiteral("auto") && preferredLanguage != QStringLiteral("en")
        && speechModel.endsWith(QStringLiteral(".en"));
}

QString SettingsViewModels::wikiModelCaptionText()
{
    return QStringLiteral("2vo Vorez generation can use a larger downloaded local model than live dictation cleanup.");
}

QString SettingsViewModels::englishOnlyWarningText()
{
    return QStringLiteral("You've selected a non-English language but are using an English-only model. Switch to "
                          "<b>Multilingual</b> or <b>Parakeet v3</b> above for best results.");
}

void SettingsViewModels::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // speech model and language
    auto* speechCard = new SettingsCard(QStringLiteral("Speech model"), this);
    speechCard->setObjectName(QStringLiteral("speechModelCard"));
    auto* speechField = new SettingsField(QStringLiteral("Active speech model"), speechCard);
    speechPicker_ = modelsPicker(QStringLiteral("Speech Model"), QStringLiteral("speechModelPicker"), 320, speechField);
    // The model's name is the entry's data, the same key that the speech model setting holds and
    // SpeechModelCatalog::model() looks up.
    for (const SpeechModelDescriptor& model : ModelManager::availableModels()) {
        speechPicker_->addItem(model.pickerLabel(), model.name);
    }
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so refresh() can
    // move the pickers without writing the value back to the settings. currentIndexChanged would
    // not make that difference.
    connect(speechPicker_, &QComboBox::activated, this,
        [this](int index) { services_.settings->setSpeechModel(speechPicker_->itemData(index).toString()); });
    speechField->addWidget(speechPicker_);
    speechCard->addWidget(speechField);
    speechCard->contentLayout()->addWidget(
        modelsCaption(QStringLiteral("Vornt Saffel uses this model for speech recognition everywhere in the app."),
            speechCard, QStringLiteral("speechModelCaption")));
    auto* languageField = new SettingsField(QStringLiteral("Language"), speechCard);
    languagePicker_ = modelsPicker(QStringLiteral("Language"), QStringLiteral("languagePicker"), 320, languageField);
    // No change signal of the preferred language is connected in the constructor, so this handler
    // does the follow-up itself: it asks for the reload while the page is visible, then refreshes
    // so the warning matches the new language. Picking the current language again does nothing.
    connect(languagePicker_, &QComboBox::activated, this, [this](int index) {
        const QString language = languagePicker_->itemData(index).toString();
        if (language == services_.settings->preferredLanguage()) {
            return;
        }
        services_.settings->setPreferredLanguage(language);
        if (isVisible()) {
            services_.reloadSpeechAnalyzerForPreferredLanguageIfNeeded();
        }
        refresh();
    });
    languageField->addWidget(languagePicker_);
    speechCard->addWidget(languageField);
    warning_ = new QWidget(speechCard);
    warning_->setObjectName(QStringLiteral("englishOnlyWarning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    auto* warningIcon = new QLabel(warning_);
    warningIcon->setPixmap(
        SymbolIcon::tinted(QStringLiteral("exclamationmark.triangle.fill"), modelsWarningOrange, 12));
    warningRow->addWidget(warningIcon, 0, Qt::AlignVCenter);
    warningLabel_ = SettingsControls::note(
        QString(), SettingsFonts::caption(), warning_, QStringLiteral("englishOnlyWarningText"));
    // Rich text renders the bold tags in the warning. The accessible name below repeats the
    // sentence without tags for screen readers, so a change of wording has to be made in both
    // places.
    warningLabel_->setTextFormat(Qt::RichText);
    warningLabel_->setText(englishOnlyWarningText());
    warningLabel_->setAccessibleName(QStringLiteral(
        "You've selected a non-English language but are using an English-only model. Switch to Multilingual or "
        "Parakeet v3 above for best results."));
    warningRow->addWidget(warningLabel_, 1);
    speechCard->addWidget(warning_);
    speechCard->contentLayout()->setSpacing(16);
    column->addWidget(speechCard);

    // cleanup model
    auto* cleanupCard = new SettingsCard(QStringLiteral("Cleanup model"), this);
    cleanupCard->setObjectName(QStringLiteral("cleanupModelCard"));
    auto* cleanupField = new SettingsField(QStringLiteral("Active cleanup model"), cleanupCard);
    cleanupPicker_
        = modelsPicker(QStringLiteral("Cleanup model"), QStringLiteral("cleanupModelPicker"), 360, cleanupField);
    for (const CleanupModelDescriptor& model : TextCleanupManager::cleanupGenerationModels()) {
        cleanupPicker_->addItem(model.displayName, rawValue(model.kind));
    }
    // Entry data is the kind's raw value, turned back into the enum here; data that matches no
    // kind is ignored. Loading is left to cleanupModelKindChanged(), which the manager's signal
    // reaches.
    connect(cleanupPicker_, &QComboBox::activated, this, [this](int index) {
        if (const auto kind = fromRawValue<LocalCleanupModelKind>(cleanupPicker_->itemData(index).toString())) {
            services_.textCleanupManager->setSelectedCleanupModelKind(*kind);
        }
    });
    cleanupField->addWidget(cleanupPicker_);
    cleanupCard->addWidget(cleanupField);
    cleanupCard->contentLayout()->addWidget(
        modelsCaption(QStringLiteral("Recommended cleanup models are marked Very fast, Fast, and Full."), cleanupCard,
            QStringLiteral("cleanupModelCaption")));
    column->addWidget(cleanupCard);

    // wiki model
    auto* wikiCard = new SettingsCard(QStringLiteral("2vo Vorez generation model"), this);
    wikiCard->setObjectName(QStringLiteral("wikiModelCard"));
    auto* wikiField = new SettingsField(QStringLiteral("Default 2vo Vorez model"), wikiCard);
    wikiPicker_ = modelsPicker(QStringLiteral("2vo Vorez model"), QStringLiteral("wikiModelPicker"), 420, wikiField);
    // The list is filled once, at build time. The kind selected at that moment is kept even if its
    // runtime is not GGUF, so that refresh() finds an entry to show for it.
    for (const CleanupModelDescriptor& model : TextCleanupManager::wikiGenerationModels()) {
        // only what runs here, and the choice already made
        if (!model.runtime.isGguf() && model.kind != services_.settings->selectedWikiModelKind()) {
            continue;
        }
        wikiPicker_->addItem(model.displayName, rawValue(model.kind));
    }
    // Unlike the speech and cleanup pickers, this only stores the choice: the signal it leads to
    // schedules a refresh and loads nothing.
    connect(wikiPicker_, &QComboBox::activated, this, [this](int index) {
        if (const auto kind = fromRawValue<LocalCleanupModelKind>(wikiPicker_->itemData(index).toString())) {
            services_.settings->setSelectedWikiModelKind(*kind);
        }
    });
    wikiField->addWidget(wikiPicker_);
    wikiCard->addWidget(wikiField);
    wikiCard->contentLayout()->addWidget(
        modelsCaption(wikiModelCaptionText(), wikiCard, QStringLiteral("wikiModelCaption")));
    column->addWidget(wikiCard);

    // the models on disk
    auto* runtimeCard = new SettingsCard(QStringLiteral("Runtime models"), this);
    runtimeCard->setObjectName(QStringLiteral("runtimeModelsCard"));
    // The order of the callbacks matters: the first one deletes a row's model, the second
    // downloads it.
    inventory_ = new ModelInventoryCard([this](const RuntimeModelRow& row) { offloadModel(row); },
        [this](const RuntimeModelRow& row) { downloadModel(row); }, runtimeCard);
    runtimeCard->contentLayout()->addWidget(inventory_); // the card's whole width
    downloadLine_
        = SettingsControls::note(QString(), SettingsFonts::caption(), runtimeCard, QStringLiteral("modelDownloadLine"));
    runtimeCard->contentLayout()->addWidget(downloadLine_);
    runtimeCard->contentLayout()->setSpacing(16);
    column->addWidget(runtimeCard);
}

// Built anew from the managers and settings on each call; nothing is cached here, so the rows show
// the state at the time of the call.
QList<RuntimeModelRow> SettingsViewModels::modelRows() const
{
    const AppSettings& settings = *services_.settings;
    return RuntimeModelInventory::rows(RuntimeModelInventory::Inputs::current(*services_.modelManager,
        *services_.textCleanupManager, settings.speechModel(), settings.selectedWikiModelKind()));
}

// Cleanup rows and speech rows share one list and are told apart by their id. A cleanup row is
// loaded without becoming the selected cleanup model, whereas a speech row also becomes the active
// speech model. An id that matches no model does nothing.
void SettingsViewModels::downloadModel(const RuntimeModelRow& row)
{
    if (RuntimeModelInventory::isCleanupRowID(row.id)) {
        if (const auto model = RuntimeModelInventory::cleanupModel(row.id)) {
            services_.textCleanupManager->loadModel(model->kind);
        }
        return;
    }
    const auto model = SpeechModelCatalog::model(row.id);
    if (!model) {
        return;
    }
    // Both conditions are needed: a row that failed with nothing in the cache has no file to
    // delete and goes straight to the load.
    if (row.status.is<RuntimeModelStatus::Failed>() && services_.modelManager->cachedModelNames().contains(row.id)) {
        // a file that did not load is downloaded afresh, not loaded again as it is
        services_.modelManager->deleteCachedModel(*model);
    }
    services_.settings->setSpeechModel(row.id);
    // Asked for explicitly because speechModelChanged() loads only a new value: retrying the model
    // that is already active changes nothing in the setting, and without this call nothing would
    // be loaded.
    services_.loadSpeechModel(row.id);
}

// Deletes the cached files of the row's model and leaves the selected models as they are. The
// refresh is scheduled even when the id matched nothing; if the deletion has already signalled a
// change, the two requests fold into one.
void SettingsViewModels::offloadModel(const RuntimeModelRow& row)
{
    if (RuntimeModelInventory::isCleanupRowID(row.id)) {
        if (const auto model = RuntimeModelInventory::cleanupModel(row.id)) {
            services_.textCleanupManager->deleteCachedModel(model->kind);
        }
    } else if (const auto model = SpeechModelCatalog::model(row.id)) {
        services_.modelManager->deleteCachedModel(*model);
    }
    scheduleRefresh();
}

// The new value is remembered even while the page is hidden, so a change made then is not loaded
// later by a repeated announcement. It is also stored before the load, so an announcement arriving
// during that call compares equal and does not load again.
void SettingsViewModels::speechModelChanged()
{
    // the setting announces every write; only a new value loads
    const QString model = services_.settings->speechModel();
    const bool changed = model != lastSpeechModel_;
    lastSpeechModel_ = model;
    if (changed && isVisible()) {
        services_.loadSpeechModel(model);
    }
    refresh();
}

// Loads on every signal while the page is visible, with no comparison to an earlier kind as
// speechModelChanged() makes. The kind is read from the manager, since the signal's connection
// passes none on.
void SettingsViewModels::cleanupModelKindChanged()
{
    if (isVisible()) {
        TextCleanupManager& cleanup = *services_.textCleanupManager;
        cleanup.loadModel(cleanup.selectedCleanupModelKind());
    }
    scheduleRefresh();
}

// Folds the requests of one event loop turn into a single refresh: of three signals in a row, the
// first starts the timer and the other two return at the flag.
void SettingsViewModels::scheduleRefresh()
{
    if (refreshScheduled_) {
        return;
    }
    refreshScheduled_ = true;
    // With this page as the timer's context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so a change signalled while it runs schedules another pass
        // instead of being lost.
        refreshScheduled_ = false;
        refresh();
    });
}

// Safe to repeat, as it reads the current state and writes only to widgets. The language entries
// have to be in place before the language is selected, or the lookup would find nothing.
void SettingsViewModels::refresh()
{
    const AppSettings& settings = *services_.settings;
    const QString speechModel = settings.speechModel();
    selectPickerData(speechPicker_, speechModel);

    // the automatic entry is named after the model
    const QString language = settings.preferredLanguage();
    const QList<QPair<QString, QString>> languages = languageEntries(speechModel);
    // The first call finds 0 entries against 14 and fills the list. Later calls find 14 and only
    // rename the automatic entry at index 0, which keeps the current selection.
    if (languagePicker_->count() != languages.size()) {
        languagePicker_->clear();
        for (const auto& [text, value] : languages) {
            languagePicker_->addItem(text, value);
        }
    } else {
        languagePicker_->setItemText(0, languages.first().first);
    }
    selectPickerData(languagePicker_, language);
    warning_->setVisible(showsEnglishOnlyWarning(language, speechModel));

    selectPickerData(cleanupPicker_, rawValue(services_.textCleanupManager->selectedCleanupModelKind()));
    selectPickerData(wikiPicker_, rawValue(settings.selectedWikiModelKind()));

    const QList<RuntimeModelRow> rows = modelRows();
    inventory_->setRows(rows);
    // Without an active download there is no text: the line is emptied and hidden. Its accessible
    // name is set again each time, as it would otherwise keep the previous progress.
    const std::optional<QString> download = RuntimeModelInventory::activeDownloadText(rows);
    downloadLine_->setText(download.value_or(QString()));
    downloadLine_->setAccessibleName(downloadLine_->text());
    downloadLine_->setVisible(download.has_value());
}
