/*
 * Keeps a page's edit session consistent between keystrokes, delayed writes and page switches.
 * Typing goes through `setEditingBlockText`, which rebuilds the draft from the edited text and its
 * stored neighbours and hands it to `scheduleAutosave`; a commit goes through `saveImmediately`
 * instead. Whether something is unsaved is decided by comparing `draftBody_` with
 * `lastSavedBody_`, which follows the draft once a write succeeds. Moving to another page,
 * renaming and changing the type flush the draft first, while `takePageFromDisk` and `revert` drop
 * it. The autosave and the badge each keep the cancel function of their one waiting step.
 */
#include "MainWindow/GeneratedWikiPageViewState.h"

#include "Indexing/MarkdownBlockParser.h"
#include "Support/Regex.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// `flushDraft` reports with the autosave prefix too; the save prefix belongs to `saveImmediately`.
const QString autosaveFailurePrefix = QStringLiteral("Could not autosave 2vo Vorez page: ");
const QString saveFailurePrefix = QStringLiteral("Could not save 2vo Vorez page: ");
const QString renameFailurePrefix = QStringLiteral("Could not rename 2vo Vorez page: ");
const QString typeChangeFailurePrefix = QStringLiteral("Could not change entity type: ");

// Blocks joined as a page body: each trimmed, empty ones dropped, one blank line between them.
QString joinedPageBlocks(const QStringList& raws)
{
    QStringList kept;
    kept.reserve(raws.size());
    for (const QString& raw : raws) {
        QString trimmed = raw.trimmed();
        if (!trimmed.isEmpty()) {
            kept.append(std::move(trimmed));
        }
    }
    return kept.join(QStringLiteral("\n\n"));
}

// Ids count up from `first`: two texts with `first` 3 become blocks 3 and 4.
QList<EditableMarkdownBlock> numberedPageBlocks(const QStringList& raws, int first)
{
    QList<EditableMarkdownBlock> blocks;
    blocks.reserve(raws.size());
    for (const QString& raw : raws) {
        blocks.append(EditableMarkdownBlock { first + int(blocks.size()), raw });
    }
    return blocks;
}

} // namespace

GeneratedWikiPageViewState::GeneratedWikiPageViewState(GeneratedWikiPage page, QObject* parent)
    : QObject(parent)
    , page_(std::move(page))
{
}

// Only stops the waiting steps, which hold `this`; it does not write the draft. `disappear` does
// that and has to come before.
GeneratedWikiPageViewState::~GeneratedWikiPageViewState()
{
    cancelTasks();
}

GeneratedWikiPageViewState::Cancel GeneratedWikiPageViewState::scheduled(
    std::chrono::milliseconds delay, std::function<void()> step)
{
    if (schedule) {
        return schedule(delay, std::move(step));
    }
    // The timer can be gone by the time the returned function is called, since it deletes itself
    // after firing. The guarded pointer is then null and cancelling does nothing.
    QPointer<QTimer> timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, step = std::move(step)] {
        timer->deleteLater();
        step();
    });
    timer->start(delay);
    return [timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    };
}

bool GeneratedWikiPageViewState::canRename() const
{
    static const QStringList renamable { QStringLiteral("person"), QStringLiteral("company"), QStringLiteral("concept"),
        QStringLiteral("topic"), QStringLiteral("claim") };
    return renamable.contains(page_.type);
}

bool GeneratedWikiPageViewState::canChangeType() const
{
    static const QStringList changeable { QStringLiteral("person"), QStringLiteral("company"),
        QStringLiteral("concept") };
    return changeable.contains(page_.type);
}

QString GeneratedWikiPageViewState::saveStatus() const
{
    return isSaving() ? QStringLiteral("Saving...") : QStringLiteral("Saved");
}

// Trimming serves only the blank test. The comparison takes the name as typed, so "Plan " counts
// as a change of "Plan".
bool GeneratedWikiPageViewState::canSaveName() const
{
    return !renameDraft_.trimmed().isEmpty() && renameDraft_ != page_.title;
}

