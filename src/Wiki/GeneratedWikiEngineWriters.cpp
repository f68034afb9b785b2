// The page writers: the meeting overview, entity, topic and claim pages, each merged with what
// the page already holds and handed to the one page writer; the connector-topic decision and the
// search of other overviews for a topic.
#include "Wiki/GeneratedWikiEngine.h"

#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

using Entity = GeneratedWikiEngine::Entity;
using Topic = GeneratedWikiEngine::Topic;
using Claim = GeneratedWikiEngine::Claim;

// Part of the stored bullet text. Bullets are merged by exact match, so a changed separator would
// make old and new forms of the same bullet appear side by side.
const QString dash = QStringLiteral(" \u2014 ");

// A list section: the lines in ascending code-point order, one per line.
QString sortedLines(const QSet<QString>& lines)
{
    // QSet has no fixed order and may differ from one process to the next. Sorting keeps an
    // unchanged section identical, so the Git history shows only real changes.
    QStringList sorted(lines.cbegin(), lines.cend());
    std::sort(sorted.begin(), sorted.end(), UnicodeText::codePointLess);
    return sorted.join(QLatin1Char('\n'));
}

// For sections that may have no bullet at all. Sections that always receive a bullet for the
// current meeting call sortedLines directly.
QString sortedLinesOrNone(const QSet<QString>& lines)
{
    return lines.isEmpty() ? QStringLiteral("(none)") : sortedLines(lines);
}

// Builds the double-bracket form, so "Roadmap" becomes "[[Roadmap]]". Stored bullets contain this
// text, which makes it part of what the merge compares.
QString link(const QString& name)
{
    return QStringLiteral("[[") + name + QStringLiteral("]]");
}

} // namespace

// ---- reading existing pages

QSet<QString> GeneratedWikiEngine::existingBullets(const QString& url, const QString& section)
{
    QSet<QString> bullets;
    const auto page = GeneratedWikiPaths::readPage(url);
    // A page that can't be read gives an empty set, as does a missing section. The writers
    // therefore need no separate path for a new page.
    if (!page) {
        return bullets;
    }
    const auto text = sectionText(page->body, section);
    if (!text) {
        return bullets;
    }
    for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The whole line is kept, marker included, so callers must insert bullets in the same "- "
        // form for duplicates to collapse. The "(none)" placeholder has no marker and drops out,
        // so it doesn't stay beside a real bullet.
        if (line.startsWith(QLatin1String("- "))) {
            bullets.insert(line);
        }
    }
    return bullets;
}

// Returns the section as free text, for summaries, where existingBullets returns list lines. Blank
// text and "(none)" count as absent, so a caller's fallback applies to them too.
std::optional<QString> GeneratedWikiEngine::existingSection(const QString& url, const QString& section)
{
    const auto page = GeneratedWikiPaths::readPage(url);
    if (!page) {
        return std::nullopt;
    }
    const auto text = sectionText(page->body, section);
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("(none)")) {
        return std::nullopt;
    }
    return trimmed;
}

// ---- summaries

QString GeneratedWikiEngine::oneLine(const QString& text)
{
    // simplified() turns each run of whitespace, line breaks included, into one space and trims
    // the ends. The entity summary also goes into the frontmatter, where it has to stay on one
    // line.
    return text.simplified();
}

// Recognizes placeholder sentences, ignoring case. The second pattern matches the fallback that
// writeEntityPage builds, so changing that wording on one side only would let a placeholder pass
// for a real summary.
bool GeneratedWikiEngine::isGenericSummary(const QString& summary, const QString& entityName)
{
    const QString lower = summary.toLower();
    return lower == entityName.toLower() + QStringLiteral(" was discussed.")
        || lower.contains(QLatin1String("was discussed in relation to"));
}

