/*
 * Builds a scrollable page for one index entry, once, in the constructor: header, aliases if there
 * are any, body blocks, and source meetings if there are any, stacked in a centred column. Nothing
 * here updates the page afterwards, so a changed entry needs a new view. Body text passes through
 * wikilink conversion and then inline markdown to HTML, and a link clicked in it arrives at
 * openLink(), which picks a closure or the desktop. While building, the section methods also fill
 * the refresh button pointer and the lists of inline labels and source buttons that the class
 * hands out.
 */
#include "UI/IndexViews/IndexEntryView.h"

#include "Indexing/IndexEntryLinks.h"
#include "Indexing/MarkdownBlockParser.h"
#include "Meeting/NoteDateFormatter.h"
#include "Platform/WorkspaceService.h"
#include "Support/InlineMarkdown.h"
#include "UI/Components/FlowLayout.h"
#include "UI/Components/NarrowRows.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/IndexViews/IndexViewParts.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int columnMaximumWidth = 720;

// Level 1 is 20 bold, level 2 is 16, and every other level is 14. That is also the paragraph size,
// so deeper headings stand out by weight alone.
QFont headingFont(int level)
{
    if (level == 1) {
        return SettingsFonts::sized(20, QFont::Bold);
    }
    return SettingsFonts::sized(level == 2 ? 16 : 14, QFont::DemiBold);
}

// Writes a colour for a style sheet, with the channels as 0 to 255 and alpha as a fraction. The
// given alpha replaces the one the colour came with; the colour is a copy, so the caller's stays
// as it was.
QString cssColor(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QLabel* secondaryLabel(const QString& text, const QFont& font, const QString& objectName)
{
    QLabel* label = IndexViewParts::textLabel(text, font, objectName);
    SettingsFonts::makeSecondary(label);
    return label;
}

} // namespace

// The five closures are called without a check, so each must be set: calling an empty
// std::function throws. Only the workspace may be null, and then desktop links do nothing.
IndexEntryView::IndexEntryView(IndexEntry entry, QString saveDir, OpenEntry onOpenEntry, OpenMeeting onOpenMeeting,
    OpenEntry onOpenEntryInNewTab, OpenMeeting onOpenMeetingInNewTab, std::function<void()> onRefresh,
    WorkspaceService* workspace, QWidget* parent)
    : QScrollArea(parent)
    , entry_(std::move(entry))
    , saveDir_(std::move(saveDir))
    , onOpenEntry_(std::move(onOpenEntry))
    , onOpenMeeting_(std::move(onOpenMeeting))
    , onOpenEntryInNewTab_(std::move(onOpenEntryInNewTab))
    , onOpenMeetingInNewTab_(std::move(onOpenMeetingInNewTab))
    , onRefresh_(std::move(onRefresh))
    , workspace_(workspace)
{
    setObjectName(QStringLiteral("indexEntryView"));
    // The parameter has been moved from by now, so the constructor body must read the member
    // entry_.
    setAccessibleName(entry_.canonicalName);
    // The page takes the width of the viewport, which is what lets its texts wrap and the column
    // narrow with the view.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The widgets are created without a parent; adding them to a layout, and the setWidget() call
    // at the end, passes their ownership on.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("indexEntryPage"));
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("indexEntryColumn"));
    column->setMaximumWidth(columnMaximumWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(readingmargins::maximum, 24, readingmargins::maximum, 24);
    stack->setSpacing(16);
    // in a narrow view the side margins narrow with it
    readingmargins::follow(page, stack);
    centring->addStretch(1);
    // The stretch of 100 against 1 on either side gives the column nearly all the width until it
    // reaches its maximum. In a page 1000 wide it stops at 720 and each side gets 140.
    centring->addWidget(column, 100);
    centring->addStretch(1);

    stack->addWidget(header());
    // An entry without aliases gets no row at all, so the "Also known as" title never stands
    // alone.
    if (!entry_.aliases.isEmpty()) {
        stack->addWidget(aliasesRow());
    }
    stack->addWidget(IndexViewParts::divider(QStringLiteral("bodyDivider")));
    stack->addWidget(bodyRendered());
    if (!entry_.sourceMeetings.isEmpty()) {
        stack->addWidget(IndexViewParts::divider(QStringLiteral("sourcesDivider")));
        stack->addWidget(sourcesSection());
    }
    // Takes up the spare height under a short entry, so its sections stay together at the top.
    stack->addStretch(1);
    setWidget(page);
}

