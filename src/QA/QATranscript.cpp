/*
 * Changes the list before signalling, so directly connected slots read the new state.
 */
#include "QA/QATranscript.h"

void QATranscript::append(const QAEvent& event)
{
    events_.append(event);
    Q_EMIT eventsChanged();
}

void QATranscript::clear()
{
    events_.clear();
    Q_EMIT eventsChanged();
}