// Chooses between the stored summary and the new one and never joins them. Both are reduced to one
// line first, so line breaks don't affect the comparisons.
QString GeneratedWikiEngine::evolvingSummary(const std::optional<QString>& existing, const QString& extracted,
    const QString& fallback, const QString& entityName)
{
    const QString old = oneLine(existing.value_or(QString()));
    const QString fresh = oneLine(extracted);
    // With nothing new to say the stored text stays, even a placeholder. The fallback is used only
    // when both are empty.
    if (fresh.isEmpty()) {
        return old.isEmpty() ? fallback : old;
    }
    // A placeholder gives way to any real description, however short, so this test has to come
    // before the length comparison.
    if (old.isEmpty() || isGenericSummary(old, entityName)) {
        return fresh;
    }
    // The stored text already says this, perhaps in different case, so replacing it could only
    // lose detail.
    if (old.contains(fresh, Qt::CaseInsensitive)) {
        return old;
    }
    // The new text wins only when it is more than 24 characters longer, which keeps the summary
    // from changing with small rewordings. With a stored length of 100, a new text of 124 keeps
    // the old one and 125 replaces it. Counting grapheme clusters makes an accented letter or an
    // emoji count as one.
    return GraphemeClusters::count(old) + 24 >= GraphemeClusters::count(fresh) ? old : fresh;
}

// ---- names

QString GeneratedWikiEngine::canonicalPageName(const QString& folder, const QString& text) const
{
    // A match returns the name of the existing page, so a variant spelling is merged into that
    // page. Without a match the text itself names a new page.
    const auto resolution = WikiEntityResolver::resolve(text, existingNameSnapshot(folder));
    return resolution.isMatch() ? resolution.canonicalName() : text;
}

GeneratedWikiEngine::Entity GeneratedWikiEngine::canonicalizedEntity(const Entity& entity) const
{
    // The entity's category selects the folder whose names are compared, so an equal name in
    // another category has no effect here.
    const auto resolution = WikiEntityResolver::resolve(entity.name, existingNameSnapshot(entity.category()));
    if (!resolution.isMatch() || resolution.canonicalName() == entity.name) {
        return entity;
    }
    Entity renamed = entity;
    renamed.name = resolution.canonicalName();
    return renamed;
}

// ---- connector topics

QList<GeneratedWikiEngine::TopicOccurrence> GeneratedWikiEngine::existingMeetingOccurrences(
    const QString& topic, const QString& excludingMeetingPath) const
{
    const QString key = WikiEntityResolver::normalize(topic);
    // An empty key has to stop here, because contains() with an empty string is true for any text
    // and each overview would count as a match.
    if (key.isEmpty()) {
        return {};
    }
    QList<TopicOccurrence> occurrences;
    const QDir folder(GeneratedWikiPaths::root(archiveRoot_) + QStringLiteral("/meetings"));
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("md") || !entry.isFile()) {
            continue;
        }
        const auto page = GeneratedWikiPaths::readPage(entry.filePath());
        if (!page) {
            continue;
        }
        const QString source = page->sourceMeetingPath.value_or(QString());
        // The meeting being written doesn't count as another occurrence. Otherwise generating it a
        // second time would find its own earlier overview and turn its topics into connectors.
        if (source == excludingMeetingPath) {
            continue;
        }
        // Both sides are normalized the same way before the search. The whole section is searched,
        // so a topic named only in another topic's description is found too.
        const QString topics = WikiEntityResolver::normalize(
            sectionText(page->body, QStringLiteral("Topics Discussed")).value_or(QString()));
        if (topics.contains(key)) {
            // A page without a source path is listed under its file name, so the occurrence still
            // has something to show as its source.
            occurrences << TopicOccurrence { page->title, source.isEmpty() ? entry.fileName() : source };
        }
    }
    // Sorting by title and then by path puts equal entries next to each other, which std::unique
    // below needs, and gives the same order on each run.
    std::sort(occurrences.begin(), occurrences.end(), [](const TopicOccurrence& a, const TopicOccurrence& b) {
        if (a.title != b.title) {
            return UnicodeText::codePointLess(a.title, b.title);
        }
        return UnicodeText::codePointLess(a.meetingPath, b.meetingPath);
    });
    occurrences.erase(std::unique(occurrences.begin(), occurrences.end()), occurrences.end());
    return occurrences;
}

