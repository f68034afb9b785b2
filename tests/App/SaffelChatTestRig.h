#pragma once
// An application object whose Trello requests go to a loopback server, with the voice chat's
// secrets stored in the fake secret store before it is built.
#include "App/AppStateTestRig.h"

#include "Support/AppIdentity.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedLLMProvider.h"

#include <chrono>

namespace appstatetest {

class SaffelChatRig : public AppStateRig {
protected:
    void storeSecret(const QString& account, const QByteArray& value)
    {
        secrets->items[{ AppIdentity::bundleIdentifier(), account }] = value;
    }
    // The Trello key "k" and token "t".
    void storeTrelloKeys()
    {
        storeSecret(AppSettings::Keys::trelloApiKey, "k");
        storeSecret(AppSettings::Keys::trelloToken, "t");
    }

    AppState& buildWithServer()
    {
        auto deps = dependencies();
        deps.trelloBaseAddress = QUrl(server.baseAddress());
        return build(std::move(deps));
    }

    // Runs the event loop until the operation has finished.
    static void await(QFuture<void> done)
    {
        ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }, std::chrono::seconds(20)));
    }

    // The log's lines that are about Trello, in order.
    QStringList trelloLines() const { return logMessages().filter(QStringLiteral("Trello")); }

    LocalHttpServer server;
};

} // namespace appstatetest
