#pragma once
#include "UI/Components/SettingsControls.h"

#include <QTextDocumentFragment>
#include <QUrl>

#include <functional>

// A settings note (caption, secondary) in rich text whose links go to `open` instead of the
// desktop's handler, reached by mouse and keyboard; its accessible name is the plain text.
inline QLabel* settingsLinkNote(
    const QString& html, const QString& objectName, QWidget* parent, std::function<void(const QUrl&)> open)
{
    QLabel* note = SettingsControls::note(QString(), SettingsFonts::caption(), parent, objectName);
    note->setTextFormat(Qt::RichText);
    note->setText(html);
    note->setAccessibleName(QTextDocumentFragment::fromHtml(html).toPlainText());
    note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    note->setOpenExternalLinks(false);
    QObject::connect(
        note, &QLabel::linkActivated, note, [open = std::move(open)](const QString& link) { open(QUrl(link)); });
    return note;
}