QWidget* IndexEntryView::header()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("indexEntryHeader"));
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    // the refresh control beside the name, or under it where the row is too narrow for both
    auto* titleRow = new BesideOrUnderRow(6);
    titleRow->setObjectName(QStringLiteral("entryTitleRow"));
    auto* nameBlock = new QVBoxLayout;
    QLabel* name = IndexViewParts::textLabel(
        entry_.canonicalName, SettingsFonts::sized(24, QFont::DemiBold), QStringLiteral("entryName"));
    name->setWordWrap(true);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameBlock->addWidget(name, 0, Qt::AlignTop);
    auto* refreshBlock = new QVBoxLayout;
    refreshBlock->addWidget(refreshAffordance(), 0, Qt::AlignTop);
    titleRow->setBlocks(nameBlock, refreshBlock);
    stack->addWidget(titleRow);

    const QFont small = SettingsFonts::sized(11);
    const QString dateText = NoteDateFormatter::system().startText(entry_.lastUpdated);
    // the kind and the date on one line, or the date under the kind where they do not fit
    auto* infoRow = new FlowLayout(12);
    // Lets an item wider than the row shrink, so a long kind name does not force the page wider.
    infoRow->setShrinksWideItems(true);
    // The symbol and the kind name are put in one widget so that the flow treats them as a single
    // item and cannot break the line between them.
    auto* kind = new QWidget;
    kind->setObjectName(QStringLiteral("kindBlock"));
    auto* kindRow = new QHBoxLayout(kind);
    kindRow->setContentsMargins(0, 0, 0, 0);
    kindRow->setSpacing(4);
    kindRow->addWidget(IndexViewParts::symbolLabel(
        entry_.kind.iconSystemName(), 11, IndexViewParts::secondaryColor(), QStringLiteral("kindSymbol")));
    kindRow->addWidget(secondaryLabel(entry_.kind.displayName(), small, QStringLiteral("kindName")));
    infoRow->addWidget(kind);
    infoRow->addWidget(secondaryLabel(QStringLiteral("Updated ") + dateText, small, QStringLiteral("updatedText")));
    stack->addLayout(infoRow);
    return header;
}

// Makes one of two looks: an icon button when the entry has no generation metadata, or a capsule
// naming the model when it has. Both use the same object name, run onRefresh_ and are stored in
// refreshButton_, so the rest of the class need not know which was made.
QAbstractButton* IndexEntryView::refreshAffordance()
{
    if (!entry_.generation) {
        auto* button = new QPushButton;
        button->setObjectName(QStringLiteral("refreshButton"));
        button->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise")));
        button->setIconSize(QSize(12, 12));
        button->setToolTip(QStringLiteral("Refresh this entry by asking the agent"));
        button->setAccessibleName(QStringLiteral("Refresh"));
        connect(button, &QPushButton::clicked, this, [this] { onRefresh_(); });
        refreshButton_ = button;
        return button;
    }
    const GenerationMetadata& generation = *entry_.generation;
    const QString model = IndexEntryLinks::displayModel(generation.model);
    QAbstractButton* button
        = IndexViewParts::rowButton(QStringLiteral("refreshButton"), model + QStringLiteral(" generated"));
    connect(button, &QAbstractButton::clicked, this, [this] { onRefresh_(); });
    refreshButton_ = button;
    button->setToolTip(QStringLiteral("Generated ") + NoteDateFormatter::system().startText(generation.generatedAt)
        + QStringLiteral("\nPrompt: ") + generation.promptKind + QStringLiteral(" · #") + generation.promptHash
        + QStringLiteral("\nClick to refresh with Q&A."));
    // The rule selects by object name, which keeps the capsule look off the labels inside the
    // button. The name here must match the one given to rowButton() above.
    button->setStyleSheet(
        QStringLiteral("QPushButton#refreshButton { border: none; border-radius: 10px; background: %1; }")
            .arg(cssColor(IndexViewParts::secondaryColor(), 0.12)));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(5);
    QLabel* modelLabel
        = IndexViewParts::textLabel(model, SettingsFonts::sized(11, QFont::Medium), QStringLiteral("generationModel"));
    // The labels lie on top of the button, so mouse events are passed through them; a click on the
    // words then counts as a click on the button.
    modelLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel* generated
        = secondaryLabel(QStringLiteral("generated"), SettingsFonts::sized(11), QStringLiteral("generationText"));
    generated->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(modelLabel);
    row->addWidget(generated);
    row->addWidget(IndexViewParts::symbolLabel(
        QStringLiteral("arrow.clockwise"), 10, IndexViewParts::secondaryColor(), QStringLiteral("generationSymbol")));
    return button;
}

