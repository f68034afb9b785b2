/*
 * Builds a fixed-width notice from a title row, a wrapped explanation and two buttons, and turns
 * their clicks into calls on the callbacks its owner has set. Both buttons end in dismiss(), which
 * does no more than call `onClose`: the view neither hides nor deletes itself, so taking it off
 * the screen is the owner's part. The callbacks are looked up at the click, so they may be set any
 * time after construction.
 */
#include "UI/MainWindow/MissingAPIKeyView.h"

#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MissingAPIKeyView::MissingAPIKeyView(QWidget* parent)
    : QWidget(parent)
    , cancel_(SheetControls::button(QStringLiteral("cancel"), QStringLiteral("Cancel")))
    , openSettings_(SheetControls::button(QStringLiteral("openSettings"), QStringLiteral("Open Settings")))
{
    setObjectName(QStringLiteral("MissingAPIKeyView"));
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* titleRow = SheetControls::row(8);
    auto* key = new QLabel;
    key->setObjectName(QStringLiteral("keyIcon"));
    key->setPixmap(SymbolIcon::icon(QStringLiteral("key")).pixmap(16, 16));
    titleRow->addWidget(key);
    QFont titleFont = font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    titleRow->addWidget(
        SheetControls::label(QStringLiteral("title"), QStringLiteral("Claude API key required"), titleFont));
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    QFont bodyFont = font();
    bodyFont.setPixelSize(12);
    auto* body = SheetControls::label(QStringLiteral("explanation"),
        QStringLiteral("Index building uses Claude (Anthropic API). Add your API key in Settings \u2192 Meeting "
                       "Transcript \u2192 Cloud API."),
        bodyFont);
    body->setWordWrap(true);
    body->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(body);

    auto* buttons = SheetControls::row(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    SheetControls::makeProminent(openSettings_, ThemeColors::systemOrange());
    openSettings_->setDefault(true);
    buttons->addWidget(openSettings_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &MissingAPIKeyView::dismiss);
    // dismiss() still reads a member after `onOpenSettings` returns, so that callback must not
    // delete the view directly.
    connect(openSettings_, &QPushButton::clicked, this, [this] {
        if (onOpenSettings) {
            onOpenSettings();
        }
        dismiss();
    });
}

void MissingAPIKeyView::dismiss()
{
    // Calling an empty std::function throws, so an owner that sets no `onClose` gets a click
    // without effect.
    if (onClose) {
        onClose();
    }
}
