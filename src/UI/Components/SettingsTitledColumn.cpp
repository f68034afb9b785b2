/*
 * Puts a title label over a nested layout, which `addWidget` and the callers of `contentLayout`
 * fill.
 */
#include "UI/Components/SettingsTitledColumn.h"

#include <QLabel>

SettingsTitledColumn::SettingsTitledColumn(
    const QString& title, const QFont& titleFont, int spacing, const QString& objectName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    title_ = new QLabel(title, this);
    title_->setObjectName(objectName + QStringLiteral("Title"));
    title_->setAccessibleName(title);
    title_->setFont(titleFont);
    column->addWidget(title_, 0, Qt::AlignLeft);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addLayout(content_);
}

void SettingsTitledColumn::addWidget(QWidget* widget)
{
    // The alignment keeps a control at its preferred width; one that should fill the column goes
    // into `contentLayout()` without an alignment.
    content_->addWidget(widget, 0, Qt::AlignLeft);
}
