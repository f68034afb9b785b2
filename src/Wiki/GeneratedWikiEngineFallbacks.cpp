// Entities from the meeting title and topics and claims from the note's Summary section, by
// fixed rules, for a meeting whose extraction came back empty.
#include "Wiki/GeneratedWikiEngine.h"

#include "Support/GraphemeClusters.h"
#include "Support/Regex.h"

#include <algorithm>

namespace {

using Entity = GeneratedWikiEngine::Entity;
using Topic = GeneratedWikiEngine::Topic;
using Claim = GeneratedWikiEngine::Claim;

// The fixed patterns of the fallbacks (made once; QRegularExpression is safe to share for matching).
const QRegularExpression leadingDash = Regex::make(QStringLiteral("^\\-\\s*"));
// Needs at least one space after the dash, where leadingDash accepts none. A line such as "-5%
// growth" therefore keeps its sign here and loses it in cleanSummaryBullet.
const QRegularExpression leadingDashAndSpace = Regex::make(QStringLiteral("^\\-\\s+"));
const QRegularExpression leadingStar = Regex::make(QStringLiteral("^\\*\\s*"));
const QRegularExpression doubleStars = Regex::make(QStringLiteral("\\*\\*"));
const QRegularExpression whiteSpaceRun = Regex::make(QStringLiteral("\\s+"));
const QRegularExpression headingMarks = Regex::make(QStringLiteral("^#+\\s+"));
// The colon is part of the match, so "view" in ordinary prose is left alone, and the anchor limits
// removal to one label at the start. Keep the words in step with claimLabels: a label listed only
// there would be recognised as a claim but stay in its text.
const QRegularExpression claimLabel = Regex::make(QStringLiteral(
    "(?i)^(core thesis|key thesis|thesis|key takeaway|takeaway|point of view|view|argument|claim):\\s*"));
// A Windows line end counts as two breaks and yields an extra empty line, which the loops over
// summaryLines pass over.
const QRegularExpression lineBreak = Regex::make(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));

// Takes the text by value because QString::remove edits in place; the caller's string stays as it
// was.
QString removed(QString text, const QRegularExpression& regex)
{
    return text.remove(regex);
}

QStringList summaryLines(const QString& summary)
{
    return summary.split(lineBreak);
}

// `text` holds `part` as a substring; an empty part is contained in nothing.
bool containsNonEmpty(const QString& text, const QString& part)
{
    // QString::contains returns true for an empty argument, so without the first test an empty key
    // would match every text.
    return !part.isEmpty() && text.contains(part);
}

// Compared with lowercased text, so entries must be lower case.
const char* const claimLabels[] = { "core thesis:", "thesis:", "key thesis:", "takeaway:", "key takeaway:", "view:",
    "point of view:", "argument:", "claim:" };
// Matched anywhere in the lowercased bullet, even inside longer words: "risk" also accepts
// "risky".
const char* const claimSignals[] = { "risk", "concern", "question", "prediction", "predict", "expects", "expected",
    "likely", "unlikely", "should", "could", "would", "harder", "easier", "different", "key", "appeal", "moat",
    "fastest", "best", "rare", "strong", "weak", "bullish", "excited", "worry", "thesis", "framed", "view" };
// Matched only at the start of a bullet. The trailing space in "ping " and "text " keeps words
// such as "textbook" from counting.
const char* const actionOpenings[] = { "ping ", "reach out", "connect with", "text ", "sync with" };

} // namespace

// The marker patterns are anchored, so the line should arrive without leading white space. "- The
// **moat**   is real" becomes "The moat is real".
QString GeneratedWikiEngine::cleanSummaryBullet(const QString& line)
{
    QString text = removed(removed(removed(line, leadingDash), leadingStar), doubleStars);
    return text.replace(whiteSpaceRun, QStringLiteral(" ")).trimmed();
}

// Only a label at the very start counts: "Key takeaway: prices rise" passes, "Our thesis: prices
// rise" does not.
bool GeneratedWikiEngine::isClaimLikeSummaryBullet(const QString& line)
{
    const QString lower = cleanSummaryBullet(line).toLower();
    return std::any_of(std::begin(claimLabels), std::end(claimLabels),
        [&lower](const char* label) { return lower.startsWith(QLatin1String(label)); });
}

