/*
 * Edits one block of text in place through three cooperating parts. The text view turns keys and
 * focus loss into calls on the coordinator, which writes the text to the binding and then reports
 * a commit or a cancel. The outer widget wires the two together, pulls outside changes of the
 * bound text into the view and fits its own minimum height to the text. The coordinator's closing
 * flag is shared by every way of ending, so the first one wins.
 */
#include "UI/MainWindow/BlockKeyboardTextEditor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

BlockKeyboardTextEditor::KeyHandlingTextView::KeyHandlingTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

void BlockKeyboardTextEditor::KeyHandlingTextView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Escape:
        if (auto* keys = handler()) {
            keys->cancelEditing(this);
        }
        // Accepted even with no handler, so the key does not travel on to a parent widget that may
        // also react to it.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift) {
            insertPlainText(QStringLiteral("\n"));
        } else if (auto* keys = handler()) {
            keys->commitEditing(this);
        }
        event->accept();
        return;
    default:
        QPlainTextEdit::keyPressEvent(event);
    }
}

void BlockKeyboardTextEditor::KeyHandlingTextView::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    // Another window or a menu taking the keyboard for a moment does not end the edit.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        return;
    }
    if (onEndEditing) {
        onEndEditing();
    }
}

BlockKeyboardTextEditor::Coordinator::Coordinator(
    Binding text, std::function<void()> onCommit, std::function<void()> onCancel)
    : text(std::move(text))
    , onCommit(std::move(onCommit))
    , onCancel(std::move(onCancel))
{
}

// Runs on every edit, so the binding follows the typing and is not first filled at commit.
void BlockKeyboardTextEditor::Coordinator::textDidChange(QPlainTextEdit* view)
{
    if (view != nullptr && text.set) {
        text.set(view->toPlainText());
    }
}

// Focus loss counts as a commit unless the edit has already ended, as when the owner hides the
// editor in answer to Return.
void BlockKeyboardTextEditor::Coordinator::textDidEndEditing(QPlainTextEdit* view)
{
    if (isClosing || view == nullptr) {
        return;
    }
    commitEditing(view);
}

void BlockKeyboardTextEditor::Coordinator::commitEditing(QPlainTextEdit* from)
{
    if (isClosing) {
        return;
    }
    // Set before the callbacks, because these may take the focus away or remove the editor and so
    // lead back here. No method here clears it again.
    isClosing = true;
    // The binding gets the final text first, so that onCommit can read it from there.
    if (text.set) {
        text.set(from->toPlainText());
    }
    if (onCommit) {
        onCommit();
    }
}

// Cancelling writes the current text to the binding too, and does not bring back the earlier text;
// onCancel alone tells the owner that this was not a commit.
void BlockKeyboardTextEditor::Coordinator::cancelEditing(QPlainTextEdit* from)
{
    if (isClosing) {
        return;
    }
    isClosing = true;
    if (text.set) {
        text.set(from->toPlainText());
    }
    if (onCancel) {
        onCancel();
    }
}

BlockKeyboardTextEditor::BlockKeyboardTextEditor(
    Binding text, std::function<void()> onCommit, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , coordinator_(new Coordinator(std::move(text), std::move(onCommit), std::move(onCancel)))
    , view_(new KeyHandlingTextView)
{
    setObjectName(QStringLiteral("blockKeyboardTextEditor"));
    coordinator_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    view_->setObjectName(QStringLiteral("blockEditorTextView"));
    view_->setAccessibleName(QStringLiteral("Block text"));
    // Filled before textChanged is connected, so the initial text is not written back to the
    // binding.
    view_->setPlainText(coordinator_->text.get ? coordinator_->text.get() : QString());
    QFont font = QApplication::font();
    font.setPixelSize(14);
    view_->setFont(font);
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::WindowText));
    palette.setColor(QPalette::Base, Qt::transparent);
    view_->setPalette(palette);
    view_->viewport()->setAutoFillBackground(false);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setUndoRedoEnabled(true);
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->document()->setDocumentMargin(0);
    view_->setTabChangesFocus(false);
    // The interface pointer cannot notice the coordinator's deletion; the QPointer beside it can,
    // and the view uses the handler only while that is set.
    view_->keyHandlerObject = coordinator_;
    view_->keyHandler = coordinator_;
    // The coordinator became a child before the view did and is deleted first, so a late focus
    // loss must find a null pointer here.
    const QPointer<Coordinator> coordinator(coordinator_);
    view_->onEndEditing = [coordinator, view = view_] {
        if (coordinator) {
            coordinator->textDidEndEditing(view);
        }
    };
    connect(view_, &QPlainTextEdit::textChanged, coordinator_,
        [coordinator = coordinator_, view = view_] { coordinator->textDidChange(view); });
    connect(view_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] { fitHeight(); });
    fitHeight();
}

void BlockKeyboardTextEditor::updateView(Binding text, std::function<void()> onCommit, std::function<void()> onCancel)
{
    coordinator_->text = std::move(text);
    coordinator_->onCommit = std::move(onCommit);
    coordinator_->onCancel = std::move(onCancel);
    updateView();
}

void BlockKeyboardTextEditor::updateView()
{
    const QString bound = coordinator_->text.get ? coordinator_->text.get() : QString();
    if (view_->toPlainText() != bound) {
        ++textReplacements_;
        // Without the blocker, textChanged would write the text just read straight back to the
        // binding. The document layout's signals are not blocked, so the height still follows.
        const QSignalBlocker quiet(view_);
        view_->setPlainText(bound);
        view_->moveCursor(QTextCursor::End);
    }
    view_->keyHandlerObject = coordinator_;
    view_->keyHandler = coordinator_;
    QWidget* top = view_->window();
    // Focus is requested only inside a visible window that is not the editor itself. The flag
    // drops before the request is queued, so later updates do not take the keyboard again.
    if (coordinator_->needsInitialFocus && top != view_ && top != this && top->isVisible()) {
        coordinator_->needsInitialFocus = false;
        // Put off to the event loop, so that the current show or update finishes first; the view
        // may be gone by then.
        QTimer::singleShot(0, view_, [view = QPointer<KeyHandlingTextView>(view_)] {
            if (view) {
                view->window()->activateWindow();
                view->setFocus(Qt::OtherFocusReason);
                view->moveCursor(QTextCursor::End);
            }
        });
    }
}

void BlockKeyboardTextEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateView();
}

void BlockKeyboardTextEditor::setMinimumEditHeight(int height)
{
    minimumEditHeight_ = height;
    fitHeight();
}

void BlockKeyboardTextEditor::fitHeight()
{
    // The plain-text layout measures its document in lines.
    const qreal lines = view_->document()->documentLayout()->documentSize().height();
    // Three lines at a spacing of 17 need 3 * 17 + 4 = 55 pixels; a least height of 40 gives 55,
    // one of 80 stays 80.
    const int needed = int(std::ceil(lines * view_->fontMetrics().lineSpacing())) + 4;
    setMinimumHeight(std::max(minimumEditHeight_, needed));
}
