// The sheet that saves a web article: typed into with real keys on the X server, clicked with the
// real pointer, over a capture the test finishes by hand (and once over the real one).
#include "UI/ReaderCapture/ReaderCaptureSheet.h"

#include "Support/FutureCallback.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/LocalHttpServer.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/XTestPointer.h"

namespace {

using Result = ReaderCapture::Result;

// A capture that stays pending until the test settles it.
struct PendingCaptures {
    // One request as the sheet made it. The promise is shared because the test settles it after
    // the capture function has returned, and the stop token is kept so the test can see a stop
    // that comes later.
    struct Call {
        QString address;
        QString archiveRoot;
        std::shared_ptr<QPromise<Result>> promise;
        std::stop_token stop;
    };
    std::vector<Call> calls;

    // The returned function holds a pointer to this object, so the object must outlive the sheet
    // that calls it. It answers with an unfinished future, which keeps the sheet in its saving
    // state until succeed() or fail() runs.
    ReaderCaptureSheet::Capture function()
    {
        return [this](const QString& address, const QString& archiveRoot, std::stop_token stop) {
            auto promise = FutureCallback::startedPromise<Result>();
            // The copy of the promise kept here holds the capture open: a QPromise destroyed
            // before it is finished cancels its future, and the sheet would see an end nobody
            // asked for.
            calls.push_back({ address, archiveRoot, promise, stop });
            return promise->future();
        };
    }
    // Settles the newest call only, and needs at least one: back() on an empty vector is
    // undefined, so a capture must have started first.
    void succeed(const QString& fileURL)
    {
        calls.back().promise->addResult(Result { fileURL, QStringLiteral("Title") });
        calls.back().promise->finish();
    }
    // A template, so that make_exception_ptr stores the concrete error type. Passed through a
    // common base, the error would be sliced and a handler for its own type would not match.
    template <class Error> void fail(const Error& error)
    {
        calls.back().promise->setException(std::make_exception_ptr(error));
        calls.back().promise->finish();
    }
};

// The keys the application's windows received, in order.
class KeyLog : public QObject {
public:
    // A filter on the application object sees the events of all its objects, so the log works for
    // whichever sheet is open and needs no hook in the sheet.
    KeyLog() { qApp->installEventFilter(this); }
    ~KeyLog() override { qApp->removeEventFilter(this); }

    qsizetype count(int key) const { return std::count(keys_.begin(), keys_.end(), key); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // a key reaches the window first, then its widgets: counted once, at the window
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            keys_.push_back(static_cast<QKeyEvent*>(event)->key());
        }
        // False lets the key travel on to its receiver; true would swallow it and nothing could be
        // typed.
        return false;
    }

private:
    std::vector<int> keys_;
};

} // namespace

