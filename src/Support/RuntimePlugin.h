#pragma once
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>

// One of the app's plugins: a library that carries an engine the app needs only now and then (the
// web engine, the text recognizer, the speech-analysis runtime), loaded the first time it is
// needed so that an app at rest never has it in memory. The plugin is looked for beside the
// executable, in the installed layout's lib/vorntsaffel and in the build folder it was built in.
// Once loaded it stays for the rest of the run (these engines cannot be unloaded cleanly).
// `instance` may be called from any thread; the root object is made once.
class RuntimePlugin {
public:
    // `fileName`: the library's file name; `what`: what it carries, as an error names it ("The
    // text-recognition plugin").
    RuntimePlugin(QString fileName, QString what);

    const QString& fileName() const { return fileName_; }
    // The places looked in, in order.
    static QStringList directories();
    // Where the plugin is found first; empty when it is in none of them.
    QString locate() const;
    // The plugin's root object, or why it cannot be had: a plugin found nowhere, or one that
    // fails to load (the loader's reason).
    std::expected<QObject*, QString> instance();
    // The root object cast to the interface it must implement; an error when it does not.
    template <class Interface> std::expected<Interface*, QString> get()
    {
        const auto root = instance();
        if (!root) {
            return std::unexpected(root.error());
        }
        if (auto* object = qobject_cast<Interface*>(*root)) {
            return object;
        }
        return std::unexpected(QStringLiteral("%1 %2 is not the one this build needs.").arg(what_, fileName_));
    }
    // Whether it has been loaded in this process.
    bool isLoaded();

private:
    QString fileName_;
    QString what_;
    QMutex mutex_;
    QObject* root_ = nullptr;
};
