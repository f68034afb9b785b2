#pragma once
#include "QA/LLMMessage.h"
#include "QA/LLMTool.h"
#include "QA/ProviderEvent.h"
#include "Support/EventStream.h"

#include <QList>
#include <QString>

#include <memory>

// A language model asked to continue a conversation. `complete` starts the work at once and
// returns the reply as a stream: text pieces in order, each tool call whole, at most one stop
// event last (a stream may end without one); a failed request finishes the stream with its
// description. Cancelling or dropping the stream stops the request. Main thread.
class LLMProvider {
public:
    using Stream = EventStream<ProviderEvent>;

    virtual ~LLMProvider() = default;
    virtual std::shared_ptr<Stream> complete(
        const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools)
        = 0;
};
