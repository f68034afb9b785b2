/*
 * Builds a fixed-width sheet whose five faces all exist from the start, and shows the one that
 * matches the importer's state. The sheet keeps almost no state of its own: its buttons and key
 * field write to the importer, and the importer's change signals call render(), which reads
 * everything back. The first showEvent() loads the stored key and moves the importer to the key
 * face unless a fetch is already running. runAPIImport() then hands the work to the importer, and
 * its continuation reloads the archive listing and stores the outcome as the importer's next
 * state, so that an open sheet shows the result.
 */
#include "UI/Importers/GranolaImportView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/Notifications.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using ImportState = GranolaImporter::ImportState;

constexpr int granolaSheetWidth = 420;

// Sizes are relative to the application font, so the sheet scales with it: a factor of 1.4 on a 10
// point font gives 14 points. This relies on that font having a point size, as pointSizeF()
// returns -1 for one set in pixels.
QFont granolaFont(qreal factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// The accessible name is copied from the text only here, so code that changes the text later has
// to set both, as render() does.
QLabel* granolaText(const QString& name, const QString& text, qreal scale, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Left to itself, QLabel guesses whether a string is HTML. Error messages pass through a label
    // made here, so they are fixed as plain text and shown character by character.
    label->setTextFormat(Qt::PlainText);
    label->setFont(granolaFont(scale));
    if (secondary) {
        // The dimmer colour is taken from the label's own palette, so it follows the theme in
        // force when the label is built.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QLabel* granolaSymbol(const QString& name, const QString& symbol, const QColor& tint, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    SymbolIcon::describe(label, symbol);
    label->setPixmap(SymbolIcon::tinted(symbol, tint, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Only prominent brings its own style sheet; bordered keeps the platform's normal push button and
// plain makes it flat.
enum class GranolaButtonStyle { prominent, bordered, plain };

QPushButton* granolaButton(const QString& name, const QString& text, GranolaButtonStyle style, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    // No keyboard shortcuts: Return in the key field presses nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    switch (style) {
    case GranolaButtonStyle::prominent:
        // The first colour is the normal fill, the other two are the fill and text of the disabled
        // look. The disabled rule matters for the fetch button, which render() switches off while
        // the key is empty.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; color: white; border-radius: 5px; padding: 4px 12px; }"
                           "QPushButton:disabled { background-color: %2; color: %3; }")
                .arg(ThemeColors::underWhiteText(ThemeColors::systemOrange()).name(),
                    ThemeColors::systemOrange().lighter(160).name(), QColor(Qt::white).name()));
        break;
    case GranolaButtonStyle::bordered:
        break;
    case GranolaButtonStyle::plain:
        button->setFlat(true);
        break;
    }
    return button;
}

QWidget* granolaFace(const QString& name, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignHCenter);
    return widget;
}

// Places one item in a face made by granolaFace(); the cast is unchecked, so the face must have a
// QVBoxLayout. A wrapped label gets a minimum width of 420 - 64 = 356 pixels, the sheet less its
// 32 pixel margin on either side. If the sheet's margins change, the 64 has to change with them.
void addToGranolaFace(QWidget* face, QWidget* item)
{
    auto* layout = static_cast<QVBoxLayout*>(face->layout());
    // A wrapped text takes the whole width (its lines are centred), so that its height follows it.
    if (qobject_cast<QLabel*>(item) != nullptr && static_cast<QLabel*>(item)->wordWrap()) {
        // (the face's centring would otherwise give it only its own narrow, clipped size)
        item->setMinimumWidth(granolaSheetWidth - 64);
        layout->addWidget(item);
    } else {
        layout->addWidget(item, 0, Qt::AlignHCenter);
    }
}

} // namespace

