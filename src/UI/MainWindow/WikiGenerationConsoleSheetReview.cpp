// The console's review pane: the card with "Keep all" and "Save approved" over three sections of
// rows, one row per proposed entity, topic and claim. The rows read the decision in force from
// the run every time they redraw and write every change through the run at once.
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/WikiGenerationConsoleParts.h"
#include "UI/ThemeColors.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Black at 55 percent opacity, for captions, notes and the reasons under suggestions; a discarded
// row also takes it for its state label, and an entity row for its name.
const QColor reviewSecondary = QColor::fromRgbF(0, 0, 0, 0.55f);

QLabel* reviewCaption(const QString& objectName, const QString& text)
{
    return ConsoleLook::label(objectName, text, ConsoleLook::font(10, QFont::DemiBold), reviewSecondary);
}

// A secondary note of at most `lines` lines.
QLabel* reviewNote(const QString& objectName, const QString& text, int pixels, int lines, bool monospaced = false)
{
    // The text wraps and is cut off at the height limit without an ellipsis, so a long context or
    // snippet cannot push the rest of the row down.
    QLabel* note
        = ConsoleLook::label(objectName, text, ConsoleLook::font(pixels, QFont::Normal, monospaced), reviewSecondary);
    note->setWordWrap(true);
    note->setMaximumHeight(QFontMetrics(note->font()).lineSpacing() * lines + 2);
    // Ignored lets the layout alone decide the width, so a long text does not widen the row;
    // Maximum lets a short note take less than its height limit.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    return note;
}

// A row button: its text and symbol, tinted while it shows the row's state.
QPushButton* reviewButton(const QString& objectName, const QString& text)
{
    QPushButton* button = SheetControls::button(objectName, text);
    button->setFont(ConsoleLook::font(12, QFont::Normal));
    return button;
}

// A tint marks the button of the state in force: it colours the icon, the text and the border.
// Without one the button is black on a grey border and has a paler look for its disabled state.
// The caller passes a tint to one button of a row at a time, which makes the three act like a
// radio group.
void styleReviewButton(QPushButton* button, const QString& symbol, const std::optional<QColor>& tint)
{
    button->setIcon(tint ? QIcon(SymbolIcon::tinted(symbol, *tint, 16)) : SymbolIcon::icon(symbol));
    button->setProperty("symbol", symbol);
    // The tint's colour goes into both places marked %1, since arg replaces every occurrence of
    // the marker.
    const QString look = tint
        ? QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 5px; padding: 3px 8px; }")
              .arg(ConsoleLook::css(*tint))
        : QStringLiteral("QPushButton { color: black; border: 1px solid rgba(0, 0, 0, 0.3); border-radius: 5px; "
                         "padding: 3px 8px; } QPushButton:disabled { color: rgba(0, 0, 0, 0.3); }");
    // Setting a style sheet makes Qt restyle the widget even when the text is the same, and rows
    // redraw after changes that leave most buttons as they were, so an unchanged look is skipped.
    if (button->styleSheet() != look) {
        button->setStyleSheet(look);
    }
}

// Fills a picker with its entries (section titles disabled) when they changed, then shows `tag`.
void fillReviewPicker(
    QComboBox* picker, const QList<WikiGenerationConsoleSheet::PickerEntry>& entries, const QString& tag)
{
    // The signature is a flat list of title and tag pairs. A section title has no tag and gets a
    // control character in its place, so it differs from a choice whose tag is empty. A title
    // "Suggested" followed by a choice "Acme" gives four strings: "Suggested", the control
    // character, "Acme", "Acme".
    QStringList signature;
    for (const auto& entry : entries) {
        signature << entry.title << entry.tag.value_or(QStringLiteral("\x1f"));
    }
    // Clearing, refilling and reselecting all change the current index; the blocker keeps the
    // picker silent through the rest of the function, so a redraw cannot look like a choice.
    const QSignalBlocker blocker(picker);
    // The entries last shown are kept as a property on the picker itself. While they are equal,
    // the items stay and just the selection below is updated.
    if (picker->property("entries").toStringList() != signature) {
        picker->clear();
        // A QComboBox creates a QStandardItemModel for itself, so the cast holds as long as the
        // picker has not been given another model. The model is used directly because addItem
        // offers no way to set an item's flags.
        auto* model = static_cast<QStandardItemModel*>(picker->model());
        for (const auto& entry : entries) {
            auto* item = new QStandardItem(entry.title);
            if (entry.tag) {
                // The tag goes under Qt::UserRole, the role itemData reads by default; the rows'
                // handlers get the chosen target back through it.
                item->setData(*entry.tag, Qt::UserRole);
            } else {
                // Without flags the item is neither enabled nor selectable, so a section title can
                // be read in the list but not picked.
                item->setFlags(Qt::NoItemFlags);
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            model->appendRow(item);
        }
        picker->setProperty("entries", signature);
    }
    // Looks the tag up among the entries' data. A tag that no entry carries gives -1, which the
    // next line turns into entry 0, so a filled picker does not end up blank.
    const int index = picker->findData(tag, Qt::UserRole);
    picker->setCurrentIndex(std::max(index, 0));
}

QComboBox* reviewPicker(const QString& accessibleName, int maximumWidth)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("targetPicker"));
    picker->setAccessibleName(accessibleName);
    picker->setMaximumWidth(maximumWidth);
    picker->setMinimumWidth(160);
    // The size hint comes from a fixed count of 18 characters and not from the longest entry, so a
    // long target name neither widens the picker nor makes it jump when the entries are refilled.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(18);
    picker->setFont(ConsoleLook::font(12, QFont::Normal));
    return picker;
}

