// The block editor under real X keys and clicks: commit and cancel keys, line breaks, focus loss,
// outside text changes and the focus it takes once it sits in a window.
#include "UI/MainWindow/BlockKeyboardTextEditor.h"

#include "IndexViewTestWindow.h"
#include "LabViewTestWindow.h"
#include "support/QtPrinters.h"
#include "support/XTestKeyboard.h"

#include <QApplication>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// An editor bound to `bound`, counting its commits and cancels.
class EditorRig {
public:
    // The editor is made in the body, after the members have been built, because its callbacks
    // reach the text and both lists through this.
    explicit EditorRig(const QString& text)
        : bound(text)
    {
        editor = new BlockKeyboardTextEditor(
            binding(), [this] { commits.append(bound); }, [this] { cancels.append(bound); });
    }

    // Both closures work on the rig's own string, so a test can read it to see what typing wrote,
    // or assign it to play a change from outside. Assigning it does not by itself tell the editor;
    // that takes updateView().
    BlockKeyboardTextEditor::Binding binding()
    {
        return { [this] { return bound; }, [this](const QString& text) { bound = text; } };
    }
    // Shows the editor in a window and waits for the focus it asks for.
    bool show()
    {
        window = std::make_unique<LabViewTestWindow>(editor);
        return window->isReady() && spinUntil([this] { return editor->textView()->hasFocus(); });
    }
    // The key travels through the X server and comes back as an event, so the loop is pumped
    // afterwards to let the editor handle it before the test looks.
    void tap(unsigned long keysym, unsigned long modifier = 0)
    {
        keyboard.tapKeysym(keysym, modifier);
        xtestpointer::pumpEvents(60);
    }
    void type(const QByteArray& text)
    {
        keyboard.type(text);
        xtestpointer::pumpEvents(60);
    }

    QString bound;
    QStringList commits;
    QStringList cancels;
    BlockKeyboardTextEditor* editor;
    std::unique_ptr<LabViewTestWindow> window;
    XTestKeyboard keyboard;
};

} // namespace

TEST(BlockKeyboardTextEditor, TypingReachesTheBindingAndReturnThenFocusLossCommitsOnce)
{
    EditorRig rig(QStringLiteral("Heavy"));
    ASSERT_TRUE(rig.show());
    rig.type(" anvil");
    EXPECT_EQ(rig.bound, QStringLiteral("Heavy anvil"));
    rig.tap(XK_Return);
    // The commit callback copies the bound text at the moment it runs, so this list would show an
    // older text if the commit came before the write to the binding.
    EXPECT_EQ(rig.commits, QStringList { QStringLiteral("Heavy anvil") })
        << "the binding holds the text when the commit runs";
    clickAt(centreOf(rig.window->elsewhere()));
    xtestpointer::pumpEvents(100);
    // Checked first because the commit count below says nothing unless the focus really left the
    // editor.
    ASSERT_TRUE(rig.window->elsewhere()->hasFocus());
    EXPECT_EQ(rig.commits.size(), 1);
    EXPECT_TRUE(rig.cancels.isEmpty());
    // Focus goes back to the editor on purpose, so that Escape reaches it after its commit and
    // could still produce a cancel.
    rig.editor->textView()->setFocus();
    xtestpointer::pumpEvents(60);
    rig.tap(XK_Escape);
    EXPECT_TRUE(rig.cancels.isEmpty()) << "a closed editor reports nothing more";
}

TEST(BlockKeyboardTextEditor, EscapeThenFocusLossOnlyCancels)
{
    EditorRig rig(QStringLiteral("Heavy"));
    ASSERT_TRUE(rig.show());
    rig.type("!");
    rig.tap(XK_Escape);
    // Escape leaves the typed text in the binding: the cancel sees "Heavy!", not the "Heavy" the
    // editor began with.
    EXPECT_EQ(rig.cancels, QStringList { QStringLiteral("Heavy!") });
    clickAt(centreOf(rig.window->elsewhere()));
    xtestpointer::pumpEvents(100);
    rig.tap(XK_Return);
    EXPECT_TRUE(rig.commits.isEmpty());
    EXPECT_EQ(rig.cancels.size(), 1);
}

