// Meeting-intelligence extraction: the prompts, the model call with its compact retry and the
// fallback, and the lenient reading of the reply into entities, topics and claims.
#include "Wiki/GeneratedWikiEngine.h"

#include "Indexing/MeetingCardJSON.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"
#include "Wiki/VorntSaffelHistoryStore.h"

#include <QJsonArray>
#include <QPromise>

#include <algorithm>
#include <initializer_list>

namespace {

using Entity = GeneratedWikiEngine::Entity;
using Topic = GeneratedWikiEngine::Topic;
using Claim = GeneratedWikiEngine::Claim;

// Space and tab are the only blanks recognised here. Carriage returns, line feeds and other white
// space are not, so a trim built on this test removes less than the QString::trimmed calls used
// elsewhere in the extraction.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Used to recognise headings and marker lines that carry stray indentation or trailing blanks.
// Callers compare the trimmed copy but keep the line itself as it was written.
QString trimmedBlanks(const QString& text)
{
    return UnicodeText::trimmed(text, isBlank);
}

// The value of the first key the object has at all (a null there hides later keys).
QJsonValue firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    // The order of the keys is the order of preference: callers list the spelling the prompt asks
    // for first and the looser spellings a model may answer with after it. The search is by
    // presence, not by usable content.
    for (const char* key : keys) {
        const auto it = object.constFind(QLatin1String(key));
        if (it != object.constEnd()) {
            return it.value();
        }
    }
    // Undefined is also what QJsonObject gives for an absent key, so the conversion helpers below
    // see a field missing under all its spellings just as they would after a plain lookup.
    return QJsonValue(QJsonValue::Undefined);
}

// Reads a text field under whichever spelling the reply used. The parser tests the result with
// isEmpty, and a record whose name, topic or claim text comes out empty is dropped there.
QString text(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    return MeetingCardJSON::string(firstPresent(object, keys));
}

// The list counterpart of text: roles, relationships, related names and the claims nested in a
// topic go through it, so those fields share one conversion and one rule for alternative
// spellings.
QStringList list(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    return MeetingCardJSON::stringList(firstPresent(object, keys));
}

// The reply contract asks for "yes|no", but "true" and "1" are taken as well, in any letter case.
// Whatever else the value converts to, an empty answer included, means no, so a record becomes an
// index candidate only on an explicit positive answer.
bool isYes(const QJsonValue& value)
{
    const QString answer = MeetingCardJSON::string(value).toLower();
    return answer == QLatin1String("yes") || answer == QLatin1String("true") || answer == QLatin1String("1");
}

// The entries under the first key whose value is an array of objects only.
QList<QJsonObject> topLevelEntries(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    // Unlike firstPresent, this search passes over a key whose value has the wrong shape and tries
    // the next one. With a text under "claims" and an array of objects under "insights", the
    // entries of "insights" are returned.
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isArray()) {
            continue;
        }
        const QJsonArray array = value.toArray();
        // One element that is not an object disqualifies the whole array instead of being left out
        // of it. An empty array passes the test, so an empty "topics" ends the search with no
        // entries even when a later key holds some.
        if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& element) { return element.isObject(); })) {
            continue;
        }
        QList<QJsonObject> entries;
        for (const QJsonValue element : array) {
            entries << element.toObject();
        }
        return entries;
    }
    return {};
}

// The lines after the first line reading "## <name>" (blanks around it ignored) up to the first
// line that `ends` the section; nothing without that heading.
template <class EndTest> std::optional<QStringList> sectionLines(const QString& text, const QString& name, EndTest ends)
{
    // Shared by markdownSection and sectionText, which differ only in the test for the closing
    // line and in what they do with the collected lines. A change here affects both the reading of
    // meeting notes and the reading of page sections.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString heading = QStringLiteral("## ") + name;
    // The comparison is exact and case-sensitive once the outer blanks are gone: for the name
    // "Summary", "  ## Summary" matches, while "## summary", "### Summary" and "## Summary of the
    // call" do not. If the heading occurs twice, only the first one counts.
    const auto start = std::find_if(
        lines.cbegin(), lines.cend(), [&heading](const QString& line) { return trimmedBlanks(line) == heading; });
    if (start == lines.cend()) {
        return std::nullopt;
    }
    QStringList collected;
    // The closing line is left out of the result. When the next heading follows directly, or the
    // text ends at the heading, the list is empty but still present, which differs from the
    // nullopt given for a missing heading.
    for (auto it = start + 1; it != lines.cend() && !ends(*it); ++it) {
        collected << *it;
    }
    return collected;
}

// A missing key arrives here as Undefined, which is not an array, so absent, mistyped and empty
// values all give false.
bool isNonEmptyArray(const QJsonValue& value)
{
    return value.isArray() && !value.toArray().isEmpty();
}

QStringList titles(const WikiEntityResolver::Snapshot& snapshot)
{
    // Sorting comes before the cut, so the selection does not depend on the order of the
    // snapshot's keys. With 200 titles the first 120 in codePointLess order reach the prompt and
    // the other 80 are unknown to the model. The cap keeps a growing wiki from crowding the
    // meeting text out of the prompt.
    QStringList keys = snapshot.keys();
    std::sort(keys.begin(), keys.end(), WikiEntityResolver::codePointLess);
    return keys.mid(0, 120);
}

