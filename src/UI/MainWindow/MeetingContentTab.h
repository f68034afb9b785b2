#pragma once
#include <QString>

// The content tabs of a meeting document: a saved web article's text, the notes, the transcript
// and the summary. Any thread.
enum class MeetingContentTab { article, notes, transcript, summary };

// "Article", "Notes", "Transcript", "Summary".
QString label(MeetingContentTab tab);
