#pragma once
#include "UI/Components/SettingsCard.h"

#include <QString>
#include <QStringList>

// A Wayland session's chords and paste, in words a user follows: which way each service works in
// this session and, since the app cannot watch the keys there, the commands to bind in the
// desktop's own keyboard settings, each with a Copy button. Only shown in a Wayland session.
class WaylandBindingsCard : public SettingsCard {
    Q_OBJECT

public:
    explicit WaylandBindingsCard(QWidget* parent = nullptr);

    // The service lines shown ("Shortcuts: …", "Paste: …").
    static QStringList serviceLines();
    // The commands to bind, with what each is for: {label, command}.
    static QList<std::pair<QString, QString>> commands(const QString& executable);
};
