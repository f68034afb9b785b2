#pragma once
#include <QString>

// What the graph coordinator needs of the page that draws the graph: run a script in it. The web
// view implements it over its web page; tests implement it with a recorder. Main thread.
class SecondBrainGraphWebViewPage {
public:
    virtual ~SecondBrainGraphWebViewPage() = default;
    // Runs the script; its result and errors are ignored.
    virtual void runJavaScript(const QString& script) = 0;
};