// The plain one-line editor of an entity's name or a topic's title.
QLineEdit* reviewPlainField(const QString& objectName, const QString& placeholder, int minimumWidth, int maximumWidth)
{
    // Drawn without a frame or background so that it reads as the continuation of the state label
    // before it, as in "New Entity:" followed by the name. The placeholder doubles as the
    // accessible name.
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(placeholder);
    field->setPlaceholderText(placeholder);
    field->setFrame(false);
    field->setFont(ConsoleLook::font(13, QFont::DemiBold));
    field->setMinimumWidth(minimumWidth);
    field->setMaximumWidth(maximumWidth);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    return field;
}

// The caption and the target picker on one line.
QHBoxLayout* reviewPickerRow(const QString& caption, QComboBox* picker)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(reviewCaption(QStringLiteral("pickerCaption"), caption));
    row->addWidget(picker);
    row->addStretch(1);
    return row;
}

// Fills a row's background: a faint red for a discarded one, a translucent black for the other two
// states. The row needs its object name before this runs, because the style sheet selects by it.
void styleReviewRow(QFrame* row, WikiGenerationConsoleSheet::RowState state, int radius)
{
    const QColor fill = state == WikiGenerationConsoleSheet::RowState::discarded
        ? QColor::fromRgbF(1.0f, 0.231f, 0.188f, 0.06f)
        : ConsoleLook::black(0.12);
    // The selector names this one frame. A bare QFrame rule would also match the labels inside the
    // row, as QLabel derives from QFrame, and would paint the fill and the rounded corners on them
    // too.
    const QString look = QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }")
                             .arg(row->objectName(), ConsoleLook::css(fill))
                             .arg(radius);
    if (row->styleSheet() != look) {
        row->setStyleSheet(look);
    }
}

// A suggested match: its symbol, the name in semibold and its reason.
QPushButton* reviewSuggestionButton(int index, const QString& match)
{
    // Builds the fixed parts of a suggestion line; the symbol and the reason stay empty until
    // showReviewSuggestion fills them.
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("suggestion%1").arg(index));
    // The accessible name is also the key of the line: showSuggestions reads the match back from
    // it to compare it with the selected target and to look up the reason. Decorating this text
    // would break both.
    button->setAccessibleName(match);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("suggestionIcon"));
    row->addWidget(icon);
    row->addWidget(
        ConsoleLook::label(QStringLiteral("suggestionName"), match, ConsoleLook::font(10, QFont::DemiBold), Qt::black));
    auto* reason = ConsoleLook::elided(
        QStringLiteral("suggestionReason"), ConsoleLook::font(10, QFont::Normal), reviewSecondary, Qt::ElideRight);
    row->addWidget(reason, 1);
    // A push button works out its size from its own text and icon, which are empty here, and not
    // from the layout inside it, so the height is given by hand.
    button->setMinimumHeight(18);
    return button;
}

// Updates the two changing parts of a line made by reviewSuggestionButton. They are found by
// object name and used without a null test, so the names in both functions must stay the same.
void showReviewSuggestion(QPushButton* button, const QString& symbol, const QString& reason)
{
    auto* icon = button->findChild<QLabel*>(QStringLiteral("suggestionIcon"));
    // The symbol last drawn is kept as a property on the icon label, so the pixmap is made again
    // only for another symbol. On the first call the property is unset and reads as an empty
    // string, which differs from any symbol name.
    if (icon->property("symbol").toString() != symbol) {
        icon->setPixmap(SymbolIcon::icon(symbol).pixmap(12, 12));
        icon->setProperty("symbol", symbol);
    }
    ConsoleLook::setText(button->findChild<QLabel*>(QStringLiteral("suggestionReason")), reason);
}

} // namespace

// ---- The rows -----------------------------------------------------------------------------------------------

