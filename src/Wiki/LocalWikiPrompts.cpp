/*
 * Builds the texts sent to the local model: for making and merging meeting cards, finding
 * mentions, telling names apart, and writing or merging dossiers. Fixed texts are built once and
 * returned by reference, while those that depend on a kind, a section or a meeting are put
 * together on each call. The functions keep no changing state and do not call the model, so they
 * can be used in any order. Parts of the wording are a contract with the code that reads the
 * answers: JSON keys, option letters, "(none)" and the section titles must change together with
 * that code.
 */
#include "Wiki/LocalWikiPrompts.h"

#include "Indexing/IndexSystemPrompt.h"

// This order is both the order in which updateEntityPage asks for the sections and the order in
// which pageBody prints them. A section left out here is neither written nor shown.
QList<LocalWikiPrompts::NarrativeSection> LocalWikiPrompts::narrativeSections()
{
    return { NarrativeSection::overview, NarrativeSection::relationshipContext, NarrativeSection::themesInterests,
        NarrativeSection::openThreads };
}

// The title is more than a heading: it is also the key of the section's text in the narrative
// cache. After a rename, pageBody no longer finds text cached under the old title and skips the
// section.
QString LocalWikiPrompts::title(NarrativeSection section)
{
    switch (section) {
    case NarrativeSection::overview:
        return QStringLiteral("Overview");
    case NarrativeSection::relationshipContext:
        return QStringLiteral("Relationship & Context");
    case NarrativeSection::themesInterests:
        return QStringLiteral("Themes & Interests");
    case NarrativeSection::openThreads:
        return QStringLiteral("Open Threads");
    }
    // Reached only by a value outside the enum. With no default case, the compiler can warn when a
    // new section has no title.
    return QString();
}

// The part of the section prompt that differs by section; narrativeSystem puts it between the
// general task and the shared rules.
QString LocalWikiPrompts::instruction(NarrativeSection section)
{
    switch (section) {
    case NarrativeSection::overview:
        return QStringLiteral(
            "One tight paragraph: who/what this is, why it matters to the user. Include concrete roles, "
            "ventures, affiliations when known.");
    case NarrativeSection::relationshipContext:
        return QStringLiteral(
            "How this connects to the user: how they met or engage, recurring collaborations, shared "
            "connections. Use [[Name]] wikilinks for other people who likely have their own dossier.");
    case NarrativeSection::themesInterests:
        return QStringLiteral(
            "Recurring topics, areas of expertise, or opinions expressed across the meetings. Concrete, "
            "not generic.");
    case NarrativeSection::openThreads:
        // pageBody compares the trimmed answer with exactly "(none)" and then leaves the section
        // out. Other wording for the same thing would be printed on the page as text.
        return QStringLiteral(
            "Anything pending: follow-ups owed, intros to make, deals or questions in flight. If nothing "
            "is genuinely open, reply with exactly: (none)");
    }
    return QString();
}

// Asks for markdown under fixed headings, where cardExtractionSystem asks for JSON. An explicit
// "(none)" keeps an empty section in the answer, so the set of headings stays the same from slice
// to slice.
const QString& LocalWikiPrompts::cardMarkdownSystem()
{
    static const QString text = QStringLiteral(
        "You create a constrained markdown wiki card from a slice of a meeting transcript. Reply with ONLY markdown in "
        "the "
        "exact section structure below. Do not use JSON.\n\n"
        "## Summary\n2-4 concrete sentences.\n\n"
        "## Participants\n- [[Full Name]] — role/title; affiliation\n\n"
        "## Mentioned People\n- [[Full Name]] — why they came up; possible role: role/title/type; confidence: "
        "low|medium|high\n\n"
        "## Topics\n- short topic phrase\n\n"
        "## Decisions\n- decision or ask agreed in this slice\n\n"
        "## Open Threads\n- follow-up, intro to make, or unanswered question\n\n"
        "Rules:\n"
        "- Participants are people listed as attendees/participants, or speakers only   when the transcript explicitly "
        "labels a real human speaker. Do not infer   who spoke from context.\n"
        "- Mentioned people are named human beings discussed inside the meeting who   are not already participants. "
        "Include context and any possible job/title/type   only when supported by the text.\n"
        "- Transcripts are voice-to-text and contain artifacts; summarize likely   intended meaning without inventing "
        "facts.\n"
        "- Use [[wikilinks]] for every person name.\n"
        "- If a section has nothing useful, write exactly: (none)");
    return text;
}

