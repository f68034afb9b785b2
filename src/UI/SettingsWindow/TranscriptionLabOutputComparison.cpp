/*
 * Stacks the parts of a before-and-after comparison in one column, using widgets that the caller's
 * builders create. The constructor runs the builders in the order the parts appear, and adding a
 * result to a layout gives it its parent. Whether the new output or the placeholder is shown is
 * settled during construction, so a page whose output arrives later needs a new comparison.
 */
#include "UI/SettingsWindow/TranscriptionLabOutputComparison.h"

#include "UI/Components/SettingsFonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Puts a heading over the content. With null content the heading stands alone. The block becomes
// the parent of the content, which may therefore arrive without one.
QWidget* comparisonBlock(const QString& title, const QString& objectName, QWidget* content, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(objectName);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(title, block);
    heading->setObjectName(objectName + QStringLiteral("Title"));
    heading->setFont(SettingsFonts::subheadline(QFont::Medium));
    column->addWidget(heading);
    if (content != nullptr) {
        column->addWidget(content);
    }
    return block;
}

QWidget* builtContent(const TranscriptionLabOutputComparison::ViewBuilder& builder)
{
    // Calling an empty std::function throws, so a builder that was not given counts as one that
    // returns null.
    return builder ? builder() : nullptr;
}

} // namespace

TranscriptionLabOutputComparison::TranscriptionLabOutputComparison(QString originalTitle, QString newTitle,
    bool hasNewOutput, QString placeholder, const ViewBuilder& originalContent, const ViewBuilder& optionsContent,
    const ViewBuilder& actionContent, const ViewBuilder& newOutputContent, QWidget* parent)
    : QWidget(parent)
    , hasNewOutput_(hasNewOutput)
{
    setObjectName(QStringLiteral("outputComparison"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(
        comparisonBlock(originalTitle, QStringLiteral("originalBlock"), builtContent(originalContent), this));
    // A null result adds nothing to the column, so no empty slot or extra spacing is left behind.
    if (QWidget* options = builtContent(optionsContent)) {
        column->addWidget(options);
    }
    if (QWidget* action = builtContent(actionContent)) {
        column->addWidget(action);
    }
    QWidget* newContent = nullptr;
    if (hasNewOutput_) {
        newOutputContent_ = builtContent(newOutputContent);
        newContent = newOutputContent_;
    } else {
        // Created without a parent; comparisonBlock puts it into the new block's layout, and the
        // block then owns it.
        placeholderLabel_ = new QLabel(placeholder);
        placeholderLabel_->setObjectName(QStringLiteral("newOutputPlaceholder"));
        placeholderLabel_->setAccessibleName(placeholder);
        placeholderLabel_->setFont(SettingsFonts::caption());
        placeholderLabel_->setWordWrap(true);
        newContent = placeholderLabel_;
    }
    QWidget* newBlock = comparisonBlock(newTitle, QStringLiteral("newBlock"), newContent, this);
    if (placeholderLabel_ != nullptr) {
        SettingsFonts::makeSecondary(placeholderLabel_);
    }
    column->addWidget(newBlock);
}