class WikiGenerationConsoleSheet::ReviewRow : public QFrame {
public:
    // The base of the three kinds of row: it holds the buttons, the state label and the suggestion
    // lines, while the subclasses lay them out. The sheet is held by reference and must outlive
    // any use of the row. The id is written without braces because the object name ends up in a
    // style sheet selector, where braces would open a rule block.
    ReviewRow(WikiGenerationConsoleSheet& sheet, const QUuid& id)
        : sheet_(sheet)
    {
        setObjectName(QStringLiteral("reviewRow-") + id.toString(QUuid::WithoutBraces));
    }
    // Redraws the row from the decision the run holds. It must not write to the run, or a redraw
    // would count as an edit. Subclasses call their own version at the end of their constructors,
    // when every widget it touches exists; the base constructor cannot do it, as the override is
    // not reachable from there.
    virtual void refresh() = 0;

protected:
    // Goes through the sheet's shared pointer at each call, so a row keeps no pointer to the run
    // of its own.
    WikiGenerationRun& run() const { return *sheet_.run_; }
    // The three buttons of a row in its state.
    void styleButtons(RowState state, const QString& keptSymbol)
    {
        // The button that matches the state gets the check mark and its tint, the other two their
        // plain symbols. Despite its name, `keptSymbol` is what the first button shows while the
        // row is not kept.
        styleReviewButton(keep_, state == RowState::kept ? QStringLiteral("checkmark.circle.fill") : keptSymbol,
            state == RowState::kept ? std::optional(ThemeColors::systemGreen()) : std::nullopt);
        styleReviewButton(link_, state == RowState::linked ? QStringLiteral("checkmark.circle.fill") : linkSymbol_,
            state == RowState::linked ? std::optional(ThemeColors::systemBlue()) : std::nullopt);
        styleReviewButton(discard_,
            state == RowState::discarded ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"),
            state == RowState::discarded ? std::optional(ThemeColors::systemRed()) : std::nullopt);
    }
    // Creates the three buttons and remembers the symbol of the middle one, so it must run before
    // styleButtons, which uses all four members. The texts also choose the object names: "Add"
    // gives "addButton" and any other text "keepButton"; "Merge" gives "mergeButton" and any other
    // "connectButton". Rewording a label can therefore change the name by which a button is found.
    QHBoxLayout* makeButtons(const QString& keepText, const QString& linkText, const QString& linkSymbol)
    {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        keep_ = reviewButton(
            keepText == QLatin1String("Add") ? QStringLiteral("addButton") : QStringLiteral("keepButton"), keepText);
        link_ = reviewButton(
            linkText == QLatin1String("Merge") ? QStringLiteral("mergeButton") : QStringLiteral("connectButton"),
            linkText);
        discard_ = reviewButton(QStringLiteral("discardButton"), QStringLiteral("Discard"));
        linkSymbol_ = linkSymbol;
        // The buttons have no parent yet; they become children of the row once this layout is
        // added to one installed on it.
        for (QPushButton* button : { keep_, link_, discard_ }) {
            buttons->addWidget(button, 0, Qt::AlignTop);
        }
        return buttons;
    }
    // The suggested lines under a row, rebuilt only for a new list.
    void addSuggestions(QVBoxLayout* into, const QString& caption, const QStringList& matches,
        const std::function<void(const QString&)>& pick)
    {
        // Without matches not even the caption is added, and `suggestions_` stays empty, so
        // showSuggestions has nothing to loop over.
        if (matches.isEmpty()) {
            return;
        }
        auto* list = new QVBoxLayout;
        list->setSpacing(4);
        list->addWidget(reviewCaption(QStringLiteral("suggestionsCaption"), caption));
        for (int index = 0; index < matches.size(); ++index) {
            QPushButton* button = reviewSuggestionButton(index, matches[index]);
            // Both the callback and the match are captured by value, because the connection lives
            // as long as the row while the parameters end with this call. The row as context ends
            // the connection when it is destroyed.
            connect(button, &QPushButton::clicked, this, [pick, match = matches[index]] { pick(match); });
            suggestions_.append(button);
            list->addWidget(button);
        }
        into->addLayout(list);
    }
    // Marks the line whose match equals the selected target, compared exactly and with case, and
    // gives the others `otherSymbol`. A match without an entry in `reasons` shows the default
    // reason. The lines are disabled together, as for a discarded row.
    void showSuggestions(bool enabled, const QString& selected, const QString& otherSymbol,
        const QMap<QString, QString>& reasons, const QString& defaultReason)
    {
        for (QPushButton* button : suggestions_) {
            const QString match = button->accessibleName();
            button->setEnabled(enabled);
            showReviewSuggestion(button, match == selected ? QStringLiteral("checkmark.circle.fill") : otherSymbol,
                reasons.value(match, defaultReason));
        }
    }
    // Creates the label and keeps it for showStateLabel, so the constructor must place it before
    // the first refresh. The rows pass an empty text, since the wording depends on the state.
    QLabel* stateLabel(const QString& text, int pixels)
    {
        stateLabel_ = ConsoleLook::label(
            QStringLiteral("rowStateLabel"), text, ConsoleLook::font(pixels, QFont::DemiBold), Qt::black);
        return stateLabel_;
    }
    void showStateLabel(const QString& text, RowState state)
    {
        ConsoleLook::setText(stateLabel_, text);
        ConsoleLook::paint(stateLabel_, state == RowState::discarded ? reviewSecondary : QColor(Qt::black));
    }

    WikiGenerationConsoleSheet& sheet_;
    QPushButton* keep_ = nullptr;
    QPushButton* link_ = nullptr;
    QPushButton* discard_ = nullptr;
    QString linkSymbol_;
    QLabel* stateLabel_ = nullptr;
    QList<QPushButton*> suggestions_;
};