// A topic becomes a connector if it is marked as an index candidate, already has a page, or occurs
// in another meeting's overview. The result holds normalized keys, so callers must normalize
// before looking up.
QSet<QString> GeneratedWikiEngine::connectorTopicNames(
    const QList<Topic>& topics, const QString& currentMeetingPath) const
{
    QSet<QString> known;
    const auto snapshot = existingNameSnapshot(QStringLiteral("topics"));
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        known.insert(WikiEntityResolver::normalize(it.key()));
    }
    QSet<QString> connectors;
    for (const Topic& topic : topics) {
        const QString key = WikiEntityResolver::normalize(topic.topic);
        if (key.isEmpty()) {
            continue;
        }
        // The order saves work: the last test reads the other overviews from disk and runs only
        // when the two cheap ones fail.
        if (topic.indexCandidate || known.contains(key)
            || !existingMeetingOccurrences(topic.topic, currentMeetingPath).isEmpty()) {
            connectors.insert(key);
        }
    }
    return connectors;
}

// ---- writers

std::expected<QString, QString> GeneratedWikiEngine::writeMeetingOverview(const QString& title, const QString& date,
    const QString& meetingPath, const QList<Entity>& entities, const QList<Topic>& topics, const QList<Claim>& claims,
    const QSet<QString>& connectorTopicNames) const
{
    // Uses the same normalized lookup as writePages, so the links here agree with the topic pages
    // written afterwards.
    const auto isConnector = [&connectorTopicNames](const QString& topic) {
        return connectorTopicNames.contains(WikiEntityResolver::normalize(topic));
    };
    QStringList topicLines;
    for (const Topic& topic : topics) {
        // A topic outside the set gets no page in this run, so it is shown in bold and not as a
        // link that would lead nowhere.
        const QString label = isConnector(topic.topic)
            ? QString(link(topic.topic))
            : QString(QStringLiteral("**") + topic.topic + QStringLiteral("**"));
        topicLines << QStringLiteral("- ") + label + dash + topic.description;
    }
    QStringList entityLines;
    for (const Entity& entity : entities) {
        QString line = QStringLiteral("- ") + link(entity.name) + dash + entity.type;
        // Roles are optional and their label goes with them. A type "system" with the role "host"
        // reads "system; roles: host; " followed by the context, and without roles "system; " and
        // the context.
        if (!entity.roles.isEmpty()) {
            line += QStringLiteral("; roles: ") + entity.roles.join(QStringLiteral(", "));
        }
        entityLines << line + QStringLiteral("; ") + entity.context;
    }
    QStringList claimLines;
    for (const Claim& claim : claims) {
        // Only index candidates get a claim page in writePages, so only they are linked.
        const QString text = claim.indexCandidate ? link(claim.text) : claim.text;
        // The first related topic alone serves as the label. If it is empty the claim is listed
        // without one, even when later topics are set.
        if (!claim.relatedTopics.isEmpty() && !claim.relatedTopics.first().isEmpty()) {
            const QString& topic = claim.relatedTopics.first();
            claimLines << QStringLiteral("- **") + (isConnector(topic) ? link(topic) : topic) + QStringLiteral(":** ")
                    + text;
        } else {
            claimLines << QStringLiteral("- ") + text;
        }
    }

    // The body is built entirely from this run's items. Unlike the entity, topic and claim
    // writers, nothing is read back from an earlier overview, so items no longer extracted
    // disappear from it.
    QString body = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    body += QStringLiteral("> Generated meeting overview. Source of truth: `") + meetingPath + QStringLiteral("`.\n\n");
    // the listed lines in the given order, or "(none)"; then the section's end
    const auto listed = [](const QStringList& lines, const QString& end) -> QString {
        return (lines.isEmpty() ? QStringLiteral("(none)") : lines.join(QLatin1Char('\n'))) + end;
    };
    // existingMeetingOccurrences looks this heading up by its exact text. Renaming it only here
    // would hide the topics of new overviews from later runs.
    body += QStringLiteral("## Topics Discussed\n\n") + listed(topicLines, QStringLiteral("\n\n"));
    body += QStringLiteral("## Entities\n\n") + listed(entityLines, QStringLiteral("\n\n"));
    body += QStringLiteral("## Claims\n\n") + listed(claimLines, QStringLiteral("\n"));

    const QString url = GeneratedWikiPaths::meetingOverviewURL(archiveRoot_, meetingPath, title);
    const Frontmatter extra { { QStringLiteral("source_meeting_path"), meetingPath },
        { QStringLiteral("meeting_date"), date } };
    if (auto written = writePage(url, QStringLiteral("meeting_overview"), title, extra, body); !written) {
        return std::unexpected(written.error());
    }
    return url;
}

