// The correction and example forms of the History page's cleanup stage.
#include "UI/SettingsWindow/SettingsViewHistory.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsViewCleanupExamples.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the collapsible forms that add word corrections to a store and examples to the cleanup
// prompt. Correction text is mirrored in members at each change, so it outlives the widgets, while
// the example editors hold their own text and are refilled from the shown entry. Both add methods
// check for text, store it, raise an "added" flag and refresh the button, and a timer lowers the
// flag after 3000 ms. The two refresh methods alone decide each button's label, icon and whether
// it can be pressed.
constexpr int formConfirmationMilliseconds = 3000;

// A secondary label comes from SettingsControls::note, which is handed the name and font, so only
// the plain label is set up by hand here.
QLabel* formLabel(const QString& text, const QString& objectName, const QFont& font, QWidget* parent, bool secondary)
{
    auto* label = secondary ? SettingsControls::note(text, font, parent, objectName) : new QLabel(text, parent);
    if (!secondary) {
        label->setObjectName(objectName);
        label->setAccessibleName(text);
        label->setFont(font);
    }
    return label;
}

// An orange prominent button whose label is a symbol and a text.
QPushButton* formAddButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    // In a dialog, an auto-default button can be pressed by Enter typed in another field, which
    // would add an unfinished entry.
    button->setAutoDefault(false);
    SheetControls::makeProminent(button, ThemeColors::systemOrange());
    return button;
}

// Text, accessible name and icon change together, so a screen reader gets the confirmation too.
// formAddButton leaves the label empty, so each form calls this through its refresh method before
// it is returned.
void showFormAddButton(QPushButton* button, bool added, const QString& title, const QString& addedTitle)
{
    button->setText(added ? addedTitle : title);
    button->setAccessibleName(button->text());
    button->setIcon(
        SymbolIcon::tinted(added ? QStringLiteral("checkmark") : QStringLiteral("plus.circle"), Qt::white, 14));
}

} // namespace

// Returns a closed group: a checkable toggle over a body that holds the content. Opening it calls
// onOpened, if there is one, on every opening and not just the first.
QWidget* SettingsViewHistory::disclosureGroup(
    const QString& title, const QString& objectName, QWidget* content, QWidget* parent, std::function<void()> onOpened)
{
    auto* group = new QWidget(parent);
    group->setObjectName(objectName);
    group->setAccessibleName(title);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toggle = new QToolButton(group);
    toggle->setObjectName(objectName + QStringLiteral("Toggle"));
    toggle->setText(title);
    toggle->setAccessibleName(title);
    toggle->setCheckable(true);
    toggle->setChecked(false);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setIcon(SymbolIcon::icon(QStringLiteral("chevron.right")));
    column->addWidget(toggle, 0, Qt::AlignLeft);
    auto* body = new QWidget(group);
    body->setObjectName(objectName + QStringLiteral("Body"));
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 8, 0, 0);
    // The body becomes the content's owner, whatever parent the caller created it with.
    content->setParent(body);
    bodyColumn->addWidget(content);
    body->setVisible(false);
    column->addWidget(body);
    // The group is the connection's context and the lambda owns the moved callback, so both last
    // as long as the toggle can be used.
    connect(toggle, &QToolButton::toggled, group, [toggle, body, onOpened = std::move(onOpened)](bool open) {
        toggle->setIcon(SymbolIcon::icon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
        // Runs while the body is still hidden, so content refilled here is complete when it
        // appears. Closing skips it.
        if (open && onOpened) {
            onOpened();
        }
        body->setVisible(open);
    });
    return group;
}

// ---- Correction form -------------------------------------------------------------------------