// The row of a proposed entity, which can be added as new, merged into an existing one or
// discarded. Its handlers write to the run and leave the widgets alone; what the row shows changes
// in refresh, so an edit made elsewhere, such as "Keep all", is drawn by the same path as one made
// here.
class WikiGenerationConsoleSheet::EntityRow : public ReviewRow {
public:
    EntityRow(WikiGenerationConsoleSheet& sheet, const GeneratedWikiReviewEntityDraft& entity)
        : ReviewRow(sheet, entity.id)
        , entity_(entity)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(7);
        auto* header = new QHBoxLayout;
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        first->addWidget(stateLabel(QString(), 13));
        name_ = reviewPlainField(QStringLiteral("entityNameField"), QStringLiteral("Entity name"), 120, 260);
        first->addWidget(name_, 1);
        lines->addLayout(first);
        auto* second = new QHBoxLayout;
        second->setSpacing(8);
        type_ = new QComboBox;
        type_->setObjectName(QStringLiteral("entityTypePicker"));
        type_->setAccessibleName(QStringLiteral("Entity type"));
        type_->setFont(ConsoleLook::font(12, QFont::Normal));
        // The text is stored as the item's data too, so refresh finds a type with findData and the
        // handler reads it back with itemData.
        for (const char* type : { "Person", "Company", "Concept" }) {
            type_->addItem(QString::fromLatin1(type), QString::fromLatin1(type));
        }
        type_->setFixedWidth(118);
        second->addWidget(type_);
        second->addWidget(ConsoleLook::label(QStringLiteral("resolutionLabel"), entity.resolutionLabel,
            ConsoleLook::font(10, QFont::Normal, true), reviewSecondary));
        // A confidence that yields no badge gives a null pointer, and the line is laid out without
        // it.
        if (QWidget* badge = confidenceBadgeView(entity.confidence)) {
            second->addWidget(badge);
        }
        second->addStretch(1);
        lines->addLayout(second);
        header->addLayout(lines, 1);
        header->addLayout(
            makeButtons(QStringLiteral("Add"), QStringLiteral("Merge"), QStringLiteral("arrow.triangle.merge")));
        column->addLayout(header);
        if (!entity.context.isEmpty()) {
            column->addWidget(reviewNote(QStringLiteral("entityContext"), entity.context, 11, 2));
        }
        if (!entity.sourceSnippet.isEmpty()) {
            auto* snippet = new QVBoxLayout;
            snippet->setSpacing(3);
            snippet->setContentsMargins(0, 2, 0, 0);
            snippet->addWidget(reviewCaption(QStringLiteral("sourceContextCaption"), QStringLiteral("Source context")));
            QLabel* text = reviewNote(QStringLiteral("sourceSnippet"), entity.sourceSnippet, 10, 4, true);
            // The snippet is quoted from the source, so it can be selected with the mouse and
            // copied.
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            snippet->addWidget(text);
            column->addLayout(snippet);
        }
        auto* merge = new QVBoxLayout;
        merge->setSpacing(6);
        picker_ = reviewPicker(QStringLiteral("Merge with"), 280);
        merge->addLayout(reviewPickerRow(QStringLiteral("Merge with"), picker_));
        linked_ = ConsoleLook::label(
            QStringLiteral("linkedCaption"), QString(), ConsoleLook::font(10, QFont::Normal, true), reviewSecondary);
        merge->addWidget(linked_);
        // Picking a suggestion both keeps the entity and sets the match as its target, so it
        // replaces a target chosen earlier.
        addSuggestions(merge, QStringLiteral("Suggested matches"), entity.suggestedMatches,
            [this](const QString& match) { run().setEntityDecision(entity_, true, match); });
        column->addLayout(merge);

        // textEdited is emitted for typing and not for setText, so the text that refresh puts into
        // the field does not come back to the run as an edit.
        connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { run().setEntityProposedName(entity_, text); });
        // activated is emitted when the user picks an entry and not when code sets the index, so
        // refresh can select the type without writing it.
        connect(type_, &QComboBox::activated, this,
            [this](int index) { run().setEntityType(entity_, type_->itemData(index).toString()); });
        // The tag for "no target" becomes an empty optional on its way to the run, so that entry
        // clears the link while the entity stays kept.
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            run().setEntityDecision(entity_, true, pickerTarget(picker_->itemData(index).toString()));
        });
        // Passing no target also drops a merge chosen before, so this button leads back from
        // "Merge" as well as from "Discard".
        connect(keep_, &QPushButton::clicked, this, [this] { run().setEntityDecision(entity_, true, std::nullopt); });
        // The decision is read at the moment of the click, not when the row was built, so a target
        // chosen in the meantime is what entityButtonTarget gets to work with.
        connect(link_, &QPushButton::clicked, this, [this] {
            const QString selected = selectedTarget(entityDecision(run(), entity_).canonicalName);
            run().setEntityDecision(entity_, true, entityButtonTarget(entity_, selected));
        });
        connect(
            discard_, &QPushButton::clicked, this, [this] { run().setEntityDecision(entity_, false, std::nullopt); });
        // The first drawing comes last, because refresh uses every widget created above, including
        // the buttons and the state label.
        refresh();
    }

    // Derives everything from one reading of the decision: first the trimmed target, then the
    // state from the keep flag and that target, then texts, enabled controls and colours from the
    // state. Widgets that would lose something by being set again are compared first.
    void refresh() override
    {
        const auto decision = entityDecision(run(), entity_);
        const QString selected = selectedTarget(decision.canonicalName);
        const RowState state = rowState(decision.keep, selected);
        // The decision overrides the draft where it has a value: without a type in the decision
        // the entity's drafted type stands. The name below follows the same rule.
        const QString type = decision.type.value_or(entity_.type);
        showStateLabel(state == RowState::kept ? QStringLiteral("New Entity:")
                : state == RowState::linked    ? QStringLiteral("Merge Entity:")
                                               : QStringLiteral("Discard Entity:"),
            state);
        const QString name = decision.proposedName.value_or(entity_.name);
        // While the user types, the run already holds the field's text, so the field is left
        // alone. Setting it again would move the cursor to the end and clear the undo history.
        if (name_->text() != name) {
            name_->setText(name);
        }
        ConsoleLook::paint(name_, state == RowState::discarded ? reviewSecondary : QColor(Qt::black));
        // The name and the type can be edited only while the entity is to be added as new; a
        // merged or discarded one still shows them, but locked.
        name_->setEnabled(state == RowState::kept);
        {
            const QSignalBlocker blocker(type_);
            // findData gives 1 for "Company". A type outside the three gives -1 and is shown as
            // the first entry, "Person"; this changes the display alone, as nothing is written to
            // the run and the merge options below still use the real type.
            type_->setCurrentIndex(std::max(type_->findData(type), 0));
        }
        type_->setEnabled(state == RowState::kept);
        styleButtons(state, QStringLiteral("plus.circle"));
        // This depends on whether there is something to merge with and not directly on the state,
        // so a discarded entity with a possible target can go straight to merged.
        link_->setEnabled(isEntityMergeEnabled(entity_, selected));
        // The options are computed here just to tell whether there is any target; the entries
        // shown come from entityPickerEntries. With no options the picker is disabled even for a
        // kept entity.
        const QStringList options = orderedMergeOptions(entity_, type, selected);
        fillReviewPicker(picker_, entityPickerEntries(entity_, type, selected), pickerTag(decision.canonicalName));
        picker_->setEnabled(state != RowState::discarded && !options.isEmpty());
        linked_->setVisible(state == RowState::linked);
        ConsoleLook::setText(linked_, QStringLiteral("Selected merge target: ") + selected);
        showSuggestions(state != RowState::discarded, selected, QStringLiteral("arrow.triangle.merge"),
            entity_.suggestedMatchReasons, QStringLiteral("Possible existing entity."));
        styleReviewRow(this, state, 8);
    }

