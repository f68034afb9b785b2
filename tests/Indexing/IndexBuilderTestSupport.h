/*
 * Runs a real index builder against scripted model replies, with no network beyond the local
 * machine. The stream helpers turn a tool call or a recorded fixture into HTTP replies, which a
 * test queues before it starts the builder. The builder then sends its requests to the rig's
 * server and writes dossiers and a manifest below the rig's temporary folder. Tests check the
 * outcome from three sides: the requests the server kept, the files on disk and the notice
 * counters. A builder's work needs the event loop, so tests must wait for its end before they
 * check.
 */
#pragma once
// A cloud index builder over a temporary archive of three notes, talking to a loopback server
// that replays Messages API streams, with counters of the app-wide notices it posts.
#include "Indexing/IndexBuilder.h"
#include "Indexing/IndexManifest.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Support/Notifications.h"

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedLLMProvider.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable build events in failure messages.
inline void PrintTo(const IndexBuildEvent& event, std::ostream* out)
{
    // Each as() call gives a pointer that is null unless the event holds that type, so the first
    // match names the event. An event that matches none of the types falls through to the last
    // branch.
    if (const auto* e = event.as<IndexBuildEvent::Status>()) {
        *out << "status(" << e->text.toStdString() << ")";
    } else if (const auto* e = event.as<IndexBuildEvent::EntryWritten>()) {
        *out << "entryWritten(" << e->slug.toStdString() << ", " << e->canonicalName.toStdString() << ")";
    } else if (const auto* e = event.as<IndexBuildEvent::MeetingsProcessed>()) {
        *out << "meetingsProcessed(" << e->processed << " of " << e->total << ")";
    } else if (const auto* e = event.as<IndexBuildEvent::Usage>()) {
        *out << "usage(" << e->usage.inputTokens << "/" << e->usage.outputTokens << ", $" << e->usage.estimatedCostUSD
             << ")";
    } else if (const auto* e = event.as<IndexBuildEvent::Error>()) {
        *out << "error(" << e->message.toStdString() << ")";
    } else if (event.as<IndexBuildEvent::Completed>()) {
        *out << "completed";
    } else {
        *out << "estimate event";
    }
}

