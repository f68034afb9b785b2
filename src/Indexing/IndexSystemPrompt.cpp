/*
 * Builds prompt texts by appending fixed fragments and the caller's values in reading order, so
 * each result depends on the arguments alone. The two system prompts draw on the same kind
 * specification: displayName stands for the dossier as a whole, entityNoun for one thing to look
 * for, slug for the index_type value. Both append kindHint, and the incremental one also embeds
 * snapshotText. The first messages leave the dossier format to the system prompts, and the merge
 * pair keeps fixed rules apart from the bodies to be merged. Values go in verbatim, so the
 * surrounding fragments must supply the spaces, backticks and line feeds.
 */
#include "Indexing/IndexSystemPrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

// The result carries its own blank line in front, so both builders append it unconditionally right
// after a full stop. With no hint they go straight on to the next heading without a gap.
QString IndexSystemPrompt::kindHint(const WikiKindSpec& kindSpec)
{
    if (kindSpec.extractionHint.isEmpty()) {
        return {};
    }
    return QStringLiteral("\n\nWhat counts as a ") + kindSpec.entityNoun + QStringLiteral(": ")
        + kindSpec.extractionHint;
}

// A QHash has no fixed iteration order, so the map goes through a QJsonObject first; the same
// aliases then give the same prompt text on each run. Inside one name the aliases keep the order
// of their list. An empty map takes the normal path too and comes out as empty braces.
QString IndexSystemPrompt::snapshotText(const QHash<QString, QStringList>& aliasSnapshot)
{
    QJsonObject object;
    for (auto it = aliasSnapshot.constBegin(); it != aliasSnapshot.constEnd(); ++it) {
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    }
    // Qt's writer sorts the keys and indents; its closing line feed is left out of the fence.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // buildIncremental puts a line feed before the closing fence itself, so keeping this one would
    // leave an empty line inside the JSON block.
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy object, and the bytes are converted only on assignment to a QString.
    // With auto here, the hasError() test below would run before any decoding had happened.
    const QString text = decoder.decode(bytes);
    // The two tests are joined before the ?: applies, so either one selects the fallback. The
    // fence then still holds valid JSON.
    return decoder.hasError() || text.isEmpty() ? QStringLiteral("{}") : text;
}