// Runs a real sheet over a capture the test controls. Input helpers wait until their keys or the
// window size have arrived, so a check after them does not race the X server. A failed ASSERT
// inside a helper leaves only that helper; the test body goes on, except after SetUp, where gtest
// skips the body.
class ReaderCaptureSheetDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.isAvailable());
        open(captures.function());
    }

    // Can be called again to replace the sheet. The callback looks up the sheet member when it
    // runs, so it then asks the new sheet and not the old one.
    void open(ReaderCaptureSheet::Capture capture)
    {
        sheet = std::make_unique<ReaderCaptureSheet>(
            archive.path(),
            [this](const QString& fileURL) {
                saved.push_back(fileURL);
                // Visibility has to be noted inside the callback: once the event loop has gone on,
                // the order of handing over and closing can no longer be told.
                visibleWhenSaved = sheet->isVisible();
            },
            std::move(capture));
        present();
    }

    void present()
    {
        // QDialog::open() returns at once, unlike exec(), so the test keeps control while the
        // sheet is up.
        sheet->open();
        sheet->activateWindow();
        // Real keys go to whatever has the focus on the X server, so typing before both conditions
        // hold would lose the first letters.
        ASSERT_TRUE(spinUntil([&] { return sheet->isActiveWindow() && field()->hasFocus(); }));
    }

    // Looked up by object name at each call, which keeps it right after open() has replaced the
    // sheet. A renamed widget gives null here, and the callers do not test for it.
    QLineEdit* field() const { return sheet->findChild<QLineEdit*>(QStringLiteral("urlField")); }
    QPushButton* button(const char* name) const { return sheet->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QLabel* label(const char* name) const { return sheet->findChild<QLabel*>(QString::fromLatin1(name)); }
    bool showsError() const { return label("errorLine")->isVisible(); }

    // Types on the real keyboard and waits until the field shows it.
    void type(const QByteArray& text)
    {
        // The new text is expected after what is already there, so the cursor must stand at the
        // end: "x" typed after "example.com/missing" has to give "example.com/missingx".
        const QString expected = field()->text() + QString::fromLatin1(text);
        keys.type(text);
        ASSERT_TRUE(spinUntil([&] { return field()->text() == expected; })) << field()->text().toStdString();
    }

    // Presses keys on the real keyboard and waits until the sheet's window has received them all.
    void press(KeySym symbol, Qt::Key key, int times = 1)
    {
        // Counts from the present total, so earlier presses of the same key do not matter: with
        // one Return logged and two more asked for, it waits for exactly three.
        const qsizetype before = log.count(key);
        for (int i = 0; i < times; ++i) {
            keys.tap(keys.keyCode(symbol));
        }
        ASSERT_TRUE(spinUntil([&] { return log.count(key) == before + times; }));
        // The log sees a key before the widgets act on it, so pending events are run before the
        // caller looks at the result.
        drainEvents();
    }

    // A real click, once the X server has the sheet at the size Qt gave it (the sheet grows when
    // its error line appears, and the window manager applies that a little later).
    void click(QPushButton* target)
    {
        ASSERT_TRUE(spinUntil([&] { return serverSize() == sheet->size(); }))
            << "the window manager never resized the sheet";
        clickAt(target->mapToGlobal(target->rect().center()));
    }

    QSize serverSize() const
    {
        // The native X11 interface exists only when Qt runs on X11; on another platform it is null
        // and this line would crash.
        Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        // Asks the X server itself, since sheet->size() only tells what Qt believes. Xlib wants a
        // place for each of the values, though just the width and height are used.
        XGetGeometry(display, static_cast<Window>(sheet->winId()), &root, &x, &y, &width, &height, &border, &depth);
        return QSize(int(width), int(height));
    }

    // Checks the whole saving state at once. Cancel must stay enabled while the field and Save are
    // locked, as it is the way out of a capture that hangs.
    void expectCapturing()
    {
        EXPECT_TRUE(sheet->isCapturing());
        EXPECT_EQ(button("saveButton")->text(), QStringLiteral("Saving\u2026"));
        EXPECT_FALSE(button("saveButton")->icon().isNull()) << "no spinner";
        EXPECT_FALSE(button("saveButton")->isEnabled());
        EXPECT_TRUE(button("cancelButton")->isEnabled());
        EXPECT_FALSE(field()->isEnabled());
        EXPECT_FALSE(showsError());
    }

    // Leaves out whether Save is enabled, because that depends on the text: a blank field disables
    // it, a failed address leaves it enabled. Tests check that themselves.
    void expectIdle()
    {
        EXPECT_FALSE(sheet->isCapturing());
        EXPECT_EQ(button("saveButton")->text(), QStringLiteral("Save"));
        EXPECT_TRUE(button("saveButton")->icon().isNull());
        EXPECT_TRUE(button("cancelButton")->isEnabled());
        EXPECT_TRUE(field()->isEnabled());
    }

    // Members are destroyed in reverse order, so the sheet, declared last, goes first while the
    // captures, the saved list and the archive folder its callbacks use still exist.
    QTemporaryDir archive;
    PendingCaptures captures;
    std::vector<QString> saved;
    bool visibleWhenSaved = false;
    XTestKeyboard keys;
    KeyLog log;
    std::unique_ptr<ReaderCaptureSheet> sheet;
};