// Writes the titles as a bullet list for the prompt. An empty index is spelled out as "(none
// yet)", so the model does not meet a heading with nothing under it and take the following text
// for the list.
QString indexList(const QStringList& titles)
{
    if (titles.isEmpty()) {
        return QStringLiteral("(none yet)");
    }
    QStringList lines;
    for (const QString& title : titles) {
        lines << QStringLiteral("- ") + title;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

const QString& GeneratedWikiEngine::meetingIntelligenceSystemPrompt()
{
    // The type words Person, Company and Concept appear here, in the reply contract of the rules,
    // and in displayEntityType and correctedEntityType. A type renamed in one place has to change
    // in the others. The demand for bare JSON matters because the reply is read as one JSON
    // object.
    static const QString prompt = QStringLiteral(
        "/no_think\n"
        "You create structured 2vo Vorez meeting intelligence. Output only valid JSON. Do not explain. Do not include "
        "markdown. Do not "
        "include thinking text.\n"
        "\n"
        "Extract meeting-local topics with claims, plus entities, from the same meeting text in one pass.\n"
        "\n"
        "Entity types:\n"
        "- Person: named human beings\n"
        "- Company: companies, funds, firms, institutions, products, named organizations\n"
        "- Concept: named reusable ideas, market categories, strategies, memes, trends, or important phrases that may "
        "deserve a durable "
        "page\n"
        "\n"
        "Topics are meeting-local outline bullets: what was discussed in this meeting, with one sentence of context. "
        "Topics are not "
        "automatically durable wiki entities.\n"
        "Claims are atomic, debatable, source-grounded statements that could recur across meetings.");
    return prompt;
}

const QString& GeneratedWikiEngine::meetingIntelligenceRules()
{
    // Built on the first call and kept for the life of the process, so the text must not depend on
    // an engine or an archive. What varies between runs is appended by makeUserPrompt.
    static const QString rules = [] {
        // The key names in this skeleton are the first spellings parseMeetingIntelligence looks
        // for, and the three top-level names are the ones isEmptyMeetingIntelligenceObject tests.
        // "claims" stands for two things: texts inside a topic, and objects at the top level. A
        // key changed here without the parser would make its field come back empty.
        QString text = QStringLiteral(
            "Return one JSON object with exactly these top-level keys: \"topics\", \"claims\", and \"entities\".\n"
            "Produce topics first. Do not omit topics when the meeting has a Summary section.\n"
            "\n"
            "{\n"
            "  \"topics\": [\n"
            "    {\n"
            "      \"topic\": \"\",\n"
            "      \"description\": \"\",\n"
            "      \"claims\": [\"\", \"\"],\n"
            "      \"related_entities\": [\"\"],\n"
            "      \"index_candidate\": \"yes|no\",\n"
            "      \"suggested_canonical_topic\": \"\",\n"
            "      \"index_reason\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"claims\": [\n"
            "    {\n"
            "      \"claim\": \"\",\n"
            "      \"source_context\": \"\",\n"
            "      \"related_topics\": [\"\"],\n"
            "      \"related_entities\": [\"\"],\n"
            "      \"confidence\": \"low|medium|high\",\n"
            "      \"index_candidate\": \"yes|no\",\n"
            "      \"suggested_canonical_claim\": \"\",\n"
            "      \"index_reason\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"entities\": [\n"
            "    {\n"
            "      \"entity_name\": \"\",\n"
            "      \"entity_type\": \"Person|Company|Concept\",\n"
            "      \"one_sentence_description\": \"\",\n"
            "      \"roles\": [\"\"],\n"
            "      \"relationships\": [\"\"],\n"
            "      \"relevant_context\": \"\",\n"
            "      \"confidence\": \"low|medium|high\"\n"
            "    }\n"
            "  ]\n"
            "}\n"
            "\n");
        // Several of these rules have a counterpart in code that catches replies which ignore
        // them: correctedEntityType revises the type of a record, and splitCompoundPersonEntity
        // separates two people joined by "and" or "&". Others, such as the preference for full
        // names, rest on the prompt alone.
        const char* const entityRules[] = {
            "- Prefer canonical/full names. Before emitting an entity, look for the fullest supported name in "
            "frontmatter, title, attendee "
            "metadata, summary, notes, transcript, and embedded import JSON. Use \"Bramwick Ostel\" instead of "
            "\"Bramwick\" when the fuller "
            "name appears anywhere in the meeting text.",
            "- Avoid first-name-only Person entities unless no fuller name is available anywhere in the meeting text. "
            "If only a first name "
            "is available, keep entity_type as Person and say what is unknown in relevant_context.",
            "- If a title uses a nickname or shortened form but metadata contains a fuller attendee name, use the "
            "metadata name as "
            "entity_name.",
            "- Include meeting participants from the title as Person entities only when the title side is a human "
            "name.",
            "- If a meeting-title participant side contains two likely human names joined by \"and\", \"&\", comma, or "
            "\"/\", emit them as "
            "separate Person entities. Never emit a combined person name like \"Alex Example and Jordan Example\".",
            "- In titles like \"Person <> Company\", type the organization side as Company, not Person.",
            "- Do not label a single-word capitalized organization as Person solely because it appears in the title.",
            "- Classify the real-world thing, not the title fragment. A founder, CEO, investor, partner, or operator "
            "is a Person even when "
            "associated with a company or product. A product, startup, fund, firm, institution, or website is a "
            "Company.",
            "- Never classify a named human as Company because their company appears near their name. Example: "
            "\"Bramwick from QueltoAI\" "
            "means Bramwick is Person and QueltoAI is Company.",
            "- For shorthand title fragments like \"Bram, Quelto\", create separate entities only when supported: the "
            "human as Person using "
            "the fullest available name, and QueltoAI/Quelto as Company if the product/company is discussed.",
            "- Include entities from the summary and transcript.",
            "- Include concepts like \"SaaS apocalypse\", \"physical AI\", and similar named reusable ideas only when "
            "they are distinctive "
            "enough to become durable 2vo Vorez pages.",
            "- one_sentence_description is required for every Person, Company, and Concept. It should be one durable "
            "sentence suitable for "
            "that entity's wiki page.",
            "- For people, include role, affiliation, or what they are known for only when supported by the text.",
            "- roles should capture supported durable roles/types, especially fund-ecosystem roles such as \"LP\", "
            "\"fund investor\", "
            "\"VC\", \"founder\", \"operator\", \"manager\", \"allocator\", \"candidate\", or \"advisor\".",
            "- relationships should capture supported graph-like facts as short evidence-backed phrases, such as \"LP "
            "in funds\", \"works "
            "at Valmera\", \"introduced by X\", \"invests in Y\", or \"discussed with Z\". Include the evidence phrase "
            "in the relationship "
            "text when possible.",
            "- For companies, describe what the company/fund/institution/product is or why it mattered in the meeting.",
            "- For concepts, define the theme or idea in the meeting's own context.",
            "- Relevant context should be one concrete sentence about how the entity came up.",
            "- confidence is about whether this entity should become or update a durable 2vo Vorez page: high for "
            "full-name "
            "metadata/title/transcript support, medium for clear mentions with some uncertainty, low for "
            "first-name-only, acronym-only, or "
            "weak context.",
            "- If a role or relationship is only implied, include \"possible:\" in the string, e.g. \"possible: LP / "
            "fund investor\".",
            "- Do not include generic words unless they are discussed as a theme.",
            "- Do not invent entities.",
        };
        // The rules ask for claims both inside each topic and at the top level. The parser prefers
        // the top-level records, which carry the index metadata, and turns to the nested texts
        // only when the top level yields no claim. The limits named here, such as 4-8 topics, are
        // requests to the model; the parser does not enforce them.
        const char* const topicRules[] = {
            "- Extract 4-8 major topics discussed in the meeting.",
            "- A topic should be a concise title plus a single-sentence description for the meeting overview.",
            "- The description must say what the thing is, what was said about it, or what decision/question was "
            "attached to it.",
            "- Never write generic descriptions like \"Overview of product features discussed in the meeting\", "
            "\"Mentioned as a "
            "feature\", \"Discussion of fundraising\", or \"Talked about AI\".",
            "- If the topic is \"Product\", the description must identify the product or category and the concrete "
            "capability, workflow, "
            "or user problem discussed.",
            "- If the source text is too thin to describe the topic concretely, either omit that topic or write the "
            "specific limitation, "
            "e.g. \"The meeting title identifies Corvantis, but the transcript excerpt does not describe the "
            "product.\"",
            "- Treat topics as meeting-outline sections, not as requests to create concept/entity pages.",
            "- Do not make topics a list of people or companies.",
            "- Do not duplicate durable Concept entities unless the meeting also uses that concept as a major "
            "discussion thread.",
            "- Include people/companies only in related_entities when they help explain the topic.",
            "- index_candidate should be \"yes\" only when the topic is broad/reusable enough to connect multiple "
            "meetings, such as "
            "\"Series A Fundraising\", \"Local AI\", or \"Fund Strategy\".",
            "- index_candidate should be \"no\" for one-off agenda items, logistics, or topics too specific to this "
            "single call.",
            "- When index_candidate is \"yes\", compare the topic to the existing topic index below.",
            "- If it should merge with an existing topic, put that exact existing topic name in "
            "suggested_canonical_topic.",
            "- If it is reusable but not a match for any existing topic, put the best canonical name for the new topic "
            "in "
            "suggested_canonical_topic.",
            "- If index_candidate is \"no\", leave suggested_canonical_topic as an empty string.",
            "- index_reason should briefly explain why the topic is reusable, new, or a merge with the suggested "
            "canonical topic.",
            "- Bad topic: {\"topic\": \"Product\", \"description\": \"Overview of product features discussed in the "
            "meeting.\"}",
            "- Better topic: {\"topic\": \"Product\", \"description\": \"Corvantis's product was discussed as a "
            "speech-to-text workflow for "
            "turning conversations into structured notes.\"}",
            "- Bad topic: {\"topic\": \"Speech to text\", \"description\": \"Mentioned as a feature in the summary.\"}",
            "- Better topic: {\"topic\": \"Speech to text\", \"description\": \"Speech to text was used to capture "
            "spoken meetings and turn "
            "them into written meeting intelligence.\"}",
            "- claims should be 1-3 specific takeaways, opinions, predictions, arguments, or judgments for that topic.",
            "- Each claim should be a complete sentence, not a label.",
            "- Do not turn every fact into a claim. Prefer claims someone could agree or disagree with.",
            "- Good claim examples: \"Local AI models are still too slow for high-quality meeting intelligence.\" or "
            "\"Large multi-stage "
            "firms are aggressively capturing the AI opportunity.\"",
            "- Also include the best claims in the top-level \"claims\" array with index_candidate metadata.",
            "- Claim index_candidate should be \"yes\" only when the claim is durable, reusable, and likely to recur "
            "across meetings, or "
            "when it clearly updates/contradicts an existing claim.",
            "- Claim index_candidate should be \"no\" for one-off facts, meeting-specific observations, personal "
            "preferences, logistics, or "
            "claims too thin to track globally.",
            "- When claim index_candidate is \"yes\", compare it to the existing claim index below.",
            "- If it should merge with an existing claim, put that exact existing claim in suggested_canonical_claim.",
            "- If it is reusable but not a match for any existing claim, put the best canonical wording for the new "
            "claim in "
            "suggested_canonical_claim.",
            "- If claim index_candidate is \"no\", leave suggested_canonical_claim as an empty string.",
            "- Claim index_reason should briefly explain why the claim is reusable, new, or a merge with the suggested "
            "canonical claim.",
            "- Use the Summary section when present, then use the transcript for additional nuance.",
            "- Preserve distinctive phrases from the meeting.",
            "- Output only the JSON object.",
        };
        text += QStringLiteral("Rules:\nEntity rules:\n");
        for (const char* line : entityRules) {
            text += QString::fromUtf8(line) + QLatin1Char('\n');
        }
        text += QStringLiteral("\nTopic rules:\n");
        for (const char* line : topicRules) {
            text += QString::fromUtf8(line) + QLatin1Char('\n');
        }
        // The rules must end with this heading, because makeUserPrompt puts the list of topic
        // titles straight after it. Text added below this point would come between the heading and
        // its list, and the topic rules refer to "the existing topic index below".
        text += QStringLiteral("\nExisting topic index:\n");
        return text;
    }();
    return rules;
}

QString GeneratedWikiEngine::makeUserPrompt(const QString& text) const
{
    // Each call reads the titles of both folders again, so a retry builds its own index lists. The
    // meeting text goes last, after the instructions and both lists, which leaves the rules and
    // index headings unmixed with headings of the note.
    return meetingIntelligenceRules() + indexList(titles(existingNameSnapshot(QStringLiteral("topics"))))
        + QStringLiteral("\n\nExisting claim index:\n")
        + indexList(titles(existingNameSnapshot(QStringLiteral("claims")))) + QStringLiteral("\n\nMeeting text:\n")
        + text;
}

bool GeneratedWikiEngine::isEmptyMeetingIntelligenceObject(const QJsonObject& object)
{
    // The test looks at the presence of elements, not at their quality. A reply of {"topics": [1]}
    // counts as non-empty, so there is neither a retry nor the full fallback; the parser then
    // finds no usable topic and fills in topics and claims from the Summary section.
    return !isNonEmptyArray(object.value(QStringLiteral("entities")))
        && !isNonEmptyArray(object.value(QStringLiteral("topics")))
        && !isNonEmptyArray(object.value(QStringLiteral("claims")));
}

QString GeneratedWikiEngine::markdownSection(const QString& name, const QString& text)
{
    // A "### " line does not begin with "## ", so subsections stay in the result, while an
    // indented "## " line ends it. A missing heading and an empty section both give an empty
    // string; callers that must tell them apart need sectionText.
    const auto section = sectionLines(
        text, name, [](const QString& line) { return trimmedBlanks(line).startsWith(QLatin1String("## ")); });
    return section ? section->join(QLatin1Char('\n')).trimmed() : QString();
}

std::optional<QString> GeneratedWikiEngine::sectionText(const QString& body, const QString& section)
{
    // The opening heading may still be indented, since sectionLines trims it before comparing;
    // only the closing test is strict. An indented "  ## Note" inside the section is therefore
    // kept as content here, where markdownSection would stop.
    const auto lines
        = sectionLines(body, section, [](const QString& line) { return line.startsWith(QLatin1String("## ")); });
    // The lines are joined without trimming, so blank lines at either end survive. An engaged but
    // empty result means that the heading exists with nothing under it.
    return lines ? std::optional(lines->join(QLatin1Char('\n'))) : std::nullopt;
}

std::optional<QString> GeneratedWikiEngine::relativePath(const QString& filePath, const QString& root)
{
    // Delegating keeps one rule for what counts as inside a root, shared by the engine and
    // VorntSaffelHistoryStore, so the two cannot disagree on the path recorded for a file.
    return VorntSaffelHistoryStore::relativePath(filePath, root);
}

QString GeneratedWikiEngine::compactMeetingTextForIntelligence(const QString& meetingText)
{
    const QStringList lines = meetingText.split(QLatin1Char('\n'));
    QString titleLine;
    QString dateLine;
    // Takes the first title line and the first date line and ignores later ones. The date may
    // stand as bold text in the note or as a "date:" line, as in frontmatter; whichever form comes
    // first wins. The lines are kept with their original spacing.
    for (const QString& line : lines) {
        const QString trimmed = trimmedBlanks(line);
        if (titleLine.isEmpty() && trimmed.startsWith(QLatin1String("# "))) {
            titleLine = line;
        }
        if (dateLine.isEmpty()
            && (trimmed.startsWith(QLatin1String("**Date:**")) || trimmed.startsWith(QLatin1String("date:")))) {
            dateLine = line;
        }
    }
    const QString notes = markdownSection(QStringLiteral("Notes"), meetingText);
    const QString summary = markdownSection(QStringLiteral("Summary"), meetingText);
    // Only the first 140 lines of the transcript go into the view; notes and summary are taken
    // whole. Without a transcript the empty section splits into one empty line and joins back to
    // an empty string, which the assembly below leaves out.
    const QString excerpt = markdownSection(QStringLiteral("Transcript"), meetingText)
                                .split(QLatin1Char('\n'))
                                .mid(0, 140)
                                .join(QLatin1Char('\n'));

    // Lines that were not found are filtered out before joining, so a note without a title does
    // not begin with an empty line in place of it.
    QStringList head;
    for (const QString& line : { titleLine, dateLine }) {
        if (!line.trimmed().isEmpty()) {
            head << line;
        }
    }
    QString view = head.join(QLatin1Char('\n'));
    // Sections are written in this fixed order, whatever their order in the note, and a blank one
    // loses its heading too. The pointers refer to the local strings above, which must stay alive
    // until the loop ends.
    const std::pair<const char*, const QString*> parts[] = { { "\n\n## Notes\n", &notes },
        { "\n\n## Summary\n", &summary }, { "\n\n## Transcript excerpt\n", &excerpt } };
    for (const auto& [heading, part] : parts) {
        if (!part->trimmed().isEmpty()) {
            view += QLatin1String(heading) + *part;
        }
    }
    // Trimming removes the leading line breaks left when there is neither title nor date.
    view = view.trimmed();
    // A note with none of the expected parts falls back to its first 20000 user-visible
    // characters, cut between grapheme clusters so that no combined character is split. For a
    // shorter note this is the whole text; extractMeetingIntelligence sees that the view equals
    // the input and skips the retry.
    return view.isEmpty() ? GraphemeClusters::prefix(meetingText, 20000) : view;
}

bool GeneratedWikiEngine::organizationNameSignals(const QString& text)
{
    // Every entry starts with a space, so the first word of a name cannot match: "Valmera Capital"
    // gives a signal, "Capital" alone does not. splitCompoundPersonEntity uses this to leave a
    // joined name whole when one side looks like an organization.
    static const char* const signalWords[] = { " inc", " llc", " capital", " ventures", " partners", " fund", " labs",
        " ai", " co", " company", " studio", " studios", " media" };
    const QString lower = text.toLower();
    return std::any_of(std::begin(signalWords), std::end(signalWords),
        [&lower](const char* word) { return lower.contains(QLatin1String(word)); });
}

QString GeneratedWikiEngine::displayEntityType(const QString& category)
{
    // Maps a page folder back to the type word used in records. A category other than the two
    // tested, "concepts" included, becomes Concept.
    if (category == QLatin1String("people")) {
        return QStringLiteral("Person");
    }
    if (category == QLatin1String("companies")) {
        return QStringLiteral("Company");
    }
    return QStringLiteral("Concept");
}

// Settles the type in falling order of evidence: an existing entity page the name resolves to,
// then for a claimed person a title match among companies and concepts and the wording of the
// record, then the synonyms of the type word. The description and context are consulted only for
// one-word names typed as a person.
QString GeneratedWikiEngine::correctedEntityType(
    const QString& type, const QString& name, const QString& description, const QString& context) const
{
    const QString unchanged = type.isEmpty() ? QStringLiteral("Concept") : type;
    const QString lower = type.trimmed().toLower();
    const QString key = WikiEntityResolver::normalize(name);
    // A name that normalises to nothing cannot be compared with titles; without this return it
    // would be equal to any title that also normalises to nothing. The given type stays, with
    // Concept for an empty one.
    if (key.isEmpty()) {
        return unchanged;
    }
    // The existing page outranks the model. If "Valmera" already has a page under companies and
    // the reply calls it a Person, the record becomes a Company and its update goes to that page
    // instead of starting a second one under people.
    if (const auto existing = existingEntityMatch(name)) {
        return displayEntityType(existing->category);
    }
    // Reads the snapshot of a folder and compares normalised titles only, not the aliases it also
    // holds. Each call reads the folder again, so the tests below run only for records typed as a
    // person.
    const auto titledIn = [this, &key](const QString& category) {
        const QStringList known = existingNameSnapshot(category).keys();
        return std::any_of(known.cbegin(), known.cend(),
            [&key](const QString& title) { return WikiEntityResolver::normalize(title) == key; });
    };
    if (lower == QLatin1String("person") || lower == QLatin1String("people")) {
        // Reached only when existingEntityMatch gave no answer. Companies are tested before
        // concepts, so a title present in both folders makes the record a Company.
        if (titledIn(QStringLiteral("companies"))) {
            return QStringLiteral("Company");
        }
        if (titledIn(QStringLiteral("concepts"))) {
            return QStringLiteral("Concept");
        }
        static const char* const organizationWords[] = { "company", "firm", "fund", "institution", "product",
            "platform", "startup", "organization", "capital", "ventures", "labs", "ai" };
        const QString evidence = (name + QLatin1Char(' ') + description + QLatin1Char(' ') + context).toLower();
        // Repeated spaces do not count as words. A name of two or more words stays a Person at
        // this point, even when its description speaks of a fund or a company, because a first and
        // last name together are taken as sufficient support for the model's choice.
        const bool oneWord = name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 1;
        if (oneWord
            && std::any_of(std::begin(organizationWords), std::end(organizationWords),
                [&evidence](const char* word) { return evidence.contains(QLatin1String(word)); })) {
            return QStringLiteral("Company");
        }
        return QStringLiteral("Person");
    }
    static const QStringList companyWords { QStringLiteral("company"), QStringLiteral("companies"),
        QStringLiteral("organization"), QStringLiteral("organisation"), QStringLiteral("fund"), QStringLiteral("firm"),
        QStringLiteral("product") };
    // The comparison uses the trimmed, lower-cased word, so " Product" becomes Company. Words
    // outside the known sets, for example "Event", are returned below exactly as the model wrote
    // them.
    if (companyWords.contains(lower)) {
        return QStringLiteral("Company");
    }
    if (lower == QLatin1String("concept") || lower == QLatin1String("concepts")) {
        return QStringLiteral("Concept");
    }
    return unchanged;
}

// Turns one record for two people into two records and returns the entity unchanged, as a
// one-element list, whenever a test fails. For example "Ann Lee & Bo Chan" becomes "Ann Lee and Bo
// Chan", splits into two parts of two words each, and gives two Person records.
QList<GeneratedWikiEngine::Entity> GeneratedWikiEngine::splitCompoundPersonEntity(const Entity& entity)
{
    if (entity.category() != QLatin1String("people")) {
        return { entity };
    }
    // The two tests cover both joining forms: " and " is looked for in the normalised name, " & "
    // in the name as written.
    if (!WikiEntityResolver::normalize(entity.name).contains(QLatin1String(" and "))
        && !entity.name.contains(QLatin1String(" & "))) {
        return { entity };
    }
    QString joined = entity.name;
    joined.replace(QStringLiteral(" & "), QStringLiteral(" and "));
    QStringList parts;
    for (const QString& part : joined.split(QStringLiteral(" and "))) {
        if (!part.trimmed().isEmpty()) {
            parts << part.trimmed();
        }
    }
    // Exactly two parts are required. "Ann Lee and Bo Chan and Cy Dunn" gives three, so that
    // record stays whole.
    if (parts.size() != 2) {
        return { entity };
    }
    for (const QString& part : parts) {
        // Each side must look like a full name of two to four words. In "Ann and Bo Chan" the
        // first side has one word, so the record is kept together instead of producing a person
        // known by first name only.
        const auto words = part.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        if (words < 2 || words > 4 || organizationNameSignals(part)) {
            return { entity };
        }
    }
    QList<Entity> split;
    for (const QString& part : parts) {
        // Both people start as full copies, so roles, relationships and a given confidence are
        // repeated on each.
        Entity person = entity;
        person.name = part;
        // Only mentions of the complete joined name are replaced; a description that does not
        // contain it is the same for both people. The copy is needed because QString::replace
        // changes the string it is called on, and the original is used again for the second
        // person.
        person.description = QString(entity.description).replace(entity.name, part);
        person.context = entity.context.isEmpty()
            ? QStringLiteral("Split from combined meeting-title participant '") + entity.name + QStringLiteral("'.")
            : QString(entity.context).replace(entity.name, part);
        if (person.confidence.isEmpty()) {
            person.confidence = QStringLiteral("medium");
        }
        split << person;
    }
    return split;
}

// Reads the records in dependency order: entities, then topics, then claims, because the last
// claim fallback takes the finished topics and entities. Records without their main text are
// dropped and repeats are removed after each group. Entities have no fallback here, so a reply
// holding only topics gives an empty entity list.
GeneratedWikiEngine::MeetingIntelligence GeneratedWikiEngine::parseMeetingIntelligence(
    const QJsonObject& object, const QString& meetingText) const
{
    QList<Entity> entities;
    for (const QJsonObject& entry : topLevelEntries(object, { "entities" })) {
        Entity entity;
        entity.name = text(entry, { "entity_name", "Entity Name" });
        if (entity.name.isEmpty()) {
            continue;
        }
        QString type = text(entry, { "entity_type", "Entity Type" });
        if (type.isEmpty()) {
            type = QStringLiteral("Concept");
        }
        entity.description = text(entry, { "one_sentence_description", "description", "Description" });
        entity.roles = list(entry, { "roles", "Roles" });
        entity.relationships = list(entry, { "relationships", "Relationships" });
        entity.context = text(entry, { "relevant_context", "Relevant Context" });
        entity.confidence = text(entry, { "confidence", "Confidence" });
        // The type is corrected before the split, since splitCompoundPersonEntity acts only on
        // records in the people category. Description and context must already be filled in, as
        // the correction reads them.
        entity.type = correctedEntityType(type, entity.name, entity.description, entity.context);
        entities << splitCompoundPersonEntity(entity);
    }
    // The category is part of the key, so one name may remain both as a Person and as a Company,
    // while two Person records with the same normalised name collapse into the first. It runs
    // after the split, so a person listed alone and again in a pair is kept once.
    entities = uniqued(entities, [](const Entity& e) -> QString {
        return WikiEntityResolver::normalize(e.name) + QLatin1Char('|') + e.category();
    });

    // Kept as raw entries, because the claims nested in them may be needed further down, including
    // those of a topic that was dropped for having no name or as a repeat.
    const QList<QJsonObject> topicEntries
        = topLevelEntries(object, { "topics", "topics_discussed", "Topics Discussed" });
    QList<Topic> topics;
    for (const QJsonObject& entry : topicEntries) {
        Topic topic;
        topic.topic = text(entry, { "topic", "Topic" });
        if (topic.topic.isEmpty()) {
            continue;
        }
        topic.description = text(entry, { "description", "Topic Description" });
        topic.indexCandidate = isYes(firstPresent(entry, { "index_candidate", "Index Candidate" }));
        topic.indexReason = text(entry, { "index_reason", "Index Reason" });
        // Assigned unconditionally, so the optional is engaged for every topic read from a reply,
        // even when the model left the suggestion out. Code that uses it has to look at the text
        // as well as at has_value.
        topic.suggestedCanonicalTopic = text(
            entry, { "suggested_canonical_topic", "Suggested Canonical Topic", "canonical_topic", "Canonical Topic" });
        topic.relatedEntities = list(entry, { "related_entities", "Related Entities" });
        topics << topic;
    }
    topics = uniqued(topics, [](const Topic& t) -> QString { return WikiEntityResolver::normalize(t.topic); });
    const QString summary = markdownSection(QStringLiteral("Summary"), meetingText);
    // Also covers a reply whose topics were all nameless or malformed, not just one without
    // topics. Without a Summary section the fallback receives an empty string.
    if (topics.isEmpty()) {
        topics = fallbackTopics(summary);
    }

    QList<Claim> claims;
    for (const QJsonObject& entry : topLevelEntries(object, { "claims", "Claims", "insights", "Insights" })) {
        Claim claim;
        claim.text = text(entry, { "claim", "Claim" });
        if (claim.text.isEmpty()) {
            continue;
        }
        claim.sourceContext = text(entry, { "source_context", "Source Context" });
        claim.relatedTopics = list(entry, { "related_topics", "Related Topics" });
        claim.relatedEntities = list(entry, { "related_entities", "Related Entities" });
        claim.confidence = text(entry, { "confidence", "Confidence" });
        claim.indexCandidate = isYes(firstPresent(entry, { "index_candidate", "Index Candidate" }));
        claim.indexReason = text(entry, { "index_reason", "Index Reason" });
        claim.suggestedCanonicalClaim = text(
            entry, { "suggested_canonical_claim", "Suggested Canonical Claim", "canonical_claim", "Canonical Claim" });
        claims << claim;
    }
    // The nested claims are a substitute, not an addition: one usable top-level claim is enough to
    // leave all of them out.
    if (claims.isEmpty()) {
        for (const QJsonObject& entry : topicEntries) {
            const QString title = text(entry, { "topic", "Topic" });
            const QStringList related = list(entry, { "related_entities", "Related Entities" });
            for (const QString& claimText : list(entry, { "claims", "Claims", "insights", "Insights" })) {
                // The braces fill the fields of Claim in declaration order, so a reordered field
                // would silently shift values. A topic "Pricing" with claims "A" and "B" gives two
                // claims with "Pricing" as source context and sole related topic. They get medium
                // confidence and are never index candidates, since nested texts carry no such
                // metadata.
                claims << Claim { claimText, title, title.isEmpty() ? QStringList() : QStringList { title }, related,
                    QStringLiteral("medium"), false, QString(), std::nullopt };
            }
        }
    }
    if (claims.isEmpty()) {
        claims = fallbackClaims(summary, topics, entities);
    }
    // One pass over whichever source supplied the claims, so the same statement nested under two
    // topics is kept once, with the context of the first topic.
    claims = uniqued(claims, [](const Claim& c) -> QString { return WikiEntityResolver::normalize(c.text); });
    // The token counts are placeholders of zero; the caller knows the cost of the model calls and
    // writes them in afterwards.
    return MeetingIntelligence { entities, topics, claims, 0, 0 };
}

QFuture<GeneratedWikiEngine::ExtractionResult> GeneratedWikiEngine::extractMeetingIntelligence(
    const QString& title, const QString& meetingText, ProgressHandler onProgress, std::stop_token stop)
{
    // The promise is shared because the callbacks that complete it run after this function has
    // returned and are copied along the way. Each path adds one result and finishes the promise
    // once; a path that did neither would leave the caller's future waiting.
    auto promise = std::make_shared<QPromise<ExtractionResult>>();
    promise->start();
    QFuture<ExtractionResult> future = promise->future();
    // Lets the rest of the function report events without testing for an empty handler each time.
    // It holds its own copy of the handler, which stays valid for the later callbacks.
    const auto progress = [onProgress](const GeneratedWikiProgress& event) {
        if (onProgress) {
            onProgress(event);
        }
    };
    const auto onToken = [progress](const QString& piece) { progress(GeneratedWikiProgress::token(piece)); };
    const auto onStatus = [progress](const QString& status) { progress(GeneratedWikiProgress::modelStatus(status)); };

    // After the model calls: the fallback for an empty object, the closing event, the records.
    const auto finish = [this, promise, progress, title, meetingText](
                            const QJsonObject& chosen, QString output, int inputTokens, int outputTokens) {
        MeetingIntelligence result;
        // Decided once, before the fallback and the closing event, because it selects between two
        // sources of records: the title and summary alone, or the parsed reply with its own
        // smaller fallbacks.
        const bool empty = isEmptyMeetingIntelligenceObject(chosen);
        if (empty) {
            progress(GeneratedWikiProgress::modelStatus(
                QStringLiteral("Empty model extraction; using title and summary fallback")));
            const QString summary = markdownSection(QStringLiteral("Summary"), meetingText);
            result.entities = fallbackEntities(title);
            result.topics = fallbackTopics(summary);
            result.claims = fallbackClaims(summary, result.topics, result.entities);
            // The trace shown to the user then says that the records did not come from the model,
            // and how many of each kind the rules produced.
            output += QStringLiteral(
                "\n\n--- Deterministic fallback from title and summary ---\nentities: %1, topics: %2, claims: %3")
                          .arg(result.entities.size())
                          .arg(result.topics.size())
                          .arg(result.claims.size());
        }
        // The closing event is sent before the future gets its result, so a caller waiting on the
        // future sees it after the last progress event. It is sent for the fallback too, with the
        // tokens the empty replies cost.
        progress(GeneratedWikiProgress::functionFinished(promptName(), output, inputTokens, outputTokens));
        if (!empty) {
            result = parseMeetingIntelligence(chosen, meetingText);
        }
        // Set last for both branches, because the assignment from parseMeetingIntelligence above
        // replaces the whole record, counts included.
        result.inputTokens = inputTokens;
        result.outputTokens = outputTokens;
        promise->addResult(std::move(result));
        promise->finish();
    };

    const QString system = meetingIntelligenceSystemPrompt();
    const QString user = makeUserPrompt(meetingText);
    // Sent once per extraction, with the prompt of the first call. The retry is announced only by
    // a status event, so one started event is matched by at most one finished event.
    progress(GeneratedWikiProgress::functionStarted(promptName(), system, user));
    auto first = llm_.completeJSONObjectWithTrace(system, user, onToken, onStatus, stop);
    FutureCallback::whenFinished(first, nullptr, [=, this](QFuture<LocalStructuredLLM::ObjectWithTraceResult> done) {
        const auto firstResult = FutureCallback::resultOf(done);
        // Covers both a future that ended without a result, reported as an unavailable backend,
        // and a call that returned its own error. This is the only path that gives the caller an
        // error, and it sends no finished event.
        if (!firstResult || !firstResult->has_value()) {
            promise->addResult(std::unexpected(
                firstResult ? firstResult->error() : LocalStructuredLLM::Failure(CleanupBackendError::unavailable())));
            promise->finish();
            return;
        }
        // A copy, because the retry's callback captures it by value and runs after this callback
        // and its future are gone.
        const auto firstReply = **firstResult;
        if (!isEmptyMeetingIntelligenceObject(firstReply.object)) {
            return finish(firstReply.object, firstReply.trace.output, firstReply.trace.inputTokens,
                firstReply.trace.outputTokens);
        }
        progress(
            GeneratedWikiProgress::modelStatus(QStringLiteral("Empty extraction; retrying with compact source view")));
        // When the view equals the note, a second call would send the same prompt again, so the
        // empty first reply goes straight to the title and summary fallback.
        const QString compact = compactMeetingTextForIntelligence(meetingText);
        // a stopped run makes no second call
        if (compact == meetingText || stop.stop_requested()) {
            return finish(firstReply.object, firstReply.trace.output, firstReply.trace.inputTokens,
                firstReply.trace.outputTokens);
        }
        auto second = llm_.completeJSONObjectWithTrace(system, makeUserPrompt(compact), onToken, onStatus, stop);
        FutureCallback::whenFinished(second, nullptr, [=](QFuture<LocalStructuredLLM::ObjectWithTraceResult> retried) {
            const auto secondResult = FutureCallback::resultOf(retried);
            // The run still succeeds after this: finish receives an empty object and builds the
            // records from the title and summary. The counts reported are those of the first call
            // alone.
            if (!secondResult || !secondResult->has_value()) {
                // the retry's failure is dropped: the first (empty) reply stands
                return finish(firstReply.object, firstReply.trace.output, firstReply.trace.inputTokens,
                    firstReply.trace.outputTokens);
            }
            const auto secondReply = **secondResult;
            // If both replies are empty, the choice makes no difference to the records, since
            // finish tests the chosen object again and uses the fallback.
            const QJsonObject chosen
                = isEmptyMeetingIntelligenceObject(secondReply.object) ? firstReply.object : secondReply.object;
            // The trace and token counts cover both calls whichever object was chosen. Input
            // counts of 900 and 300, for example, are reported as 1200.
            finish(chosen,
                firstReply.trace.output + QStringLiteral("\n\n--- Compact source retry ---\n\n")
                    + secondReply.trace.output,
                firstReply.trace.inputTokens + secondReply.trace.inputTokens,
                firstReply.trace.outputTokens + secondReply.trace.outputTokens);
        });
    });
    // Returned while the model call may still be running; the callbacks above complete it later.
    return future;
}