// Reads each list section of the existing page, adds this meeting's bullets and rebuilds the whole
// body. The headings read must equal the headings written below, or the earlier bullets of that
// section are lost at the next write.
std::expected<QString, QString> GeneratedWikiEngine::writeEntityPage(const Entity& entity, const QString& meetingTitle,
    const QString& meetingOverviewTitle, const QString& meetingPath) const
{
    const QString& overview = meetingOverviewTitle;
    const QString category = entity.category();
    const QString name = canonicalPageName(category, entity.name);
    const QString url = GeneratedWikiPaths::pageURL(archiveRoot_, category, name);

    QSet<QString> observations = existingBullets(url, QStringLiteral("Observations"));
    // The bullet joins the overview link and the context. Writing the same meeting again with the
    // same context changes nothing, while a differently worded context adds a second bullet.
    observations.insert(QStringLiteral("- ") + link(overview) + dash
        + (entity.context.isEmpty() ? QString(QStringLiteral("Discussed in ") + meetingTitle + QLatin1Char('.'))
                                    : entity.context));
    QSet<QString> roles = existingBullets(url, QStringLiteral("Roles"));
    for (const QString& role : entity.roles) {
        roles.insert(QStringLiteral("- ") + role);
    }
    QSet<QString> relationships = existingBullets(url, QStringLiteral("Relationships"));
    for (const QString& relationship : entity.relationships) {
        // The overview link keeps the same relationship from two meetings as two bullets. Roles
        // carry no link, so a role repeated in several meetings stays one line.
        relationships.insert(QStringLiteral("- ") + link(overview) + dash + relationship);
    }
    QSet<QString> meetings = existingBullets(url, QStringLiteral("Discussed In"));
    meetings.insert(QStringLiteral("- ") + link(overview));
    // The stored summary has to be read before writePage replaces the page. The name is passed
    // along so that the "was discussed." placeholder can be recognized for this entity.
    const QString summary = evolvingSummary(existingSection(url, QStringLiteral("Summary")), entity.description,
        name + QStringLiteral(" was discussed in relation to ") + link(overview) + QLatin1Char('.'), name);
    QSet<QString> aliases = existingBullets(url, QStringLiteral("Aliases"));
    if (entity.name != name) {
        aliases.insert(QStringLiteral("- ") + entity.name);
    }
    QSet<QString> sources = existingBullets(url, QStringLiteral("Source Meetings"));
    sources.insert(QStringLiteral("- `") + meetingPath + QLatin1Char('`'));

    QString body = QStringLiteral("# ") + name + QStringLiteral("\n\n");
    body += QStringLiteral("## Summary\n\n") + summary + QLatin1Char('\n');
    // The aliases section is left out when empty, whereas roles and relationships keep their
    // heading and show "(none)".
    if (!aliases.isEmpty()) {
        body += QStringLiteral("\n## Aliases\n\n") + sortedLines(aliases) + QLatin1Char('\n');
    }
    body += QStringLiteral("\n## Roles\n\n") + sortedLinesOrNone(roles) + QStringLiteral("\n\n");
    body += QStringLiteral("## Relationships\n\n") + sortedLinesOrNone(relationships) + QStringLiteral("\n\n");
    body += QStringLiteral("\n## Observations\n\n") + sortedLines(observations) + QStringLiteral("\n\n");
    body += QStringLiteral("## Discussed In\n\n") + sortedLines(meetings) + QStringLiteral("\n\n");
    body += QStringLiteral("## Source Meetings\n\n") + sortedLines(sources) + QLatin1Char('\n');

    const Frontmatter extra { { QStringLiteral("description"), summary },
        { QStringLiteral("roles"), entity.roles.join(QStringLiteral(", ")) } };
    if (auto written = writePage(url, entity.pageType(), name, extra, body); !written) {
        return std::unexpected(written.error());
    }
    return url;
}