TEST_F(ReaderCaptureSheetDesktop, TextTypedRightAfterOpeningLandsInTheField)
{
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(label("titleLabel")->text(), QStringLiteral("New Reader"));
    EXPECT_EQ(
        label("explanationLabel")->text(), QStringLiteral("Paste a URL \u2014 the article will be saved as a note."));
    EXPECT_FALSE(label("readerIcon")->pixmap().isNull());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("https://example.com/article"));
    EXPECT_EQ(field()->accessibleName(), QStringLiteral("Article URL"));
    EXPECT_EQ(button("cancelButton")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(button("cancelButton")->accessibleName(), QStringLiteral("Cancel"));
    EXPECT_EQ(button("saveButton")->accessibleName(), QStringLiteral("Save"));
    EXPECT_TRUE(button("saveButton")->isDefault());
    EXPECT_FALSE(button("saveButton")->isEnabled());
    EXPECT_FALSE(showsError());
    expectIdle();

    // Typed without a click into the field first: the sheet itself has to give it the focus.
    type("example.com/post");
    EXPECT_TRUE(button("saveButton")->isEnabled());
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("reader-capture-sheet")));
}

TEST_F(ReaderCaptureSheetDesktop, BlankAddressKeepsSaveDisabledAndReturnDoesNothing)
{
    // Three spaces make the field non-empty, so this shows that Save depends on the trimmed text.
    type("   ");
    EXPECT_FALSE(button("saveButton")->isEnabled());
    press(XK_Return, Qt::Key_Return);
    // press() has already waited for Return to reach the window, so an empty list means the key
    // was ignored and not that it was late.
    EXPECT_TRUE(captures.calls.empty());
    EXPECT_TRUE(sheet->isVisible());
    expectIdle();
}

TEST_F(ReaderCaptureSheetDesktop, TwoQuickReturnsStartOneCapture)
{
    type("  example.com/a  ");
    // The first capture is never settled, so the second Return surely arrives while it is pending
    // and must not start another.
    press(XK_Return, Qt::Key_Return, 2);

    ASSERT_EQ(captures.calls.size(), 1u);
    // The spaces typed on both sides are gone: the capture gets the trimmed address.
    EXPECT_EQ(captures.calls[0].address, QStringLiteral("example.com/a"));
    EXPECT_EQ(captures.calls[0].archiveRoot, archive.path());
    expectCapturing();
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("reader-capture-sheet-saving")));
    EXPECT_FALSE(captures.calls[0].stop.stop_requested());
}

