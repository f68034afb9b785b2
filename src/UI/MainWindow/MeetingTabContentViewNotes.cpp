// The notes and article tabs: the notes editor that writes the record and saves the tab at each
// change made on screen, a saved article's host link over its verbatim body, the read-only
// highlighted text of both while a query is set, and the reading fonts they share with the summary.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/HighlightedTextView.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Moves text between the record of the open tab and two text bodies. The make methods build the
// widgets once and keep them in members, and the refresh methods return early until that has
// happened. A refresh copies the record into the plain view while the query is empty, else it
// shows the highlighting view, whose match count comes back through a callback. Typing goes the
// other way, from the notes editor into the record and then to the window state. Loading and
// typing raise the same change signal, so loadingText_ tells them apart.
constexpr int readingLineSpacing = 6;
constexpr int readingMinimumHeight = 420;

} // namespace

// ---- Shared rules ---------------------------------------------------------------------------

void MeetingTabContentView::makeReadingText(
    QTextEdit* edit, const QString& objectName, const QString& accessibleName, const QFont& font)
{
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->setFrameShape(QFrame::NoFrame);
    // Text pasted or dropped in loses its formatting, which fits a record that keeps notes as a
    // plain string.
    edit->setAcceptRichText(false);
    edit->setFont(font);
    edit->document()->setDefaultFont(font);
    // The viewport's own fill and the style sheet's background are both switched off, so that what
    // lies behind the editor shows through.
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
}

QString MeetingTabContentView::editorText(const QTextDocument& document)
{
    // The raw text marks a block's end with U+2029 and a line break within a block with U+2028.
    // Each is swapped for one line feed in place, so the length stays the same: "a", U+2029, "b"
    // becomes "a\nb", still three characters. The result is compared with the record to find out
    // whether anything changed.
    QString text = document.toRawText();
    for (QChar& each : text) {
        if (each == QChar::ParagraphSeparator || each == QChar::LineSeparator) {
            each = u'\n';
        }
    }
    return text;
}

QFont MeetingTabContentView::readingFont(int pixels)
{
    // The family is looked up first because a QFont made with an absent name silently falls back
    // to some substitute, not necessarily the system's general font.
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Georgia"))
        ? QFont(QStringLiteral("Georgia"))
        : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    return font;
}

const QFont& MeetingTabContentView::notesFont()
{
    // Built at the first call and shared by every view from then on. That call needs a running GUI
    // application, since the font database is asked.
    static const QFont font = readingFont(15);
    return font;
}

const QFont& MeetingTabContentView::articleFont()
{
    static const QFont font = readingFont(16);
    return font;
}