// Merges like writeEntityPage and also adds the other meetings whose overviews mention the topic.
// The unnamed parameter, the meeting's title, isn't needed because the texts here use the
// overview's title.
std::expected<QString, QString> GeneratedWikiEngine::writeTopicPage(
    const Topic& topic, const QString&, const QString& meetingOverviewTitle, const QString& meetingPath) const
{
    const QString& overview = meetingOverviewTitle;
    const QString name = canonicalPageName(QStringLiteral("topics"), topic.topic);
    const QString url = GeneratedWikiPaths::pageURL(archiveRoot_, QStringLiteral("topics"), name);

    // Fills in meetings from before the topic had a page. If meeting A listed it as plain text and
    // meeting B now makes it a connector, the new page names both A and B.
    const QList<TopicOccurrence> occurrences = existingMeetingOccurrences(topic.topic, meetingPath);
    QSet<QString> related = existingBullets(url, QStringLiteral("Related Entities"));
    for (const QString& entity : topic.relatedEntities) {
        if (!entity.isEmpty()) {
            related.insert(QStringLiteral("- ") + link(entity));
        }
    }
    QSet<QString> meetings = existingBullets(url, QStringLiteral("Discussed In"));
    meetings.insert(QStringLiteral("- ") + link(overview));
    QSet<QString> sources = existingBullets(url, QStringLiteral("Source Meetings"));
    sources.insert(QStringLiteral("- `") + meetingPath + QLatin1Char('`'));
    // These may repeat bullets read from the page. The sets absorb the repeats as long as the text
    // is built in exactly the same form.
    for (const TopicOccurrence& occurrence : occurrences) {
        meetings.insert(QStringLiteral("- ") + link(occurrence.title));
        sources.insert(QStringLiteral("- `") + occurrence.meetingPath + QLatin1Char('`'));
    }
    QString summary = topic.description;
    // A new description replaces the stored summary outright, without the length comparison used
    // for entities. The stored text, and after it a generated sentence, serves only when the
    // description is empty.
    if (summary.isEmpty()) {
        summary = existingSection(url, QStringLiteral("Summary"))
                      .value_or(name + QStringLiteral(" was discussed in ") + link(overview) + QLatin1Char('.'));
    }
    QSet<QString> aliases = existingBullets(url, QStringLiteral("Aliases"));
    // The spelling used in this meeting is kept as an alias when the topic was filed under an
    // existing page's name.
    if (topic.topic != name) {
        aliases.insert(QStringLiteral("- ") + topic.topic);
    }

    QString body = QStringLiteral("# ") + name + QStringLiteral("\n\n");
    body += QStringLiteral("## Summary\n\n") + summary + QLatin1Char('\n');
    // The reason comes from this run alone and isn't read back, so the section appears only when
    // the current topic gives one.
    if (!topic.indexReason.isEmpty()) {
        body += QStringLiteral("\n## Index Reason\n\n") + topic.indexReason + QLatin1Char('\n');
    }
    if (!aliases.isEmpty()) {
        body += QStringLiteral("\n## Aliases\n\n") + sortedLines(aliases) + QLatin1Char('\n');
    }
    body += QStringLiteral("\n## Related Entities\n\n") + sortedLinesOrNone(related) + QStringLiteral("\n\n");
    body += QStringLiteral("## Discussed In\n\n") + sortedLines(meetings) + QStringLiteral("\n\n");
    body += QStringLiteral("## Source Meetings\n\n") + sortedLines(sources) + QLatin1Char('\n');

    if (auto written = writePage(url, QStringLiteral("topic"), name, {}, body); !written) {
        return std::unexpected(written.error());
    }
    return url;
}

