#pragma once
#include "App/MainWindow/MeetingWindowStateError.h"
#include "Indexing/MarkdownBlock.h"
#include "MainWindow/GeneratedWikiPageViewState.h"
#include "UI/MainWindow/BlockKeyboardTextEditor.h"
#include "Wiki/GeneratedWikiPage.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>

class BlockKeyboardTextEditor;
namespace pageviewparts {
class MiddleElidedLabel;
}
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One page of the generated 2vo Vorez wiki in a tab of the main window: a header (title or rename
// line, the entity-type picker or the type, page id, path, save status, "Revert"), the error row,
// the edit-history and source callouts and the body as a column of blocks. A click on a block opens
// it in the in-place editor; edits are written 0.8 s after the last keystroke or at once when a
// block is committed. Links to other pages open them in this tab, or in a new one with Ctrl held;
// other links go to the desktop. What it shows and every edit live in its state
// (`GeneratedWikiPageViewState`); the widget draws it and forwards input. The tab gives the view
// another page with `setPage` (the same page after a save, a new one after a link, a rename or a
// type change). In a narrow view the side margins narrow (down to 12) and the save status and
// "Revert" go under the title block where both do not fit. Main thread.
class GeneratedWikiPageView : public QWidget {
public:
    using PageEdit = GeneratedWikiPageViewState::PageEdit;

    explicit GeneratedWikiPageView(GeneratedWikiPage page, QWidget* parent = nullptr);
    ~GeneratedWikiPageView() override;

    const GeneratedWikiPage& page() const { return state_->page(); }
    void setPage(GeneratedWikiPage page) { state_->setPage(std::move(page)); }
    GeneratedWikiPageViewState& state() const { return *state_; }

    std::function<std::expected<void, MeetingWindowStateError>(const GeneratedWikiPage&, const QString& body)> onSave;
    PageEdit onRename;
    PageEdit onChangeType;
    std::function<void(const QString& slug)> onOpenWikilink;
    std::function<void(const QString& slug)> onOpenWikilinkInNewTab;
    std::function<std::optional<QString>(const QString& slug)> onResolveWikilinkTitle;
    std::function<void(const QString& relativePath)> onOpenSourceMeeting;

    // The page's link handler: page links go to their page (Ctrl held: a new tab), anything else
    // to the desktop's handler.
    void openLink(const QUrl& url);

    static QFont headingFont(int level);
    // The reading view of one block.
    QWidget* renderBlock(const MarkdownBlock& block);
    // The words and links of a line of text flowing in rows, in `font`.
    QWidget* inlineText(const QString& text, const QFont& font);
    // One word (with the blanks after it) as inline markdown, verbatim when it does not read as such.
    static QLabel* markdownText(const QString& token, const QFont& font);

    // The widgets of the body, for tests: the reading block at `position`, the open editor.
    QWidget* blockWidget(int position) const;
    BlockKeyboardTextEditor* editor() const { return editor_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void refresh();
    void refreshHeader();
    void refreshCallouts();
    void refreshBody();
    void updateBadges();
    int positionOf(const QWidget* block) const;
    QWidget* readingBlock(const EditableMarkdownBlock& block);
    QWidget* editingBlock(const EditableMarkdownBlock& block);
    QWidget* linkButton(const QString& name, const QString& slug, const QFont& font);
    void clickedBlock(QWidget* block);

    GeneratedWikiPageViewState* state_;
    QScrollArea* scroll_ = nullptr;
    QWidget* titleLine_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* rename_ = nullptr;
    QWidget* renameLine_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    QPushButton* saveName_ = nullptr;
    QComboBox* typePicker_ = nullptr;
    QWidget* typeLabel_ = nullptr;
    QLabel* pageID_ = nullptr;
    pageviewparts::MiddleElidedLabel* path_ = nullptr;
    QLabel* saveStatus_ = nullptr;
    QPushButton* revert_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* historyCallout_ = nullptr;
    QLabel* historyTitle_ = nullptr;
    QLabel* historyDetail_ = nullptr;
    QWidget* sourceCallout_ = nullptr;
    pageviewparts::MiddleElidedLabel* sourcePath_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QList<QPointer<QWidget>> blockWidgets_;
    QStringList blockKeys_;
    qsizetype editorAt_ = -1; // the open editor's place in the body's widgets
    QPointer<BlockKeyboardTextEditor> editor_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
};