TEST(BlockKeyboardTextEditor, ShiftWithReturnOrKeypadEnterAddsALineAndKeepsEditing)
{
    EditorRig rig(QStringLiteral("a"));
    ASSERT_TRUE(rig.show());
    rig.tap(XK_Return, XK_Shift_L);
    rig.type("b");
    // The keypad's Enter is a different key symbol from Return, so it is tried on its own, both
    // with Shift here and without it at the end.
    rig.tap(XK_KP_Enter, XK_Shift_L);
    rig.type("c");
    EXPECT_EQ(rig.bound, QStringLiteral("a\nb\nc"));
    EXPECT_TRUE(rig.commits.isEmpty());
    EXPECT_TRUE(rig.editor->textView()->hasFocus());
    rig.tap(XK_KP_Enter);
    EXPECT_EQ(rig.commits, QStringList { QStringLiteral("a\nb\nc") });
}

TEST(BlockKeyboardTextEditor, AClickElsewhereCommits)
{
    EditorRig rig(QStringLiteral("Heavy"));
    ASSERT_TRUE(rig.show());
    rig.type(" iron");
    // Lets the double-click interval run out, so the coming click is not paired with an earlier
    // one.
    waitOutDoubleClick();
    clickAt(centreOf(rig.window->elsewhere()));
    ASSERT_TRUE(spinUntil([&] { return !rig.commits.isEmpty(); }));
    EXPECT_EQ(rig.commits, QStringList { QStringLiteral("Heavy iron") });
    EXPECT_TRUE(rig.cancels.isEmpty());
}

TEST(BlockKeyboardTextEditor, AnOutsideChangeReplacesTheTextAndAnEqualOneSetsNothing)
{
    EditorRig rig(QStringLiteral("Heavy"));
    ASSERT_TRUE(rig.show());
    rig.bound = QStringLiteral("Replaced from outside");
    // The view takes over an outside change only in this call, which compares its text with the
    // binding and counts a replacement when they differ.
    rig.editor->updateView();
    EXPECT_EQ(rig.editor->textView()->toPlainText(), QStringLiteral("Replaced from outside"));
    EXPECT_EQ(rig.editor->textReplacements(), 1);
    rig.editor->updateView();
    rig.type("!");
    // By now the typed "!" is in both the view and the binding, so they are equal and the count
    // stays at 1. Setting the same text again would reset the caret and the undo history in the
    // middle of typing.
    rig.editor->updateView();
    EXPECT_EQ(rig.editor->textReplacements(), 1) << "the user's own typing is never set back";
    // The "!" landed after the last character, so the caret stands at the end of the text after a
    // replacement.
    EXPECT_EQ(rig.bound, QStringLiteral("Replaced from outside!"));
}

TEST(BlockKeyboardTextEditor, FocusComesOnTheFirstUpdateInAWindowAndIsAskedOnce)
{
    EditorRig rig(QStringLiteral("Heavy"));
    rig.editor->updateView();
    // An update outside a window must leave this flag set, or the request for focus would be used
    // up before it could work.
    EXPECT_TRUE(rig.editor->coordinator()->needsInitialFocus) << "not in a window yet";
    ASSERT_TRUE(rig.show());
    EXPECT_FALSE(rig.editor->coordinator()->needsInitialFocus);
    EXPECT_TRUE(rig.editor->textView()->hasFocus());

    rig.window->elsewhere()->setFocus();
    xtestpointer::pumpEvents(60);
    // Updates can come at any time while the user works in another widget, so this one must not
    // pull the focus back.
    rig.editor->updateView();
    xtestpointer::pumpEvents(60);
    EXPECT_TRUE(rig.window->elsewhere()->hasFocus()) << "the request is not repeated";
}

TEST(BlockKeyboardTextEditor, ItsTextViewIsPlainTransparentWrappedAndUndoable)
{
    EditorRig rig(QStringLiteral("Heavy"));
    ASSERT_TRUE(rig.show());
    QPlainTextEdit* view = rig.editor->textView();
    EXPECT_EQ(view->font().pixelSize(), 14);
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // A QTextDocument has a margin of 4 unless told otherwise, so zero has to be set explicitly.
    EXPECT_EQ(view->document()->documentMargin(), 0.0);
    EXPECT_EQ(view->palette().color(QPalette::Base).alpha(), 0);
    // Double hyphens and straight quotes are what smart punctuation would turn into a dash and
    // curly quotes.
    rig.type("--\"x\"");
    EXPECT_EQ(rig.bound, QStringLiteral("Heavy--\"x\"")) << "nothing substituted";
    rig.tap(XK_z, XK_Control_L);
    // How much one undo step takes back is left open; it only has to change the typed text and
    // keep the original "Heavy".
    EXPECT_NE(rig.bound, QStringLiteral("Heavy--\"x\""));
    EXPECT_TRUE(rig.bound.startsWith(QStringLiteral("Heavy")));
}