QWidget* SettingsViewHistory::correctionSection(QWidget* parent)
{
    // The fields start from correctionWrong_ and correctionRight_, so a half-typed pair returns
    // when the form is built again.
    auto* form = new QWidget(parent);
    form->setObjectName(QStringLiteral("correctionForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(formLabel(QStringLiteral("Add a word correction"), QStringLiteral("correctionFormTitle"),
        SettingsFonts::subheadline(QFont::Medium), form, false));
    column->addWidget(formLabel(
        QStringLiteral(
            "If a word is consistently misheard, add it here. Correction hints are added to the cleanup prompt."),
        QStringLiteral("correctionFormNote"), SettingsFonts::caption(), form, true));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // Each call also appends its column to the row, so the order of the calls sets the order on
    // screen: misheard field, arrow, right field, button.
    const auto field
        = [&](const QString& caption, const QString& placeholder, const QString& objectName, const QString& text) {
              auto* fieldColumn = new QVBoxLayout;
              fieldColumn->setSpacing(4);
              fieldColumn->addWidget(
                  formLabel(caption, objectName + QStringLiteral("Caption"), SettingsFonts::caption(), form, true));
              auto* edit = new QLineEdit(text, form);
              edit->setObjectName(objectName);
              edit->setAccessibleName(caption);
              edit->setPlaceholderText(placeholder);
              edit->setMaximumWidth(200);
              fieldColumn->addWidget(edit);
              row->addLayout(fieldColumn);
              return edit;
          };
    correctionWrongField_ = field(QStringLiteral("Misheard as:"), QStringLiteral("e.g. open claw"),
        QStringLiteral("correctionWrongField"), correctionWrong_);
    auto* arrow = new QLabel(form);
    QColor secondary = form->palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    arrow->setPixmap(SymbolIcon::tinted(QStringLiteral("arrow.right"), secondary, 14));
    // The top margin lowers the arrow past the captions above the fields; the button's column uses
    // the same 16.
    arrow->setContentsMargins(0, 16, 0, 0);
    row->addWidget(arrow);
    correctionRightField_ = field(QStringLiteral("Should be:"), QStringLiteral("e.g. OpenClaw"),
        QStringLiteral("correctionRightField"), correctionRight_);
    correctionButton_ = formAddButton(QStringLiteral("addCorrectionButton"), form);
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(0, 16, 0, 0);
    buttonColumn->addWidget(correctionButton_);
    row->addLayout(buttonColumn);
    row->addStretch(1);
    column->addLayout(row);

    // The member is updated first because refreshCorrectionButton reads the strings and not the
    // fields.
    connect(correctionWrongField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        correctionWrong_ = text;
        refreshCorrectionButton();
    });
    connect(correctionRightField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        correctionRight_ = text;
        refreshCorrectionButton();
    });
    connect(correctionButton_, &QPushButton::clicked, this, [this] { addCorrection(); });
    // Gives the button its first label and state: disabled unless both strings were carried over.
    refreshCorrectionButton();
    return form;
}

// Both sides need text, so "open claw" with an empty right side leaves the button disabled. Spaces
// count as text here; a blank side is turned down later, by the store.
void SettingsViewHistory::refreshCorrectionButton()
{
    if (!correctionButton_) {
        return;
    }
    showFormAddButton(correctionButton_, correctionAdded_, QStringLiteral("Add"), QStringLiteral("Added!"));
    correctionButton_->setEnabled(!correctionWrong_.isEmpty() && !correctionRight_.isEmpty());
}

void SettingsViewHistory::addCorrection()
{
    if (correctionWrong_.isEmpty() || correctionRight_.isEmpty()) {
        return;
    }
    // a pair the store leaves out (a blank side, or one it has) keeps the fields and confirms nothing
    if (!SettingsViewCleanupExamples::addCorrection(*services_.correctionStore, correctionWrong_, correctionRight_)) {
        return;
    }
    correctionAdded_ = true;
    correctionWrong_.clear();
    correctionRight_.clear();
    // The fields may already be gone while the strings live on, hence the null check.
    for (QLineEdit* edit : { correctionWrongField_.data(), correctionRightField_.data() }) {
        if (edit != nullptr) {
            // clear() would emit textChanged and refresh the button once per field. The members
            // are empty already, so holding the signal back loses nothing.
            const QSignalBlocker blocker(edit);
            edit->clear();
        }
    }
    // Both strings are empty now, so the button reads "Added!" and is disabled at the same time.
    refreshCorrectionButton();
    // The form may be gone when the time is up. The callback touches the flag alone, and
    // refreshCorrectionButton checks for the button itself.
    QTimer::singleShot(formConfirmationMilliseconds, this, [this] {
        correctionAdded_ = false;
        refreshCorrectionButton();
    });
}

// ---- Example form ----------------------------------------------------------------------------