QString GeneratedWikiEngine::claimText(const QString& summaryBullet)
{
    return removed(cleanSummaryBullet(summaryBullet), claimLabel).trimmed();
}

// Folds known synonyms into three names, ignoring case and outer spaces. An unknown type is
// returned exactly as given, untrimmed.
QString GeneratedWikiEngine::normalizedEntityType(const QString& type)
{
    const QString lower = type.trimmed().toLower();
    if (lower == QLatin1String("person") || lower == QLatin1String("people")) {
        return QStringLiteral("Person");
    }
    static const QStringList companyWords { QStringLiteral("company"), QStringLiteral("companies"),
        QStringLiteral("organization"), QStringLiteral("organisation"), QStringLiteral("fund"), QStringLiteral("firm"),
        QStringLiteral("institution"), QStringLiteral("product") };
    if (companyWords.contains(lower)) {
        return QStringLiteral("Company");
    }
    if (lower == QLatin1String("concept") || lower == QLatin1String("topic") || lower == QLatin1String("idea")) {
        return QStringLiteral("Concept");
    }
    return type;
}

// Each side of "<>" becomes one entity, so "Ann Lee <> Acme" gives two. A title without the
// separator gives one entity named after the whole title, and a blank title gives none.
QList<GeneratedWikiEngine::Entity> GeneratedWikiEngine::fallbackEntities(const QString& title) const
{
    QList<Entity> entities;
    const QString bare = QString(title).remove(QLatin1Char('#')).trimmed();
    for (const QString& side : bare.split(QStringLiteral("<>"))) {
        const QString part = side.trimmed();
        if (part.isEmpty()) {
            continue;
        }
        const QString name = QString(part).replace(whiteSpaceRun, QStringLiteral(" "));
        // Only a starting guess; the type stored is whatever correctedEntityType returns for it.
        const QString seed = organizationNameSignals(name) ? QStringLiteral("Company") : QStringLiteral("Person");
        const QString context = QStringLiteral("Identified from the meeting title.");
        const QString type = correctedEntityType(
            seed, name, QStringLiteral("Participant or organization identified by the meeting title."), context);
        // White space was collapsed above, so a space here means a name of several words: "Ann
        // Lee" gets medium, "Acme" gets low.
        entities << Entity { name, type, name + QStringLiteral(" was identified from the meeting title."), {}, {},
            context, name.contains(QLatin1Char(' ')) ? QStringLiteral("medium") : QStringLiteral("low") };
    }
    // The category is part of the key, so the same name under two categories has two distinct
    // keys.
    return uniqued(entities, [](const Entity& e) -> QString {
        return WikiEntityResolver::normalize(e.name) + QLatin1Char('|') + e.category();
    });
}

// Each "### " heading becomes a topic described by its bullets. If there are no such headings, the
// first bullets become topics themselves.
QList<GeneratedWikiEngine::Topic> GeneratedWikiEngine::fallbackTopics(const QString& summary)
{
    QList<Topic> topics;
    if (summary.trimmed().isEmpty()) {
        return topics;
    }
    // Stays unset until the first heading. Bullets found before it are cleared when it arrives and
    // describe no topic.
    std::optional<QString> heading;
    QStringList bullets;
    // Reads heading and bullets by reference, so it must run before either is replaced by the next
    // section.
    const auto flush = [&] {
        if (!heading || heading->trimmed().isEmpty()) {
            return;
        }
        QString description;
        // Prefers the first bullet without a claim label, then the first claim with its label
        // removed, then a stock sentence naming the heading.
        const auto plain = std::find_if(
            bullets.cbegin(), bullets.cend(), [](const QString& b) { return !isClaimLikeSummaryBullet(b); });
        if (plain != bullets.cend()) {
            description = *plain;
        } else if (!bullets.isEmpty()) {
            description = claimText(bullets.first());
        } else {
            description = QStringLiteral("The source summary discusses ") + *heading + QLatin1Char('.');
        }
        topics << Topic { *heading, description, false,
            QStringLiteral("Created from the source summary because the model returned an empty extraction."),
            std::nullopt, {} };
    };
    for (const QString& raw : summaryLines(summary)) {
        const QString line = raw.trimmed();
        // Other heading levels match neither branch, so bullets under a "## " line still go to the
        // preceding "### " section.
        if (line.startsWith(QLatin1String("### "))) {
            flush();
            heading = line.mid(4).trimmed();
            bullets.clear();
        } else if (line.startsWith(QLatin1Char('-'))) {
            const QString bullet = removed(line, leadingDashAndSpace).trimmed();
            if (!bullet.isEmpty()) {
                bullets << bullet;
            }
        }
    }
    // No heading follows the last section, so it has to be stored here.
    flush();

    if (topics.isEmpty()) {
        int taken = 0;
        for (const QString& raw : summaryLines(summary)) {
            const QString line = raw.trimmed();
            if (!line.startsWith(QLatin1Char('-'))) {
                continue;
            }
            // The old value is compared: six bullets pass with 0 to 5, and the seventh ends the
            // loop.
            if (taken++ == 6) {
                break;
            }
            const QString bullet = removed(line, leadingDashAndSpace).trimmed();
            topics << Topic { GraphemeClusters::prefix(bullet, 60), bullet, false,
                QStringLiteral("Created from source summary fallback."), std::nullopt, {} };
        }
    }
    return uniqued(topics, [](const Topic& t) -> QString { return WikiEntityResolver::normalize(t.topic); });
}

