// The reading view of a page's blocks: headings, paragraphs, list items and code, their words as
// inline markdown and their page links as buttons.
#include "UI/MainWindow/GeneratedWikiPageView.h"

#include "MainWindow/InlineToken.h"
#include "UI/Components/FlowLayout.h"
#include "UI/MainWindow/GeneratedWikiPageViewParts.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace pageviewparts;

namespace {

// Characters that may start inline markup or a block marker; a word without any is shown as it
// stands (an ordered-list marker such as "1." shows as written anyway).
bool mayHoldInlineMarkup(QStringView word)
{
    // One hit is enough, and a needless one costs only a parse: "well-known" goes to the reader
    // for its hyphen, comes back unchanged and is shown as plain text by `markdownText`.
    for (const QChar c : word) {
        switch (c.unicode()) {
        case u'*':
        case u'_':
        case u'~':
        case u'`':
        case u'[':
        case u'<':
        case u'&':
        case u'\\':
        case u'!':
        case u'#':
        case u'-':
        case u'+':
        case u'>':
        case u'=':
        case u'|':
            return true;
        default:
            break;
        }
    }
    return false;
}

// The word read as one paragraph of inline markdown, as label markup; none when the reader made
// anything but one plain paragraph of it (a list, a heading, a rule, code).
std::optional<QString> inlineMarkdownMarkup(const QString& word)
{
    QTextDocument document;
    document.setMarkdown(word, QTextDocument::MarkdownDialectGitHub);
    if (document.blockCount() != 1) {
        return std::nullopt;
    }
    const QTextBlock block = document.firstBlock();
    const QTextBlockFormat format = block.blockFormat();
    // A single block can still be a list item, a heading, a fence, a rule or a quote, so each is
    // ruled out by its own property. Empty text is refused as well: the reader took the whole word
    // for markup, and returning it would leave a blank where the word stood.
    if (block.textList() != nullptr || format.headingLevel() != 0 || format.hasProperty(QTextFormat::BlockCodeFence)
        || format.hasProperty(QTextFormat::BlockCodeLanguage)
        || format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)
        || format.hasProperty(QTextFormat::BlockQuoteLevel) || block.text().isEmpty()) {
        return std::nullopt;
    }
    QString markup;
    // A fragment is a run of characters in one format, so each gets its own set of tags. The text
    // is escaped before the first tag goes round it; the other way round the tags would be escaped
    // too and show as text. Tags nest from code outwards to the link: "**a**" gives "<b>a</b>".
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat chars = fragment.charFormat();
        QString piece = fragment.text().toHtmlEscaped();
        // Inline code is told by its font alone; either the fixed-pitch flag or the "monospace"
        // family is enough.
        if (chars.fontFixedPitch() || chars.fontFamilies().toStringList().contains(QStringLiteral("monospace"))) {
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        }
        if (chars.fontWeight() >= QFont::Bold) {
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        }
        if (chars.fontItalic()) {
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        }
        if (chars.fontStrikeOut()) {
            piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        }
        // The address is escaped too, since a quotation mark in it would otherwise end the `href`
        // attribute early.
        if (chars.isAnchor() && !chars.anchorHref().isEmpty()) {
            piece = QStringLiteral("<a href=\"") + chars.anchorHref().toHtmlEscaped() + QStringLiteral("\">") + piece
                + QStringLiteral("</a>");
        }
        markup += piece;
    }
    return markup;
}

} // namespace

// Size and weight come from the same look that gives `renderBlock` the padding above a heading, so
// a change to a level belongs there.
QFont GeneratedWikiPageView::headingFont(int level)
{
    const auto look = GeneratedWikiPageViewState::headingLook(level);
    return pageFont(look.pixelSize, QFont::Weight(look.weight));
}

