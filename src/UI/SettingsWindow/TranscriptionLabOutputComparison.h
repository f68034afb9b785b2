#pragma once
#include <QWidget>

#include <functional>

class QLabel;

// The before-and-after block of one lab stage, top to bottom: `originalTitle` over the original
// content, the options, the action row, and `newTitle` over the new output while `hasNewOutput`
// holds, else over the `placeholder` text. The four contents come from builders the page passes;
// the new output's builder is never called without a new output. The comparison calls nothing.
class TranscriptionLabOutputComparison : public QWidget {
    Q_OBJECT

public:
    using ViewBuilder = std::function<QWidget*()>;

    TranscriptionLabOutputComparison(QString originalTitle, QString newTitle, bool hasNewOutput, QString placeholder,
        const ViewBuilder& originalContent, const ViewBuilder& optionsContent, const ViewBuilder& actionContent,
        const ViewBuilder& newOutputContent, QWidget* parent = nullptr);

    bool hasNewOutput() const { return hasNewOutput_; }
    // The new output's widget; null while there is none.
    QWidget* newOutputContent() const { return newOutputContent_; }
    // The placeholder's label; null while there is a new output.
    QLabel* placeholderLabel() const { return placeholderLabel_; }

private:
    bool hasNewOutput_;
    QWidget* newOutputContent_ = nullptr;
    QLabel* placeholderLabel_ = nullptr;
};
