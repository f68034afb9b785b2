#pragma once
#include "App/MainWindow/MeetingWindowStateError.h"
#include "Indexing/MarkdownBlock.h"
#include "MainWindow/EditableMarkdownBlock.h"
#include "Wiki/GeneratedWikiPage.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

// What the generated page view shows and edits, without widgets: the page, the draft body and the
// last saved body, the rename line, the one block open in the block editor, the autosave 0.8 s
// after the last edit, the "Saved" badge of a committed block for 1.2 s and the error row.
//
// While a block is edited, the draft body is kept as three parts: the blocks before the edited
// one, the edited text and the blocks after it, joined with one blank line between blocks. Every
// keystroke and the commit rewrite only the middle part, however many blocks the edited text
// turns into, so neighbouring blocks are never lost or doubled.
//
// A draft that was not written yet is saved at once for its own page before the state moves to
// another page or ends (`setPage`, `disappear`, a rename or a type change), so leaving a page
// within 0.8 s of typing loses nothing. The callbacks are synchronous; they may hand the state its
// page back through `setPage` while they run. Main thread.
class GeneratedWikiPageViewState : public QObject {
    Q_OBJECT

public:
    using Save
        = std::function<std::expected<void, MeetingWindowStateError>(const GeneratedWikiPage&, const QString& body)>;
    using PageEdit = std::function<std::expected<GeneratedWikiPage, MeetingWindowStateError>(
        const GeneratedWikiPage&, const QString&)>;
    // Runs the step after the delay unless the returned function is called first.
    using Cancel = std::function<void()>;
    using Schedule = std::function<Cancel(std::chrono::milliseconds, std::function<void()>)>;

    static constexpr std::chrono::milliseconds autosaveDelay { 800 };
    static constexpr std::chrono::milliseconds savedBadgeDuration { 1200 };
    static inline const QString wikilinkScheme = QStringLiteral("generated-wikilink");

    explicit GeneratedWikiPageViewState(GeneratedWikiPage page, QObject* parent = nullptr);
    ~GeneratedWikiPageViewState() override;

    Save onSave;
    PageEdit onRename;
    PageEdit onChangeType;
    std::function<void(const QString& slug)> onOpenWikilink;
    std::function<void(const QString& slug)> onOpenWikilinkInNewTab;
    std::function<std::optional<QString>(const QString& slug)> onResolveWikilinkTitle;
    std::function<void(const QString& relativePath)> onOpenSourceMeeting;
    // The delayed steps (autosave, badge); single-shot timers unless a test sets its own clock.
    Schedule schedule;

    const GeneratedWikiPage& page() const { return page_; }
    const QString& draftBody() const { return draftBody_; }
    const QString& lastSavedBody() const { return lastSavedBody_; }
    bool isRenaming() const { return isRenaming_; }
    const QString& renameDraft() const { return renameDraft_; }
    std::optional<int> editingBlockIndex() const { return editingBlockIndex_; }
    const QString& editingBlockText() const { return editingBlockText_; }
    bool linkClickInProgress() const { return linkClickInProgress_; }
    void setLinkClickInProgress(bool value) { linkClickInProgress_ = value; }
    bool isAutosaving() const { return isAutosaving_; }
    bool hasPendingAutosave() const { return static_cast<bool>(cancelAutosave_); }
    std::optional<int> recentlySavedBlockIndex() const { return recentlySavedBlockIndex_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    bool hasUnsavedChanges() const { return draftBody_ != lastSavedBody_; }
    bool canRename() const;
    bool canChangeType() const;
    // "Saving..." while a write waits or the draft differs from the saved body, else "Saved".
    QString saveStatus() const;
    bool isSaving() const { return isAutosaving_ || hasUnsavedChanges(); }
    // "Save name": a name with something besides blanks that differs from the title as typed.
    bool canSaveName() const;

    // The blocks of the draft body.
    QList<EditableMarkdownBlock> blocks() const;
    // While a block is edited: the blocks before it and after it, numbered as the body will
    // number them once the edit is committed.
    QList<EditableMarkdownBlock> blocksBeforeEditedBlock() const;
    QList<EditableMarkdownBlock> blocksAfterEditedBlock() const;

    // Lifecycle: the view came on screen, was given a page (another `url` starts over), went.
    void appear();
    void setPage(GeneratedWikiPage page);
    // The page as another program left it, after a save found the file changed: shown as is, the
    // draft and the open editor dropped (the save kept them elsewhere), the error row kept.
    void takePageFromDisk(GeneratedWikiPage page);
    void disappear();

    // The draft body was changed to `body`; written 0.8 s after the last change unless undone.
    void scheduleAutosave(const QString& body);
    void revert();

    void beginRename();
    void cancelRename();
    void setRenameDraft(const QString& name);
    void saveName();
    // A choice in the entity-type picker: "person", "company" or "concept".
    void changeType(const QString& type);

    // A link clicked inside the page: true when it was a page link and went to the page (a new tab
    // with `newTab`); false when it is left to the desktop.
    bool openLink(const QUrl& url, bool newTab);

    void startEditingBlock(int position, const QString& raw);
    // The editor's text changed: written back into the draft body, autosave scheduled.
    void setEditingBlockText(const QString& text);
    void finishEditingBlock(int position);
    void cancelEditingBlock();
    void saveImmediately(const QString& body);

    // The type as shown: "_" as a space, every word capitalised ("meeting_overview" → "Meeting Overview").
    static QString typeLabel(const QString& type);
    // The symbol beside that label.
    static QString typeSymbol(const QString& type);
    struct Callout {
        QString title;
        QString detail;
        bool operator==(const Callout&) const = default;
    };
    static std::optional<Callout> editHistoryCallout(const GeneratedWikiPage& page);
    // The block as read: the first block the markdown reader finds in it, else all of it as a paragraph.
    static MarkdownBlock rendered(const EditableMarkdownBlock& block);
    // The block editor's least height: 28 + 24 per line (at least two), at most 240.
    static int editHeight(const EditableMarkdownBlock& block);
    struct HeadingLook {
        int pixelSize;
        int weight; // 700 bold, 600 semibold
        int topPadding;
        bool operator==(const HeadingLook&) const = default;
    };
    static HeadingLook headingLook(int level);
    // The meeting-note path a list item consists of ("x.md" or "`x.md`"), else none.
    static std::optional<QString> sourceMeetingPath(const QString& item);

Q_SIGNALS:
    // Any field changed.
    void changed();

private:
    QString editedBody(const QString& text) const;
    void cancelTasks();
    void cancelAutosave();
    // Writes an unsaved draft for the page it belongs to; false when that write failed.
    bool flushDraft();
    void closeEditor();
    // The page shown as read: pending steps, badge and editor gone, draft and saved body its body.
    void showPageAsRead(GeneratedWikiPage page);
    Cancel scheduled(std::chrono::milliseconds delay, std::function<void()> step);

    GeneratedWikiPage page_;
    QString draftBody_;
    QString lastSavedBody_;
    bool isRenaming_ = false;
    QString renameDraft_;
    std::optional<int> editingBlockIndex_;
    QString editingBlockText_;
    QStringList editBefore_;
    QStringList editAfter_;
    bool linkClickInProgress_ = false;
    Cancel cancelAutosave_;
    bool isAutosaving_ = false;
    std::optional<int> recentlySavedBlockIndex_;
    Cancel cancelSavedBadge_;
    std::optional<QString> errorMessage_;
};