TEST_F(ReaderCaptureSheetDesktop, EscapeWhileSavingStopsTheCaptureAndItsLateEndIsIgnored)
{
    type("example.com/a");
    press(XK_Return, Qt::Key_Return);
    ASSERT_EQ(captures.calls.size(), 1u);

    press(XK_Escape, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    // The token copied at the start of the call shares its state with the sheet's stop source, so
    // the request is visible here.
    EXPECT_TRUE(captures.calls[0].stop.stop_requested());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_FALSE(sheet->isCapturing());

    // a capture that still ends well after the stop hands nothing over
    captures.succeed(archive.path() + QStringLiteral("/Reads/x.md"));
    // Gives the late result its chance to be delivered; without this the empty list below would
    // prove nothing.
    drainEvents();
    EXPECT_TRUE(saved.empty());
}

TEST_F(ReaderCaptureSheetDesktop, AFailureShowsItsTextUntilTheNextSave)
{
    type("example.com/missing");
    press(XK_Return, Qt::Key_Return);
    ASSERT_EQ(captures.calls.size(), 1u);

    // Measured before the failure, as the error line makes the sheet taller but must leave its
    // width at 460.
    const int heightWithoutError = sheet->height();
    captures.fail(ReaderCaptureError::fetchFailed(404));
    ASSERT_TRUE(spinUntil([&] { return showsError(); }));
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_GT(sheet->height(), heightWithoutError);
    EXPECT_EQ(label("errorLine")->text(), QStringLiteral("Couldn't fetch the page (HTTP 404)."));
    EXPECT_EQ(label("errorLine")->palette().color(QPalette::WindowText), ThemeColors::systemRed());
    // The failed address stays in the field, so it can be corrected and tried again.
    EXPECT_EQ(field()->text(), QStringLiteral("example.com/missing"));
    EXPECT_TRUE(button("saveButton")->isEnabled());
    expectIdle();
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("reader-capture-sheet-error")));

    // editing keeps the error; the next save clears it at once
    ASSERT_TRUE(spinUntil([&] { return field()->hasFocus(); }));
    // A disabled widget cannot keep the focus, and the field was disabled during the save. The
    // sheet has to give the focus back after the failure, or this key would land elsewhere.
    type("x");
    EXPECT_TRUE(showsError());
    click(button("saveButton"));
    ASSERT_TRUE(spinUntil([&] { return captures.calls.size() == 2; }));
    EXPECT_EQ(captures.calls[1].address, QStringLiteral("example.com/missingx"));
    expectCapturing();

    // a transfer error shows the platform's own text
    captures.fail(ReaderCapture::PassedOnError { QStringLiteral("Connection refused") });
    // expectCapturing() has just found the error line hidden, so this wait can only end on the new
    // error.
    ASSERT_TRUE(spinUntil([&] { return showsError(); }));
    EXPECT_EQ(label("errorLine")->text(), QStringLiteral("Connection refused"));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ReaderCaptureSheetDesktop, ASavedNoteIsHandedOverBeforeTheSheetCloses)
{
    type("example.com/post");
    click(button("saveButton"));
    ASSERT_TRUE(spinUntil([&] { return captures.calls.size() == 1; }));
    const QString note = archive.path() + QStringLiteral("/Reads/2026-03-04/post.md");

    // The test writes no file at this path; it only follows the string through the sheet to the
    // callback.
    captures.succeed(note);
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(saved, std::vector<QString> { note });
    // The flag starts as false, so it is true only if the callback ran while the sheet was still
    // on screen.
    EXPECT_TRUE(visibleWhenSaved);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(ReaderCaptureSheetDesktop, CancelNeverSavesAndANewPresentationStartsEmpty)
{
    type("example.com/failing");
    press(XK_Return, Qt::Key_Return);
    captures.fail(ReaderCaptureError::noContent());
    ASSERT_TRUE(spinUntil([&] { return showsError(); }));

    click(button("cancelButton"));
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Rejected);

    // Opens the same sheet object again, not a new one, so the old address and error are gone only
    // if the sheet clears them itself.
    present();
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_FALSE(showsError());
    type("example.com/other");
    press(XK_Escape, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    EXPECT_TRUE(saved.empty());
    // The one call is the failed one from the first presentation; typing an address and pressing
    // Escape adds none.
    EXPECT_EQ(captures.calls.size(), 1u);
}

TEST_F(ReaderCaptureSheetDesktop, SavesAPageThroughTheRealCapture)
{
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/post"),
        LocalHttpServer::Route::reply(
            200, "<title>Field Notes</title><article><h1>Field Notes</h1><p>Hello.</p></article>"));
    sheet->close();
    // An empty capture function makes the sheet use the real one, which fetches the page over HTTP
    // and writes the note.
    open({});

    type(server.baseAddress().toLatin1() + "/post");
    press(XK_Return, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !saved.empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(saved.front().startsWith(archive.path() + QStringLiteral("/Reads/")));
    // The file name comes from the title: "Field Notes" becomes "field-notes". The folder between
    // Reads and the file is left unchecked.
    EXPECT_TRUE(saved.front().endsWith(QStringLiteral("/field-notes.md")));
    EXPECT_TRUE(QString::fromUtf8(fileContents(saved.front()))
                    .contains(QStringLiteral("## Article\n\n# Field Notes\n\nHello.\n")));
    // The note is handed over before the sheet closes, so closing needs a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
}

// The real capture against pages that misbehave: a page that never answers, one that trickles,
// a Cancel clicked while it saves, and a page in windows-1251.
class ReaderCaptureSheetRealDesktop : public ReaderCaptureSheetDesktop {
protected:
    // The base opens a sheet over the pending capture first; it is closed and replaced by one with
    // the real capture.
    void SetUp() override
    {
        ReaderCaptureSheetDesktop::SetUp();
        sheet->close();
        open({});
    }
    // The timeouts are not part of the sheet, so a short one would otherwise carry over into later
    // tests in the same process.
    void TearDown() override { ReaderCapture::Testing::setTimeouts(0, 0); }

    // Returns as soon as the capture is running, not when it ends, so each test can step in while
    // the page is still loading.
    void save(const QByteArray& path)
    {
        type(server.baseAddress().toLatin1() + path);
        click(button("saveButton"));
        ASSERT_TRUE(spinUntil([&] { return sheet->isCapturing(); }));
    }

    // stallAfter sets where the server holds back the reply: 0 for a page that never answers, 5 or
    // 10 for one that begins and then stops.
    static LocalHttpServer::Route page(const QByteArray& body, qint64 stallAfter)
    {
        LocalHttpServer::Route route = LocalHttpServer::Route::reply(200, body);
        route.stallAfter = stallAfter;
        return route;
    }

    static inline const QByteArray article
        = "<title>Field Notes</title><article><h1>Field Notes</h1><p>Hello.</p></article>";
    LocalHttpServer server;
};

TEST_F(ReaderCaptureSheetRealDesktop, APageThatNeverAnswersSaysSoInsteadOfOperationCanceled)
{
    // The limit on waiting for an answer is 2000 ms and the one on the whole fetch 60 seconds, so
    // only the first can fire, and its 2000 ms must read as "2 seconds".
    ReaderCapture::Testing::setTimeouts(2000, 60'000);
    server.setRoute(QStringLiteral("/stall"), page(article, 0));
    save("/stall");

    ASSERT_TRUE(spinUntil([&] { return showsError(); }));
    EXPECT_EQ(label("errorLine")->text(), QStringLiteral("The page did not answer within 2 seconds."));
    expectIdle();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("reader-capture-sheet-stalled")));
}