// The importer must not be null, as it is connected to and rendered from here. The face, label,
// field and button pointers have no initial value in the class, so each must be assigned before
// the render() call at the end.
GranolaImportView::GranolaImportView(
    std::shared_ptr<GranolaImporter> importer, std::shared_ptr<MeetingWindowState> state, QWidget* parent)
    : QDialog(parent)
    , importer_(std::move(importer))
    , state_(std::move(state))
{
    setObjectName(QStringLiteral("granolaImportView"));
    setAccessibleName(QStringLiteral("Import from Granola"));
    setWindowTitle(QStringLiteral("Import from Granola"));
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, so it has to be created with new, and callers must not keep the
    // pointer beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(granolaSheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);
    layout->addWidget(granolaSymbol(QStringLiteral("importSymbol"), QStringLiteral("square.and.arrow.down"),
                          ThemeColors::systemOrange(), 36, this),
        0, Qt::AlignHCenter);
    auto* title = granolaText(QStringLiteral("titleLabel"), QStringLiteral("Import from Granola"), 1.4, false, this);
    // granolaText() sets the normal weight, so the font is replaced by a bold one of the same 1.4
    // factor.
    title->setFont(granolaFont(1.4, QFont::Bold));
    layout->addWidget(title);

    // Idle
    idleFace_ = granolaFace(QStringLiteral("idleFace"), this);
    addToGranolaFace(idleFace_,
        granolaText(QStringLiteral("idleText"),
            QStringLiteral("Import your meeting notes, summaries, and transcripts from the Granola API."), 0.95, true,
            idleFace_));
    auto* idleEnter = granolaButton(QStringLiteral("idleEnterApiKeyButton"), QStringLiteral("Enter API Key"),
        GranolaButtonStyle::prominent, idleFace_);
    addToGranolaFace(idleFace_, idleEnter);
    auto* cancel
        = granolaButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), GranolaButtonStyle::plain, idleFace_);
    addToGranolaFace(idleFace_, cancel);

    // Key
    keyFace_ = granolaFace(QStringLiteral("keyFace"), this);
    addToGranolaFace(keyFace_,
        granolaText(QStringLiteral("keyText"), QStringLiteral("Enter your Granola API key to fetch transcripts."), 0.95,
            true, keyFace_));
    addToGranolaFace(keyFace_,
        granolaText(QStringLiteral("keyHelp"),
            QStringLiteral("In Granola, go to Account → Settings → Connectors → Personal API Key."), 0.85, true,
            keyFace_));
    keyField_ = new QLineEdit(keyFace_);
    keyField_->setObjectName(QStringLiteral("apiKeyField"));
    keyField_->setAccessibleName(QStringLiteral("Granola API key"));
    keyField_->setPlaceholderText(QStringLiteral("Granola API key"));
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setMaximumWidth(320);
    keyField_->setMinimumWidth(320);
    addToGranolaFace(keyFace_, keyField_);
    fetchButton_ = granolaButton(QStringLiteral("fetchTranscriptsButton"), QStringLiteral("Fetch Transcripts"),
        GranolaButtonStyle::prominent, keyFace_);
    addToGranolaFace(keyFace_, fetchButton_);

    // Progress
    progressFace_ = granolaFace(QStringLiteral("progressFace"), this);
    auto* bar = new QProgressBar(progressFace_);
    bar->setObjectName(QStringLiteral("progressIndicator"));
    bar->setAccessibleName(QStringLiteral("Import progress"));
    // An empty range turns the bar into a busy indicator; the actual count is given in the label
    // below it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(200);
    addToGranolaFace(progressFace_, bar);
    progressLabel_ = granolaText(QStringLiteral("progressLabel"), QString(), 1.0, false, progressFace_);
    addToGranolaFace(progressFace_, progressLabel_);
    addToGranolaFace(progressFace_,
        granolaText(QStringLiteral("progressCaption"), QStringLiteral("This may take a few minutes"), 0.85, true,
            progressFace_));
    auto* background = granolaButton(QStringLiteral("continueInBackgroundButton"),
        QStringLiteral("Continue in Background"), GranolaButtonStyle::bordered, progressFace_);
    addToGranolaFace(progressFace_, background);

    // Result
    doneFace_ = granolaFace(QStringLiteral("doneFace"), this);
    addToGranolaFace(doneFace_,
        granolaSymbol(QStringLiteral("doneSymbol"), QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(),
            28, doneFace_));
    summaryLabel_ = granolaText(QStringLiteral("summaryLabel"), QString(), 0.95, false, doneFace_);
    summaryLabel_->setFont(granolaFont(0.95, QFont::Medium));
    addToGranolaFace(doneFace_, summaryLabel_);
    addToGranolaFace(doneFace_,
        granolaText(QStringLiteral("doneCaption"), QStringLiteral("Your Granola meetings are now in the sidebar."),
            0.85, true, doneFace_));
    auto* doneButton
        = granolaButton(QStringLiteral("doneButton"), QStringLiteral("Done"), GranolaButtonStyle::prominent, doneFace_);
    addToGranolaFace(doneFace_, doneButton);

    // Error
    errorFace_ = granolaFace(QStringLiteral("errorFace"), this);
    addToGranolaFace(errorFace_,
        granolaSymbol(QStringLiteral("errorSymbol"), QStringLiteral("exclamationmark.triangle.fill"),
            ThemeColors::systemOrange(), 28, errorFace_));
    errorLabel_ = granolaText(QStringLiteral("errorMessage"), QString(), 0.95, true, errorFace_);
    addToGranolaFace(errorFace_, errorLabel_);
    // The two buttons share one row widget, which addToGranolaFace() centres as a single item
    // because it is not a label.
    auto* row = new QWidget(errorFace_);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    auto* errorEnter = granolaButton(
        QStringLiteral("errorEnterApiKeyButton"), QStringLiteral("Enter API Key"), GranolaButtonStyle::prominent, row);
    auto* closeButton
        = granolaButton(QStringLiteral("closeButton"), QStringLiteral("Close"), GranolaButtonStyle::plain, row);
    rowLayout->addWidget(errorEnter);
    rowLayout->addWidget(closeButton);
    addToGranolaFace(errorFace_, row);

    // All the faces sit in the same layout. A hidden widget takes no room there, so the sheet is
    // only as tall as the title part and the visible face.
    for (QWidget* each : { idleFace_, keyFace_, progressFace_, doneFace_, errorFace_ }) {
        layout->addWidget(each);
    }

    // The face is changed through the importer and not directly, so the importer's state and the
    // visible face cannot drift apart.
    const auto askForKey = [this] { importer_->setState(ImportState::needsApiKey()); };
    connect(idleEnter, &QPushButton::clicked, this, askForKey);
    connect(errorEnter, &QPushButton::clicked, this, askForKey);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    // This only closes the sheet; nothing here cancels the fetch, and its continuation does not
    // depend on the sheet.
    connect(background, &QPushButton::clicked, this, &QDialog::close);
    // close() sets off the deletion of the sheet, so the window state is held in a local pointer
    // first and the reload does not go through a member.
    connect(doneButton, &QPushButton::clicked, this, [this] {
        const std::shared_ptr<MeetingWindowState> state = state_;
        close();
        state->loadHistory();
    });
    connect(fetchButton_, &QPushButton::clicked, this, &GranolaImportView::runAPIImport);
    // textEdited fires for the user's typing but not for setText(), so the text that render() puts
    // in the field is not sent back to the importer.
    connect(
        keyField_, &QLineEdit::textEdited, this, [this](const QString& text) { importer_->setGranolaApiKey(text); });
    // The sheet is the receiver of both signals, so Qt drops the connections when it is destroyed,
    // while the importer may live on and keep emitting.
    connect(importer_.get(), &GranolaImporter::granolaApiKeyChanged, this, &GranolaImportView::render);
    connect(importer_.get(), &GranolaImporter::stateChanged, this, &GranolaImportView::render);
    // No signal has arrived yet, so the faces are matched to the importer's present state by hand.
    render();
}