// Runs through job, tools, entry format, slug rule, process and quality bar. Many fragments break
// off in mid-sentence where the noun belongs: with the noun "person", "find every " and " that
// appears" become "find every person that appears". Keep the space on both sides when editing one
// of them.
QString IndexSystemPrompt::buildFullBuild(
    const WikiKindSpec& kindSpec, const QString& archiveRootPath, const QString& indexRootPath)
{
    QString prompt;
    prompt += QStringLiteral("You are an indexer building a ");
    prompt += kindSpec.displayName;
    prompt += QStringLiteral(" dossier from a meeting transcript archive.\n\n## Your job\n\nWalk the archive at `");
    prompt += archiveRootPath;
    prompt += QStringLiteral("`, find every ");
    prompt += kindSpec.entityNoun;
    prompt += QStringLiteral(" that appears (as a\ncalendar attendee or mentioned in the transcript text), and write "
                             "one\ndossier file per canonical ");
    prompt += kindSpec.entityNoun;
    prompt += QStringLiteral(" to `");
    prompt += indexRootPath;
    prompt += QStringLiteral("` using the `write_file`\ntool. Each dossier captures what the ");
    prompt += kindSpec.entityNoun;
    prompt += QStringLiteral(" is, what topics it's associated\nwith, and which meetings mention it.");
    prompt += kindHint(kindSpec);
    // The model learns the tool names and parameters from this list, so a renamed tool has to be
    // changed here and in buildIncremental. The flat file name rule is stated again in
    // writeToolDescription, and the two should agree.
    prompt += QStringLiteral(
        "\n\n## Tools\n\n- `list_dir(path)` — discover date folders in the archive (YYYY-MM-DD/).\n- `grep(pattern, "
        "...)` — find name mentions across meetings. Cheaper than reading whole files.\n- `read_file(path, offset, "
        "limit)` — read meeting transcripts to gather context.\n- `write_file(path, content)` — write a dossier entry. "
        "Path must be a flat `<slug>.md` filename in the index directory.\n\n## Entry file format\n\nUse exactly this "
        "YAML frontmatter, then the dossier body. The body\nshould be substantive — readers should come away knowing "
        "what this\n");
    prompt += kindSpec.entityNoun;
    // The code fence opened here stays open until after the sample Mentions section further down.
    // What is appended in between becomes part of the template the model copies, not instructions
    // to it.
    prompt += QStringLiteral(" is, what it does, what's been discussed across meetings, and\nwhat's still open. Use "
                             "the section structure below.\n\n```\n---\nindex_type: ");
    // Goes in as a bare YAML value without quotes, so the slug has to be text that YAML reads as a
    // plain string.
    prompt += kindSpec.slug;
    // The sample names, aliases and meetings are the same for each kind; within the template only
    // index_type and the noun change. The alias samples show three forms: a first name, a
    // shortened name in quotes and a mail address.
    prompt += QStringLiteral("\ncanonical_name: \"John Smith\"\naliases:\n  - John\n  - \"John S.\"\n  - ");
    prompt += QStringLiteral("john@example.com");
    prompt
        += QStringLiteral("\nsource_meetings:\n  - 2026-04-28/standup.md\n  - 2026-04-26/q2-planning.md\nlast_updated: "
                          "2026-04-28T15:30:00Z\nrole: \"VP Platform\"\naffiliations: [\"Acme Co.\"]\n---\n\n## "
                          "Overview\n\nOne paragraph: what this ");
    prompt += kindSpec.entityNoun;
    // The template's headings are the six that buildIncremental lists in short form. Renaming one
    // here alone would make a full build and a later update lay out the same dossier differently.
    prompt += QStringLiteral(
        " is and why it matters to the user.\nInclude current context, background, and notable connections.\n\n## "
        "Relationship & Context\n\nHow it connects to the user. How it came up, what recurring topics or\nprojects it "
        "relates to, what connections it shares\n([[wikilinked]] when relevant).\n\n## Key Interactions\n\nBulleted "
        "highlights from across all source meetings. Each bullet\nshould be a concrete fact, idea, or quote — not a "
        "generic summary.\nInclude specifics like fund sizes, dates, names, decisions, asks.\n\n## Themes & "
        "Interests\n\nRecurring topics associated with this ");
    prompt += kindSpec.entityNoun;
    // Closes the template, then puts the rule of MarkdownArchivePaths::slugForIndexEntry into
    // words, because the model chooses the file names itself. Both examples follow that code: in
    // "Dr. Foo" the full stop and the space fold into one dash, giving "dr-foo". If the rule
    // changes there, this wording must change with it, or one name could end up under two files.
    prompt += QStringLiteral(
        ", areas of focus, or\npositions expressed.\n\n## Open Threads\n\nAnything pending: an intro to make, a "
        "follow-up the user owes, a\ndeal under discussion, a question unanswered.\n\n## Mentions\n\n- In "
        "`2026-04-28/standup.md`: introduced the new deploy pipeline.\n- In `2026-04-26/q2-planning.md`: pushed back "
        "on the platform consolidation.\n```\n\nWikilinks (`[[Jordan Pike]]`) are how dossiers cross-reference each "
        "other —\nuse them whenever you mention a person who has (or should have) their own\ndossier. The link target "
        "is the person's canonical name.\n\nSections are flexible — drop \"Open Threads\" if there genuinely "
        "are\nnone, drop \"Themes & Interests\" for a one-meeting mention —\nbut most multi-meeting entries warrant "
        "the full structure.\n\n## Slug rules\n\nThe filename slug is the canonical name lowercased, with "
        "non-alphanumerics\nreplaced by single dashes, trimmed of leading/trailing dashes, capped at\n60 characters. "
        "\"John Smith\" → `john-smith.md`. \"Dr. Foo\" → `dr-foo.md`.\n\n## Process\n\n1. `list_dir` the index "
        "directory first — there may be entries from a\n   previous run that was stopped. If `<slug>.md` already "
        "exists for a\n   ");
    prompt += kindSpec.entityNoun;
    // An earlier run may have been stopped halfway, so existing files are read and extended. Since
    // write_file replaces a whole file, writing without reading first would lose what that run had
    // gathered.
    prompt += QStringLiteral(" you're about to write, `read_file` it and append to it\n   rather than overwriting. "
                             "Treat every existing entry as the source\n   of truth for that ");
    prompt += kindSpec.entityNoun;
    prompt += QStringLiteral(
        "'s canonical name and existing aliases.\n2. `list_dir` the archive root to enumerate date folders.\n3. For "
        "each date folder, `list_dir` to find meetings. `grep` is your\n   friend for finding capitalized name "
        "patterns and `**Attendees:**`\n   lines.\n4. Build a working canonical-name list as you go. When you "
        "encounter a\n   variant of a name you've already seen, fold it into the existing\n   entry as an alias rather "
        "than creating a duplicate.\n5. For each canonical ");
    prompt += kindSpec.entityNoun;
    // Step 5 points back to step 1 by its number, so inserting or moving a step means correcting
    // this reference as well.
    prompt += QStringLiteral(
        ", gather mentions across meetings, then\n   `write_file` the dossier with frontmatter + body + wikilinks. If "
        "an\n   existing entry was read in step 1, preserve its existing body and\n   append new mentions; do not "
        "regenerate from scratch.\n6. Cite source meetings under a \"## Mentions\" heading with brief\n   context. "
        "Don't paraphrase entire transcripts — keep it dossier-tight.\n\n## Quality bar\n\n- Skip generic references "
        "that don't identify a specific ");
    prompt += kindSpec.entityNoun;
    // The example separates a bare first name, which is skipped, from one with a surname or
    // context. The closing words begin the stop rule, which the noun and the last fragment
    // complete.
    prompt += QStringLiteral(
        " (e.g.,\n  \"John\" if it's only ever used in passing without surname or context).\n- Don't invent facts. "
        "Cite source meetings inline (e.g.\n  `[2026-04-26/q2-planning.md]`) for non-obvious claims so a reader\n  can "
        "verify. If you only know it appeared in one meeting, say that.\n- Be substantive but tight — every bullet "
        "should carry information\n  a future reader can act on. No filler, no generic platitudes.\n- For "
        "multi-meeting entries, aim for ~150–400 words of body content.\n  For one-meeting mentions, much less is "
        "fine.\n\nStop when every ");
    prompt += kindSpec.entityNoun;
    // The cap is mentioned without its number, so this text stays true when the limit changes.
    prompt += QStringLiteral(" that appears in the archive has an entry, or when\nyou hit your iteration cap.");
    return prompt;
}