QWidget* IndexEntryView::aliasesRow()
{
    auto* rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("aliasesRow"));
    // One line that never wraps: what does not fit is cut off rather than widening the page.
    rowWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(secondaryLabel(
        QStringLiteral("Also known as"), SettingsFonts::sized(11, QFont::Medium), QStringLiteral("aliasesTitle")));
    // The capsule style is the same for every alias, so its string is built once before the loop.
    const QString capsule = QStringLiteral("QLabel { padding: 2px 8px; border-radius: 8px; background: %1; }")
                                .arg(cssColor(IndexViewParts::secondaryColor(), 0.15));
    for (const QString& alias : entry_.aliases) {
        QLabel* label = IndexViewParts::textLabel(alias, SettingsFonts::sized(11), QStringLiteral("alias"));
        label->setStyleSheet(capsule);
        row->addWidget(label);
    }
    // Keeps the capsules at the left instead of spreading them over the row.
    row->addStretch(1);
    return rowWidget;
}

// The position of a block becomes part of its object name, so the first is "block0". If the parser
// yields no blocks, the body is an empty widget, still placed under its divider.
QWidget* IndexEntryView::bodyRendered()
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("entryBody"));
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    const QList<MarkdownBlock> blocks = MarkdownBlockParser::parse(entry_.body);
    for (int index = 0; index < blocks.size(); ++index) {
        stack->addWidget(renderBlock(blocks[index], index));
    }
    return body;
}

// Tries the block kinds one after another and returns a new widget without a parent, which the
// caller adds to its layout. Headings, paragraphs and list items go through inlineText(), so their
// markdown and links work; code does not.
QWidget* IndexEntryView::renderBlock(const MarkdownBlock& block, int index)
{
    const QString name = QStringLiteral("block%1").arg(index);
    if (const auto* heading = block.as<MarkdownBlock::Heading>()) {
        QLabel* label = inlineText(heading->text, headingFont(heading->level), name);
        // This margin comes on top of the body's spacing of 10. A level 1 or 2 heading after
        // another block therefore gets 18 pixels above it, a deeper one 12.
        label->setContentsMargins(0, heading->level <= 2 ? 8 : 2, 0, 0);
        return label;
    }
    if (const auto* paragraph = block.as<MarkdownBlock::Paragraph>()) {
        return inlineText(paragraph->text, SettingsFonts::sized(14), name);
    }
    if (const auto* list = block.as<MarkdownBlock::BulletList>()) {
        auto* listWidget = new QWidget;
        listWidget->setObjectName(name);
        auto* stack = new QVBoxLayout(listWidget);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        for (int item = 0; item < list->items.size(); ++item) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            QLabel* bullet
                = secondaryLabel(QStringLiteral("\u2022"), SettingsFonts::sized(14), QStringLiteral("bullet"));
            // Aligned to the top, the bullet stays beside the first line when the item wraps, and
            // the text's stretch of 1 gives it the rest of the row. The text of item 0 in block 3
            // is named "block3item0".
            row->addWidget(bullet, 0, Qt::AlignTop);
            row->addWidget(
                inlineText(list->items[item], SettingsFonts::sized(14), name + QStringLiteral("item%1").arg(item)), 1);
            stack->addLayout(row);
        }
        return listWidget;
    }
    // Whatever is left is taken to be code. std::get throws for any other alternative, so a new
    // block kind needs its own branch above this line.
    const auto& code = std::get<MarkdownBlock::CodeBlock>(block.value());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Replaces the size of the system's fixed-width font, so code is 10 pixels high whatever the
    // system setting.
    mono.setPixelSize(10);
    QLabel* label = IndexViewParts::textLabel(code.text, mono, name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("QLabel { padding: 8px; border-radius: 4px; background: %1; }")
                             .arg(cssColor(IndexViewParts::secondaryColor(), 0.08)));
    return label;
}

