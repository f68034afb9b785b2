/*
 * Stores meeting cards as JSON files and reads them back. `cardURL` maps a meeting path to its
 * file for both `read` and `write`, and both reading routes pass through `decode`, which reduces a
 * parse or field error to an absent card. `isCurrent` works from a card already loaded and looks
 * only at the note's file date, not its text.
 */
#include "Indexing/MeetingCardStore.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

QString MeetingCardStore::cardsRoot(const QString& root)
{
    return MarkdownArchivePaths::indexesRoot(root) + QStringLiteral("/_cards");
}

QString MeetingCardStore::cardURL(const QString& root, const QString& meetingPath)
{
    QString name = meetingPath;
    // "2024/a.md" becomes "2024__a.md.json", the same file that a note named "2024__a.md" would
    // get.
    name.replace(QLatin1Char('/'), QStringLiteral("__"));
    return cardsRoot(root) + QLatin1Char('/') + name + QStringLiteral(".json");
}

std::optional<MeetingCard> MeetingCardStore::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    auto card = MeetingCard::fromJson(document.object());
    return card ? std::optional(*card) : std::nullopt;
}

QByteArray MeetingCardStore::encode(const MeetingCard& card)
{
    return QJsonDocument(card.toJson()).toJson(QJsonDocument::Indented);
}

std::optional<MeetingCard> MeetingCardStore::read(const QString& root, const QString& meetingPath)
{
    QFile file(cardURL(root, meetingPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    auto card = decode(file.readAll());
    // Two paths can map to one file, so the path inside the card decides whether it is the one
    // asked for.
    if (!card || card->meetingPath != meetingPath) {
        return std::nullopt;
    }
    return card;
}

std::expected<void, QString> MeetingCardStore::write(const MeetingCard& card, const QString& root)
{
    return AtomicFile::write(cardURL(root, card.meetingPath), encode(card));
}

QList<MeetingCard> MeetingCardStore::allCards(const QString& root)
{
    QList<MeetingCard> cards;
    const QDir folder(cardsRoot(root));
    // Hidden files are included because a meeting path starting with "." gives a card file that
    // starts with one too. A missing folder yields no entries.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (entry.suffix() != QLatin1String("json")) {
            continue;
        }
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        if (auto card = decode(file.readAll())) {
            cards.append(std::move(*card));
        }
    }
    // The folder is listed unsorted, so this sort gives the result its order.
    std::stable_sort(cards.begin(), cards.end(),
        [](const MeetingCard& a, const MeetingCard& b) { return a.meetingPath < b.meetingPath; });
    return cards;
}

bool MeetingCardStore::isCurrent(const MeetingCard& card, const QString& sourcePath)
{
    if (card.version != 2) {
        return false;
    }
    const QFileInfo info(sourcePath);
    if (!info.exists()) {
        return false;
    }
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) {
        return false;
    }
    // Cards store whole seconds while a file time may carry milliseconds: 12:00:05.700 against a
    // stored 12:00:05 differs by 700 and still counts as current.
    return std::abs(card.sourceModifiedAt.msecsTo(modified)) < 1000;
}