// The default wording that cardMarkdownUser can fill in. Placeholders are found by their literal
// text, so one that is misspelt here would reach the model unfilled.
const QString& LocalWikiPrompts::cardMarkdownTemplate()
{
    static const QString text = QStringLiteral(
        "Meeting file: {{meeting_path}}\nTitle: {{title}}\nKnown participants from the title/attendee metadata:\n"
        "{{known_participants}}\n\nSlice {{chunk_number}} of {{chunk_count}}. Lines are prefixed \"L<n>: \".\n\n"
        "{{transcript}}\n\nNow write the markdown wiki card for this slice. Include the known participants in the "
        "Participants section unless the transcript contradicts the metadata.");
    return text;
}

// Turns notes on one slice into JSON. The top-level keys are the same six as in cardMergeSystem,
// so a single slice and a merged meeting can be read in the same way. Empty strings and arrays are
// allowed, which gives the model an answer other than inventing a name.
const QString& LocalWikiPrompts::cardExtractionSystem()
{
    static const QString text = QStringLiteral(
        "You convert meeting extraction notes into a strict JSON object. Reply with ONLY a JSON object — no prose, no "
        "markdown fences.\n\n"
        "The JSON shape:\n{\n"
        "  \"summary\": \"2-4 sentences on what this slice covers, concrete and specific\",\n"
        "  \"participants\": [{\"name\": \"\", \"role\": \"\", \"affiliation\": \"\"}],\n"
        "  \"mentioned_people\": [{\"name\": \"\", \"context\": \"why they came up\", \"possible_role\": \"\", "
        "\"confidence\": \"low|medium|high\"}],\n"
        "  \"topics\": [\"short topic phrases\"],\n"
        "  \"decisions\": [\"decisions made or asks agreed in this slice\"],\n"
        "  \"open_threads\": [\"follow-ups, intros to make, unanswered questions\"]\n}\n\n"
        "Rules:\n"
        "- \"participants\": people listed as attendees/participants, or speakers only   when the transcript "
        "explicitly "
        "labels a real human speaker. Do not infer   who spoke from context. Use the fullest form of the name that "
        "appears.   role/affiliation empty string if unknown.\n"
        "- \"mentioned_people\": named human beings discussed inside the meeting who   are not already participants. "
        "Include people mentioned in notes, summaries,   attendee context, and transcript text. \"context\" should be "
        "one short phrase.   \"possible_role\" is optional: job/title/type such as \"venture capitalist\",   "
        "\"founder\", \"candidate\", or empty string when unclear.\n"
        "- Transcripts are voice-to-text and contain artifacts; summarize the likely   intended meaning, don't "
        "transcribe the garble.\n"
        "- Empty arrays are fine. Never invent names or facts not in the input.");
    return text;
}

// Goes with the numbered parts from cardMergeUser. The arrays are shown empty, so the fields of
// their items are to be taken from the parts themselves.
const QString& LocalWikiPrompts::cardMergeSystem()
{
    static const QString text = QStringLiteral(
        "You merge several partial JSON digests of the SAME meeting into one. Reply with ONLY a JSON object of the "
        "same "
        "shape:\n"
        "{\"summary\": \"\", \"participants\": [], \"mentioned_people\": [], \"topics\": [], \"decisions\": [], "
        "\"open_threads\": []}\n\n"
        "Rules:\n"
        "- \"summary\": 3-5 sentences covering the whole meeting, synthesized from all parts.\n"
        "- Union the arrays. Merge duplicate participants (same person, different   detail) into one entry keeping the "
        "most complete role/affiliation.\n"
        "- Merge duplicate mentioned_people by name, keeping the most concrete context,   possible_role, and "
        "confidence.\n"
        "- Deduplicate near-identical topics/decisions/open_threads.");
    return text;
}