// Makes a selectable, wrapping label for one piece of markdown and records it in inlineLabels_.
// The accessible name is the source text, so it still contains markdown marks and wikilink
// brackets.
QLabel* IndexEntryView::inlineText(const QString& text, const QFont& font, const QString& objectName)
{
    // On a parse failure the text as written, wikilinks in their bracket form.
    const auto html = InlineMarkdown::toHtml(IndexEntryLinks::transformWikilinks(text));
    auto* label = new QLabel(html.value_or(InlineMarkdown::plain(text)));
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    // Applies to the fallback as well, so the string from InlineMarkdown::plain() is also read as
    // HTML.
    label->setTextFormat(Qt::RichText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // If QLabel opened links itself, it would not emit linkActivated, and wikilinks would go to
    // the desktop instead of openLink().
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(label, &QLabel::linkActivated, this, [this](const QString& link) { openLink(QUrl(link)); });
    // Blocks and list items are built from top to bottom, so appending here keeps the list in page
    // order.
    inlineLabels_.append(label);
    return label;
}

void IndexEntryView::openLink(const QUrl& url)
{
    // The key is read from the application's state at the time of the call and not from a mouse
    // event, so a direct call to openLink() is affected by it too. Qt reports the Command key as
    // this modifier on macOS by default.
    const bool newTab = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    const IndexEntryLinks::Route route = IndexEntryLinks::route(url, newTab);
    switch (route.action) {
    case IndexEntryLinks::Action::openEntry:
        // The route supplies only a slug; the kind is this entry's own. A wikilink therefore leads
        // to an entry of the same kind as the page it is on.
        onOpenEntry_(entry_.kind, route.slug);
        break;
    case IndexEntryLinks::Action::openEntryInNewTab:
        onOpenEntryInNewTab_(entry_.kind, route.slug);
        break;
    case IndexEntryLinks::Action::openOnDesktop:
        // The URL is passed on as it was clicked, not in a form rebuilt from the route.
        if (workspace_ != nullptr) {
            workspace_->openURL(url);
        }
        break;
    case IndexEntryLinks::Action::none:
        break;
    }
}

// Makes one row per source meeting, with the stored path as both its text and the argument of the
// closures. A click opens the meeting here, the context action in a new tab.
QWidget* IndexEntryView::sourcesSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("sourcesSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(secondaryLabel(
        QStringLiteral("SOURCE MEETINGS"), SettingsFonts::sized(12, QFont::DemiBold), QStringLiteral("sourcesTitle")));
    const QColor orange = ThemeColors::systemOrange();
    for (const QString& path : entry_.sourceMeetings) {
        QAbstractButton* button = IndexViewParts::rowButton(QStringLiteral("sourceMeeting"), path);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(
            IndexViewParts::symbolLabel(QStringLiteral("doc.text"), 11, orange, QStringLiteral("sourceSymbol")));
        QLabel* text = IndexViewParts::textLabel(path, SettingsFonts::sized(12), QStringLiteral("sourcePath"));
        SettingsFonts::makeColored(text, orange);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text);
        row->addStretch(1);
        // The closure keeps its own copy of the path, so each row opens its own meeting after the
        // loop has ended.
        connect(button, &QAbstractButton::clicked, this, [this, path] { onOpenMeeting_(path); });
        IndexViewParts::addOpenInNewTabMenu(button, [this, path] { onOpenMeetingInNewTab_(path); });
        stack->addWidget(button);
        // The rows all have the same object name and are told apart by position: button 2 in this
        // list belongs to path 2 of entry_.sourceMeetings.
        sourceButtons_.append(button);
    }
    return section;
}
