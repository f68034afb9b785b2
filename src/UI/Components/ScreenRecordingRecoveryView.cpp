/*
 * Stacks a wrapping red caption over a button and hands each click to the callback given at
 * construction.
 */
#include "UI/Components/ScreenRecordingRecoveryView.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/ThemeColors.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ScreenRecordingRecoveryView::ScreenRecordingRecoveryView(std::function<void()> onOpenSettings, QWidget* parent)
    : QWidget(parent)
    , onOpenSettings_(std::move(onOpenSettings))
{
    setObjectName(QStringLiteral("screenRecordingRecovery"));
    setAccessibleName(message());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* notice = new QLabel(message(), this);
    notice->setObjectName(QStringLiteral("screenRecordingMessage"));
    notice->setAccessibleName(message());
    notice->setFont(SettingsFonts::caption());
    notice->setWordWrap(true);
    SettingsFonts::makeColored(notice, ThemeColors::systemRed());
    column->addWidget(notice);
    auto* open = new QPushButton(QStringLiteral("How to Allow Window Capture"), this);
    open->setObjectName(QStringLiteral("openScreenRecordingSettings"));
    open->setAccessibleName(open->text());
    open->setFont(SettingsFonts::caption());
    // Without an alignment the layout would stretch the button across the whole column.
    column->addWidget(open, 0, Qt::AlignLeft);
    // The view is the connection's context, so the lambda cannot run after the view is destroyed.
    // Calling an empty std::function throws, so a view made without an action ignores the click.
    connect(open, &QPushButton::clicked, this, [this] {
        if (onOpenSettings_) {
            onOpenSettings_();
        }
    });
}
