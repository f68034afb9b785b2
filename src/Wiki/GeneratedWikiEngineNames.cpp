// The engine's view of pages that exist already: name snapshots of a folder, the one existing
// entity page a name belongs to, and the records' derived folder and page type.
#include "Wiki/GeneratedWikiEngine.h"

#include "Wiki/GeneratedWikiPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Also the name of the folder that existingNameSnapshot reads for this entity. Case is ignored,
// and each type that is neither a person nor a company, the empty one included, lands in
// "concepts".
QString GeneratedWikiEngine::Entity::category() const
{
    const QString lower = type.toLower();
    if (lower == QLatin1String("person") || lower == QLatin1String("people")) {
        return QStringLiteral("people");
    }
    if (lower == QLatin1String("company") || lower == QLatin1String("companies")) {
        return QStringLiteral("companies");
    }
    return QStringLiteral("concepts");
}

// Derived from category() rather than from the type, so folder and page type cannot disagree:
// "People" gives the folder "people" and the page type "person".
QString GeneratedWikiEngine::Entity::pageType() const
{
    const QString folder = category();
    if (folder == QLatin1String("people")) {
        return QStringLiteral("person");
    }
    if (folder == QLatin1String("companies")) {
        return QStringLiteral("company");
    }
    return QStringLiteral("concept");
}

// Equal records must give equal hashes, so a field that equality ignores must not be added here.
// The same goes for the two overloads below.
size_t qHash(const GeneratedWikiEngine::Entity& entity, size_t seed)
{
    return qHashMulti(seed, entity.name, entity.type, entity.description, entity.roles, entity.relationships,
        entity.context, entity.confidence);
}

size_t qHash(const GeneratedWikiEngine::Topic& topic, size_t seed)
{
    // The presence of the optional is hashed along with its value, so an absent suggestion and an
    // empty one feed different input to the hash.
    return qHashMulti(seed, topic.topic, topic.description, topic.indexCandidate, topic.indexReason,
        topic.suggestedCanonicalTopic.has_value(), topic.suggestedCanonicalTopic.value_or(QString()),
        topic.relatedEntities);
}

size_t qHash(const GeneratedWikiEngine::Claim& claim, size_t seed)
{
    return qHashMulti(seed, claim.text, claim.sourceContext, claim.relatedTopics, claim.relatedEntities,
        claim.confidence, claim.indexCandidate, claim.indexReason, claim.suggestedCanonicalClaim.has_value(),
        claim.suggestedCanonicalClaim.value_or(QString()));
}

// Maps each page title to the names the page is known by. The folder is read from disk on each
// call, so callers with many lookups should hold on to the result.
WikiEntityResolver::Snapshot GeneratedWikiEngine::existingNameSnapshot(const QString& category) const
{
    WikiEntityResolver::Snapshot snapshot;
    const QDir folder(GeneratedWikiPaths::root(archiveRoot_) + QLatin1Char('/') + category);
    // hidden entries are skipped; the name order keeps two pages of one title in a stable order
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("md") || !entry.isFile()) {
            continue;
        }
        QFile file(entry.filePath());
        // A page that cannot be opened or is not valid UTF-8 is passed over, so one bad file does
        // not hide the rest of the folder.
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const auto text = GeneratedWikiPaths::decodeUtf8(file.readAll());
        if (!text) {
            continue;
        }
        const GeneratedWikiPage page = GeneratedWikiPaths::parsePage(*text, entry.filePath());
        // The file name counts as a known name too, with dashes read as spaces: "acme-corp.md"
        // gives "acme corp".
        QStringList names { entry.completeBaseName().replace(QLatin1Char('-'), QLatin1Char(' ')) };
        if (const auto aliases = sectionText(page.body, QStringLiteral("Aliases"))) {
            for (const QString& line : aliases->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (line.startsWith(QLatin1String("- "))) {
                    names << line.mid(2).trimmed();
                }
            }
        }
        // Appends instead of assigning, so two pages with one title pool their names under a
        // single key.
        snapshot[page.title] << names;
    }
    return snapshot;
}

std::optional<GeneratedWikiEngine::ExistingEntityMatch> GeneratedWikiEngine::existingEntityMatch(
    const QString& name) const
{
    // A name that normalises to nothing could not be told apart from others, so it matches no
    // page.
    const QString normalized = WikiEntityResolver::normalize(name);
    if (normalized.isEmpty()) {
        return std::nullopt;
    }
    QList<ExistingEntityMatch> matches;
    for (const QString& category :
        { QStringLiteral("people"), QStringLiteral("companies"), QStringLiteral("concepts") }) {
        const auto resolution = WikiEntityResolver::resolve(name, existingNameSnapshot(category));
        if (resolution.isMatch()) {
            matches << ExistingEntityMatch { category, resolution.canonicalName() };
        }
    }
    // A match in just one folder is accepted as the resolver gave it. With several, only pages
    // whose title, file name or alias equals the name in normalised form stay in the running. If
    // "Atlas" is an exact name in both companies and concepts, the result is empty rather than a
    // guess.
    if (matches.size() == 1) {
        return matches.first();
    }
    QList<ExistingEntityMatch> exact;
    for (const ExistingEntityMatch& match : matches) {
        const QStringList names = existingNameSnapshot(match.category).value(match.canonical);
        const bool fits = WikiEntityResolver::normalize(match.canonical) == normalized
            || std::any_of(names.cbegin(), names.cend(),
                [&normalized](const QString& known) { return WikiEntityResolver::normalize(known) == normalized; });
        if (fits) {
            exact << match;
        }
    }
    if (exact.size() == 1) {
        return exact.first();
    }
    return std::nullopt;
}
