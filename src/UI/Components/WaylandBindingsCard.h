#pragma once
#include "UI/Components/SettingsCard.h"

#include <QString>
#include <QStringList>

// A Wayland session's chords and paste, in words a user follows: which way each service works in
// this session and, since the app cannot watch the keys there, the commands to bind in the
// desktop's own keyboard settings, each with a Copy button. Only shown in a Wayland session.
//
// Where the desktop binds the shortcuts itself (its shortcuts portal) the card shows the keys it
// assigned and, where the desktop has one, a button to its own dialog to change them; the lines
// follow the portals' answers as they come.
class QLabel;
class QPushButton;

class WaylandBindingsCard : public SettingsCard {
    Q_OBJECT

public:
    explicit WaylandBindingsCard(QWidget* parent = nullptr);

    // The service lines shown ("Shortcuts: …", "Paste: …"), for the platform's services now.
    static QStringList serviceLines();
    // The keys the desktop assigned, a line per shortcut ("Hold to Record: Ctrl+Alt+D"); empty
    // while the desktop binds none.
    static QStringList assignedShortcutLines();
    // The commands to bind, with what each is for: {label, command}.
    static QList<std::pair<QString, QString>> commands(const QString& executable);

private:
    void refresh();

    QList<QLabel*> lines_;
    QLabel* assigned_ = nullptr;
    QPushButton* configure_ = nullptr;
    QPushButton* askAgain_ = nullptr;
};