private:
    // A copy of the draft item, so the row does not depend on the draft's lifetime. It stays as
    // proposed: the user's changes live in the run, and this copy is passed along with each
    // operation to name the item and supplies the fallback values.
    GeneratedWikiReviewEntityDraft entity_;
    QLineEdit* name_;
    QComboBox* type_;
    QComboBox* picker_;
    QLabel* linked_;
};

// The row of a proposed topic, built like the entity row but without a type, a badge or suggestion
// lines; existing topics are offered through the picker alone.
class WikiGenerationConsoleSheet::TopicRow : public ReviewRow {
public:
    TopicRow(WikiGenerationConsoleSheet& sheet, const GeneratedWikiReviewTopicDraft& topic)
        : ReviewRow(sheet, topic.id)
        , topic_(topic)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(7);
        auto* header = new QHBoxLayout;
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        first->addWidget(stateLabel(QString(), 13));
        title_ = reviewPlainField(QStringLiteral("topicTitleField"), QStringLiteral("Topic"), 140, 320);
        first->addWidget(title_, 1);
        lines->addLayout(first);
        if (topic.indexCandidate) {
            // An absent suggestion and an empty one are treated alike: the line then says
            // "suggested reusable topic" without the arrow and a name.
            const QString suggested = topic.suggestedCanonicalTopic.value_or(QString());
            lines->addWidget(ConsoleLook::label(QStringLiteral("reusableTopicLine"),
                suggested.isEmpty() ? QStringLiteral("suggested reusable topic")
                                    : QStringLiteral("suggested reusable topic -> ") + suggested,
                ConsoleLook::font(10, QFont::Normal, true), ThemeColors::systemOrange()));
        }
        header->addLayout(lines, 1);
        header->addLayout(makeButtons(QStringLiteral("Keep"), QStringLiteral("Connect"), QStringLiteral("link")));
        column->addLayout(header);
        if (!topic.description.isEmpty()) {
            column->addWidget(reviewNote(QStringLiteral("topicDescription"), topic.description, 11, 2));
        }
        picker_ = reviewPicker(QStringLiteral("Connect topic to"), 280);
        column->addLayout(reviewPickerRow(QStringLiteral("Connect to"), picker_));
        linked_ = ConsoleLook::elided(QStringLiteral("linkedCaption"), ConsoleLook::font(10, QFont::Normal, true),
            reviewSecondary, Qt::ElideRight);
        column->addWidget(linked_);
        // Created empty because its text depends on the state: a topic linked without a reason of
        // its own gets a sentence that says so, and refresh hides the label when there is nothing
        // to say.
        reason_ = reviewNote(QStringLiteral("reasonLine"), QString(), 10, 2);
        column->addWidget(reason_);

        connect(
            title_, &QLineEdit::textEdited, this, [this](const QString& text) { run().setTopicTitle(topic_, text); });
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            run().setTopicDecision(topic_, true, pickerTarget(picker_->itemData(index).toString()));
        });
        connect(keep_, &QPushButton::clicked, this, [this] { run().setTopicDecision(topic_, true, std::nullopt); });
        // Passes the title as the user last edited it, falling back to the drafted one, so the
        // target is worked out for the wording now in the field.
        connect(link_, &QPushButton::clicked, this, [this] {
            const auto decision = topicDecision(run(), topic_);
            run().setTopicDecision(topic_, true,
                topicButtonTarget(
                    topic_, selectedTarget(decision.canonicalTopic), decision.topic.value_or(topic_.topic)));
        });
        connect(discard_, &QPushButton::clicked, this, [this] { run().setTopicDecision(topic_, false, std::nullopt); });
        refresh();
    }

    // Follows the same order as the entity row: decision, target, state, then the widgets. The
    // title field is set only when its text differs, which keeps the cursor in place during
    // typing.
    void refresh() override
    {
        const auto decision = topicDecision(run(), topic_);
        const QString selected = selectedTarget(decision.canonicalTopic);
        const RowState state = rowState(decision.keep, selected);
        showStateLabel(state == RowState::kept ? QStringLiteral("Keep Topic:")
                : state == RowState::linked    ? QStringLiteral("Connect Topic:")
                                               : QStringLiteral("Discard Topic:"),
            state);
        const QString title = decision.topic.value_or(topic_.topic);
        if (title_->text() != title) {
            title_->setText(title);
        }
        title_->setEnabled(state == RowState::kept);
        styleButtons(state, QStringLiteral("checkmark.circle"));
        // an item without a decision in the run shows no target in the picker
        const bool decided = run().reviewTopicDecisions().contains(topic_.id);
        // This exception concerns the picker alone. The label, the buttons and the caption follow
        // `decision`, which is the item's initial one while the run holds none, so they can show a
        // target that the picker does not.
        fillReviewPicker(picker_, topicPickerEntries(topic_, selected),
            decided ? pickerTag(decision.canonicalTopic) : QString::fromLatin1(noTargetTag));
        // Unlike the entity row, this does not look at the number of options; a topic that is not
        // discarded keeps its picker enabled.
        picker_->setEnabled(state != RowState::discarded);
        linked_->setVisible(state == RowState::linked);
        ConsoleLook::setText(linked_, selected);
        const auto reason = topicReasonText(topic_, state == RowState::linked);
        reason_->setVisible(reason.has_value());
        ConsoleLook::setText(reason_, reason.value_or(QString()));
        styleReviewRow(this, state, 8);
    }

