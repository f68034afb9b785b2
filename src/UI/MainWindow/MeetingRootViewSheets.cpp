// The root view's sheets: each a window-modal dialog, presented while its condition holds and
// dismissed by clearing it.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "MainWindow/AskPanelModel.h"
#include "MainWindow/SecondBrainLintFlow.h"
#include "UI/BuildIndexSheet/BuildIndexSheet.h"
#include "UI/CommandKSearchSheet/CommandKSearchSheet.h"
#include "UI/MainWindow/ConsentDialogView.h"
#include "UI/MainWindow/MissingAPIKeyView.h"
#include "UI/MainWindow/SecondBrainLintSheet.h"
#include "UI/NewWikiSheet/NewWikiSheet.h"
#include "UI/ReaderCapture/ReaderCaptureSheet.h"

#include <QDialog>
#include <QEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// The flag only states a wish, which presentSheets then acts on. While a sheet earlier in its
// order is wanted, a set flag just waits.
void MeetingRootView::setShowReaderCapture(bool shown)
{
    showReaderCapture_ = shown;
    presentSheets();
}

void MeetingRootView::setShowCommandKSearch(bool shown)
{
    showCommandKSearch_ = shown;
    presentSheets();
}

// Brings the open sheet in line with the state: the first condition that holds names the wanted
// sheet, and a change of name closes the old sheet before the new one opens. It can be called
// after any change of a condition.
void MeetingRootView::presentSheets()
{
    QString wanted;
    if (state_->showConsentDialog()) {
        wanted = QStringLiteral("consent");
    } else if (state_->showBuildIndexSheet()) {
        wanted = QStringLiteral("buildIndex");
    } else if (state_->showNewWikiSheet()) {
        wanted = QStringLiteral("newWiki");
    } else if (showReaderCapture_) {
        wanted = QStringLiteral("readerCapture");
    } else if (showCommandKSearch_) {
        wanted = QStringLiteral("commandKSearch");
    } else if (askPanelModel_ && askPanelModel_->showQAMentionSheet()) {
        wanted = QStringLiteral("qaMention");
    } else if (const auto run = lintFlow_->secondBrainLintRun()) {
        // one sheet per pass: a new pass replaces the sheet of the finished one
        wanted = QStringLiteral("secondBrainLint:") + run->id().toString(QUuid::WithoutBraces);
    } else {
        wanted = homeSheetWanted();
    }
    // The wanted sheet is already up. Without this test a repeated call would close it and build
    // it again, losing its state.
    if (sheet_ && wanted == sheetName_) {
        return;
    }
    // Runs after the choice is made, because it also clears the view's own flag of the sheet it
    // closes. A reader capture pushed aside by the consent dialog therefore doesn't come back by
    // itself.
    dismissSheet();
    if (wanted == QStringLiteral("consent")) {
        presentDialog(
            ConsentDialogView::makeDialog(*state_, this), wanted, [this] { state_->setShowConsentDialog(false); });
    } else if (wanted == QStringLiteral("buildIndex")) {
        const IndexKind kind = state_->pendingBuildIndexKind();
        // a builder made only to choose the sheet, then dropped
        const bool hasBuilder = state_->onMakeIndexBuilder && state_->onMakeIndexBuilder(kind) != nullptr;
        if (hasBuilder) {
            // The sheet gets the kind as it is now, while the factory below reads the pending kind
            // each time it is called. It holds the state through a QPointer and returns null once
            // the state is gone.
            auto* sheet = new BuildIndexSheet(
                kind,
                [state = QPointer<MeetingWindowState>(state_)]() -> std::shared_ptr<IndexBuilding> {
                    if (!state || !state->onMakeIndexBuilder) {
                        return nullptr;
                    }
                    return state->onMakeIndexBuilder(state->pendingBuildIndexKind());
                },
                [this] {
                    state_->setShowBuildIndexSheet(false);
                    state_->loadIndexes();
                },
                this);
            presentDialog(sheet, wanted, [this] { state_->setShowBuildIndexSheet(false); });
        } else {
            auto* missing = new MissingAPIKeyView;
            missing->onClose = [this] { state_->setShowBuildIndexSheet(false); };
            missing->onOpenSettings = [this] {
                if (state_->onOpenSettings) {
                    state_->onOpenSettings();
                }
            };
            presentSheet(missing, wanted, [this] { state_->setShowBuildIndexSheet(false); });
        }
    } else if (wanted == QStringLiteral("newWiki")) {
        presentDialog(new NewWikiSheet(*state_, this), wanted, [this] { state_->setShowNewWikiSheet(false); });
    } else if (wanted == QStringLiteral("readerCapture")) {
        auto* reader = new ReaderCaptureSheet(
            MeetingWindowState::saveDirectory(),
            [this](const QString& fileURL) {
                state_->openFile(fileURL);
                state_->loadHistory();
            },
            {}, this);
        reader->setObjectName(QStringLiteral("ReaderCaptureSheet"));
        presentDialog(reader, wanted, [this] { showReaderCapture_ = false; });
    } else if (wanted == QStringLiteral("commandKSearch")) {
        // question mode: the question goes to the ask panel through the pending prompt
        auto* search = new CommandKSearchSheet(
            *state_, {}, [this](const QString& question) { state_->setPendingQAPrompt(question); }, this);
        presentDialog(search, wanted, [this] { showCommandKSearch_ = false; });
        followThemeIn(search);
    } else if (wanted == QStringLiteral("qaMention")) {
        // attach mode: the entry becomes an attachment of the next question, once per id
        auto* search = new CommandKSearchSheet(
            *state_, [this](const CommandKHaystackEntry& entry) { askPanelModel_->pickAttachment(entry); }, {}, this);
        presentDialog(search, wanted, [this] { askPanelModel_->setShowQAMentionSheet(false); });
        followThemeIn(search);
    } else if (wanted.startsWith(QStringLiteral("secondBrainLint:"))) {
        // This is the run whose id went into the name. The dismissal handler holds it strongly, so
        // close gets the run this sheet was shown for, even if the flow has moved on to another.
        const auto run = lintFlow_->secondBrainLintRun();
        // dismissing the sheet (allowed only while the pass is not running) acts as Close
        presentDialog(secondBrainLintSheet(run), wanted, [this, run] { lintFlow_->close(*run); });
    } else {
        presentHomeSheet(wanted);
    }
}

