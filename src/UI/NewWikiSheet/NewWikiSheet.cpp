/*
 * Builds the dialog where the user approves suggested wiki kinds or defines one, and keeps it in
 * step with a NewWikiSheetState. The constructor creates the fixed widgets and wires their signals
 * to the state, which holds the data. The state's changed signal leads to render, which updates
 * the widgets from the state and calls renderRows for the suggestions. Those rows are rebuilt only
 * when rowsSignature differs from the last one drawn. A handler should therefore change the state
 * and leave the widgets to render.
 */
#include "UI/NewWikiSheet/NewWikiSheet.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 480;
// Leaves 480 - 2 * 20 = 440 px of width for the contents.
constexpr int sheetPadding = 20;

QLabel* secondaryLabel(const QString& name, const QString& text, int pixels)
{
    QLabel* label = SheetControls::label(name, text, SettingsFonts::sized(pixels));
    label->setWordWrap(true);
    SettingsFonts::makeSecondary(label);
    return label;
}

// The placeholder doubles as the accessible name, as the field gets no label of its own.
QLineEdit* field(const QString& name, const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(placeholder);
    edit->setPlaceholderText(placeholder);
    edit->setFont(SettingsFonts::sized(12));
    return edit;
}

QVBoxLayout* column(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The state is a child of the dialog and goes with it. Whatever depends on the state is filled in
// by the render call at the end, not while the widgets are made.
NewWikiSheet::NewWikiSheet(MeetingWindowState& state, QWidget* parent)
    : QDialog(parent)
    , sheetState_(new NewWikiSheetState(state, this))
{
    setObjectName(QStringLiteral("newWikiSheet"));
    setWindowTitle(QStringLiteral("New 2vo Vorez"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    stack->setSpacing(16);

    auto* header = SheetControls::row(8);
    auto* sparkles = new QLabel;
    sparkles->setObjectName(QStringLiteral("sparklesIcon"));
    SymbolIcon::describe(sparkles, QStringLiteral("sparkles"));
    sparkles->setPixmap(SymbolIcon::tinted(QStringLiteral("sparkles"), ThemeColors::systemOrange(), 16));
    header->addWidget(sparkles);
    header->addWidget(SheetControls::label(
        QStringLiteral("titleLabel"), QStringLiteral("New 2vo Vorez"), SettingsFonts::sized(16, QFont::DemiBold)));
    header->addStretch(1);
    stack->addLayout(header);

    stack->addWidget(secondaryLabel(QStringLiteral("explanationLabel"),
        QStringLiteral("2vo Vorezs are folders of dossiers built from your meetings by the local model "
                       "\u2014 like the People index, for any category. Approve a suggestion or define "
                       "your own."),
        12));

    // Suggestions
    auto* proposals = column(8);
    auto* suggestionsRow = SheetControls::row(8);
    suggestionsRow->addWidget(SheetControls::label(
        QStringLiteral("suggestionsLabel"), QStringLiteral("Suggestions"), SettingsFonts::sized(13, QFont::DemiBold)));
    suggestionsRow->addStretch(1);
    suggestButton_ = SheetControls::button(QStringLiteral("suggestButton"), QStringLiteral("Suggest 2vo Vorezs"));
    suggestButton_->setFont(SettingsFonts::sized(12));
    connect(suggestButton_, &QPushButton::clicked, sheetState_, &NewWikiSheetState::generateProposals);
    suggestionsRow->addWidget(suggestButton_);
    proposals->addLayout(suggestionsRow);
    generateMessage_ = secondaryLabel(QStringLiteral("generateMessageLabel"), QString(), 11);
    proposals->addWidget(generateMessage_);
    emptyList_ = secondaryLabel(QStringLiteral("emptyListLabel"), NewWikiSheetState::emptyListMessage(), 11);
    proposals->addWidget(emptyList_);
    // Filled by renderRows. It must hold nothing but proposal rows, because that function empties
    // it entirely.
    rows_ = column(8);
    proposals->addLayout(rows_);
    stack->addLayout(proposals);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    // Define your own
    auto* custom = column(8);
    custom->addWidget(SheetControls::label(
        QStringLiteral("defineLabel"), QStringLiteral("Define your own"), SettingsFonts::sized(13, QFont::DemiBold)));
    createRefusal_ = SheetControls::label(QStringLiteral("createRefusalLabel"), QString(), SettingsFonts::sized(11));
    createRefusal_->setWordWrap(true);
    SettingsFonts::makeColored(createRefusal_, ThemeColors::systemRed());
    custom->addWidget(createRefusal_);
    auto* names = SheetControls::row(8);
    nameField_ = field(QStringLiteral("nameField"), QStringLiteral("Name (e.g. Companies)"));
    names->addWidget(nameField_, 1);
    nounField_ = field(QStringLiteral("nounField"), QStringLiteral("Singular (e.g. company)"));
    nounField_->setFixedWidth(150);
    names->addWidget(nounField_);
    custom->addLayout(names);
    hintField_ = field(QStringLiteral("hintField"), QStringLiteral("What counts as one? (guides extraction)"));
    custom->addWidget(hintField_);
    // textEdited is emitted for the user's typing but not for setText, so render can write the
    // state's values back without calling these setters again.
    connect(nameField_, &QLineEdit::textEdited, sheetState_, &NewWikiSheetState::setCustomName);
    connect(nounField_, &QLineEdit::textEdited, sheetState_, &NewWikiSheetState::setCustomNoun);
    connect(hintField_, &QLineEdit::textEdited, sheetState_, &NewWikiSheetState::setCustomHint);

    auto* createRow = SheetControls::row(8);
    createRow->addWidget(
        SheetControls::label(QStringLiteral("iconLabel"), QStringLiteral("Icon"), SettingsFonts::sized(12)));
    iconPicker_ = new QComboBox;
    iconPicker_->setObjectName(QStringLiteral("iconPicker"));
    iconPicker_->setAccessibleName(QStringLiteral("Icon"));
    iconPicker_->setMaximumWidth(140);
    for (const QString& icon : NewWikiSheetState::iconChoices()) {
        // The item shows only its icon, so the name is kept as item data: the default role is what
        // findData and itemData look up, and the two roles below serve screen readers and the
        // tooltip.
        iconPicker_->addItem(SymbolIcon::icon(icon), QString(), icon);
        iconPicker_->setItemData(iconPicker_->count() - 1, icon, Qt::AccessibleTextRole);
        iconPicker_->setItemData(iconPicker_->count() - 1, icon, Qt::ToolTipRole);
    }
    // activated comes from the user's choice, not from the setCurrentIndex call in render.
    connect(iconPicker_, &QComboBox::activated, this,
        [this](int index) { sheetState_->setCustomIcon(iconPicker_->itemData(index).toString()); });
    createRow->addWidget(iconPicker_);
    createRow->addStretch(1);
    createButton_ = SheetControls::button(QStringLiteral("createButton"), QStringLiteral("Create 2vo Vorez"));
    SheetControls::makeProminent(createButton_, ThemeColors::systemOrange());
    connect(createButton_, &QPushButton::clicked, sheetState_, &NewWikiSheetState::create);
    createRow->addWidget(createButton_);
    custom->addLayout(createRow);
    stack->addLayout(custom);

    auto* buttons = SheetControls::row(8);
    buttons->addStretch(1);
    QPushButton* done = SheetControls::button(QStringLiteral("doneButton"), QStringLiteral("Done"));
    connect(done, &QPushButton::clicked, this, &QDialog::reject); // Escape does the same
    buttons->addWidget(done);
    stack->addLayout(buttons);

    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(SpinnerIcon::intervalMs);
    // The step wraps from steps - 1 back to 0. The button's text colour is read again for each
    // frame, so a palette change shows at the next tick.
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % SpinnerIcon::steps;
        suggestButton_->setIcon(SpinnerIcon::frame(spinnerStep_, palette().color(QPalette::ButtonText)));
    });

    // Comes after all the widgets and the timer exist, because render uses them without null
    // checks.
    connect(sheetState_, &NewWikiSheetState::changed, this, &NewWikiSheet::render);
    render();
}

// Builds one row whose right side is chosen in this order: a refusal message, the building mark of
// an approved kind, or the Dismiss and Approve buttons. A refused kind thus shows its refusal even
// if it is also approved. The row is returned without a parent, and renderRows puts it in the
// layout.
QWidget* NewWikiSheet::proposalRow(const WikiKindProposal& proposal)
{
    const WikiKindSpec& proposedKind = proposal.kindSpec;
    auto* rowWidget = new QFrame;
    rowWidget->setObjectName(QStringLiteral("proposalRow_") + proposedKind.slug);
    rowWidget->setAccessibleName(proposedKind.displayName);
    // Labels are QFrames too, so the selector names this row's object; a bare QFrame rule would
    // also tint the labels inside it.
    rowWidget->setStyleSheet(
        QStringLiteral("QFrame#%1 { background-color: rgba(128, 128, 128, 0.06); border-radius: 6px; }")
            .arg(rowWidget->objectName()));
    auto* layout = new QHBoxLayout(rowWidget);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("proposalIcon"));
    icon->setAccessibleName(proposedKind.iconSystemName);
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(SymbolIcon::tinted(proposedKind.iconSystemName, ThemeColors::systemOrange(), 14));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = column(2);
    texts->addWidget(SheetControls::label(
        QStringLiteral("proposalName"), proposedKind.displayName, SettingsFonts::sized(13, QFont::Medium)));
    if (!proposal.rationale.isEmpty()) {
        texts->addWidget(secondaryLabel(QStringLiteral("proposalRationale"), proposal.rationale, 11));
    }
    layout->addLayout(texts, 1);

    if (const auto refusal = sheetState_->proposalRefusal(proposedKind.slug)) {
        QLabel* refused = SheetControls::label(QStringLiteral("refusalLabel"), *refusal, SettingsFonts::sized(11));
        refused->setWordWrap(true);
        // Keeps room for the name: 440 - 16 of margins - 18 of icon - 20 of spacing - 200 leaves
        // it at least 186 px.
        refused->setMaximumWidth(200);
        SettingsFonts::makeColored(refused, ThemeColors::systemRed());
        layout->addWidget(refused, 0, Qt::AlignTop);
    } else if (sheetState_->isApproved(proposedKind.slug)) {
        auto* building = SheetControls::row(4);
        auto* check = new QLabel;
        check->setObjectName(QStringLiteral("buildingIcon"));
        SymbolIcon::describe(check, QStringLiteral("checkmark.circle.fill"));
        check->setPixmap(SymbolIcon::tinted(QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(), 11));
        building->addWidget(check);
        QLabel* text = SheetControls::label(
            QStringLiteral("buildingLabel"), QStringLiteral("Building\u2026"), SettingsFonts::sized(11));
        SettingsFonts::makeColored(text, ThemeColors::systemGreen());
        building->addWidget(text);
        layout->addLayout(building);
    } else {
        QPushButton* dismiss = SheetControls::button(QStringLiteral("dismissButton"), QStringLiteral("Dismiss"));
        dismiss->setFont(SettingsFonts::sized(11));
        // The slug is captured by value: the proposal it comes from may be gone from the state
        // while this button still waits for its deferred deletion.
        connect(dismiss, &QPushButton::clicked, sheetState_,
            [state = sheetState_, slug = proposedKind.slug] { state->dismiss(slug); });
        layout->addWidget(dismiss, 0, Qt::AlignTop);
        QPushButton* approve = SheetControls::button(QStringLiteral("approveButton"), QStringLiteral("Approve"));
        approve->setFont(SettingsFonts::sized(11));
        SheetControls::makeProminent(approve, ThemeColors::systemOrange());
        // proposedKind is a reference here, but the capture copies the whole spec, so the click
        // does not depend on the proposal list staying as it was.
        connect(approve, &QPushButton::clicked, sheetState_,
            [state = sheetState_, proposedKind] { state->approveProposal(proposedKind); });
        layout->addWidget(approve, 0, Qt::AlignTop);
    }
    return rowWidget;
}

