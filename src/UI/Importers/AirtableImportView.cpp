/*
 * Builds a fixed-width sheet with four faces, one for each state of the importer, and shows the
 * one that matches. The importer holds the data: typing goes straight into its token and base ID,
 * the buttons start a run or set its state, and its signals lead back to showState, which fills in
 * the texts and swaps the faces. The constructor makes the faces before it connects the signals,
 * because the handlers use the fields and labels without null checks. The sheet holds only a
 * reference to the importer, which must therefore outlive it.
 */
#include "UI/Importers/AirtableImportView.h"

#include "Meeting/AirtableImporter.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

void nameAirtableControl(QWidget* widget, const QString& objectName, const QString& accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

// The accessible name is taken from the text given here and does not follow later setText calls.
// Labels made empty, such as the progress and result lines, need it set again with each new text,
// as showState and updateHelpLine do. A pointScale of 0.85 turns a 10 point font into 8.5.
QLabel* airtableTextLabel(
    const QString& text, const QString& objectName, qreal pointScale, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    nameAirtableControl(label, objectName, text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * pointScale);
    label->setFont(font);
    // Secondary text borrows the palette's placeholder colour, so it follows the theme in use when
    // the label is made.
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

// The symbol's name serves twice: "tablecells" gives the object name "symbol-tablecells" and the
// accessible name "tablecells".
QLabel* airtableSymbolLabel(const QString& symbol, const QColor& tint, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    nameAirtableControl(label, QStringLiteral("symbol-") + symbol, symbol);
    label->setPixmap(SymbolIcon::tinted(symbol, tint, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A button that Return in a field never presses.
QPushButton* airtableButton(const QString& text, const QString& objectName, bool prominent, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    nameAirtableControl(button, objectName, text);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a line edit
    // would then press one of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    if (prominent) {
        // The first colour is the normal background, the second a lighter orange for the disabled
        // state, which a style sheet has to spell out because it replaces the native look.
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border-radius: 5px; "
                                             "padding: 4px 12px; } QPushButton:disabled { background-color: %2; }")
                                  .arg(ThemeColors::underWhiteText(ThemeColors::systemOrange()).name(),
                                      ThemeColors::systemOrange().lighter(150).name()));
    }
    return button;
}

// Returns the face and hands its layout back through `layout`, which must not be null. The margins
// are zero because the sheet's own layout already leaves the space around the faces.
QWidget* airtableFace(QWidget* parent, int spacing, QVBoxLayout** layout)
{
    auto* face = new QWidget(parent);
    *layout = new QVBoxLayout(face);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return face;
}

} // namespace

AirtableImportView::AirtableImportView(
    AirtableImporter& importer, QWidget* parent, std::shared_ptr<WorkspaceService> workspace)
    : QDialog(parent)
    , importer_(importer)
    , workspace_(std::move(workspace))
{
    setObjectName(QStringLiteral("airtableImportView"));
    setAccessibleName(QStringLiteral("Sync Airtable"));
    setWindowTitle(QStringLiteral("Sync Airtable"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(18);
    // The dialog's size follows its layout. Hidden widgets take no room, so the sheet grows or
    // shrinks to the face that is visible.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(airtableSymbolLabel(QStringLiteral("tablecells"), ThemeColors::systemOrange(), 36, this));
    auto* title = new QLabel(QStringLiteral("Sync Airtable"), this);
    nameAirtableControl(title, QStringLiteral("title"), title->text());
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    form_ = makeForm();
    progress_ = makeProgress();
    result_ = makeResult();
    error_ = makeError();
    for (QWidget* face : { form_, progress_, result_, error_ }) {
        // 460 less the two side margins of 32 leaves 396. Since the layout sets the dialog's size,
        // this fixed width is what holds the sheet at 460 whatever the length of the texts.
        face->setFixedWidth(460 - 64);
        layout->addWidget(face);
    }

    // With `this` as the receiver, the connections end when the sheet is destroyed, while the
    // importer lives on.
    connect(&importer_, &AirtableImporter::stateChanged, this, &AirtableImportView::showState);
    connect(&importer_, &AirtableImporter::apiTokenChanged, this, [this] {
        // While the user types, the field already holds the importer's value. Setting it again
        // would move the cursor to the end, so only a value that came from elsewhere is written.
        if (tokenField_->text() != importer_.apiToken()) {
            tokenField_->setText(importer_.apiToken());
        }
        syncButton_->setEnabled(importer_.isConfigured());
    });
    connect(&importer_, &AirtableImporter::baseIDChanged, this, [this] {
        if (baseField_->text() != importer_.baseID()) {
            baseField_->setText(importer_.baseID());
        }
        syncButton_->setEnabled(importer_.isConfigured());
    });
    connect(&importer_, &AirtableImporter::tokenStoreFailedChanged, this, &AirtableImportView::updateHelpLine);
    // Signals report only later changes, so the first face is chosen here; the importer may
    // already be in the middle of a run.
    showState();
}

QWidget* AirtableImportView::makeForm()
{
    QVBoxLayout* layout = nullptr;
    QWidget* face = airtableFace(this, 12, &layout);
    nameAirtableControl(face, QStringLiteral("formView"), QStringLiteral("Airtable settings"));
    auto* intro = airtableTextLabel(QStringLiteral("Export each Airtable table as a CSV into your meetings folder."),
        QStringLiteral("introLabel"), 1.0, true, face);
    intro->setAlignment(Qt::AlignCenter);
    layout->addWidget(intro);

    // The label's object name is derived from the field's, "tokenField" giving "tokenFieldLabel",
    // so a field must be named before it is passed in. The buddy link ties the caption to its
    // field for assistive tools.
    const auto addField = [&](const QString& caption, QLineEdit* field) {
        auto* group = new QVBoxLayout;
        group->setSpacing(6);
        auto* label = airtableTextLabel(caption, field->objectName() + QStringLiteral("Label"), 0.85, true, face);
        QFont font = label->font();
        font.setWeight(QFont::Medium);
        label->setFont(font);
        label->setBuddy(field);
        group->addWidget(label);
        group->addWidget(field);
        layout->addLayout(group);
    };
    tokenField_ = new QLineEdit(importer_.apiToken(), face);
    nameAirtableControl(tokenField_, QStringLiteral("tokenField"), QStringLiteral("Personal access token"));
    tokenField_->setEchoMode(QLineEdit::Password);
    tokenField_->setPlaceholderText(QStringLiteral("pat..."));
    addField(QStringLiteral("Personal access token"), tokenField_);
    baseField_ = new QLineEdit(importer_.baseID(), face);
    nameAirtableControl(baseField_, QStringLiteral("baseIDField"), QStringLiteral("Base ID"));
    baseField_->setPlaceholderText(QStringLiteral("app..."));
    addField(QStringLiteral("Base ID"), baseField_);
    // textEdited is sent for the user's edits but not for setText, so writing an importer value
    // into the field does not come back here as an edit. Each edit reaches the importer at once;
    // there is no separate save step, and Cancel does not take edits back.
    connect(tokenField_, &QLineEdit::textEdited, this, [this](const QString& text) { importer_.setApiToken(text); });
    connect(baseField_, &QLineEdit::textEdited, this, [this](const QString& text) { importer_.setBaseID(text); });

    helpLine_ = airtableTextLabel(QString(), QStringLiteral("storageHelpLabel"), 0.85, true, face);
    layout->addWidget(helpLine_);
    // Needs helpLine_ to be set, since it writes the text that was left empty above.
    updateHelpLine();
    layout->addWidget(airtableTextLabel(QStringLiteral("Token scopes needed: schema.bases:read and data.records:read. "
                                                       "The token must also be granted access to the selected base."),
        QStringLiteral("scopesLabel"), 0.85, true, face));

    auto* row = new QHBoxLayout;
    auto* link
        = airtableButton(QStringLiteral("Create Airtable token"), QStringLiteral("createTokenLink"), false, face);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    QFont linkFont = link->font();
    linkFont.setPointSizeF(linkFont.pointSizeF() * 0.85);
    linkFont.setUnderline(true);
    link->setFont(linkFont);
    QPalette linkPalette = link->palette();
    linkPalette.setColor(QPalette::ButtonText, linkPalette.color(QPalette::Link));
    link->setPalette(linkPalette);
    connect(link, &QPushButton::clicked, this, [this] {
        // The service is looked up at the click and may be null, in which case the click does
        // nothing.
        if (WorkspaceService* opener = workspace()) {
            opener->openURL(QUrl(tokenPageAddress));
        }
    });
    row->addWidget(link);
    row->addStretch(1);
    auto* cancel = airtableButton(QStringLiteral("Cancel"), QStringLiteral("formCancelButton"), false, face);
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    syncButton_ = airtableButton(QStringLiteral("Sync CSVs"), QStringLiteral("syncButton"), true, face);
    // Sets the state at the time the form is made; afterwards the two change handlers and
    // showState keep it up to date.
    syncButton_->setEnabled(importer_.isConfigured());
    connect(syncButton_, &QPushButton::clicked, this, &AirtableImportView::startSync);
    row->addWidget(syncButton_);
    layout->addLayout(row);
    return face;
}

QWidget* AirtableImportView::makeProgress()
{
    QVBoxLayout* layout = nullptr;
    QWidget* face = airtableFace(this, 10, &layout);
    nameAirtableControl(face, QStringLiteral("syncingView"), QStringLiteral("Export progress"));
    auto* bar = new QProgressBar(face);
    nameAirtableControl(bar, QStringLiteral("progressIndicator"), QStringLiteral("Export progress"));
    // An equal minimum and maximum of 0 makes the bar a busy indicator with no percentage. The
    // count of tables is shown in the label below it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    progressLabel_ = airtableTextLabel(QString(), QStringLiteral("progressLabel"), 1.0, false, face);
    progressLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(progressLabel_);
    auto* caption = airtableTextLabel(
        QStringLiteral("Writing one CSV per table"), QStringLiteral("progressCaption"), 0.85, true, face);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    return face;
}

QWidget* AirtableImportView::makeResult()
{
    QVBoxLayout* layout = nullptr;
    QWidget* face = airtableFace(this, 12, &layout);
    nameAirtableControl(face, QStringLiteral("doneView"), QStringLiteral("Export finished"));
    // The texts of this face stay empty until showState fills them from a finished run.
    layout->addWidget(
        airtableSymbolLabel(QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(), 28, face));
    resultLabel_ = airtableTextLabel(QString(), QStringLiteral("resultLabel"), 1.0, false, face);
    QFont font = resultLabel_->font();
    font.setWeight(QFont::Medium);
    resultLabel_->setFont(font);
    resultLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(resultLabel_);
    pathLabel_ = airtableTextLabel(QString(), QStringLiteral("directoryLabel"), 0.85, true, face);
    pathLabel_->setAlignment(Qt::AlignCenter);
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most three lines.
    pathLabel_->setMaximumHeight(QFontMetrics(pathLabel_->font()).lineSpacing() * 3);
    layout->addWidget(pathLabel_);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    auto* open = airtableButton(QStringLiteral("Open Folder"), QStringLiteral("openFolderButton"), false, face);
    connect(open, &QPushButton::clicked, this, [this] {
        if (WorkspaceService* opener = workspace()) {
            // The folder is read from the state at the click. This face is visible only in the
            // done state, so it is the same directory that the label shows.
            opener->openFolder(importer_.state().directory());
        }
    });
    row->addWidget(open);
    auto* done = airtableButton(QStringLiteral("Done"), QStringLiteral("doneButton"), true, face);
    // Closes the sheet but leaves the importer in the done state; showEvent turns that back to
    // idle the next time.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    row->addStretch(1);
    layout->addLayout(row);
    return face;
}

QWidget* AirtableImportView::makeError()
{
    QVBoxLayout* layout = nullptr;
    QWidget* face = airtableFace(this, 12, &layout);
    nameAirtableControl(face, QStringLiteral("errorView"), QStringLiteral("Export failed"));
    layout->addWidget(
        airtableSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::systemOrange(), 28, face));
    errorLabel_ = airtableTextLabel(QString(), QStringLiteral("errorLabel"), 1.0, true, face);
    errorLabel_->setAlignment(Qt::AlignCenter);
    // Selectable, so that the user can copy the message.
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(errorLabel_);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    auto* edit = airtableButton(QStringLiteral("Edit Settings"), QStringLiteral("editSettingsButton"), true, face);
    // Changes only the importer's state; the token and base ID stay as typed. The form comes back
    // through showState, which is connected to stateChanged.
    connect(edit, &QPushButton::clicked, this, [this] { importer_.setState(AirtableImporter::SyncState::idle()); });
    row->addWidget(edit);
    auto* cancel = airtableButton(QStringLiteral("Cancel"), QStringLiteral("errorCancelButton"), false, face);
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    row->addStretch(1);
    layout->addLayout(row);
    return face;
}

// A finished result is dropped so that the sheet opens on the form again. A run in progress or an
// error is left as it is and shown. This happens before the base class call, so the right face is
// chosen first.
void AirtableImportView::showEvent(QShowEvent* event)
{
    if (importer_.state().kind() == AirtableImporter::SyncState::Case::done) {
        importer_.setState(AirtableImporter::SyncState::idle());
    }
    // Asked for on showing and not in the constructor, so making the sheet does not touch the
    // stored key. The field was filled earlier, so a token that arrives now reaches it through the
    // apiTokenChanged handler.
    importer_.loadStoredKeyIfNeeded();
    QDialog::showEvent(event);
}

// Fills the texts of the face for the current state, then switches visibility. It can be called at
// any time after the faces exist, and calling it again for the same state changes nothing.
void AirtableImportView::showState()
{
    using Case = AirtableImporter::SyncState::Case;
    const AirtableImporter::SyncState& state = importer_.state();
    switch (state.kind()) {
    case Case::idle:
        syncButton_->setEnabled(importer_.isConfigured());
        break;
    case Case::syncing:
        // A total of 0 is shown as the schema being read, because there is no table count to
        // report yet.
        if (state.total() == 0) {
            progressLabel_->setText(QStringLiteral("Reading Airtable schema..."));
        } else {
            // With the table "Contacts", 2 completed and 5 in all, this reads "Exporting
            // Contacts... 2/5"; with no current table the word "table" takes the name's place.
            progressLabel_->setText(QStringLiteral("Exporting ")
                + state.currentTable().value_or(QStringLiteral("table")) + QStringLiteral("... ")
                + QString::number(state.completed()) + QLatin1Char('/') + QString::number(state.total()));
        }
        progressLabel_->setAccessibleName(progressLabel_->text());
        break;
    case Case::done:
        resultLabel_->setText(
            QStringLiteral("Exported %1 tables and %2 records.").arg(state.tables()).arg(state.records()));
        resultLabel_->setAccessibleName(resultLabel_->text());
        pathLabel_->setText(state.directory());
        pathLabel_->setAccessibleName(state.directory());
        break;
    case Case::error:
        errorLabel_->setText(state.message());
        errorLabel_->setAccessibleName(state.message());
        break;
    }
    // The state has one kind at a time, so exactly one of the four faces is visible. A new kind
    // needs a face and a line here, or the sheet would show only its title.
    form_->setVisible(state.kind() == Case::idle);
    progress_->setVisible(state.kind() == Case::syncing);
    result_->setVisible(state.kind() == Case::done);
    error_->setVisible(state.kind() == Case::error);
}

// The save directory is worked out at the click, so a change to the setting while the sheet is
// open is used.
void AirtableImportView::startSync()
{
    // The returned summary is not needed: everything shown follows the importer's state.
    (void)importer_.sync(MeetingTranscriptSettings::effectiveSaveDirectory());
}

// Runs once while the form is made and again whenever tokenStoreFailedChanged is sent, so the note
// tells where the token is really kept.
void AirtableImportView::updateHelpLine()
{
    helpLine_->setText(importer_.tokenStoreFailed()
            ? QStringLiteral("The token could not be stored in your keyring; it is kept only while the app runs.")
            : QStringLiteral("The token is stored in your keyring. The base ID is stored locally in app preferences."));
    helpLine_->setAccessibleName(helpLine_->text());
}

// The service given to the constructor wins; otherwise the installed one is looked up on each
// call. The pointer is borrowed and must not be deleted, and callers check it for null.
WorkspaceService* AirtableImportView::workspace() const
{
    return workspace_ ? workspace_.get() : DesktopPlatform::services().workspace.get();
}
