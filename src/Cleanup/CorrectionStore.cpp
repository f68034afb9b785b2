/*
 * Keeps two editable texts and the lists parsed from them. Data flows one way: a new text replaces
 * the draft, the list is parsed from it, the signals go out and the draft is saved. Appending a
 * pair takes the same path by extending the draft, so the list is never changed on its own. Both
 * parsers split with trimmedLines, skip unusable lines and finish with uniqueValues.
 */
#include "Cleanup/CorrectionStore.h"

#include "Support/UserDefaults.h"

#include <QSet>

namespace {

// A carriage return followed by a line feed counts as two breaks; the empty line between them is
// dropped by the parsers.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

// The key under which canonically equivalent values meet.
QString canonical(const QString& s)
{
    return s.normalized(QString::NormalizationForm_C);
}
MisheardReplacement canonical(const MisheardReplacement& r)
{
    return { canonical(r.wrong), canonical(r.right) };
}

} // namespace

CorrectionStore::CorrectionStore(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent)
    , defaults_(std::move(defaults))
{
    preferredTranscriptionsDraft_ = defaults_->string(QLatin1String(preferredTranscriptionsKey)).value_or(QString());
    commonlyMisheardDraft_ = defaults_->string(QLatin1String(commonlyMisheardKey)).value_or(QString());
    preferredTranscriptions_ = parsePreferredTranscriptions(preferredTranscriptionsDraft_);
    commonlyMisheard_ = parseCommonlyMisheard(commonlyMisheardDraft_);
}

void CorrectionStore::updatePreferredTranscriptions(const QString& text)
{
    // Draft and list are both replaced before the first signal, so a slot sees them in step. The
    // save comes last and writes the member, so if a slot sets another text meanwhile, the newer
    // text is what ends up stored.
    preferredTranscriptionsDraft_ = text;
    preferredTranscriptions_ = parsePreferredTranscriptions(text);
    Q_EMIT preferredTranscriptionsDraftChanged();
    Q_EMIT preferredTranscriptionsChanged();
    persistPreferredTranscriptions();
}

void CorrectionStore::updateCommonlyMisheard(const QString& text)
{
    commonlyMisheardDraft_ = text;
    commonlyMisheard_ = parseCommonlyMisheard(text);
    Q_EMIT commonlyMisheardDraftChanged();
    Q_EMIT commonlyMisheardChanged();
    persistCommonlyMisheard();
}

void CorrectionStore::appendCommonlyMisheard(const MisheardReplacement& replacement)
{
    if (replacement.wrong.isEmpty() || replacement.right.isEmpty() || commonlyMisheard_.contains(replacement)) {
        return;
    }
    QString draft = commonlyMisheardDraft_;
    // Without the separator, adding "c -> d" to "a -> b" would give "a -> bc -> d", a line with
    // three parts that the parser skips, losing both pairs.
    if (!draft.isEmpty() && !draft.endsWith(QLatin1Char('\n'))) {
        draft += QLatin1Char('\n');
    }
    draft += replacement.wrong + QStringLiteral(" -> ") + replacement.right;
    updateCommonlyMisheard(draft);
}

void CorrectionStore::persistPreferredTranscriptions()
{
    defaults_->set(QLatin1String(preferredTranscriptionsKey), preferredTranscriptionsDraft_);
}

void CorrectionStore::persistCommonlyMisheard()
{
    defaults_->set(QLatin1String(commonlyMisheardKey), commonlyMisheardDraft_);
}

QStringList CorrectionStore::trimmedLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The end of the text acts as a final break, so a last line without one is kept. It is
        // tested first because at() must not be called with that index.
        if (i == text.size() || isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    return lines;
}

template <class T> QList<T> CorrectionStore::uniqueValues(const QList<T>& values)
{
    QList<T> unique;
    QSet<T> seen;
    for (const T& value : values) {
        // Only the comparison uses the normalized key; the list keeps the first spelling as typed.
        // A new T needs a canonical overload and a hash.
        const T key = canonical(value);
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(value);
        }
    }
    return unique;
}

QStringList CorrectionStore::parsePreferredTranscriptions(const QString& text)
{
    QStringList entries;
    for (const QString& line : trimmedLines(text)) {
        if (!line.isEmpty()) {
            entries.append(line);
        }
    }
    return uniqueValues(entries);
}

QList<MisheardReplacement> CorrectionStore::parseCommonlyMisheard(const QString& text)
{
    QList<MisheardReplacement> pairs;
    for (const QString& line : trimmedLines(text)) {
        if (line.isEmpty()) {
            continue;
        }
        const QStringList parts = line.split(QStringLiteral("->"));
        // A line without an arrow, or with two as in "a -> b -> c", adds no pair but remains in
        // the draft.
        if (parts.size() != 2) {
            continue;
        }
        const QString wrong = parts[0].trimmed();
        const QString right = parts[1].trimmed();
        if (wrong.isEmpty() || right.isEmpty()) {
            continue;
        }
        pairs.append({ wrong, right });
    }
    return uniqueValues(pairs);
}
