// A small application the desktop tests paste into: a window with a line edit and a button, in a
// process of its own (the app under test is never its own paste target, and a process that
// queried its own accessibility bridge from the main thread would block).
//
//   vs_paste_target_window [--button] [--clipboard] [--title TITLE]
//     --button     focus the button instead of the line edit (no editable target)
//     --clipboard  own a clipboard with plain text, HTML and a custom type
//     --password   the line edit is a password field
//     --text TEXT  the line edit's initial text
//     --print-clipboard  print "clipboard:<text>" with the clipboard's text once ready
//     --slow-clipboard MS  own a clipboard (as --clipboard) that answers each read MS later
//     --slow-accessibility MS  sleep MS in the accessibility handler before every answer
//     --window-class CLASS  the class part of the window's WM_CLASS (the instance part stays)
//     --no-refocus  once ready, no longer asks to be the active window (others may take the front)
// Prints "ready" once its window is active with focus in place, and "text:<text>" whenever the
// line edit's text changes.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <QThread>

#include <memory>

#include <cstdio>

namespace {

// Clipboard data whose owner takes its time: the main thread sleeps before every answer.
class SlowMimeData : public QMimeData {
public:
    explicit SlowMimeData(int delayMs)
        : delayMs_(delayMs)
    {
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        QThread::msleep(delayMs_);
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    int delayMs_;
};

// Holds the main thread before every call of the accessibility bridge (a D-Bus object whose calls
// are delivered to the main thread).
class SlowAccessibility : public QObject {
public:
    explicit SlowAccessibility(int delayMs)
        : delayMs_(delayMs)
    {
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && receiver->inherits("QDBusVirtualObject")) {
            QThread::msleep(delayMs_);
        }
        return false;
    }

private:
    int delayMs_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A slow clipboard owner stays off the session and accessibility buses: it stands for an
    // application that is slow only at serving its clipboard.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--slow-clipboard") == 0) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
            qunsetenv("AT_SPI_BUS_ADDRESS");
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool focusButton = arguments.contains(QStringLiteral("--button"));
    std::unique_ptr<SlowAccessibility> slowAccessibility;
    if (const qsizetype index = arguments.indexOf(QStringLiteral("--slow-accessibility"));
        index > 0 && index + 1 < arguments.size()) {
        slowAccessibility = std::make_unique<SlowAccessibility>(arguments[index + 1].toInt());
        app.installEventFilter(slowAccessibility.get());
    }
    const qsizetype titleIndex = arguments.indexOf(QStringLiteral("--title"));
    // the xcb platform takes WM_CLASS's class part from the application name when the first
    // window is made
    if (const qsizetype classIndex = arguments.indexOf(QStringLiteral("--window-class"));
        classIndex > 0 && classIndex + 1 < arguments.size()) {
        QCoreApplication::setApplicationName(arguments[classIndex + 1]);
    }

    QWidget window;
    window.setWindowTitle(titleIndex > 0 && titleIndex + 1 < arguments.size() ? arguments[titleIndex + 1]
                                                                              : QStringLiteral("Paste Target"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    edit->setAccessibleName(QStringLiteral("Target field"));
    auto* button = new QPushButton(QStringLiteral("Does nothing"), &window);
    if (arguments.contains(QStringLiteral("--password"))) {
        edit->setEchoMode(QLineEdit::Password);
    }
    if (const qsizetype textIndex = arguments.indexOf(QStringLiteral("--text"));
        textIndex > 0 && textIndex + 1 < arguments.size()) {
        edit->setText(arguments[textIndex + 1]);
    }
    layout->addWidget(edit);
    layout->addWidget(button);
    QObject::connect(edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });

    const qsizetype slowIndex = arguments.indexOf(QStringLiteral("--slow-clipboard"));
    if (arguments.contains(QStringLiteral("--clipboard")) || (slowIndex > 0 && slowIndex + 1 < arguments.size())) {
        QMimeData* data = slowIndex > 0 ? new SlowMimeData(arguments[slowIndex + 1].toInt()) : new QMimeData;
        data->setText(QStringLiteral("earlier text"));
        data->setHtml(QStringLiteral("<b>earlier</b> text"));
        data->setData(QStringLiteral("application/x-vs-test"), QByteArray("\x01\x02 custom", 9));
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    }

    window.resize(420, 120);
    window.show();
    window.raise();
    window.activateWindow();
    QWidget* focus = focusButton ? static_cast<QWidget*>(button) : edit;
    focus->setFocus();

    QTimer readiness;
    bool announced = false;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (!window.isActiveWindow()) {
            window.activateWindow();
            return;
        }
        if (QApplication::focusWidget() != focus) {
            focus->setFocus();
            return;
        }
        if (!announced) {
            announced = true;
            if (slowIndex > 0 || arguments.contains(QStringLiteral("--no-refocus"))) {
                // a clipboard owner in the background: it no longer asks to be the active window
                readiness.stop();
            }
            std::printf("ready\n");
            if (arguments.contains(QStringLiteral("--print-clipboard"))) {
                std::printf("clipboard:%s\n", QGuiApplication::clipboard()->text().toUtf8().constData());
            }
            std::fflush(stdout);
        }
    });
    readiness.start(50);
    return app.exec();
}