QList<EditableMarkdownBlock> GeneratedWikiPageViewState::blocks() const
{
    return EditableMarkdownBlock::split(draftBody_);
}

QList<EditableMarkdownBlock> GeneratedWikiPageViewState::blocksBeforeEditedBlock() const
{
    return numberedPageBlocks(editBefore_, 0);
}

QList<EditableMarkdownBlock> GeneratedWikiPageViewState::blocksAfterEditedBlock() const
{
    // The edited text may have become several blocks, or none, so the following numbers shift with
    // it. With two blocks before and the text "a", blank line, "b", the first block after gets 2 +
    // 2 = 4; with blank text it gets 2.
    const int edited = int(EditableMarkdownBlock::split(editingBlockText_.trimmed()).size());
    return numberedPageBlocks(editAfter_, int(editBefore_.size()) + edited);
}

void GeneratedWikiPageViewState::appear()
{
    // An empty draft counts as not loaded yet, so a view that appears again keeps a draft that has
    // text. The rename line follows the same rule.
    if (draftBody_.isEmpty()) {
        draftBody_ = page_.body;
        lastSavedBody_ = page_.body;
    }
    if (renameDraft_.isEmpty()) {
        renameDraft_ = page_.title;
    }
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::setPage(GeneratedWikiPage page)
{
    // The same page handed back, perhaps by a callback in the middle of a save: draft, saved body,
    // open editor and error row stay, so typing is not interrupted.
    if (page.url == page_.url) {
        page_ = std::move(page);
        Q_EMIT changed();
        return;
    }
    // Has to run before the page is replaced, because it writes the draft to `page_`.
    flushDraft();
    showPageAsRead(std::move(page));
    renameDraft_ = page_.title;
    isRenaming_ = false;
    errorMessage_.reset();
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::takePageFromDisk(GeneratedWikiPage page)
{
    showPageAsRead(std::move(page));
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::showPageAsRead(GeneratedWikiPage page)
{
    // Goes first, so that an autosave still waiting with the old text cannot write over the page
    // now shown. The rename line and the error row are left to the caller.
    cancelTasks();
    isAutosaving_ = false;
    recentlySavedBlockIndex_.reset();
    closeEditor();
    page_ = std::move(page);
    draftBody_ = page_.body;
    lastSavedBody_ = page_.body;
}

void GeneratedWikiPageViewState::disappear()
{
    flushDraft();
    cancelTasks();
    isAutosaving_ = false;
    // Nothing clears the badge once its task is gone; a view shown again shows none.
    recentlySavedBlockIndex_.reset();
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::cancelAutosave()
{
    if (cancelAutosave_) {
        // The member is emptied before the call, as a moved-from function has no defined state and
        // `hasPendingAutosave` reads it.
        auto cancel = std::move(cancelAutosave_);
        cancelAutosave_ = nullptr;
        cancel();
    }
}

void GeneratedWikiPageViewState::cancelTasks()
{
    cancelAutosave();
    if (cancelSavedBadge_) {
        auto cancel = std::move(cancelSavedBadge_);
        cancelSavedBadge_ = nullptr;
        cancel();
    }
}

// True also when there was nothing to write or no save callback is set, so a rename or type change
// goes on in those cases. It does not emit `changed`; the callers do.
bool GeneratedWikiPageViewState::flushDraft()
{
    cancelAutosave();
    if (!hasUnsavedChanges() || !onSave) {
        return true;
    }
    // A copy, because the callback may replace the draft while it runs; the saved body must record
    // the text that was handed over.
    const QString body = draftBody_;
    const auto saved = onSave(page_, body);
    if (!saved) {
        errorMessage_ = autosaveFailurePrefix + saved.error().text();
        return false;
    }
    lastSavedBody_ = body;
    return true;
}

void GeneratedWikiPageViewState::scheduleAutosave(const QString& body)
{
    // Every call drops the waiting write, so the delay counts from the last change. Typing at 0
    // and 500 ms gives one write at 1300 ms.
    cancelAutosave();
    // The text is back to what was last saved, for instance after a letter was typed and deleted,
    // so no write is needed.
    if (body == lastSavedBody_) {
        isAutosaving_ = false;
        Q_EMIT changed();
        return;
    }
    isAutosaving_ = true;
    // The write goes to the page and through the callback of this moment.
    cancelAutosave_ = scheduled(autosaveDelay, [this, page = page_, save = onSave, body] {
        // Cleared before the callback runs: this step is no longer waiting, and a cancel from
        // inside the save finds nothing to stop.
        cancelAutosave_ = nullptr;
        // Without a callback the default `expected` holds success, so the body counts as saved.
        const auto saved = save ? save(page, body) : std::expected<void, MeetingWindowStateError>();
        if (saved) {
            lastSavedBody_ = body;
            errorMessage_.reset();
        } else {
            errorMessage_ = autosaveFailurePrefix + saved.error().text();
        }
        isAutosaving_ = false;
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::revert()
{
    cancelTasks();
    isAutosaving_ = false;
    recentlySavedBlockIndex_.reset();
    draftBody_ = lastSavedBody_;
    errorMessage_.reset();
    if (editingBlockIndex_) {
        // The open editor keeps its text; its place is found again in the restored body.
        const QList<EditableMarkdownBlock> restored = EditableMarkdownBlock::split(draftBody_);
        // The restored body may be shorter than the edited position. Position 3 in a body of two
        // blocks becomes 2: both go before the editor and none after it.
        const int index = std::min(*editingBlockIndex_, int(restored.size()));
        editBefore_.clear();
        editAfter_.clear();
        for (const EditableMarkdownBlock& block : restored) {
            (block.id < index ? editBefore_ : editAfter_).append(block.raw);
        }
        // The block at `index` itself was put first in the list after; the open editor stands in
        // its place. With four blocks and index 1, block 0 stays before, and blocks 2 and 3 after.
        if (index < restored.size()) {
            editAfter_.removeFirst();
        }
    }
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::beginRename()
{
    renameDraft_ = page_.title;
    isRenaming_ = true;
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::cancelRename()
{
    renameDraft_ = page_.title;
    isRenaming_ = false;
    errorMessage_.reset();
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::setRenameDraft(const QString& name)
{
    renameDraft_ = name;
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::saveName()
{
    if (!canSaveName() || !onRename) {
        return;
    }
    const QString name = renameDraft_;
    // The body of the returned page replaces the draft below, so text not yet written has to reach
    // the page first. If that write fails, the rename is not tried and the rename line stays open.
    if (!flushDraft()) {
        Q_EMIT changed();
        return;
    }
    const auto renamed = onRename(page_, name);
    if (!renamed) {
        errorMessage_ = renameFailurePrefix + renamed.error().text();
        Q_EMIT changed();
        return;
    }
    // Only the texts are taken from the result. `page_` itself changes through `setPage` or
    // `takePageFromDisk`.
    draftBody_ = renamed->body;
    lastSavedBody_ = renamed->body;
    renameDraft_ = renamed->title;
    isRenaming_ = false;
    errorMessage_.reset();
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::changeType(const QString& type)
{
    if (!onChangeType || type == page_.type) {
        return;
    }
    // Flushed first for the same reason as in `saveName`: the returned body takes the draft's
    // place.
    if (!flushDraft()) {
        Q_EMIT changed();
        return;
    }
    const auto changedPage = onChangeType(page_, type);
    if (!changedPage) {
        errorMessage_ = typeChangeFailurePrefix + changedPage.error().text();
        Q_EMIT changed();
        return;
    }
    draftBody_ = changedPage->body;
    lastSavedBody_ = changedPage->body;
    renameDraft_ = changedPage->title;
    errorMessage_.reset();
    Q_EMIT changed();
}

bool GeneratedWikiPageViewState::openLink(const QUrl& url, bool newTab)
{
    if (url.scheme() != wikilinkScheme) {
        return false;
    }
    QString slug = url.host();
    if (slug.isEmpty()) {
        slug = url.path().section(u'/', -1);
    }
    const auto& open = newTab ? onOpenWikilinkInNewTab : onOpenWikilink;
    if (open) {
        open(slug);
    }
    // A page link counts as handled even with no callback set, so it is not passed on to the
    // desktop.
    return true;
}

void GeneratedWikiPageViewState::startEditingBlock(int position, const QString& raw)
{
    const QList<EditableMarkdownBlock> current = blocks();
    if (position < 0 || position >= current.size()) {
        return;
    }
    // The neighbours are stored once, here. Later keystrokes join these lists instead of splitting
    // the draft again, where the edited text could have changed the positions.
    editBefore_.clear();
    editAfter_.clear();
    for (const EditableMarkdownBlock& block : current) {
        if (block.id < position) {
            editBefore_.append(block.raw);
        } else if (block.id > position) {
            editAfter_.append(block.raw);
        }
    }
    editingBlockIndex_ = position;
    editingBlockText_ = raw;
    recentlySavedBlockIndex_.reset();
    errorMessage_.reset();
    Q_EMIT changed();
}

// Blank text drops out in the joining, so emptying the editor removes the block. With A before, D
// after and the text "B", blank line, "C", the body has four blocks: A, B, C, D.
QString GeneratedWikiPageViewState::editedBody(const QString& text) const
{
    QStringList raws = editBefore_;
    raws.append(text);
    raws.append(editAfter_);
    return joinedPageBlocks(raws);
}

void GeneratedWikiPageViewState::setEditingBlockText(const QString& text)
{
    editingBlockText_ = text;
    // With no block open there are no neighbours to join, and a body made from the text alone
    // would replace the whole page.
    if (!editingBlockIndex_) {
        Q_EMIT changed();
        return;
    }
    draftBody_ = editedBody(text);
    scheduleAutosave(draftBody_);
}

void GeneratedWikiPageViewState::closeEditor()
{
    editingBlockIndex_.reset();
    editingBlockText_.clear();
    editBefore_.clear();
    editAfter_.clear();
}

void GeneratedWikiPageViewState::finishEditingBlock(int position)
{
    std::optional<QString> failure;
    // Only the block that is open is written. For another position, or with no editor open, the
    // editor is just closed and the error row cleared.
    if (editingBlockIndex_ == position) {
        draftBody_ = editedBody(editingBlockText_);
        saveImmediately(draftBody_);
        failure = errorMessage_;
    }
    closeEditor();
    errorMessage_ = failure;
    recentlySavedBlockIndex_ = position;
    // An earlier badge step must go first: a block committed at 0 and again at 500 ms would
    // otherwise lose its badge at 1200 ms instead of 1700 ms.
    if (cancelSavedBadge_) {
        auto cancel = std::move(cancelSavedBadge_);
        cancelSavedBadge_ = nullptr;
        cancel();
    }
    cancelSavedBadge_ = scheduled(savedBadgeDuration, [this, position] {
        cancelSavedBadge_ = nullptr;
        if (recentlySavedBlockIndex_ == position) {
            recentlySavedBlockIndex_.reset();
            Q_EMIT changed();
        }
    });
    Q_EMIT changed();
}

// Closes the editor without touching the draft: text typed so far stays in it, and a waiting
// autosave still writes it. `revert` is what restores the saved body.
void GeneratedWikiPageViewState::cancelEditingBlock()
{
    closeEditor();
    errorMessage_.reset();
    Q_EMIT changed();
}

void GeneratedWikiPageViewState::saveImmediately(const QString& body)
{
    // The waiting autosave may hold older text, and firing after this write it would put that text
    // back.
    cancelAutosave();
    if (body == lastSavedBody_) {
        isAutosaving_ = false;
        errorMessage_.reset();
        Q_EMIT changed();
        return;
    }
    isAutosaving_ = true;
    const auto saved = onSave ? onSave(page_, body) : std::expected<void, MeetingWindowStateError>();
    if (saved) {
        lastSavedBody_ = body;
        errorMessage_.reset();
    } else {
        errorMessage_ = saveFailurePrefix + saved.error().text();
    }
    isAutosaving_ = false;
    Q_EMIT changed();
}

QString GeneratedWikiPageViewState::typeLabel(const QString& type)
{
    QStringList words = QString(type).replace(u'_', u' ').split(u' ');
    // Each word's tail is lowered as well, so "open_TASK" becomes "Open Task". Empty words from
    // doubled "_" stay as extra blanks.
    for (QString& word : words) {
        if (!word.isEmpty()) {
            word = word.left(1).toUpper() + word.mid(1).toLower();
        }
    }
    return words.join(u' ');
}

QString GeneratedWikiPageViewState::typeSymbol(const QString& type)
{
    return type == QStringLiteral("meeting_overview") ? QStringLiteral("rectangle.stack.badge.person.crop")
                                                      : QStringLiteral("link");
}

std::optional<GeneratedWikiPageViewState::Callout> GeneratedWikiPageViewState::editHistoryCallout(
    const GeneratedWikiPage& page)
{
    // Tested before `userEdited`, so a page with both set shows the pending update.
    if (page.pendingGeneratedUpdate) {
        return Callout { QStringLiteral("User edits preserved"),
            QStringLiteral(
                "Vornt Saffel saved the generated update in local history instead of overwriting this page.") };
    }
    if (page.userEdited) {
        return Callout { QStringLiteral("User-edited page"),
            QStringLiteral("This 2vo Vorez page has been edited since Vornt Saffel last generated it.") };
    }
    return std::nullopt;
}

MarkdownBlock GeneratedWikiPageViewState::rendered(const EditableMarkdownBlock& block)
{
    const QList<MarkdownBlock> parsed = MarkdownBlockParser::parse(block.raw);
    return parsed.isEmpty() ? MarkdownBlock::paragraph(block.raw) : parsed.first();
}

int GeneratedWikiPageViewState::editHeight(const EditableMarkdownBlock& block)
{
    // Counts line breaks in the text, not lines wrapped on screen. One line gives 28 + 24 × 2 =
    // 76, five give 148, and nine would give 244 and are held at 240.
    const auto lines = block.raw.count(u'\n') + 1;
    return int(std::min<qsizetype>(240, 28 + 24 * std::max<qsizetype>(2, lines)));
}

GeneratedWikiPageViewState::HeadingLook GeneratedWikiPageViewState::headingLook(int level)
{
    const int topPadding = level <= 2 ? 8 : 2;
    if (level == 1) {
        return { 20, 700, topPadding };
    }
    if (level == 2) {
        return { 16, 600, topPadding };
    }
    // Level 3 and deeper share this size and weight.
    return { 14, 600, topPadding };
}

std::optional<QString> GeneratedWikiPageViewState::sourceMeetingPath(const QString& item)
{
    // Both patterns span the whole trimmed item and allow no other backtick, so a path quoted on
    // one side only gives none. Blanks are allowed: "Weekly sync.md" is taken whole.
    static const QRegularExpression patterns[]
        = { Regex::make(QStringLiteral("^`([^`]+\\.md)`$")), Regex::make(QStringLiteral("^([^`]+\\.md)$")) };
    const QString trimmed = item.trimmed();
    for (const QRegularExpression& pattern : patterns) {
        if (!pattern.isValid()) {
            continue;
        }
        const QRegularExpressionMatch match = pattern.match(trimmed);
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return std::nullopt;
}
