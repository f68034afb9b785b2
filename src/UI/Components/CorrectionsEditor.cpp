/*
 * Stacks a title, a bordered editor and a wrapped hint, and keeps no copy of the text: reading and
 * setting go straight to the editor, whose edits are passed on as this widget's own signal.
 */
#include "UI/Components/CorrectionsEditor.h"

#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/SettingsFonts.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CorrectionsEditor::CorrectionsEditor(const QString& title, const QString& prompt, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("correctionsEditor"));
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(6);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("correctionsTitle"));
    heading->setAccessibleName(title);
    heading->setFont(SettingsFonts::subheadline(QFont::Medium));
    column->addWidget(heading);
    editor_ = new BorderedTextEditor(96, 160, false, this);
    // The inner text widget takes the keyboard focus, so it needs the title as its name as well.
    editor_->editor()->setAccessibleName(title);
    column->addWidget(editor_);
    auto* hint = new QLabel(prompt, this);
    hint->setObjectName(QStringLiteral("correctionsPrompt"));
    hint->setAccessibleName(prompt);
    hint->setFont(SettingsFonts::caption());
    hint->setWordWrap(true);
    SettingsFonts::makeSecondary(hint);
    column->addWidget(hint);
    // Signal to signal: setText() with a different text also arrives here as an edit, so a page
    // that stores on textEdited stores while filling the field too.
    connect(editor_, &BorderedTextEditor::textEdited, this, &CorrectionsEditor::textEdited);
}

QString CorrectionsEditor::text() const
{
    return editor_->text();
}

void CorrectionsEditor::setText(const QString& text)
{
    editor_->setText(text);
}
