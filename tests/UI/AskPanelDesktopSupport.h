#pragma once
#include "UI/MainWindow/AskPanelView.h"

#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QLineEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

// Helpers of the ask panel's desktop suites.
namespace askpaneldesktop {

// Clicks into the question field, types the question and sends it with Return.
inline void typeQuestion(AskPanelView& panel, XTestKeyboard& keyboard, const QByteArray& question)
{
    QLineEdit* field = panel.questionField();
    clickAt(field->mapToGlobal(field->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    keyboard.typeText(question);
    ASSERT_TRUE(spinUntil([&] { return field->text() == QString::fromUtf8(question); }));
    keyboard.tapKeysym(XK_Return);
}

// The lines the trace shows, one per text block (a line of several text lines is one block with
// line separators); none while its document is empty.
inline QStringList traceLines(const QTextEdit& trace)
{
    QStringList lines;
    if (trace.document()->isEmpty()) {
        return lines;
    }
    for (QTextBlock block = trace.document()->begin(); block.isValid(); block = block.next()) {
        lines << block.text().replace(QChar::LineSeparator, u'\n');
    }
    return lines;
}

} // namespace askpaneldesktop
