#pragma once
#include <QString>
#include <QUrl>

#include <optional>

// The texts and links of a dossier page: double-bracket wikilinks turned into markdown links to
// "wikilink:///<percent-encoded slug>", the model name shown on the generation badge, and where a
// clicked link goes. Pure; any thread.
struct IndexEntryLinks {
    // Every "[[name]]" becomes "[name](wikilink:///<slug of name>)"; text without a match is
    // returned unchanged. The slug keeps letters of every script, so it travels percent-encoded in
    // the path rather than as a host.
    static QString transformWikilinks(const QString& text);
    // The short name of a cloud model's raw value ("claude-opus-4-7" shows "Opus 4.7"); any other
    // model name as stored.
    static QString displayModel(const QString& model);

    // What a click on a link of the page does.
    enum class Action {
        openEntry, // the dossier of `slug`, same kind, this tab
        openEntryInNewTab, // the same in a new tab
        openOnDesktop, // http, https and mailto: the desktop's default handler
        none, // every other scheme, and a wikilink without a slug
    };
    struct Route {
        Action action = Action::none;
        QString slug;
        bool operator==(const Route&) const = default;
    };
    // The body is model output: only web and mail addresses leave the app.
    static Route route(const QUrl& url, bool newTab);
    // The slug of a wikilink: its host, else its last path component, percent-decoded.
    static std::optional<QString> wikilinkSlug(const QUrl& url);
};
