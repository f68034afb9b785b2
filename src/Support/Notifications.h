#pragma once
#include <QObject>
#include <QVariant>

// The few app-wide notices that one subsystem posts and others observe, as signals of one
// process-wide object (main thread). Each carries the notice's optional object.
class Notifications : public QObject {
    Q_OBJECT

public:
    static Notifications& instance();

Q_SIGNALS:
    // The Granola import wrote notes; the object is their number (an integer) when given.
    void granolaImported(const QVariant& object);
    // An index dossier was written; the object is its IndexKind when given.
    void indexEntryWritten(const QVariant& object);
    // A kind's dossiers may have changed (a build completed, an update for one meeting ended, an
    // answer was merged into a dossier); the object is the IndexKind.
    void indexUpdated(const QVariant& object);
    // A meeting recording ended; the object is the saved note's path (a string), or none when
    // nothing was saved.
    void meetingRecordingStopped(const QVariant& object);
    // The wiki kinds or the pending kind proposals changed (no object).
    void wikiKindsChanged();
    // The settings window, already made, was asked for a page; the object is the page's raw value
    // (a string). The settings view selects that page and ignores any other object.
    void showSettingsSection(const QVariant& object);
    // A write made in the background (the preferences) failed and the file stays as it was; the
    // object is what to tell the user (a string: "The disk is full: the preferences were not
    // saved"). Posted from any thread, delivered on the main thread.
    void fileNotSaved(const QVariant& object);
    // A secret was stored in or removed from the keyring (through KeychainHelper, from any
    // thread; delivered on the main thread); the object is its key, the account (a string).
    void secretChanged(const QVariant& object);

private:
    using QObject::QObject;
};