namespace indextest {

// Kept in sorted order, because tests compare slices of this list with the manifest's keys.
inline const QStringList notes { QStringLiteral("2026-04-26/q2-planning.md"), QStringLiteral("2026-04-28/standup.md"),
    QStringLiteral("2026-04-30/retro.md") };

// A dossier citing the first two notes, with a header line the builder does not keep.
inline QString danaDossier()
{
    // The merge test looks for the Overview paragraph word for word in a request, so a change to
    // it here must be made there too.
    return QStringLiteral(
        "---\nindex_type: people\ncanonical_name: \"Dana Whitfield\"\naliases:\n  - Dana\nsource_meetings:\n"
        "  - 2026-04-26/q2-planning.md\n  - 2026-04-28/standup.md\nlast_updated: 2026-04-28T15:30:00Z\n"
        "role: \"VP Platform\"\n---\n\n## Overview\n\nDana leads the platform team.\n");
}

// Synthetic: a stream in the shape of anthropic-sse-tool-use.txt (a text block, then one tool-use
// block whose input JSON arrives in pieces that split a key), calling `name` with `input`.
inline QByteArray toolUseStream(
    const QString& name, const QJsonObject& input, const QString& id = QStringLiteral("toolu_synthetic_1"))
{
    // Formats one server-sent event: its name, one data line of compact JSON, and the blank line
    // that ends the event. Compact output matters, as a line break inside the JSON would cut the
    // data line short.
    const auto event = [](const char* type, const QJsonObject& data) -> QByteArray {
        return QByteArray("event: ") + type + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    };
    // A line that starts with a colon is a comment in an event stream, so the reader has to skip
    // it.
    QByteArray body = ": synthetic stream in the shape of a recorded tool-use reply\n\n";
    // The start reports 377 input tokens and 1 output token; the message_delta near the end
    // reports 65 output tokens.
    body += event("message_start",
        QJsonObject { { "type", "message_start" },
            { "message",
                QJsonObject { { "usage", QJsonObject { { "input_tokens", 377 }, { "output_tokens", 1 } } } } } });
    body += event("content_block_start",
        QJsonObject { { "type", "content_block_start" }, { "index", 0 },
            { "content_block", QJsonObject { { "type", "text" }, { "text", "" } } } });
    body += event("content_block_delta",
        QJsonObject { { "type", "content_block_delta" }, { "index", 0 },
            { "delta", QJsonObject { { "type", "text_delta" }, { "text", "I'll write the dossier." } } } });
    body += event("content_block_stop", QJsonObject { { "type", "content_block_stop" }, { "index", 0 } });
    body += event("content_block_start",
        QJsonObject { { "type", "content_block_start" }, { "index", 1 },
            { "content_block",
                QJsonObject { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", QJsonObject() } } } });
    const QString json = QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact));
    // Keys are written in sorted order, so for writeDanaTurn the text starts with {"content":. The
    // key's closing quote is at index 9, the cut falls at 7, and the first part is {"conte. The
    // input needs at least one key, or there is no closing quote to find.
    const qsizetype cut = json.indexOf(QLatin1Char('"'), 2) - 2; // inside the first key
    for (const QString& piece : { QString(), json.left(cut), json.mid(cut, 9), json.mid(cut + 9) }) {
        body += event("content_block_delta",
            QJsonObject { { "type", "content_block_delta" }, { "index", 1 },
                { "delta", QJsonObject { { "type", "input_json_delta" }, { "partial_json", piece } } } });
    }
    body += event("content_block_stop", QJsonObject { { "type", "content_block_stop" }, { "index", 1 } });
    // This stop reason tells the builder to run the tool and send its result in a further request,
    // so a test needs another turn after this one.
    body += event("message_delta",
        QJsonObject { { "type", "message_delta" }, { "delta", QJsonObject { { "stop_reason", "tool_use" } } },
            { "usage", QJsonObject { { "output_tokens", 65 } } } });
    // The last event lacks the closing blank line, so the reader must handle an event that ends
    // with the stream.
    body += "event: message_stop\ndata: {\"type\":\"message_stop\"}";
    return body;
}

// Wraps a stream as a successful reply; the content type marks it as an event stream.
inline LocalHttpServer::Route sse(const QByteArray& body)
{
    return LocalHttpServer::Route { 200, body, { { "Content-Type", "text/event-stream" } } };
}

// The model asks to write Dana's dossier under a path relative to the index folder. Queue a
// closing turn behind it for the request that carries the tool result.
inline LocalHttpServer::Route writeDanaTurn()
{
    return sse(toolUseStream(QStringLiteral("write_file"),
        QJsonObject { { QStringLiteral("path"), QStringLiteral("dana-whitfield.md") },
            { QStringLiteral("content"), danaDossier() } }));
}

// Only for recorded streams, since the reply has status 200. An error event inside such a stream
// still arrives under that status.
inline LocalHttpServer::Route fixtureTurn(const char* name)
{
    return sse(interopFixture(QLatin1String(name)));
}

inline LocalHttpServer::Route unauthorizedTurn()
{
    return LocalHttpServer::Route { 401, interopFixture(QStringLiteral("anthropic-error-401.json")),
        { { "Content-Type", "application/json" } } };
}

// The folder and the server are declared before the builder that uses them, so they exist when it
// is made and outlive it. The notice handlers hold the rig's address, so a rig has to stay where
// it was built.
struct Rig {
    QTemporaryDir dir;
    LocalHttpServer server;
    std::unique_ptr<IndexBuilder> builder;
    int entriesWritten = 0;
    int indexUpdates = 0;
    QMetaObject::Connection written;
    QMetaObject::Connection updated;

    Rig()
    {
        for (const QString& note : notes) {
            writeNote(note,
                QStringLiteral("# Meeting\n\n**Attendees:** Dana Whitfield\n\nDana talked about the platform.\n"));
        }
        // The server's address is read here, so the server member must already be up. The key is a
        // dummy that the scripted server receives.
        builder
            = std::make_unique<IndexBuilder>(AnthropicProvider(ClaudeAPIModel::sonnet, QStringLiteral("sk-test-secret"),
                                                 QUrl(server.baseAddress() + QStringLiteral("/v1/messages"))),
                ClaudeAPIModel::sonnet, root());
        // Notifications is shared by the whole process, so the connections are kept and cut again
        // when the rig ends.
        written = QObject::connect(
            &Notifications::instance(), &Notifications::indexEntryWritten, [this](const QVariant& object) {
                // A notice of another kind fails the test, which limits the rig to the people
                // index.
                EXPECT_EQ(object.value<IndexKind>(), IndexKind::people());
                ++entriesWritten;
            });
        updated = QObject::connect(
            &Notifications::instance(), &Notifications::indexUpdated, [this](const QVariant&) { ++indexUpdates; });
    }
    ~Rig()
    {
        // The order matters. Notices are cut first, so none reaches a dying rig. Replies still
        // held back are released before the builder goes, and pending events then run while the
        // server and the folder still exist, because members are destroyed after this body.
        QObject::disconnect(written);
        QObject::disconnect(updated);
        server.releaseStalled();
        builder.reset();
        drainEvents();
    }

    QString root() const { return dir.path(); }
    QString peopleFolder() const { return MarkdownArchivePaths::indexRoot(root(), IndexKind::people()); }
    QString dossierPath(const QString& slug) const
    {
        return MarkdownArchivePaths::entryURL(root(), IndexKind::people(), slug);
    }
    // Reads the file again on each call, so a test sees what the builder saved and not a cached
    // state.
    IndexManifest manifest() const
    {
        return IndexManifest::loadOrEmpty(
            MarkdownArchivePaths::manifestURL(root(), IndexKind::people()), IndexKind::people());
    }

    // A void function because ASSERT_TRUE needs one; the constructor could not use it directly. An
    // existing file is overwritten.
    void writeNote(const QString& path, const QString& text) const
    {
        const QString full = root() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    QString fileText(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Turns are served in order, one per request. Replies must be set before the builder sends its
    // first request.
    void replies(const QList<LocalHttpServer::Route>& turns)
    {
        server.setReplies(QStringLiteral("/v1/messages"), turns);
    }

    // Check the number of requests first, since the index must be in range. A body that is not a
    // JSON object comes back as an empty object.
    QJsonObject requestBody(qsizetype index) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }

    // The tool results the model was sent in a request's last message.
    QList<QJsonObject> toolResultsSent(qsizetype index) const
    {
        QList<QJsonObject> results;
        // The request must hold at least one message, as last() needs a non-empty array. Earlier
        // messages are ignored, so results sent in former rounds are not counted twice.
        const QJsonArray messages = requestBody(index).value(QStringLiteral("messages")).toArray();
        for (const QJsonValue& block : messages.last().toObject().value(QStringLiteral("content")).toArray()) {
            if (block.toObject().value(QStringLiteral("type")).toString() == QLatin1String("tool_result")) {
                results.append(block.toObject());
            }
        }
        return results;
    }
};

} // namespace indextest
