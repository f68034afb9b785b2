#pragma once
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QTextEdit;

// Told by the editor's text view about its commit and cancel keys.
class KeyHandlingTextViewDelegate {
public:
    virtual ~KeyHandlingTextViewDelegate() = default;
    virtual void commitEditing(QPlainTextEdit* from) = 0;
    virtual void cancelEditing(QPlainTextEdit* from) = 0;
};

// The in-place plain-text editor of one page block: Return and keypad Enter commit, Escape
// cancels, Shift+Return and Shift+Enter insert a line break, and losing the keyboard focus (a
// click elsewhere) commits. At most one of commit and cancel is reported, once. It edits a bound
// text and knows nothing of pages: the owner calls `updateView()` whenever the bound text may have
// changed; the view's text is replaced only when it differs. The editor asks for the keyboard
// focus once, on its first update while it sits in a window. It grows with its text (no scroll
// bars) from the least height it is given. Main thread.
class BlockKeyboardTextEditor : public QWidget {
public:
    // Two-way binding to the edited text.
    struct Binding {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };

    // A plain-text view that hands Escape, Return and keypad Enter to its key handler.
    class KeyHandlingTextView : public QPlainTextEdit {
    public:
        explicit KeyHandlingTextView(QWidget* parent = nullptr);
        QPointer<QObject> keyHandlerObject;
        KeyHandlingTextViewDelegate* keyHandler = nullptr;
        std::function<void()> onEndEditing;

    protected:
        void keyPressEvent(QKeyEvent* event) override;
        void focusOutEvent(QFocusEvent* event) override;

    private:
        KeyHandlingTextViewDelegate* handler() const { return keyHandlerObject ? keyHandler : nullptr; }
    };

    class Coordinator : public QObject, public KeyHandlingTextViewDelegate {
    public:
        Coordinator(Binding text, std::function<void()> onCommit, std::function<void()> onCancel);

        Binding text;
        std::function<void()> onCommit;
        std::function<void()> onCancel;
        bool needsInitialFocus = true;
        bool isClosing = false;

        void textDidChange(QPlainTextEdit* view);
        void textDidEndEditing(QPlainTextEdit* view);
        void commitEditing(QPlainTextEdit* from) override;
        void cancelEditing(QPlainTextEdit* from) override;
    };

    BlockKeyboardTextEditor(
        Binding text, std::function<void()> onCommit, std::function<void()> onCancel, QWidget* parent = nullptr);

    // Refreshes the binding and closures and brings the view in line with the bound text.
    void updateView(Binding text, std::function<void()> onCommit, std::function<void()> onCancel);
    void updateView();
    // Ends the editor without a commit or a cancel (its owner moved on).
    void dismiss() { coordinator_->isClosing = true; }
    void setMinimumEditHeight(int height);

    KeyHandlingTextView* textView() const { return view_; }
    Coordinator* coordinator() const { return coordinator_; }
    // How often the view's text was replaced from the binding.
    int textReplacements() const { return textReplacements_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitHeight();

    Coordinator* coordinator_;
    KeyHandlingTextView* view_;
    int minimumEditHeight_ = 0;
    int textReplacements_ = 0;
};