QLabel* GeneratedWikiPageView::markdownText(const QString& token, const QFont& font)
{
    // Splits the token into the word and its trailing blanks: "foo  " gives `end` 3, the word
    // "foo" and two blanks. A token of blanks alone gives an empty word, and the label is then
    // nothing but its right margin.
    qsizetype end = token.size();
    while (end > 0 && token.at(end - 1).isSpace()) {
        --end;
    }
    const QString word = token.left(end);
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("pageWord"));
    label->setFont(font);
    std::optional<QString> markup;
    if (!word.isEmpty() && mayHoldInlineMarkup(word)) {
        markup = inlineMarkdownMarkup(word);
        if (!markup) {
            // A word the reader takes for a block marker ("-", "1.", "#") is meant as text: its
            // first punctuation mark is escaped.
            const auto mark = std::find_if(word.cbegin(), word.cend(),
                [](QChar c) { return c.unicode() > 32 && c.unicode() < 127 && !c.isLetterOrNumber(); });
            // A mark is always found here: every character `mayHoldInlineMarkup` looks for lies in
            // the range searched, and without one of them this branch is not reached.
            if (mark != word.cend()) {
                QString escaped = word;
                // Markdown takes a backslash before ASCII punctuation as "show this character as
                // it is". For "#", the first reading is refused as a heading, and "\#" then reads
                // as a plain "#". The insertion goes into a copy because `word` is still compared
                // and shown below.
                escaped.insert(mark - word.cbegin(), QLatin1Char('\\'));
                markup = inlineMarkdownMarkup(escaped);
            }
        }
    }
    // Markup equal to the escaped word means the reader found nothing to format. "AT&T" yields
    // "AT&amp;T" on both sides, so the plain branch shows the word itself. A word refused twice
    // has no markup and also ends up there, verbatim.
    if (markup && *markup != word.toHtmlEscaped()) {
        label->setTextFormat(Qt::RichText);
        label->setText(*markup);
        if (markup->contains(QStringLiteral("<a href"))) {
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        }
    } else {
        // The format is set explicitly because a label left on automatic detection may take a word
        // containing tags for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(word);
    }
    // The blanks after the word keep their width.
    label->setContentsMargins(0, 0, QFontMetrics(font).horizontalAdvance(token.mid(end).replace(u'\n', u' ')), 0);
    return label;
}

QWidget* GeneratedWikiPageView::linkButton(const QString& name, const QString& slug, const QFont& font)
{
    // The title is looked up once, when the button is built; with no callback or no answer the
    // name written in the link stands in.
    const auto resolved = onResolveWikilinkTitle ? onResolveWikilinkTitle(slug) : std::nullopt;
    const QString title = resolved.value_or(name);
    auto* button = new InlineLinkButton(title, font);
    button->setObjectName(QStringLiteral("wikilinkButton"));
    button->setToolTip(QStringLiteral("Open ") + title + QStringLiteral(". Ctrl-click opens in a new tab."));
    button->setProperty("slug", slug);
    connect(button, &QAbstractButton::clicked, this, [this, slug] {
        state_->setLinkClickInProgress(true);
        // The zero timer lowers the flag only when control is back in the event loop, so it is
        // still up while the open callback below runs. It is tied to the state, not to the button,
        // which may be gone by then if the callback puts another page in the view.
        QTimer::singleShot(0, state_, [state = QPointer<GeneratedWikiPageViewState>(state_)] {
            if (state) {
                state->setLinkClickInProgress(false);
            }
        });
        const bool newTab = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
        // There is no fallback between the two: with Ctrl held and no new-tab callback set, the
        // click opens nothing.
        const auto& open = newTab ? onOpenWikilinkInNewTab : onOpenWikilink;
        if (open) {
            open(slug);
        }
    });
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this, button, slug](const QPoint& at) {
        // `popup` returns at once, so the menu outlives this handler; it deletes itself on
        // closing, or goes with the button if that is destroyed first. Its actions carry their own
        // copy of the slug and call the callbacks directly, without the link-click flag and
        // whatever keys are held.
        auto* menu = new QMenu(button);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* open = menu->addAction(QStringLiteral("Open"));
        open->setObjectName(QStringLiteral("openLinkAction"));
        connect(open, &QAction::triggered, this, [this, slug] {
            if (onOpenWikilink) {
                onOpenWikilink(slug);
            }
        });
        QAction* openInNewTab = menu->addAction(QStringLiteral("Open in New Tab"));
        openInNewTab->setObjectName(QStringLiteral("openLinkInNewTabAction"));
        connect(openInNewTab, &QAction::triggered, this, [this, slug] {
            if (onOpenWikilinkInNewTab) {
                onOpenWikilinkInNewTab(slug);
            }
        });
        menu->popup(button->mapToGlobal(at));
    });
    return button;
}