std::shared_ptr<SecondBrainLintRun> MeetingRootView::secondBrainLintRun() const
{
    return lintFlow_->secondBrainLintRun();
}

// The callbacks hold the run weakly: they don't keep it alive, and they do nothing once it is
// gone. lock keeps it alive for the length of the call.
SecondBrainLintSheet* MeetingRootView::secondBrainLintSheet(const std::shared_ptr<SecondBrainLintRun>& run)
{
    const std::weak_ptr<SecondBrainLintRun> weak = run;
    return new SecondBrainLintSheet(
        run,
        [this, weak] {
            if (const auto shown = weak.lock()) {
                lintFlow_->cancel(*shown);
            }
        },
        [this, weak] {
            if (const auto shown = weak.lock()) {
                applySecondBrainLint(*shown);
            }
        },
        [this, weak] {
            if (const auto shown = weak.lock()) {
                lintFlow_->close(*shown);
            }
        },
        this);
}

void MeetingRootView::applySecondBrainLint(SecondBrainLintRun& run)
{
    lintFlow_->applySecondBrainLint(run);
}

// Wraps a plain widget in a dialog so that it can go through presentDialog. The layout makes the
// dialog the owner of the content, which is deleted with it on close. The object name is built
// from the sheet's, so "buildIndex" gives "buildIndexSheet".
void MeetingRootView::presentSheet(QWidget* content, const QString& name, std::function<void()> onDismissed)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(name + QStringLiteral("Sheet"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(content);
    dialog->resize(520, 320);
    presentDialog(dialog, name, std::move(onDismissed));
}

namespace {

// The window is made anew when its first web view arrives (it switches to OpenGL composition).
// A sheet open at that moment stays attached to the old window and is left behind the new one,
// where nothing can reach it while it blocks the window: this puts it back on top of its window.
class SheetReattacher : public QObject {
public:
    // A child of the top-level widget, it lives as long as that does. It asks for the sheet
    // through a function each time, since sheets come and go meanwhile.
    SheetReattacher(QWidget* topLevel, std::function<QDialog*()> sheet)
        : QObject(topLevel)
        , topLevel_(topLevel)
        , sheet_(std::move(sheet))
    {
        setObjectName(QStringLiteral("meetingRootSheetReattacher"));
        topLevel->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == topLevel_ && event->type() == QEvent::WinIdChange) {
            // Put off to the next pass of the event loop, so that the window change is finished
            // before the handles are used. With this object as the context, the call lapses if the
            // filter is destroyed first.
            QTimer::singleShot(0, this, [this] { reattach(); });
        }
        return false;
    }

private:
    void reattach()
    {
        QDialog* dialog = sheet_();
        if (dialog == nullptr || !dialog->isVisible() || topLevel_->windowHandle() == nullptr
            || dialog->windowHandle() == nullptr) {
            return;
        }
        dialog->windowHandle()->setTransientParent(topLevel_->windowHandle());
        dialog->raise();
        dialog->activateWindow();
    }

    QWidget* topLevel_;
    std::function<QDialog*()> sheet_;
};

} // namespace

