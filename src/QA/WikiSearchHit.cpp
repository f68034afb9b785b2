/*
 * Formats a hit's place, with a single number when the chunk is one line.
 */
#include "QA/WikiSearchHit.h"

QString WikiSearchHit::citation() const
{
    if (lineStart == lineEnd) {
        return relativePath + u':' + QString::number(lineStart);
    }
    return relativePath + u':' + QString::number(lineStart) + u'-' + QString::number(lineEnd);
}
