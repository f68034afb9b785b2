#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;

// The draft name of an editor's name field and when to commit it: the draft follows what the
// user types; Return, and leaving the field, call `commit`. Entering the field calls nothing. A
// focus loss to another window or to a popup menu is not leaving (the field keeps its place), and
// neither is the field going away with its window (an uncommitted draft is then dropped).
// Main thread; lives as a child of the editor.
class EditorNameDraft : public QObject {
public:
    EditorNameDraft(QLineEdit* field, QString initialText, std::function<void()> commit, QObject* parent);

    const QString& text() const { return text_; }
    // Sets the draft and shows it in the field.
    void setText(const QString& text);
    bool isFieldFocused() const { return isFieldFocused_; }

    // The stored name changed from `previous` to `current` outside: the draft takes it when it differs.
    void followStoredName(const QString& previous, const QString& current);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
    QString text_;
    std::function<void()> commit_;
    bool isFieldFocused_ = false;
};