// Sums up everything proposalRow draws, so equal signatures mean rows that look the same. Anything
// new shown in a row must be added here, or a change to it alone would not be redrawn.
QString NewWikiSheet::rowsSignature() const
{
    QString signature;
    for (const WikiKindProposal& proposal : sheetState_->proposals()) {
        const QString& slug = proposal.kindSpec.slug;
        // U+001F sits between fields and U+001E ends a row, so text cannot shift unnoticed from
        // one field to the next: "ab" with "c" differs from "a" with "bc". Without a refusal, an
        // approved row ends in 'a' and U+001E, a pending one in '-' and U+001E.
        signature += slug + u'\x1f' + proposal.kindSpec.displayName + u'\x1f' + proposal.kindSpec.iconSystemName
            + u'\x1f' + proposal.rationale + u'\x1f' + (sheetState_->isApproved(slug) ? u'a' : u'-')
            + sheetState_->proposalRefusal(slug).value_or(QString()) + u'\x1e';
    }
    return signature;
}

void NewWikiSheet::renderRows()
{
    const QString signature = rowsSignature();
    // render runs on each change the state reports; leaving unchanged rows alone keeps their
    // buttons, along with the focus or a press in progress.
    if (signature == renderedRows_) {
        return;
    }
    renderedRows_ = signature;
    // the clicked button may be one of the old rows: they go once its click is over
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it leaves the widget alive for its
        // deferred deletion.
        delete item;
    }
    for (const WikiKindProposal& proposal : sheetState_->proposals()) {
        QWidget* made = proposalRow(proposal);
        rows_->addWidget(made);
        made->show(); // now, so that the sheet's height counts it
    }
}