private:
    GeneratedWikiReviewTopicDraft topic_;
    QLineEdit* title_;
    QComboBox* picker_;
    QLabel* linked_;
    QLabel* reason_;
};

// The row of a proposed claim. Its text is a multi-line editor, which reports changes made by code
// as well as by the user, so this row needs the `showing_` flag that the other two do without.
class WikiGenerationConsoleSheet::ClaimRow : public ReviewRow {
public:
    ClaimRow(WikiGenerationConsoleSheet& sheet, const GeneratedWikiReviewClaimDraft& claim)
        : ReviewRow(sheet, claim.id)
        , claim_(claim)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(7);
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        icon_ = new QLabel;
        icon_->setObjectName(QStringLiteral("claimStateIcon"));
        icon_->setContentsMargins(0, 3, 0, 0);
        header->addWidget(icon_, 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(5);
        lines->addWidget(stateLabel(QString(), 11));
        if (QWidget* badge = confidenceBadgeView(claim.confidence)) {
            lines->addWidget(badge, 0, Qt::AlignLeft);
        }
        // The reason is shown only when the claim is an index candidate as well; a reason on any
        // other claim is left out.
        if (claim.indexCandidate && !claim.indexReason.isEmpty()) {
            lines->addWidget(reviewNote(QStringLiteral("reasonLine"), claim.indexReason, 10, 2));
        }
        text_ = new QPlainTextEdit;
        text_->setObjectName(QStringLiteral("claimTextField"));
        text_->setAccessibleName(QStringLiteral("Claim"));
        text_->setPlaceholderText(QStringLiteral("Claim"));
        text_->setFont(ConsoleLook::font(11, QFont::Normal));
        // Tab moves on to the next control instead of typing a tab character, so the keyboard can
        // get through the list of claims.
        text_->setTabChangesFocus(true);
        // The editor may be between two and four lines high, plus 12 pixels for its border and
        // margins: a line spacing of 14 gives 40 to 68 pixels. Longer claims scroll inside it.
        const int line = QFontMetrics(text_->font()).lineSpacing();
        text_->setMinimumHeight(2 * line + 12);
        text_->setMaximumHeight(4 * line + 12);
        text_->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background: white; border: 1px solid rgba(0, 0, 0, 0.25); border-radius: 5px; }"));
        lines->addWidget(text_);
        if (!claim.sourceContext.isEmpty()) {
            lines->addWidget(reviewNote(QStringLiteral("claimSourceContext"), claim.sourceContext, 10, 2));
        }
        header->addLayout(lines, 1);
        header->addLayout(makeButtons(QStringLiteral("Keep"), QStringLiteral("Connect"), QStringLiteral("link")));
        column->addLayout(header);
        picker_ = reviewPicker(QStringLiteral("Merge claim with"), 320);
        column->addLayout(reviewPickerRow(QStringLiteral("Connect to"), picker_));
        linked_ = ConsoleLook::elided(QStringLiteral("linkedCaption"), ConsoleLook::font(10, QFont::Normal, true),
            reviewSecondary, Qt::ElideRight);
        column->addWidget(linked_);
        addSuggestions(column, QStringLiteral("Suggested claims"), claim.suggestedMatches,
            [this](const QString& match) { run().setClaimDecision(claim_, true, match); });