// Frontmatter is ruled out because the answer is used as the body alone; names, sources and the
// stamp are separate fields of the entry. mergeDossierBody hashes this text into the stamp, so a
// change of wording shows there.
const QString& LocalWikiPrompts::mergeDossierSystem()
{
    static const QString text = QStringLiteral(
        "You merge new findings into an existing dossier body. Output ONLY the merged markdown body — no YAML "
        "frontmatter, no leading or trailing `---` separators, no code fences.\n\n"
        "Preserve content from the existing body that's still accurate, fold in genuinely new information, and remove "
        "redundancy. Keep the existing section structure. Use [[Person Name]] wikilinks when referring to other people "
        "who may have their own dossier. Never invent facts.");
    return text;
}

// The key "answer" is the one LocalWikiEngine::adjudicate reads, and the letter is matched against
// the options that adjudicationUser lists.
const QString& LocalWikiPrompts::adjudicationSystem()
{
    static const QString text = QStringLiteral(
        "You disambiguate a name mention against known entries. Reply with ONLY a JSON object: {\"answer\": \"A\"} — a "
        "single capital letter, nothing else.");
    return text;
}

QString LocalWikiPrompts::cardMarkdownUser(const QString& meetingPath, const QString& title, int chunkIndex,
    int chunkCount, const QString& numberedText, const QStringList& titleParticipants, const QString& templateText)
{
    QString known = QStringLiteral("(none)");
    if (!titleParticipants.isEmpty()) {
        // join() puts the separator only between names, so the first dash is added by hand: "Ann"
        // and "Bo" become the lines "- Ann" and "- Bo".
        known = QStringLiteral("- ") + titleParticipants.join(QStringLiteral("\n- "));
    }
    QString text = templateText;
    text.replace(QStringLiteral("{{meeting_path}}"), meetingPath);
    text.replace(QStringLiteral("{{title}}"), title);
    text.replace(QStringLiteral("{{known_participants}}"), known);
    // The index counts from 0 and the number from 1, so a template can use either. The first of
    // three slices reads "Slice 1 of 3" in the default template.
    text.replace(QStringLiteral("{{chunk_index}}"), QString::number(chunkIndex));
    text.replace(QStringLiteral("{{chunk_number}}"), QString::number(chunkIndex + 1));
    text.replace(QStringLiteral("{{chunk_count}}"), QString::number(chunkCount));
    // Filled in last, so that text in the transcript that looks like a placeholder stays as it was
    // spoken.
    text.replace(QStringLiteral("{{transcript}}"), numberedText);
    return text;
}

// The slice number is shown counting from 1, as in the card prompt, and the request for JSON comes
// after the notes so that the prompt ends on it.
QString LocalWikiPrompts::cardExtractionUser(
    const QString& meetingPath, const QString& title, int chunkIndex, int chunkCount, const QString& extractionNotes)
{
    return QStringLiteral("Meeting file: ") + meetingPath + QStringLiteral("\nTitle: ") + title
        + QStringLiteral("\nSlice ") + QString::number(chunkIndex + 1) + QStringLiteral(" of ")
        + QString::number(chunkCount) + QStringLiteral(".\n\nExtraction notes:\n\n") + extractionNotes
        + QStringLiteral("\n\nNow reply with the JSON object.");
}

QString LocalWikiPrompts::cardMergeUser(
    const QString& meetingPath, const QString& title, const QStringList& partialJSONs)
{
    QString text
        = QStringLiteral("Meeting file: ") + meetingPath + QStringLiteral("\nTitle: ") + title + QStringLiteral("\n\n");
    // Each partial digest gets its own numbered heading, so the model can tell where one ends and
    // the next begins. An empty list would leave the request without any parts.
    for (qsizetype i = 0; i < partialJSONs.size(); ++i) {
        text += QStringLiteral("## Part ") + QString::number(i + 1) + QLatin1Char('\n') + partialJSONs[i]
            + QStringLiteral("\n\n");
    }
    return text + QStringLiteral("Now reply with the single merged JSON object.");
}

// One wording serves the different kinds: the noun and the hint from the kind's spec say what to
// look for. The answer's "mentions" key is the one ensureMentionScan reads.
QString LocalWikiPrompts::mentionScanSystem(const WikiKindSpec& kindSpec)
{
    return QStringLiteral("You scan a meeting digest for every ") + kindSpec.entityNoun
        + QStringLiteral(" it references. What counts as a ") + kindSpec.entityNoun + QStringLiteral(": ")
        + kindSpec.extractionHint
        + QStringLiteral(
            "\n\nReply with ONLY a JSON object:\n{\"mentions\": [{\"name\": \"\", \"context\": \"one short "
            "phrase on how it came up\"}]}\n\nRules:\n- \"name\": the canonical-looking form of the ")
        + kindSpec.entityNoun
        + QStringLiteral("'s name as it   appears in the digest.\n- Only include entities actually present in the "
                         "digest. Empty array is fine.\n- No duplicates.");
}