// Returns at once, without waiting for the user. The view deletes itself on close, so the returned
// pointer is valid only until then.
GranolaImportView* GranolaImportView::present(
    std::shared_ptr<GranolaImporter> importer, std::shared_ptr<MeetingWindowState> state, QWidget* parent)
{
    auto* view = new GranolaImportView(std::move(importer), std::move(state), parent);
    view->show();
    return view;
}

// The parts appear in the order imported, enriched, transcripts, which differs from the parameter
// order, and a count below 1 is left out. For example, (2, 1, 0) gives "2 new meetings imported, 1
// transcript fetched!" and (0, 0, 1) gives "1 existing record was re-imported with enriched
// info!".
QString GranolaImportView::importSummaryText(int imported, int transcripts, int enriched)
{
    QStringList parts;
    if (imported >= 1) {
        parts << QStringLiteral("%1 new %2 imported").arg(imported).arg(imported == 1 ? u"meeting" : u"meetings");
    }
    if (enriched >= 1) {
        parts << QStringLiteral("%1 existing %2 re-imported with enriched info")
                     .arg(enriched)
                     .arg(enriched == 1 ? u"record was" : u"records were");
    }
    if (transcripts >= 1) {
        parts
            << QStringLiteral("%1 %2 fetched").arg(transcripts).arg(transcripts == 1 ? u"transcript" : u"transcripts");
    }
    if (parts.isEmpty()) {
        parts << QStringLiteral("Granola is up to date");
    }
    return parts.join(QStringLiteral(", ")) + u'!';
}

