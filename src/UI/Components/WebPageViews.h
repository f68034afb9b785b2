#pragma once
#include "UI/Components/WebPageView.h"

#include <QString>
#include <QStringList>

#include <expected>

// Loads the web-page plugin on first use and makes its views. Before the plugin (and with it the
// web engine) is loaded, the app gets the OpenGL context that the web engine shares its textures
// through: Qt makes one at start-up only when asked to before the application object exists,
// and that would load OpenGL into every run of the app. The plugin is looked for beside the
// executable, in the installed layout's lib/vorntsaffel and in the build folder it was built in;
// once loaded it stays (the web engine cannot be unloaded). Main thread.
struct WebPageViews {
    // The plugin's file name.
    static QString pluginFileName();
    // The places looked in, in order.
    static QStringList pluginDirectories();
    // A new view, a child of `parent`; the reason when the plugin cannot be loaded.
    static std::expected<WebPageView*, QString> create(QWidget* parent);
    // Whether the plugin has been loaded in this process.
    static bool isLoaded();
};