        // textChanged is also emitted by setPlainText, and the editor has no signal for typing
        // alone. Without the flag, the text that refresh puts in would be written to the run as if
        // the user had typed it.
        connect(text_, &QPlainTextEdit::textChanged, this, [this] {
            if (!showing_) {
                run().setClaimText(claim_, text_->toPlainText());
            }
        });
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            run().setClaimDecision(claim_, true, pickerTarget(picker_->itemData(index).toString()));
        });
        connect(keep_, &QPushButton::clicked, this, [this] { run().setClaimDecision(claim_, true, std::nullopt); });
        // As in the topic row, the text handed over is the edited claim if there is one, so the
        // target matches what the editor shows.
        connect(link_, &QPushButton::clicked, this, [this] {
            const auto decision = claimDecision(run(), claim_);
            run().setClaimDecision(claim_, true,
                claimButtonTarget(
                    claim_, selectedTarget(decision.canonicalClaim), decision.text.value_or(claim_.text)));
        });
        connect(discard_, &QPushButton::clicked, this, [this] { run().setClaimDecision(claim_, false, std::nullopt); });
        refresh();
    }

    // Besides the parts shared with the other rows, it redraws the icon at the left, whose symbol,
    // tint and spoken description all follow the state.
    void refresh() override
    {
        const auto decision = claimDecision(run(), claim_);
        const QString selected = selectedTarget(decision.canonicalClaim);
        const RowState state = rowState(decision.keep, selected);
        showStateLabel(state == RowState::kept ? QStringLiteral("Keep Claim")
                : state == RowState::linked    ? QStringLiteral("Connect Claim")
                                               : QStringLiteral("Discard Claim"),
            state);
        const QString symbol = state == RowState::discarded ? QStringLiteral("xmark.circle")
            : state == RowState::linked                     ? QStringLiteral("link")
                                                            : QStringLiteral("checkmark.circle.fill");
        const QColor tint = state == RowState::discarded ? QColor(Qt::gray)
            : state == RowState::linked                  ? ThemeColors::systemBlue()
                                                         : ThemeColors::systemGreen();
        icon_->setPixmap(SymbolIcon::tinted(symbol, tint, 14));
        // The description puts the state into words, so it is not carried by the symbol and the
        // colour alone.
        SymbolIcon::describe(icon_, symbol,
            state == RowState::discarded    ? QStringLiteral("Discarded")
                : state == RowState::linked ? QStringLiteral("Connected")
                                            : QStringLiteral("Kept"));
        const QString text = decision.text.value_or(claim_.text);
        // Replacing the whole text resets the cursor and the undo history, so it happens only when
        // the run's text differs from the editor's, which is not the case while the user types.
        if (text_->toPlainText() != text) {
            // setPlainText emits textChanged before it returns, so raising the flag around this
            // single call is enough.
            showing_ = true;
            text_->setPlainText(text);
            showing_ = false;
        }
        // The claim's wording stays editable while it is connected; an entity's name and a topic's
        // title are locked in that state.
        text_->setEnabled(state != RowState::discarded);
        styleButtons(state, QStringLiteral("checkmark.circle"));
        const bool decided = run().reviewClaimDecisions().contains(claim_.id);
        // The entries are built from the text now in force and so may change while the user edits;
        // fillReviewPicker refills the list only when they do. As in the topic row, a claim
        // without a decision in the run shows no target here.
        fillReviewPicker(picker_, claimPickerEntries(claim_, selected, text),
            decided ? pickerTag(decision.canonicalClaim) : QString::fromLatin1(noTargetTag));
        picker_->setEnabled(state != RowState::discarded);
        linked_->setVisible(state == RowState::linked);
        ConsoleLook::setText(linked_, QStringLiteral("Selected claim index target: ") + selected);
        showSuggestions(state != RowState::discarded, selected, QStringLiteral("link"), claim_.suggestedMatchReasons,
            QStringLiteral("Possible existing claim."));
        styleReviewRow(this, state, 7);
    }

private:
    GeneratedWikiReviewClaimDraft claim_;
    QLabel* icon_;
    QPlainTextEdit* text_;
    QComboBox* picker_;
    QLabel* linked_;
    // The initial value matters: the constructor connects the editor and then calls refresh, and
    // both read or set the flag.
    bool showing_ = false;
};

// ---- The pane ------------------------------------------------------------------------------------------------

QWidget* WikiGenerationConsoleSheet::confidenceBadgeView(const QString& confidence)
{
    // A confidence without a badge gives null, which callers must test before adding the result to
    // a layout.
    const auto badge = confidenceBadge(confidence);
    if (!badge) {
        return nullptr;
    }
    QLabel* label = ConsoleLook::label(
        QStringLiteral("confidenceBadge"), badge->text, ConsoleLook::font(9, QFont::DemiBold, true), badge->color);
    // The background is the text's own colour at 12 percent opacity, so the two stay matched
    // whatever colour the badge has.
    QColor fill = badge->color;
    fill.setAlphaF(0.12f);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 7px; padding: 2px 6px; }").arg(ConsoleLook::css(fill)));
    return label;
}

QWidget* WikiGenerationConsoleSheet::entityReviewRow(const GeneratedWikiReviewEntityDraft& entity)
{
    // The row starts without a parent; the section's layout makes it part of the pane, which then
    // deletes it. `rows_` merely tracks it for refreshRows, through a pointer that turns null when
    // the row is gone.
    auto* row = new EntityRow(*this, entity);
    rows_.append(row);
    return row;
}

QWidget* WikiGenerationConsoleSheet::topicReviewRow(const GeneratedWikiReviewTopicDraft& topic)
{
    auto* row = new TopicRow(*this, topic);
    rows_.append(row);
    return row;
}

QWidget* WikiGenerationConsoleSheet::claimReviewRow(const GeneratedWikiReviewClaimDraft& claim)
{
    auto* row = new ClaimRow(*this, claim);
    rows_.append(row);
    return row;
}

// Wraps finished rows in a titled box and takes them over through its layout. The title is also
// part of the object name and of the style sheet selector, so it must be a plain word such as
// "Entities"; a space in it would break the selector.
QWidget* WikiGenerationConsoleSheet::reviewSection(
    const QString& title, const QString& systemImage, const QList<QWidget*>& content, int spacing)
{
    auto* section = new QFrame;
    section->setObjectName(QStringLiteral("reviewSection-") + title);
    section->setAccessibleName(title);
    section->setStyleSheet(
        QStringLiteral("QFrame#reviewSection-%1 { background: rgba(0, 0, 0, 0.06); border-radius: 8px; }").arg(title));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcon::icon(systemImage).pixmap(14, 14));
    heading->addWidget(icon);
    heading->addWidget(ConsoleLook::label(
        QStringLiteral("sectionTitle"), title, ConsoleLook::font(13, QFont::DemiBold), reviewSecondary));
    heading->addStretch(1);
    column->addLayout(heading);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(spacing);
    // An empty section still appears, with "(none)" in it, so the user sees that nothing of this
    // kind was proposed.
    if (content.isEmpty()) {
        rows->addWidget(ConsoleLook::label(QStringLiteral("emptySection"), QStringLiteral("(none)"),
            ConsoleLook::font(12, QFont::Normal, true), reviewSecondary));
    }
    for (QWidget* row : content) {
        rows->addWidget(row);
    }
    column->addLayout(rows);
    return section;
}

