/*
 * Shows what was sent to the cleanup model and what came back in one window that is reused between
 * calls. show() creates the window the first time and afterwards only swaps in a fresh view from
 * makeView(), so size and position survive. The Done button, its shortcuts and the window's close
 * button all end in dismiss(), which hides the window without destroying it. The close button gets
 * there through eventFilter(), which depends on the filter show() installs on the new window.
 */
#include "UI/CleanupTranscriptWindowController.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// One titled block of selectable text.
QWidget* transcriptSection(const QString& title, const QString& text, const QString& name)
{
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = new QLabel(title);
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    auto* body = new QLabel;
    body->setObjectName(name);
    // Prompts and model output may contain tags or markup; plain text shows them literally, where
    // the default format could render them as rich text.
    body->setTextFormat(Qt::PlainText);
    body->setText(text);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(heading);
    layout->addWidget(body);
    return section;
}

} // namespace

CleanupTranscriptWindowController::CleanupTranscriptWindowController(QObject* parent)
    : QObject(parent)
{
}

CleanupTranscriptWindowController::~CleanupTranscriptWindowController()
{
    // The window has no parent that would delete it, so the controller does, and the current view
    // goes with it. Before the first show() the pointer is null and the delete does nothing.
    delete window_.data();
}

// Builds a complete new view for each transcript and returns it without a parent, so the caller
// has to put it into a layout.
QWidget* CleanupTranscriptWindowController::makeView(const TranscriptionLabCleanupTranscript& transcript)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("cleanupTranscriptView"));
    // Makes the content follow the width of the scroll area, so the long texts wrap instead of
    // running off to the side.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumSize(700, 560);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(20);
    const int padding = content->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    stack->setContentsMargins(padding, padding, padding, padding);

    auto* title = new QLabel(QStringLiteral("Cleanup Transcript"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title);

    auto* caption = new QLabel(QStringLiteral("This shows the exact content sent to the cleanup model for the current "
                                              "lab rerun and the exact raw text it returned."));
    caption->setWordWrap(true);
    QFont captionFont = caption->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    caption->setFont(captionFont);
    caption->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(caption);

    // The sent text reads as the heading line, the prompt, a blank line and then the input text.
    stack->addWidget(transcriptSection(QStringLiteral("Sent to cleanup model"),
        QStringLiteral("System prompt:\n") + transcript.prompt + QStringLiteral("\n\n") + transcript.inputText,
        QStringLiteral("sentText")));
    // The fallback stands in only when there is no output at all; an output that is present but
    // empty is shown as empty.
    stack->addWidget(transcriptSection(QStringLiteral("Returned by cleanup model"),
        transcript.rawModelOutput.value_or(fallbackText()), QStringLiteral("returnedText")));

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    QPointer<CleanupTranscriptWindowController> guard(this);
    connect(done, &QPushButton::clicked, this, [guard] {
        if (guard) {
            guard->dismiss();
        }
    });
    // The shortcut belongs to the button and so leaves with its view when show() replaces it. The
    // window context lets it fire wherever the focus is, including in the selectable texts.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), done);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, done, &QPushButton::click);
    // Qt gives the keypad's Enter a key code of its own, so it needs a second shortcut.
    auto* enterShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), done);
    enterShortcut->setContext(Qt::WindowShortcut);
    connect(enterShortcut, &QShortcut::activated, done, &QPushButton::click);
    row->addWidget(done);
    stack->addLayout(row);
    // Takes up spare height, so short texts stay at the top instead of spreading out.
    stack->addStretch(1);

    scroll->setWidget(content);
    return scroll;
}

void CleanupTranscriptWindowController::show(const TranscriptionLabCleanupTranscript& transcript)
{
    QWidget* view = makeView(transcript);
    if (window_) {
        auto* layout = window_->layout();
        if (hostingController_) {
            QWidget* old = hostingController_;
            layout->replaceWidget(old, view);
            old->hide();
            // Takes the old view and its shortcuts out of the window at once, since deleteLater()
            // frees it only when control returns to the event loop.
            old->setParent(nullptr);
            old->deleteLater();
        } else {
            layout->addWidget(view);
        }
        hostingController_ = view;
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("cleanupTranscriptWindow"));
    window->setWindowTitle(QStringLiteral("Cleanup Transcript"));
    // The window must outlive being closed, because the next show() reuses it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    hostingController_ = view;
    window->resize(760, 620);
    window->installEventFilter(this);
    // Centres only a newly made window. On a free area of 1920 by 1040 at the origin, a window of
    // 760 by 620 lands at (580, 210). Without a screen, the placement is left to the window
    // system.
    if (const QScreen* screen = window->screen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void CleanupTranscriptWindowController::dismiss()
{
    if (!window_) {
        return;
    }
    // Clears the focus while the window is still visible, so the focused widget has given it up
    // before the window hides.
    if (QWidget* focused = window_->focusWidget()) {
        focused->clearFocus();
    }
    window_->hide();
}

bool CleanupTranscriptWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close) {
        // the window is never closed, only hidden
        event->ignore();
        dismiss();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