TEST_F(ReaderCaptureSheetRealDesktop, APageThatTricklesEndsAtTheBoundOfTheWholeFetch)
{
    // The limits are swapped here: the page keeps answering, so only the bound on the whole fetch
    // can end it.
    ReaderCapture::Testing::setTimeouts(60'000, 2000);
    server.setRoute(QStringLiteral("/trickle"), page(article, 5));
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [this] { server.sendStalled(1); });
    // One byte each 150 ms makes about 13 in 2 seconds, far short of the 78 bytes of the article,
    // so the page cannot finish before the bound.
    trickle.start(150);
    save("/trickle");

    ASSERT_TRUE(spinUntil([&] { return showsError(); }));
    EXPECT_EQ(label("errorLine")->text(), QStringLiteral("The page did not finish loading within 2 seconds."));
    expectIdle();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("reader-capture-sheet-trickled")));
}

TEST_F(ReaderCaptureSheetRealDesktop, CancelClickedWhileSavingClosesTheSheetAndSavesNothing)
{
    server.setRoute(QStringLiteral("/held"), page(article, 10));
    save("/held");
    // Waits until the server is holding the reply, so that Cancel hits a transfer under way and
    // not one that has yet to begin.
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
    ASSERT_TRUE(button("cancelButton")->isEnabled());
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("reader-capture-sheet-cancel-while-saving")));

    click(button("cancelButton"));
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    // Lets the rest of the page go after the cancel and allows it 300 ms: a capture that had
    // ignored the stop could now finish and would be noticed.
    server.releaseStalled();
    runEventsFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(saved.empty());
    // Not even the folder may be left behind, which is stricter than finding no saved note.
    EXPECT_FALSE(QFileInfo::exists(archive.path() + QStringLiteral("/Reads")));
}

TEST_F(ReaderCaptureSheetRealDesktop, APageInWindows1251IsSavedAsItsCharsetSays)
{
    // These bytes are not valid UTF-8, so the right text comes out only if the charset named in
    // the page is used.
    const QByteArray privet = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0";
    server.setRoute(QStringLiteral("/ru"),
        LocalHttpServer::Route::reply(200,
            "<html><head><meta charset=\"windows-1251\"><title>" + privet + "</title></head><body><article><p>" + privet
                + "</p></article></body></html>"));
    save("/ru");

    ASSERT_TRUE(spinUntil([&] { return !saved.empty(); }, std::chrono::seconds(30)));
    const QString written = QString::fromUtf8(fileContents(saved.front()));
    const QString expected = QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440");
    EXPECT_TRUE(written.contains(QStringLiteral("## Article\n\n") + expected + u'\n')) << written.toStdString();
    // Letters outside ASCII stay in the file name: they are put in lower case and the space
    // becomes a hyphen.
    EXPECT_TRUE(saved.front().endsWith(QStringLiteral("/\u043f\u0440\u0438\u0432\u0435\u0442-\u043c\u0438\u0440.md")))
        << saved.front().toStdString();
}