// Builds the whole card for one draft. Creating the rows appends them to `rows_`, so the caller
// must have emptied that list first, as rebuildReview does. The card has no parent until the
// caller puts it into a layout.
QWidget* WikiGenerationConsoleSheet::reviewPane(const GeneratedWikiReviewDraft& draft)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("reviewPane"));
    card->setStyleSheet(
        QStringLiteral("QFrame#reviewPane { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(ConsoleLook::css(QColor::fromRgbF(0.93f, 0.93f, 0.93f)),
                ConsoleLook::css(QColor::fromRgbF(1.0f, 0.584f, 0.0f, 0.24f))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(ConsoleLook::label(QStringLiteral("reviewTitle"), QStringLiteral("Review before saving"),
        ConsoleLook::font(16, QFont::DemiBold), Qt::black));
    ElidedLabel* summary = ConsoleLook::elided(
        QStringLiteral("reviewSummary"), ConsoleLook::font(11, QFont::Normal, true), reviewSecondary);
    summary->setFullText(reviewSummaryText(draft));
    titles->addWidget(summary);
    header->addLayout(titles, 1);
    QPushButton* keepAll = SheetControls::button(QStringLiteral("keepAllButton"), QStringLiteral("Keep all"));
    QPushButton* save = SheetControls::button(QStringLiteral("saveApprovedButton"), QStringLiteral("Save approved"));
    SheetControls::makeProminent(save, ThemeColors::systemBlue());
    header->addWidget(keepAll, 0, Qt::AlignBottom);
    header->addWidget(save, 0, Qt::AlignBottom);
    column->addLayout(header);
    // Both buttons just call the run and touch no row. The connections use the sheet as context,
    // but they also end with the buttons when the pane is deleted.
    connect(keepAll, &QPushButton::clicked, this, [this] { run_->keepAllReviewItems(); });
    connect(save, &QPushButton::clicked, this, [this] { run_->completeReview(); });

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("reviewScroll"));
    // The content follows the width of the visible area, so with the horizontal bar switched off
    // the rows are squeezed to fit and scroll only vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reviewContent"));
    content->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(content);
    // The 4 pixels at the right keep the rows clear of the vertical scroll bar.
    sections->setContentsMargins(0, 0, 4, 0);
    sections->setSpacing(14);
    // The rows are made in the order of the draft, entities first, then topics, then claims, which
    // is also the order in which `rows_` is refreshed.
    QList<QWidget*> entities;
    for (const auto& entity : draft.entities) {
        entities << entityReviewRow(entity);
    }
    QList<QWidget*> topics;
    for (const auto& topic : draft.topics) {
        topics << topicReviewRow(topic);
    }
    QList<QWidget*> claims;
    for (const auto& claim : draft.claims) {
        claims << claimReviewRow(claim);
    }
    sections->addWidget(reviewSection(QStringLiteral("Entities"), QStringLiteral("link"), entities, 8));
    sections->addWidget(reviewSection(QStringLiteral("Topics"), QStringLiteral("list.bullet.rectangle"), topics, 10));
    sections->addWidget(reviewSection(QStringLiteral("Claims"), QStringLiteral("quote.bubble"), claims, 10));
    // Takes up the height left over, so a few short sections stay at the top instead of being
    // stretched.
    sections->addStretch(1);
    // The content's layout has to be in place before this call, as the scroll area does not show a
    // widget whose layout is added later while it is visible. The scroll area owns the content
    // from here on.
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    return card;
}

// Replaces the pane by one for the run's current draft, or by none when no review is pending. The
// order counts: the old pane is detached, the list of rows and the shown id are cleared, and only
// then is a new pane built, because building it fills the list again.
void WikiGenerationConsoleSheet::rebuildReview()
{
    if (reviewPane_ != nullptr) {
        // later: one of its buttons may be running ("Save approved")
        reviewPane_->hide();
        // Detaching takes the old pane out of the layout and out of the sheet's children at once,
        // although it is deleted only when control is back in the event loop; a search by object
        // name from the sheet then finds just the new pane.
        reviewPane_->setParent(nullptr);
        reviewPane_->deleteLater();
        reviewPane_ = nullptr;
    }
    // A refresh already queued reads this list when it runs, so after the rebuild it reaches the
    // new rows and not those waiting for deletion.
    rows_.clear();
    shownDraftID_.reset();
    // Without a draft the pane pointer stays null and the shown id stays empty, which together
    // mean that no review is on screen.
    if (const auto& draft = run_->reviewDraft()) {
        reviewPane_ = reviewPane(*draft);
        reviewLayout_->insertWidget(0, reviewPane_);
        // Records which draft the pane was built for, so that a different draft can be told from a
        // change within the same one.
        shownDraftID_ = draft->id;
    }
}

void WikiGenerationConsoleSheet::refreshRows()
{
    // once per turn of the event loop, after the control that changed a decision has returned
    if (rowsRefreshQueued_) {
        // Several changes in one turn share a single redraw: of five calls, the first queues the
        // work and the other four return here.
        return;
    }
    rowsRefreshQueued_ = true;
    // The sheet is the context object, so the queued call is dropped if the sheet is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the loop, so a change reported while the rows redraw queues another
            // pass instead of being swallowed.
            rowsRefreshQueued_ = false;
            for (const QPointer<ReviewRow>& row : rows_) {
                // The pointer is null if the row was destroyed after it was listed, and such a row
                // is skipped.
                if (row) {
                    row->refresh();
                }
            }
        },
        Qt::QueuedConnection);
}