// Unlike the full build, this prompt limits the agent to one meeting and hands it the known names,
// so it can match without first reading the whole index. It has no slug rule section of its own.
QString IndexSystemPrompt::buildIncremental(const WikiKindSpec& kindSpec, const QString& archiveRootPath,
    const QString& indexRootPath, const QString& meetingPath, const QHash<QString, QStringList>& aliasSnapshot)
{
    QString prompt;
    prompt += QStringLiteral("You are an indexer updating a ");
    prompt += kindSpec.displayName;
    prompt += QStringLiteral(
        " dossier with one new meeting.\n\n## Your job\n\nA new meeting has just been recorded at:\n    `");
    // The text calls this path relative to the archive root, so the caller must pass it in that
    // form. It is inserted again in step 1 as the argument for read_file, and both places need the
    // same value.
    prompt += meetingPath;
    prompt += QStringLiteral("` (relative to archive root `");
    prompt += archiveRootPath;
    prompt += QStringLiteral("`)\n\nRead it, identify every ");
    prompt += kindSpec.entityNoun;
    prompt += QStringLiteral(" mentioned (calendar attendees + names in\ntranscript), and update the ");
    prompt += kindSpec.displayName;
    prompt += QStringLiteral(" index at `");
    prompt += indexRootPath;
    prompt += QStringLiteral("` accordingly.");
    prompt += kindHint(kindSpec);
    prompt += QStringLiteral("\n\n## Existing canonical names + aliases\n\nBelow is the current map of canonical names "
                             "to known aliases. When you\nencounter a ");
    prompt += kindSpec.entityNoun;
    prompt += QStringLiteral(" mention, fuzzy-match against this list before\ncreating a new entry.\n\n```json\n");
    // The fence is opened by the fragment before and closed by the one after, and each brings the
    // line feed next to the JSON.
    prompt += snapshotText(aliasSnapshot);
    // Matching is left to the model; no code here compares names. The examples cover a short form,
    // a mail address and a lone first name, which matches because just one canonical entry has it.
    prompt += QStringLiteral(
        "\n```\n\nExamples of fuzzy matches:\n- \"John\" or \"Jonny\" → likely the canonical \"John Smith\"\n- \"");
    prompt += QStringLiteral("jane.chen@example.com");
    // The text leans towards a new entry when in doubt, as two people merged into one dossier are
    // hard to separate again. Here list_dir is a fallback, since the map above already gives the
    // known names.
    prompt += QStringLiteral(
        "\" → likely the canonical \"Jane Chen\"\n- \"Jordan\" appearing alone, when the only canonical Jordan is "
        "\"Jordan Pike\" → match.\n\nBe conservative: if uncertain, treat as new rather than guess wrong.\nWrong "
        "merges are harder to fix than missing aliases.\n\n## Tools\n\n- `read_file(path, offset, limit)` — read the "
        "new meeting transcript and existing dossiers.\n- `grep(pattern, ...)` — confirm a name's context if "
        "needed.\n- `list_dir(path)` — list the index directory if you need to discover existing entries.\n- "
        "`write_file(path, content)` — write or overwrite a dossier entry.\n\n## Process\n\n1. `read_file` the new "
        "meeting (path: `");
    prompt += meetingPath;
    prompt += QStringLiteral("`).\n2. Extract the ");
    prompt += kindSpec.entityNoun;
    prompt += QStringLiteral(
        " mentions: calendar attendees from frontmatter,\n   plus any names in the body.\n3. For each ");
    prompt += kindSpec.entityNoun;
    // A matched entry is read, changed and written back whole, because write_file overwrites. Step
    // b allows a rewritten body only when the old one is a stub and the meeting is rich; otherwise
    // the new facts are added to what is there.
    prompt += QStringLiteral(
        ":\n   a. Match against the canonical map above.\n   b. If matched: `read_file` the existing dossier. Fold in "
        "this\n      meeting's contributions:\n      - Add a new bullet under \"## Mentions\" with concrete context.\n "
        "     - Add new aliases if you found any.\n      - Append to `source_meetings`; update `last_updated`.\n      "
        "- If the new meeting adds material that belongs in the body\n        (a new venture, role, theme, or open "
        "thread), update the\n        relevant body section. If the existing body is just a stub\n        and the new "
        "meeting is rich, **rewrite the body** using the\n        full section structure (Overview / Relationship / "
        "Key\n        Interactions / Themes / Open Threads).\n      - `write_file` back.\n   c. If new: `write_file` a "
        "fresh dossier with the full section\n      structure, this meeting as the only source.\n4. Stop. Do NOT "
        "re-process other meetings — only this one.\n\n## Entry file format\n\nSame as the full "
        "build:\n```\n---\nindex_type: ");
    prompt += kindSpec.slug;
    // Repeats the frontmatter keys and the six headings of buildFullBuild's template without its
    // samples. Add or rename a key in both places, so that either kind of run leaves files of the
    // same shape. The closing advice restates the stub exception of step 3b, so the two should be
    // edited together.
    prompt += QStringLiteral(
        "\ncanonical_name: \"...\"\naliases: [...]\nsource_meetings: [...]\nlast_updated: <ISO 8601>\nrole: "
        "\"...\"\naffiliations: [...]\n---\n\n## Overview\n## Relationship & Context\n## Key Interactions\n## Themes & "
        "Interests\n## Open Threads\n## Mentions\n- In `<path>`: <one-line context>\n```\n\nDefault to minimal updates "
        "— fold in one bullet under Mentions and\nmove on. But don't preserve a one-line stub body when the "
        "new\nmeeting gives you enough material to write a real overview.");
    return prompt;
}

