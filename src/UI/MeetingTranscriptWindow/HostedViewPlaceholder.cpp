/*
 * Lays out a bold name and an optional detail line, centred between two stretches. Subclasses set
 * the detail and can add their own widgets through stack(), which returns the same column.
 */
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

HostedViewPlaceholder::HostedViewPlaceholder(const QString& viewName, QWidget* parent, MeetingWindowState* state)
    : QWidget(parent)
    , state_(state)
    , stack_(new QVBoxLayout(this))
    , detail_(new QLabel)
{
    // Also the storage behind viewName(), so changing the object name changes what that returns.
    setObjectName(viewName);
    setAccessibleName(viewName);
    auto* name = new QLabel(viewName);
    name->setObjectName(QStringLiteral("hostedViewName"));
    name->setAccessibleName(viewName);
    name->setAlignment(Qt::AlignCenter);
    QFont font = name->font();
    font.setBold(true);
    name->setFont(font);
    detail_->setObjectName(QStringLiteral("hostedViewDetail"));
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    detail_->hide();
    stack_->addStretch(1);
    stack_->addWidget(name);
    stack_->addWidget(detail_);
    stack_->addStretch(1);
}

void HostedViewPlaceholder::setDetail(const QString& text)
{
    detail_->setText(text);
    detail_->setAccessibleName(text);
    // An empty text hides the line, so it takes no space in the column.
    detail_->setVisible(!text.isEmpty());
}

QString HostedViewPlaceholder::detail() const
{
    return detail_->text();
}