// Registers the dialog as the open sheet and shows it without blocking: open returns at once and
// the end comes through finished. onDismissed runs when the dialog ends on its own, not when
// dismissSheet closes it.
void MeetingRootView::presentDialog(QDialog* dialog, const QString& name, std::function<void()> onDismissed)
{
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* topLevel = window();
    // One reattacher serves each top-level widget and is found by its object name, which must stay
    // the same as the one set in its constructor.
    if (topLevel->findChild<QObject*>(QStringLiteral("meetingRootSheetReattacher"), Qt::FindDirectChildrenOnly)
        == nullptr) {
        new SheetReattacher(topLevel,
            [root = QPointer<MeetingRootView>(this)]() -> QDialog* { return root ? root->presentedSheet() : nullptr; });
    }
    sheet_ = dialog;
    sheetName_ = name;
    connect(dialog, &QDialog::finished, this, [this, dialog, onDismissed = std::move(onDismissed)] {
        // dismissSheet clears sheet_ before it closes the dialog, so the finished signal stops
        // here and can't clear the name or condition of the sheet that follows.
        if (sheet_ != dialog) {
            return;
        }
        // dismissed by the user (Escape, the window manager): the condition is cleared
        sheet_ = nullptr;
        sheetName_.clear();
        // Called last: if clearing the condition leads back to presentSheets, the old sheet is
        // already forgotten and another can open.
        onDismissed();
    });
    dialog->open();
}

// Closes the sheet from code, without onDismissed. The flags of the view's own sheets are cleared
// here instead; conditions held by the state, such as the consent dialog's, are left as they are.
void MeetingRootView::dismissSheet()
{
    if (!sheet_) {
        return;
    }
    QDialog* dialog = sheet_;
    if (sheetName_ == QStringLiteral("readerCapture")) {
        showReaderCapture_ = false;
    } else if (sheetName_ == QStringLiteral("commandKSearch")) {
        showCommandKSearch_ = false;
    } else if (sheetName_ == QStringLiteral("qaMention")) {
        // quietly: the caller presents what replaces it
        const QSignalBlocker quiet(askPanelModel_);
        askPanelModel_->setShowQAMentionSheet(false);
    }
    sheet_ = nullptr;
    sheetName_.clear();
    dialog->close();
}