std::optional<QString> MeetingTabContentView::articleLinkHost(const std::optional<QString>& sourceURL)
{
    if (!sourceURL) {
        return std::nullopt;
    }
    // Strict parsing rejects a malformed address instead of repairing it. A well-formed address
    // without a host, such as a mail address with its scheme, gives none as well.
    const QUrl url(*sourceURL, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url.host();
}

void MeetingTabContentView::setReadingText(QTextEdit* edit, const QString& text)
{
    // The earlier value is kept and put back at the end, so a call made while another load is
    // under way does not clear the flag too soon.
    const bool loading = std::exchange(loadingText_, true);
    edit->setPlainText(text);
    // Setting plain text drops the block formats, so the spacing has to be merged again after each
    // load, over the whole document.
    QTextBlockFormat spacing;
    spacing.setLineHeight(readingLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(edit->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
    // This must follow the merge, which is itself an undoable step; otherwise the first undo would
    // take the line spacing away.
    edit->document()->clearUndoRedoStacks();
    // Leaves the caret behind the last character; a caller that wants the top shown moves it
    // afterwards.
    edit->moveCursor(QTextCursor::End);
    loadingText_ = loading;
}

void MeetingTabContentView::updateHighlight(
    HighlightedTextView* view, const QString& text, const QFont& font, MeetingContentTab tab)
{
    // The callback may outlive this view, hence the guarded pointer. It checks the selected tab
    // and the query as they are when the count arrives, not as they were when the update was asked
    // for.
    view->update(text, search_.searchText, search_.currentMatchIndex, font,
        [self = QPointer<MeetingTabContentView>(this), tab](int count) {
            // a count of a text no longer on screen is dropped
            if (self && self->selected_ == tab && !self->search_.searchText.isEmpty()) {
                self->reportMatchCount(count);
            }
        });
}

void MeetingTabContentView::refreshTextBodies()
{
    refreshNotes();
    refreshArticle();
    refreshSummary();
}

// ---- Notes ---------------------------------------------------------------------------------

QWidget* MeetingTabContentView::makeNotesBody()
{
    notesBody_ = new QStackedWidget;
    notesBody_->setObjectName(QStringLiteral("notesContent"));
    notesEditor_ = new QTextEdit;
    makeReadingText(notesEditor_, QStringLiteral("notesEditor"), QStringLiteral("Notes"), notesFont());
    notesEditor_->setPlaceholderText(QStringLiteral("Start typing your notes..."));
    notesEditor_->setMinimumHeight(readingMinimumHeight);
    notesBody_->addWidget(notesEditor_);
    notesHighlight_ = new HighlightedTextView;
    notesHighlight_->setObjectName(QStringLiteral("notesHighlight"));
    notesHighlight_->setAccessibleName(QStringLiteral("Notes"));
    notesHighlight_->setMinimumHeight(readingMinimumHeight);
    notesBody_->addWidget(notesHighlight_);
    // The text is loaded before the signal is connected, so the first fill cannot reach
    // notesEdited.
    setReadingText(notesEditor_, tab_->transcript()->notes());
    connect(notesEditor_, &QTextEdit::textChanged, this, &MeetingTabContentView::notesEdited);
    return notesBody_;
}

void MeetingTabContentView::notesEdited()
{
    if (loadingText_) {
        return;
    }
    const QString text = editorText(*notesEditor_->document());
    MeetingTranscript& transcript = *tab_->transcript();
    // a change of format alone is no edit
    if (text == transcript.notes()) {
        return;
    }
    // The record changes before the save, so that the tab is saved with the new text. If the
    // window state is already gone, the edit stays in the record and no save is asked for.
    transcript.setNotes(text);
    if (state_) {
        state_->saveTab(tab_);
    }
}

void MeetingTabContentView::refreshNotes()
{
    if (notesBody_ == nullptr) {
        return;
    }
    const QString& notes = tab_->transcript()->notes();
    if (search_.searchText.isEmpty()) {
        // Reloading moves the caret to the end and empties the undo history, so it happens only
        // when the texts differ. After a keystroke notesEdited has already made them equal, and a
        // refresh leaves the typing undisturbed.
        if (editorText(*notesEditor_->document()) != notes) {
            setReadingText(notesEditor_, notes);
        }
        notesBody_->setCurrentWidget(notesEditor_);
        return;
    }
    // The editor is not reloaded while a query is set; it catches up with the record at the first
    // refresh after the query is emptied.
    notesBody_->setCurrentWidget(notesHighlight_);
    // The find bar has one counter for all tabs, so a body that is not selected starts no search.
    if (selected_ == MeetingContentTab::notes) {
        updateHighlight(notesHighlight_, notes, readingFont(15), MeetingContentTab::notes);
    }
}

// ---- Article -------------------------------------------------------------------------------

QWidget* MeetingTabContentView::makeArticleBody()
{
    articleBody_ = new QWidget;
    articleBody_->setObjectName(QStringLiteral("articleContent"));
    auto* column = new QVBoxLayout(articleBody_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    noArticle_ = SheetControls::label(QStringLiteral("noArticle"), QStringLiteral("No article saved."), callout);
    noArticle_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(noArticle_);

    articleColumn_ = new QWidget;
    auto* article = new QVBoxLayout(articleColumn_);
    article->setContentsMargins(0, 0, 0, 0);
    article->setSpacing(8);
    articleLink_ = new QToolButton;
    articleLink_->setObjectName(QStringLiteral("articleLink"));
    articleLink_->setAutoRaise(true);
    articleLink_->setCursor(Qt::PointingHandCursor);
    articleLink_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    articleLink_->setIcon(
        QIcon(SymbolIcon::tinted(QStringLiteral("arrow.up.right.square"), ThemeColors::systemOrange(), 10)));
    articleLink_->setIconSize(QSize(10, 10));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    articleLink_->setFont(caption);
    articleLink_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0 0 4px 0; }")
                                    .arg(ThemeColors::systemOrange().name()));
    connect(articleLink_, &QToolButton::clicked, this, [this] {
        // The address is read at the click, so the link follows the record as it is then. The host
        // is checked again, and the same strict parse makes the URL that is opened.
        const std::optional<QString>& address = tab_->transcript()->sourceURL;
        const std::shared_ptr<WorkspaceService> workspace
            = workspace_ ? workspace_ : DesktopPlatform::services().workspace;
        if (address && articleLinkHost(address) && workspace) {
            workspace->openURL(QUrl(*address, QUrl::StrictMode));
        }
    });
    article->addWidget(articleLink_, 0, Qt::AlignLeft);

    articleText_ = new QTextEdit;
    makeReadingText(articleText_, QStringLiteral("articleText"), QStringLiteral("Article"), articleFont());
    articleText_->setReadOnly(true);
    // Set after setReadOnly, which chooses interaction flags of its own and would overwrite these.
    articleText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    articleText_->setMinimumHeight(readingMinimumHeight);
    article->addWidget(articleText_);
    // Shares the column with the plain text view; refreshArticle shows one of the two at a time,
    // below the link.
    articleHighlight_ = new HighlightedTextView;
    articleHighlight_->setObjectName(QStringLiteral("articleHighlight"));
    articleHighlight_->setAccessibleName(QStringLiteral("Article"));
    articleHighlight_->setMinimumHeight(readingMinimumHeight);
    article->addWidget(articleHighlight_);
    column->addWidget(articleColumn_);
    return articleBody_;
}

void MeetingTabContentView::refreshArticle()
{
    if (articleBody_ == nullptr) {
        return;
    }
    const MeetingTranscript& transcript = *tab_->transcript();
    const std::optional<QString>& body = transcript.articleBody();
    // Presence decides, not length: a body that is present but empty still shows the article
    // column, without the "No article saved." line.
    noArticle_->setVisible(!body.has_value());
    articleColumn_->setVisible(body.has_value());
    if (!body) {
        return;
    }
    const std::optional<QString> host = articleLinkHost(transcript.sourceURL);
    // Without a host the link keeps its former text, which does no harm because it is hidden
    // below.
    if (host) {
        articleLink_->setText(*host);
        articleLink_->setAccessibleName(*host);
        articleLink_->setToolTip(*transcript.sourceURL);
    }
    articleLink_->setVisible(host.has_value());
    const bool querying = !search_.searchText.isEmpty();
    articleText_->setVisible(!querying);
    articleHighlight_->setVisible(querying);
    if (!querying) {
        // Unchanged text is left alone, so a refresh keeps the reader's selection and caret.
        if (editorText(*articleText_->document()) != *body) {
            setReadingText(articleText_, *body);
            // Undoes the move to the end made by setReadingText, so that a newly loaded article
            // starts at its top.
            articleText_->moveCursor(QTextCursor::Start);
        }
    } else if (selected_ == MeetingContentTab::article) {
        updateHighlight(articleHighlight_, *body, readingFont(16), MeetingContentTab::article);
    }
}