void NewWikiSheet::render()
{
    const NewWikiSheetState& state = *sheetState_;
    if (state.isGenerating()) {
        suggestButton_->setText(QStringLiteral("Analyzing meetings\u2026"));
        suggestButton_->setAccessibleName(QStringLiteral("Analyzing meetings\u2026"));
        suggestButton_->setEnabled(false);
        // Only the start of a run resets the spinner; further changes while generating would
        // otherwise throw it back to frame 0.
        if (!spinnerTimer_->isActive()) {
            spinnerStep_ = 0;
            suggestButton_->setIcon(SpinnerIcon::frame(spinnerStep_, palette().color(QPalette::ButtonText)));
            spinnerTimer_->start();
        }
    } else {
        // The timer has to stop here, or its next tick would draw a spinner frame over the wand
        // icon.
        spinnerTimer_->stop();
        suggestButton_->setText(QStringLiteral("Suggest 2vo Vorezs"));
        suggestButton_->setAccessibleName(QStringLiteral("Suggest 2vo Vorezs"));
        suggestButton_->setIcon(SymbolIcon::icon(QStringLiteral("wand.and.stars")));
        suggestButton_->setEnabled(true);
    }
    // Without a message the label is hidden, not just emptied, so the layout gives it no room.
    generateMessage_->setVisible(state.generateMessage().has_value());
    SheetControls::setText(generateMessage_, state.generateMessage().value_or(QString()));
    emptyList_->setVisible(state.showsEmptyList());
    renderRows();

    createRefusal_->setVisible(state.createRefusal().has_value());
    SheetControls::setText(createRefusal_, state.createRefusal().value_or(QString()));
    for (const auto& [edit, value] : { std::pair { nameField_, &state.customName() },
             std::pair { nounField_, &state.customNoun() }, std::pair { hintField_, &state.customHint() } }) {
        // setText moves the cursor to the end, so writing back a value the field already shows
        // would disturb someone typing in the middle.
        if (edit->text() != *value) {
            edit->setText(*value);
        }
    }
    // findData gives -1 for an icon that is not among the choices, and the picker then shows no
    // selection.
    const int icon = iconPicker_->findData(state.customIcon());
    if (iconPicker_->currentIndex() != icon) {
        iconPicker_->setCurrentIndex(icon);
    }
    createButton_->setEnabled(state.canCreate());
    // Done last, once the rows and the visibility of the labels are settled, since they decide the
    // height.
    SheetControls::fitHeight(this);
}