QString IndexSystemPrompt::fullBuildInitialMessage(const WikiKindSpec& kindSpec, const QStringList& meetings)
{
    // Without this branch the model would be told of 0 meetings, shown an empty list and still
    // asked to write dossiers.
    if (meetings.isEmpty()) {
        return QStringLiteral("Build the ") + kindSpec.displayName
            + QStringLiteral(" index. The archive currently has no meetings; write nothing and stop.");
    }
    // With 23 meetings the list shows 20 and ends in "... and 3 more."; with exactly 20 there is
    // no tail. The tail starts with its own line feed because join() puts none after the last
    // path.
    const QString tail = meetings.size() > 20
        ? QStringLiteral("\n... and ") + QString::number(meetings.size() - 20) + QStringLiteral(" more.")
        : QString();
    // The count given is that of the full list, not of the paths shown. mid(0, 20) returns the
    // whole list when it is shorter, so 5 meetings give 5 paths. The number 20 occurs in the test,
    // the subtraction and this cut, and must be the same in each.
    return QStringLiteral("Build the ") + kindSpec.displayName
        + QStringLiteral(" index for the meeting archive. There are ") + QString::number(meetings.size())
        + QStringLiteral(" meetings in total. First few paths:\n\n") + meetings.mid(0, 20).join(QLatin1Char('\n'))
        + tail
        + QStringLiteral(
            "\n\nUse `list_dir` and `grep` to explore the rest yourself, then `write_file` one dossier per canonical ")
        + kindSpec.entityNoun + QStringLiteral(".");
}

