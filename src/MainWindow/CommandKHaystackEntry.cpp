#include "MainWindow/CommandKHaystackEntry.h"

CommandKHaystackEntry::CommandKHaystackEntry(QString title, std::optional<QString> subtitle, QString contentLower,
                                             QString dateFolderLower, Kind kind)
    : title(std::move(title)),
      titleLower(this->title.toLower()),
      subtitle(std::move(subtitle)),
      contentLower(std::move(contentLower)),
      dateFolderLower(std::move(dateFolderLower)),
      id(idFor(kind)),
      kind(std::move(kind))
{
}

QString CommandKHaystackEntry::idFor(const Kind& kind)
{
    if (const auto* wiki = kind.as<Kind::Wiki>()) {
        return QStringLiteral("wiki-") + wiki->item.fileURL;
    }
    if (const auto* person = kind.as<Kind::Person>()) {
        return QStringLiteral("person-") + person->kind.rawValue + u'-' + person->item.slug;
    }
    if (const auto* meeting = kind.as<Kind::Meeting>()) {
        return QStringLiteral("file-") + meeting->entry.fileURL;
    }
    return QStringLiteral("file-") + kind.as<Kind::Note>()->entry.fileURL;
}
