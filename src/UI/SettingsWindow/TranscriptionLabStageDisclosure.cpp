/*
 * Builds a card with a permanent content column under a header that is replaced on each refresh. A
 * click passes the negated flag to the setter and then refreshes, so the card shows what the
 * getter returns afterwards, even if the setter did not take the change. Both closures must be
 * callable, the getter already during construction.
 */
#include "UI/SettingsWindow/TranscriptionLabStageDisclosure.h"

#include "UI/SettingsWindow/TranscriptionLabCardBackground.h"
#include "UI/SettingsWindow/TranscriptionLabStageHeaderButton.h"

#include <QVBoxLayout>

TranscriptionLabStageDisclosure::TranscriptionLabStageDisclosure(QString title, QWidget* summaryContent,
    QWidget* content, std::function<bool()> isExpanded, std::function<void(bool)> setIsExpanded, QWidget* parent)
    : QWidget(parent)
    , title_(std::move(title))
    , summaryContent_(summaryContent)
    , content_(content)
    , isExpanded_(std::move(isExpanded))
    , setIsExpanded_(std::move(setIsExpanded))
{
    setObjectName(QStringLiteral("stageDisclosure"));
    setAccessibleName(title_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    contentColumn_ = new QWidget(this);
    contentColumn_->setObjectName(QStringLiteral("stageContent"));
    auto* contentLayout = new QVBoxLayout(contentColumn_);
    contentLayout->setContentsMargins(0, 14, 0, 0);
    contentLayout->setSpacing(16);
    if (content_ != nullptr) {
        contentLayout->addWidget(content_);
    }
    column->addWidget(contentColumn_);
    refresh();
}

void TranscriptionLabStageDisclosure::refresh()
{
    // Read once, so that the chevron and the visibility of the content cannot disagree.
    const bool expanded = isExpanded_();
    // the header only shows the flag it is made with: a new one for every state
    auto* header = new TranscriptionLabStageHeaderButton(title_, expanded, summaryContent_, [this] {
        setIsExpanded_(!isExpanded_());
        // the clicked header goes later: it is still delivering this click
        refresh();
    });
    auto* column = static_cast<QVBoxLayout*>(layout());
    // By now the new header has taken the summary widget as its child, so deleting the old header
    // leaves the summary alive. Hiding is immediate because the deferred deletion waits for the
    // event loop.
    if (header_ != nullptr) {
        column->removeWidget(header_);
        header_->hide();
        header_->deleteLater();
    }
    header_ = header;
    header_->setParent(this);
    // Index 0 keeps the header above the content column, which is already in the layout on the
    // first call.
    column->insertWidget(0, header_);
    contentColumn_->setVisible(expanded);
}

void TranscriptionLabStageDisclosure::paintEvent(QPaintEvent*)
{
    TranscriptionLabCardBackground::paint(*this, 0.45, true);
}