void GranolaImportView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden. The flag marks that
    // the setup below has run, not that a fetch has begun; without it, a later show would replace
    // a result or error by the key face.
    if (importStarted_) {
        return;
    }
    importStarted_ = true;
    importer_->loadStoredKeyIfNeeded();
    // A fetch begun from an earlier sheet is left alone, so the new sheet opens on its progress.
    // Any other state, including a result or error from an earlier run, gives way to the key face.
    if (importer_->state().kind() != ImportState::Case::fetchingNotes) {
        importer_->setState(ImportState::needsApiKey());
    }
}

// Brings every face and text in line with the importer. It is called for each key or state change
// and may run any number of times, as it builds nothing and does not write to the importer.
void GranolaImportView::render()
{
    const ImportState& state = importer_->state();
    const ImportState::Case kind = state.kind();
    idleFace_->setVisible(kind == ImportState::Case::idle);
    keyFace_->setVisible(kind == ImportState::Case::needsApiKey);
    progressFace_->setVisible(kind == ImportState::Case::fetchingNotes);
    doneFace_->setVisible(kind == ImportState::Case::done);
    errorFace_->setVisible(kind == ImportState::Case::error);

    // Each keystroke reaches the importer and may come back here through its signal. Setting an
    // identical text again would move the cursor to the end, so a correction in the middle of the
    // key would be disrupted.
    if (keyField_->text() != importer_->granolaApiKey()) {
        keyField_->setText(importer_->granolaApiKey());
    }
    fetchButton_->setEnabled(!importer_->granolaApiKey().isEmpty());

    QString progress;
    if (kind == ImportState::Case::fetchingNotes) {
        // A total of 0 selects the line about the note list, so "0/0" is never shown. With current
        // 3 and total 12 the text is "Enriching notes... 3/12".
        progress = state.total() == 0
            ? QStringLiteral("Fetching note list from Granola...")
            : QStringLiteral("Enriching notes... %1/%2").arg(state.current()).arg(state.total());
    }
    progressLabel_->setText(progress);
    progressLabel_->setAccessibleName(progress);
    // The counts are read only in the done state; in the others the text is emptied, so no old
    // summary stays behind.
    const QString summary = kind == ImportState::Case::done
        ? importSummaryText(state.imported(), state.transcripts(), state.enriched())
        : QString();
    summaryLabel_->setText(summary);
    summaryLabel_->setAccessibleName(summary);
    errorLabel_->setText(state.message());
    errorLabel_->setAccessibleName(state.message());
    // The height follows the face.
    adjustSize();
}

void GranolaImportView::runAPIImport()
{
    // The folder is looked up at the click, so each run uses the setting in force when it starts.
    const QString folder = MeetingTranscriptSettings::effectiveSaveDirectory();
    std::shared_ptr<GranolaImporter> importer = importer_;
    std::shared_ptr<MeetingWindowState> state = state_;
    // The run outlives the sheet: the continuation holds the importer and the window state.
    importer->fetchTranscripts(importer->granolaApiKey(), folder)
        .then(importer.get(), [importer, state](GranolaImporter::ImportCounts counts) {
            // The listing is reloaded whatever the importer's state, so an error does not skip it,
            // and before the result face can appear.
            state->loadHistory();
            // Transcripts are not counted: 2 imported, 1 enriched and 5 transcripts announce 3.
            // With nothing imported or enriched there is no announcement.
            const int written = counts.imported + counts.enriched;
            if (written >= 1) {
                Q_EMIT Notifications::instance().granolaImported(QVariant(written));
            }
            // An error state must stay in place, or the result face would hide the message.
            // Otherwise the counts become the importer's state, and a sheet that is still open
            // switches through stateChanged.
            if (importer->state().kind() != ImportState::Case::error) {
                importer->setState(ImportState::done(counts.imported, counts.transcripts, counts.enriched));
            }
        });
}
