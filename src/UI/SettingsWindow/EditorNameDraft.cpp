/*
 * Ties a line edit to a draft text: typing updates the draft through textEdited, setText() writes
 * both, and the event filter watches the field's focus to decide when leaving it calls `commit_`.
 */
#include "UI/SettingsWindow/EditorNameDraft.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

EditorNameDraft::EditorNameDraft(QLineEdit* field, QString initialText, std::function<void()> commit, QObject* parent)
    : QObject(parent)
    , field_(field)
    , text_(std::move(initialText))
    , commit_(std::move(commit))
{
    field_->setText(text_);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { text_ = text; });
    connect(field_, &QLineEdit::returnPressed, this, [this] { commit_(); });
}

void EditorNameDraft::setText(const QString& text)
{
    text_ = text;
    field_->setText(text_);
}

void EditorNameDraft::followStoredName(const QString& previous, const QString& current)
{
    // A name equal to the draft is skipped, so committing one's own text doesn't rewrite the field
    // and move the cursor.
    if (previous != current && current != text_) {
        setText(current);
    }
}

bool EditorNameDraft::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        if (event->type() == QEvent::FocusIn) {
            isFieldFocused_ = true;
        } else if (event->type() == QEvent::FocusOut && isFieldFocused_) {
            const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
            // On an ignored focus loss `isFieldFocused_` stays true, so a later real one still
            // commits.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && field_->isVisible()) {
                isFieldFocused_ = false;
                commit_();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
