#pragma once
#include <QString>
#include <QStringList>

#include <random>
#include <utility>

// A dictation of `count` words drawn from a small vocabulary, and the same text with word
// `firstChange` and every `changeEvery`th after it given a trailing "s": the word-diff
// benchmarks' texts.
inline std::pair<QString, QString> labDictations(int count, int changeEvery = 20, int firstChange = 7)
{
    const QStringList vocabulary { QStringLiteral("the"), QStringLiteral("meeting"), QStringLiteral("moved"),
        QStringLiteral("to"), QStringLiteral("Thursday"), QStringLiteral("because"), QStringLiteral("of"),
        QStringLiteral("budget"), QStringLiteral("review"), QStringLiteral("and"), QStringLiteral("we"),
        QStringLiteral("should"), QStringLiteral("send"), QStringLiteral("notes"), QStringLiteral("before"),
        QStringLiteral("lunch") };
    std::mt19937 random(42);
    QStringList words;
    QStringList edited;
    for (int i = 0; i < count; ++i) {
        const QString word = vocabulary[random() % vocabulary.size()];
        words << word;
        edited << (i >= firstChange && (i - firstChange) % changeEvery == 0 ? word + QStringLiteral("s") : word);
    }
    return { words.join(u' '), edited.join(u' ') };
}
