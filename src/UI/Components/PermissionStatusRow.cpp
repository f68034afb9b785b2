/*
 * Lays out a permission's line once and leaves its changing parts to showStatus, which derives the
 * symbol, its accessible name and the button's visibility from isGranted_. A click only runs the
 * caller's action; the row changes when the caller passes the new state to setGranted.
 */
#include "UI/Components/PermissionStatusRow.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

PermissionStatusRow::PermissionStatusRow(
    const QString& title, bool isGranted, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , isGranted_(isGranted)
    , action_(std::move(action))
{
    setObjectName(QStringLiteral("permissionStatusRow"));
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("permissionStatus"));
    status_->setFixedSize(16, 16);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("permissionTitle"));
    title_->setAccessibleName(title);
    title_->setFont(SettingsFonts::callout());
    row->addWidget(title_, 0, Qt::AlignVCenter);
    // Takes the spare width, which keeps the button at the far edge.
    row->addStretch(1);
    grant_ = new QPushButton(QStringLiteral("Grant"), this);
    grant_->setObjectName(QStringLiteral("grantButton"));
    grant_->setAccessibleName(QStringLiteral("Grant"));
    grant_->setFont(SettingsFonts::caption(QFont::DemiBold));
    // Starts from the button's own palette, so only the two roles set below differ from it.
    QPalette orange = grant_->palette();
    orange.setColor(QPalette::Button, ThemeColors::underWhiteText(ThemeColors::systemOrange()));
    orange.setColor(QPalette::ButtonText, Qt::white);
    grant_->setPalette(orange);
    // A button's background role is QPalette::Button, so Qt fills its rectangle with the orange
    // before the style draws on top.
    grant_->setAutoFillBackground(true);
    row->addWidget(grant_, 0, Qt::AlignVCenter);
    connect(grant_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row built without an action ignores the
        // click.
        if (action_) {
            action_();
        }
    });
    // Has to come after the label and the button exist, since it writes to both.
    showStatus();
}

void PermissionStatusRow::setGranted(bool granted)
{
    if (granted != isGranted_) {
        isGranted_ = granted;
        showStatus();
    }
}

void PermissionStatusRow::showStatus()
{
    const QString symbol = isGranted_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
    const QColor color = isGranted_ ? ThemeColors::systemGreen() : ThemeColors::systemRed();
    // The size matches the label's fixed 16 by 16.
    status_->setPixmap(SymbolIcon::tinted(symbol, color, 16));
    status_->setAccessibleName(isGranted_ ? QStringLiteral("Granted") : QStringLiteral("Not granted"));
    // A layout skips hidden widgets, so a granted row gives the button's room to the stretch.
    grant_->setVisible(!isGranted_);
}
