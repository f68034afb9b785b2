#pragma once
#include <QToolButton>

#include <functional>

// A compact borderless button that puts a text on the clipboard: the "doc.on.doc" symbol with
// its label, then "Copied!" with "checkmark" for 2 s after a click. The text is evaluated at the
// click. Each click schedules its own reset, so a second click within the 2 s copies again and
// the caption returns 2 s after the earlier click. The clipboard is the desktop's pasteboard
// service; nothing is reported when it fails. Main thread.
class CopyButton : public QToolButton {
public:
    static constexpr int copiedDurationMs = 2000;
    static QString copiedTitle() { return QStringLiteral("Copied!"); }

    CopyButton(std::function<QString()> text, const QString& label, QWidget* parent = nullptr);

    bool copied() const { return copied_; }

private:
    void copy();
    void setCopied(bool copied);

    std::function<QString()> text_;
    QString label_;
    bool copied_ = false;
};