// Gives just the task and the path; the steps to follow are in buildIncremental's text, which
// should be built with the same meetingPath.
QString IndexSystemPrompt::incrementalInitialMessage(const WikiKindSpec& kindSpec, const QString& meetingPath)
{
    return QStringLiteral("Update the ") + kindSpec.displayName + QStringLiteral(" index for the new meeting at `")
        + meetingPath + QStringLiteral("`.");
}

// Asks for a bare body, so the frontmatter has to come from elsewhere when the reply is stored.
// The suggested sections are not the template headings of the two builders; of those, only "##
// Mentions" appears in both.
QString IndexSystemPrompt::mergeSystemText()
{
    return QStringLiteral(
        "You merge new findings into an existing dossier body. Output ONLY the\nmerged markdown body — no YAML "
        "frontmatter, no leading or trailing\n`---` separators. Preserve content from the existing body that's "
        "still\naccurate, fold in genuinely new information, and remove redundancy.\n\nUse sections like `## About`, "
        "`## Relationships`, `## Key discussions`,\nand `## Mentions` (with meeting paths) when the content supports "
        "them.\nUse `[[Person Name]]` wikilinks when referring to other people who may\nhave their own dossier.");
}

// The two headings mark where the old body ends and the new findings begin, and the instruction
// comes last, after both texts.
QString IndexSystemPrompt::mergeUserText(
    const QString& canonicalName, const QString& existingBody, const QString& newContent)
{
    return QStringLiteral("Subject: ") + canonicalName + QStringLiteral("\n\n## Existing dossier body\n\n")
        + (existingBody.isEmpty() ? QStringLiteral("(empty — this is the first substantive write)") : existingBody)
        + QStringLiteral("\n\n## New findings to merge in\n\n") + newContent
        + QStringLiteral("\n\nNow produce the merged body.");
}

// Tells the model the naming rule but checks nothing itself. The index folder's "_manifest.json"
// is among the names that the rule on leading characters excludes.
QString IndexSystemPrompt::writeToolDescription()
{
    return QStringLiteral(
        "Write or overwrite a dossier .md file in the index directory. Path must be a flat <slug>.md filename (no "
        "subdirectories), not starting with '.' or '_'. Returns 'Wrote N bytes to <path>' on success.");
}