// ensureMentionScan passes the card here as compact JSON without its quotes.
QString LocalWikiPrompts::mentionScanUser(const QString& cardDigest)
{
    return QStringLiteral("Meeting digest:\n\n") + cardDigest
        + QStringLiteral("\n\nNow reply with the JSON object of mentions.");
}

QString LocalWikiPrompts::adjudicationUser(const QString& name, const QString& context, const QStringList& candidates)
{
    static const QString letters = QStringLiteral("ABCDEF");
    // At most five candidates, which leaves a sixth letter free for the last option.
    const qsizetype listed = std::min<qsizetype>(candidates.size(), 5);
    QString text = QStringLiteral("In this meeting context, who does \"") + name
        + QStringLiteral("\" most likely refer to?\n\nContext: ")
        + (context.isEmpty() ? QStringLiteral("(no additional context)") : context) + QStringLiteral("\n\nOptions:");
    for (qsizetype i = 0; i < listed; ++i) {
        text += QLatin1Char('\n') + letters[i] + QStringLiteral(". ") + candidates[i];
    }
    // The option after the last candidate means no match. Three candidates give A to C and then D;
    // seven give A to E, with two left out, and then F; none at all give just A. adjudicate reads
    // this letter as an index past its list and returns no name.
    text += QLatin1Char('\n') + letters[listed] + QStringLiteral(". Someone new / can't tell — do not merge.");
    return text + QStringLiteral("\n\nReply with the JSON object.");
}

QString LocalWikiPrompts::mergeDossierUser(
    const QString& canonicalName, const QString& existingBody, const QString& newContent)
{
    // the same request as the cloud builder's merge
    return IndexSystemPrompt::mergeUserText(canonicalName, existingBody, newContent);
}

// The heading is ruled out because pageBody adds it, and it would otherwise appear twice. Meetings
// can be cited by path because cardsDigest writes the path into the heading of each card.
QString LocalWikiPrompts::narrativeSystem(NarrativeSection section, const WikiKindSpec& kindSpec)
{
    return QStringLiteral("You write the \"") + title(section) + QStringLiteral("\" section of a ")
        + kindSpec.entityNoun
        + QStringLiteral(
            " dossier, from meeting digests provided by the user. Write 1 short markdown section body — no "
            "heading, no preamble, no code fences.\n\n")
        + instruction(section)
        + QStringLiteral("\n\nRules:\n- Only state facts present in the digests. Cite meetings inline as   their bare "
                         "path, e.g. 2026-04-28/standup.md, for non-obvious claims.\n- 40-120 words. Plain prose or at "
                         "most 4 tight bullets.\n- Never invent facts, dates, or names.");
}

// The text tells the model that the digests are chronological but does not sort them. That order
// has to come from the caller; updateEntityPage sorts the cards by meeting path first.
QString LocalWikiPrompts::narrativeUser(
    const QString& canonicalName, const WikiKindSpec& kindSpec, const QString& cardsDigest)
{
    return QStringLiteral("Dossier subject (") + kindSpec.entityNoun + QStringLiteral("): ") + canonicalName
        + QStringLiteral("\n\nMeeting digests (chronological):\n\n") + cardsDigest
        + QStringLiteral("\n\nNow write the section body.");
}

// Lists the existing kinds by display name so that the model can avoid proposing them again; with
// no kinds the list is simply blank. The shape of the JSON is not given here, so it has to come
// from the system text.
QString LocalWikiPrompts::proposeKindsUser(const QList<WikiKindSpec>& existingKinds, const QString& digest)
{
    QStringList names;
    for (const WikiKindSpec& kindSpec : existingKinds) {
        names.append(kindSpec.displayName);
    }
    return QStringLiteral("Existing wiki categories: ") + names.join(QStringLiteral(", "))
        + QStringLiteral("\n\nObserved archive signals (from meeting digests):\n\n") + digest
        + QStringLiteral("\n\nNow reply with the JSON object.");
}
