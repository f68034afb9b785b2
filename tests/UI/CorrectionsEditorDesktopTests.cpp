// One correction list typed with the real keyboard: every keystroke reaches the list and the
// bordered editor grows with it.
#include "UI/Components/CorrectionsEditor.h"

#include "UI/Components/BorderedTextEditor.h"

#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWindow>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(CorrectionsEditor, TypedKeysReachTheListAndItsEditorGrows)
{
    ::CorrectionsEditor list(
        QStringLiteral("Preferred transcriptions"), QStringLiteral("One preferred spelling per line"));
    QStringList edits;
    // Keeps the text carried by each signal, so that the last one can be compared with the final
    // list.
    QObject::connect(&list, &::CorrectionsEditor::textEdited, [&](const QString& text) { edits << text; });
    list.resize(420, list.sizeHint().height());
    list.show();
    ASSERT_TRUE(spinUntil([&] { return list.windowHandle() && list.windowHandle()->isExposed(); }));
    list.activateWindow();
    QPlainTextEdit* editor = list.textEditor()->editor();
    clickAt(editor->mapToGlobal(editor->rect().center()));
    // Synthetic keys go to whatever holds the keyboard focus, so typing must wait until the click
    // has given it to the editor.
    ASSERT_TRUE(spinUntil([&] { return editor->hasFocus(); }));

    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    constexpr unsigned returnKey = 36;
    // Each round types "a" and Return, releasing each key before the next. Six rounds give six
    // filled lines and an empty seventh, the one the height check counts.
    for (int line = 0; line < 6; ++line) {
        keys.press(XTestKeyboard::letterA);
        keys.release(XTestKeyboard::letterA);
        keys.press(returnKey);
        keys.release(returnKey);
    }
    // The keys come back as events through the display server, so the text is complete only after
    // the event loop has run for a while.
    ASSERT_TRUE(spinUntil([&] { return list.text() == QStringLiteral("a\na\na\na\na\na\n"); }))
        << list.text().toStdString();
    EXPECT_EQ(edits.last(), list.text());
    EXPECT_EQ(editor->height(), 160) << "seven lines reach the maximum";
    saveScreenshot(list.grab(), QStringLiteral("corrections-editor"));
}