QWidget* GeneratedWikiPageView::inlineText(const QString& text, const QFont& font)
{
    auto* flow = new QWidget;
    flow->setObjectName(QStringLiteral("inlineText"));
    auto* layout = new FlowLayout(0, flow);
    for (const InlineToken& token : InlineToken::inlineTokens(text)) {
        if (const auto* link = std::get_if<InlineToken::Wikilink>(&token.value())) {
            layout->addWidget(linkButton(link->name, link->slug, font));
        } else {
            // `std::get` throws when the token holds anything but text, so a new kind of token
            // needs its own branch before this one.
            QLabel* word = markdownText(std::get<InlineToken::Text>(token.value()).text, font);
            // The label only reports the address; `openLink` decides between a wiki page and the
            // desktop.
            connect(word, &QLabel::linkActivated, this, [this](const QString& href) { openLink(QUrl(href)); });
            layout->addWidget(word);
        }
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A narrower row breaks into more lines, so the height has to be worked out from the width;
    // the policy tells the surrounding layout so.
    policy.setHeightForWidth(true);
    flow->setSizePolicy(policy);
    return flow;
}

// Tries the block kinds in turn and returns the first match as a widget without a parent, which
// the caller must place or delete. Callbacks are looked up when a link is clicked, so they may be
// set after rendering, except the title lookup, which has to be there beforehand.
QWidget* GeneratedWikiPageView::renderBlock(const MarkdownBlock& block)
{
    const QFont body = pageFont(14);
    if (const auto* heading = block.as<MarkdownBlock::Heading>()) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("headingBlock"));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, GeneratedWikiPageViewState::headingLook(heading->level).topPadding, 0, 0);
        layout->addWidget(inlineText(heading->text, headingFont(heading->level)));
        return holder;
    }
    if (const auto* paragraph = block.as<MarkdownBlock::Paragraph>()) {
        return inlineText(paragraph->text, body);
    }
    if (const auto* list = block.as<MarkdownBlock::BulletList>()) {
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("bulletListBlock"));
        auto* rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        for (const QString& item : list->items) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* bullet = new QLabel(QStringLiteral("•"));
            bullet->setFont(body);
            setTextColor(bullet, secondaryTextColor());
            // Top alignment keeps the bullet beside the first line when the item wraps.
            row->addWidget(bullet, 0, Qt::AlignTop);
            if (const auto path = GeneratedWikiPageViewState::sourceMeetingPath(item)) {
                QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                mono.setPixelSize(14);
                auto* button = new InlineLinkButton(*path, mono);
                button->setObjectName(QStringLiteral("sourceMeetingButton"));
                button->setToolTip(QStringLiteral("Open source meeting"));
                // The path is copied into the handler because the optional holding it ends with
                // this pass of the loop.
                connect(button, &QAbstractButton::clicked, this, [this, path = *path] {
                    if (onOpenSourceMeeting) {
                        onOpenSourceMeeting(path);
                    }
                });
                // The stretch gives the cell the rest of the row, while the left alignment keeps
                // the button at its own width, so the blank space beside the path is not
                // clickable.
                row->addWidget(button, 1, Qt::AlignTop | Qt::AlignLeft);
            } else {
                row->addWidget(inlineText(item, body), 1);
            }
            rows->addLayout(row);
        }
        return column;
    }
    // Whatever is not a heading, paragraph or bullet list lands here; a block that is not code
    // either becomes an empty panel instead of a null pointer.
    const auto* code = block.as<MarkdownBlock::CodeBlock>();
    auto* label = new QLabel(code != nullptr ? code->text : QString());
    label->setObjectName(QStringLiteral("codeBlock"));
    label->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    label->setFont(mono);
    // This flag is also what `ReadingBlock` looks for when it chooses the labels whose clicks it
    // has to watch itself.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setContentsMargins(8, 8, 8, 8);
    label->setWordWrap(false);
    // The object name must be set before this call, since the style rule is built from it. The
    // opacity replaces the alpha already in the text colour, so the panel is at 0.08, not at 0.08
    // of 0.6.
    setPanelColor(label, secondaryTextColor(), 0.08, 4);
    return label;
}