// Files a claim under its own text. Contexts, topics, entities and meetings build up across runs,
// while the confidence and the index reason are those of the current claim.
std::expected<QString, QString> GeneratedWikiEngine::writeClaimPage(const Claim& claim, const QString& meetingTitle,
    const QString& meetingOverviewTitle, const QString& meetingPath) const
{
    const QString& overview = meetingOverviewTitle;
    // The claim's wording is the page name, so a claim that resolves to an existing page takes
    // over that page's wording, in the heading and in the Claim section as well.
    const QString name = canonicalPageName(QStringLiteral("claims"), claim.text);
    const QString url = GeneratedWikiPaths::pageURL(archiveRoot_, QStringLiteral("claims"), name);

    QSet<QString> contexts = existingBullets(url, QStringLiteral("Source Context"));
    // There is always a bullet for this meeting, with a generated sentence when no context was
    // extracted, so this section never needs "(none)".
    contexts.insert(QStringLiteral("- ") + link(overview) + dash
        + (claim.sourceContext.isEmpty()
                ? QString(QStringLiteral("Claim discussed in ") + meetingTitle + QLatin1Char('.'))
                : claim.sourceContext));
    QSet<QString> topics = existingBullets(url, QStringLiteral("Related Topics"));
    for (const QString& topic : claim.relatedTopics) {
        // An empty name would produce the bullet "- [[]]", which links to nothing and would be
        // read back and kept on later runs.
        if (!topic.isEmpty()) {
            topics.insert(QStringLiteral("- ") + link(topic));
        }
    }
    QSet<QString> entities = existingBullets(url, QStringLiteral("Related Entities"));
    for (const QString& entity : claim.relatedEntities) {
        if (!entity.isEmpty()) {
            entities.insert(QStringLiteral("- ") + link(entity));
        }
    }
    QSet<QString> meetings = existingBullets(url, QStringLiteral("Discussed In"));
    meetings.insert(QStringLiteral("- ") + link(overview));
    QSet<QString> sources = existingBullets(url, QStringLiteral("Source Meetings"));
    sources.insert(QStringLiteral("- `") + meetingPath + QLatin1Char('`'));

    QString body = QStringLiteral("# ") + name + QStringLiteral("\n\n");
    body += QStringLiteral("## Claim\n\n") + name + QStringLiteral("\n\n");
    body += QStringLiteral("## Confidence\n\n")
        + (claim.confidence.isEmpty() ? QStringLiteral("unknown") : claim.confidence) + QStringLiteral("\n\n");
    if (!claim.indexReason.isEmpty()) {
        body += QStringLiteral("## Index Reason\n\n") + claim.indexReason + QStringLiteral("\n\n");
    }
    body += QStringLiteral("## Source Context\n\n") + sortedLines(contexts) + QStringLiteral("\n\n");
    // Related topics and entities may both be empty, hence the placeholder. The Discussed In and
    // Source Meetings lists hold at least the current meeting.
    body += QStringLiteral("## Related Topics\n\n") + sortedLinesOrNone(topics) + QStringLiteral("\n\n");
    body += QStringLiteral("## Related Entities\n\n") + sortedLinesOrNone(entities) + QStringLiteral("\n\n");
    body += QStringLiteral("## Discussed In\n\n") + sortedLines(meetings) + QStringLiteral("\n\n");
    body += QStringLiteral("## Source Meetings\n\n") + sortedLines(sources) + QLatin1Char('\n');

    if (auto written
        = writePage(url, QStringLiteral("claim"), name, { { QStringLiteral("confidence"), claim.confidence } }, body);
        !written) {
        // The error text goes back unchanged to writePages, which stops the run there. On success
        // the page's path is returned for the list of touched pages.
        return std::unexpected(written.error());
    }
    return url;
}