// A bullet becomes a claim if it is long enough, has a claim label or a signal word, and does not
// open like an action item.
QList<GeneratedWikiEngine::Claim> GeneratedWikiEngine::fallbackClaims(
    const QString& summary, const QList<Topic>& topics, const QList<Entity>& entities)
{
    QList<Claim> claims;
    if (summary.trimmed().isEmpty()) {
        return claims;
    }
    QString heading;
    for (const QString& raw : summaryLines(summary)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith(QLatin1String("### "))) {
            heading = removed(line, headingMarks);
            continue;
        }
        if (!line.startsWith(QLatin1Char('-'))) {
            continue;
        }
        const QString cleaned = cleanSummaryBullet(line);
        // Measured after cleaning, so markers and repeated spaces do not help a short bullet reach
        // 24.
        if (GraphemeClusters::count(cleaned) < 24) {
            continue;
        }
        const QString lower = cleaned.toLower();
        const bool signal = std::any_of(std::begin(claimSignals), std::end(claimSignals),
            [&lower](const char* word) { return lower.contains(QLatin1String(word)); });
        if (!isClaimLikeSummaryBullet(cleaned) && !signal) {
            continue;
        }
        // This outranks the signal words: "Ping Ann about the key risks" contains two of them and
        // is still dropped.
        if (std::any_of(std::begin(actionOpenings), std::end(actionOpenings),
                [&lower](const char* opening) { return lower.startsWith(QLatin1String(opening)); })) {
            continue;
        }
        const QString headingKey = WikiEntityResolver::normalize(heading);
        // The heading itself stands in when no topic matches.
        QString relatedTopic = heading;
        for (const Topic& topic : topics) {
            const QString key = WikiEntityResolver::normalize(topic.topic);
            // Tested both ways, so key "pricing" matches "pricing strategy" whichever side is
            // longer. The first match in list order wins.
            if (containsNonEmpty(headingKey, key) || containsNonEmpty(key, headingKey)) {
                relatedTopic = topic.topic;
                break;
            }
        }
        QStringList relatedEntities;
        for (const Entity& entity : entities) {
            // Both sides are lowercased for the test, but the name is stored in its original case.
            if (containsNonEmpty(lower, entity.name.toLower())) {
                relatedEntities << entity.name;
            }
        }
        QString text = claimText(cleaned);
        if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('?')) && !text.endsWith(QLatin1Char('!'))) {
            text += QLatin1Char('.');
        }
        claims << Claim { text, heading.isEmpty() ? QStringLiteral("Summary bullet") : heading,
            relatedTopic.isEmpty() ? QStringList() : QStringList { relatedTopic }, relatedEntities,
            QStringLiteral("medium"), false, QString(), std::nullopt };
        // The limit counts claims before uniqued runs, so duplicates use up places among the
        // eight.
        if (claims.size() == 8) {
            break;
        }
    }
    return uniqued(claims, [](const Claim& c) -> QString { return WikiEntityResolver::normalize(c.text); });
}
