/*
 * Copies a text at the click and confirms it in its own caption. The click runs copy(), which asks
 * the callback for the text, shows the copied state and leaves a timer to restore the label.
 */
#include "UI/Components/CopyButton.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/PasteboardService.h"
#include "UI/Components/SymbolIcon.h"

#include <QPointer>
#include <QTimer>

CopyButton::CopyButton(std::function<QString()> text, const QString& label, QWidget* parent)
    : QToolButton(parent)
    , text_(std::move(text))
    , label_(label)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont small = font();
    small.setPointSizeF(11);
    setFont(small);
    setIconSize(QSize(11, 11));
    setObjectName(QStringLiteral("copyButton"));
    // Gives the button its first caption, accessible name and icon.
    setCopied(false);
    connect(this, &QToolButton::clicked, this, &CopyButton::copy);
}

void CopyButton::copy()
{
    if (const auto& pasteboard = DesktopPlatform::services().pasteboard) {
        pasteboard->clearContents();
        // An empty callback puts an empty string on the clipboard.
        pasteboard->setString(text_ ? text_() : QString());
    }
    setCopied(true);
    // a later click's reset does not cancel this one
    QTimer::singleShot(copiedDurationMs, this, [self = QPointer<CopyButton>(this)] {
        if (self) {
            self->setCopied(false);
        }
    });
}

// Caption, accessible name and icon change only here, so the three stay in step with the flag.
void CopyButton::setCopied(bool copied)
{
    copied_ = copied;
    const QString title = copied ? copiedTitle() : label_;
    setText(title);
    setAccessibleName(title);
    setIcon(SymbolIcon::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
}