QWidget* SettingsViewHistory::exampleSection(const TranscriptionLabEntry&, QWidget* parent)
{
    // The editors are created empty; their text comes from detailEntry_ through fillExampleForm,
    // which also runs each time the group is opened.
    auto* form = new QWidget(parent);
    form->setObjectName(QStringLiteral("exampleForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(formLabel(QStringLiteral("Add an example to the cleanup prompt"),
        QStringLiteral("exampleFormTitle"), SettingsFonts::subheadline(QFont::Medium), form, false));
    column->addWidget(formLabel(
        QStringLiteral(
            "If the cleanup got it wrong, add an example so it handles similar cases correctly in the future."),
        QStringLiteral("exampleFormNote"), SettingsFonts::caption(), form, true));
    const auto editor = [&](const QString& caption, const QString& objectName) {
        auto* editorColumn = new QVBoxLayout;
        editorColumn->setSpacing(8);
        editorColumn->addWidget(formLabel(
            caption, objectName + QStringLiteral("Caption"), SettingsFonts::subheadline(QFont::Medium), form, false));
        auto* edit = new BorderedTextEditor(50, 80, false, form);
        edit->setObjectName(objectName);
        edit->setAccessibleName(caption);
        editorColumn->addWidget(edit);
        column->addLayout(editorColumn);
        // No copy of the text is kept: an edit only re-evaluates the button, and addExample reads
        // the editors when pressed.
        connect(edit, &BorderedTextEditor::textEdited, this, [this] { refreshExampleButton(); });
        return edit;
    };
    exampleInputEditor_ = editor(QStringLiteral("Input (what was said):"), QStringLiteral("exampleInputEditor"));
    exampleOutputEditor_ = editor(QStringLiteral("Output (what it should be):"), QStringLiteral("exampleOutputEditor"));
    auto* row = new QHBoxLayout;
    exampleButton_ = formAddButton(QStringLiteral("addExampleButton"), form);
    connect(exampleButton_, &QPushButton::clicked, this, [this] { addExample(); });
    row->addWidget(exampleButton_);
    row->addStretch(1);
    column->addLayout(row);
    // Has to follow the creation of the button, because refreshExampleButton returns early without
    // one and the label would stay empty.
    fillExampleForm();
    return form;
}

// Replaces whatever was typed with the entry's raw and corrected text. A missing text becomes an
// empty editor, so an entry without corrected output starts with the button disabled.
void SettingsViewHistory::fillExampleForm()
{
    if (!exampleInputEditor_ || !exampleOutputEditor_ || !detailEntry_) {
        return;
    }
    exampleInputEditor_->setText(detailEntry_->rawTranscription.value_or(QString()));
    exampleOutputEditor_->setText(detailEntry_->correctedTranscription.value_or(QString()));
    // Lowers the flag early, so a form opened again within the three seconds shows "Add Example".
    exampleAdded_ = false;
    refreshExampleButton();
}

void SettingsViewHistory::refreshExampleButton()
{
    if (!exampleButton_ || !exampleInputEditor_ || !exampleOutputEditor_) {
        return;
    }
    showFormAddButton(exampleButton_, exampleAdded_, QStringLiteral("Add Example"), QStringLiteral("Example added!"));
    exampleButton_->setEnabled(!exampleInputEditor_->text().isEmpty() && !exampleOutputEditor_->text().isEmpty());
}

void SettingsViewHistory::addExample()
{
    if (!exampleInputEditor_ || !exampleOutputEditor_) {
        return;
    }
    const QString input = exampleInputEditor_->text();
    const QString output = exampleOutputEditor_->text();
    if (input.isEmpty() || output.isEmpty()) {
        return;
    }
    AppSettings& settings = *services_.settings;
    // The example is added to the prompt as the settings hold it now, so edits already saved from
    // the prompt editor are kept.
    settings.setCleanupPrompt(
        SettingsViewCleanupExamples::promptAddingExample(settings.cleanupPrompt(), input, output));
    // The editor is filled from the setting and not from a local string, so it shows what was
    // really stored. Without an editor the setting still changes.
    if (promptEditor_) {
        promptEditor_->setText(settings.cleanupPrompt());
    }
    // Unlike the correction form, the editors keep their text, so the button stays enabled while
    // it confirms.
    exampleAdded_ = true;
    refreshExampleButton();
    QTimer::singleShot(formConfirmationMilliseconds, this, [this] {
        exampleAdded_ = false;
        refreshExampleButton();
    });
}
