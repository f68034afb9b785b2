/*
 * Builds four cards (availability, shortcut, chat service key, Trello) and keeps them in step with
 * the application's state. User edits go straight into the settings or the chat and chord objects,
 * whose change signals lead back to the refresh and show methods; these read the current values
 * again, so the page holds no copy of a setting. The one state it draws from itself is the text of
 * the last connection test. The widgets must exist before a signal is connected or a show method
 * runs, so the constructor builds first, connects next and refreshes last.
 */
#include "UI/SettingsWindow/SettingsViewSaffelChat.h"

#include "UI/SettingsWindow/SettingsLinkNote.h"

#include "App/AppSettings.h"
#include "App/AppState.h"
#include "App/ChordRoad.h"
#include "App/SaffelChatRoad.h"
#include "SaffelChat/SaffelChatBackend.h"
#include "SaffelChat/SaffelChatBackendError.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "UI/Components/SettingsCard.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsField.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ShortcutRecorderView.h"
#include "UI/ThemeColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {

// Caps the key fields, which would otherwise stretch with the card; the stored text may be longer
// and scrolls inside the field.
constexpr int fieldMaximumWidth = 320;

// The chat service's site, where its access tokens are made.
const QString zoSiteAddress = QStringLiteral("https://zo.computer");
// Trello's page of the user's power-ups, where an app key is made.
const QString trelloPowerUpsAddress = QStringLiteral("https://trello.com/power-ups/admin");

// Makes the input alone. The caller places it in its box and connects textEdited to the setting it
// edits; the stored value is filled in later by showSecrets.
QLineEdit* keyField(
    const QString& objectName, const QString& accessibleName, const QString& placeholder, bool masked, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(accessibleName);
    field->setPlaceholderText(placeholder);
    field->setMaximumWidth(fieldMaximumWidth);
    if (masked) {
        field->setEchoMode(QLineEdit::Password);
    }
    return field;
}

// A status tick in green and a text beside it.
QHBoxLayout* tickRow(QLabel* text, const QFont& font, QWidget* parent, const QString& objectName)
{
    // The row has no parent yet, so the caller must add it to a layout, which then owns it. The
    // labels already belong to the given widget.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* tick = new QLabel(parent);
    tick->setObjectName(objectName);
    // The tick is drawn as high as a line of the text's font, so both keep the same proportion at
    // either font size used here.
    const int size = QFontMetrics(font).height();
    tick->setPixmap(SymbolIcon::tinted(QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(), size));
    row->addWidget(tick, 0, Qt::AlignVCenter);
    text->setFont(font);
    row->addWidget(text, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

SettingsViewSaffelChat::SettingsViewSaffelChat(AppState& appState, Environment environment, QWidget* parent)
    : QWidget(parent)
    , appState_(appState)
    , env_(std::move(environment))
{
    // The link notes and connectTrello call openUrl without testing it, so an environment that
    // brings none gets the desktop's opener here, before build() makes the first link.
    if (!env_.openUrl) {
        env_.openUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
    }
    setObjectName(QStringLiteral("settingsViewSaffelChat"));
    setAccessibleName(QStringLiteral("Zazovor Orevuzo"));
    build();
    AppSettings& settings = appState_.settings();
    connect(&settings, &AppSettings::saffelChatEnabledChanged, this, [this] { refresh(); });
    connect(&settings, &AppSettings::chordChanged, this, [this](ChordAction action) {
        // The signal reports changes of other actions' chords too; the recorder shows just the
        // chat's chord.
        if (action == ChordAction::saffelChat) {
            recorder_->setChord(appState_.settings().saffelChatChord());
        }
    });
    // A changed secret redraws the whole page, not just its field: the Trello token decides which
    // half of the Trello card shows, and the app key whether the connect button is enabled.
    connect(&settings, &AppSettings::secretChanged, this, [this] { refresh(); });
    connect(&settings, &AppSettings::keychainErrorChanged, this, [this] { showKeychainErrors(); });
    connect(&appState_.saffelChat(), &SaffelChatRoad::trelloBoardsChanged, this, [this] { showTrello(); });
    connect(&appState_, &AppState::shortcutErrorMessageChanged, this, [this] { showShortcutError(); });
    refresh();
}

// ---- Texts ------------------------------------------------------------------------------------

QString SettingsViewSaffelChat::recorderTitle()
{
    return QStringLiteral("Zazovor Orevuzo (press to start, press again to stop)");
}

QString SettingsViewSaffelChat::shortcutNote()
{
    return QStringLiteral("Press the shortcut, speak your question, then press it again to stop. The response appears "
                          "in a floating chat window.");
}

QString SettingsViewSaffelChat::connectionTestPrompt()
{
    return QStringLiteral("Say hello in one short sentence.");
}

QString SettingsViewSaffelChat::connectionTestSuccessText(const QString& reply)
{
    // A reply without text still counts as a success, since the request ended without an error.
    // Both texts returned here must begin with "Connected", the word isSuccessfulTestResult looks
    // for.
    if (reply.isEmpty()) {
        return QStringLiteral("Connected but got empty response.");
    }
    // The cut counts whole user-visible characters, so an emoji or an accented letter made of
    // several code units isn't split. A reply of 250 such characters shows its first 100, a
    // shorter one shows in full.
    return QStringLiteral("Connected! Response: ") + GraphemeClusters::prefix(reply, 100);
}

QString SettingsViewSaffelChat::connectionTestFailureText(const std::exception_ptr& error)
{
    QString description = QStringLiteral("Unknown error");
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not
        // be null, which testConnection ensures by calling this only when it caught something. An
        // exception of a type not listed below keeps "Unknown error".
        std::rethrow_exception(error);
    } catch (const SaffelChatBackendError& backendError) {
        description = backendError.description();
    } catch (const std::exception& other) {
        description = QString::fromLocal8Bit(other.what());
    } catch (...) {
    }
    return QStringLiteral("Failed: ") + description;
}

bool SettingsViewSaffelChat::isSuccessfulTestResult(const QString& text)
{
    // The result is told by its first word, so the colour in showTestResult depends on the wording
    // above. "Failed: ..." and the request to add a key don't match and are drawn in red. A change
    // of either success text must keep that beginning.
    return text.startsWith(QLatin1String("Connected"));
}

std::optional<QUrl> SettingsViewSaffelChat::trelloAuthorizeUrl(const QString& appKey)
{
    // The address is joined with + because arg() would take the %20 in the application's name for
    // a place marker.
    const QString text = QStringLiteral("https://trello.com/1/authorize?key=") + appKey
        + QStringLiteral("&name=Vornt%20Saffel&scope=read,write&response_type=token&expiration=never");
    // Strict parsing refuses characters that may not stand in a URL, so a pasted key with a space
    // inside gives nullopt instead of a silently corrected address. An empty key passes this test;
    // the connect button is disabled for that case.
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid()) {
        return std::nullopt;
    }
    return address;
}

QList<std::pair<QString, QString>> SettingsViewSaffelChat::defaultListChoices(const QList<TrelloBoard>& boards)
{
    // The first entry carries an empty identifier, the same value disconnectTrello stores, so an
    // unset default list is found again as "Auto". A board "Home" with the lists "To do" and
    // "Done" adds "Home → To do" and "Home → Done", each with its list's identifier. A board
    // without lists adds nothing.
    QList<std::pair<QString, QString>> choices { { QStringLiteral("Auto (first list)"), QString() } };
    for (const TrelloBoard& board : boards) {
        for (const TrelloList& list : board.lists) {
            choices.append({ board.name + QStringLiteral(" \u2192 ") + list.name, list.id });
        }
    }
    return choices;
}

QString SettingsViewSaffelChat::boardsSummary(const QList<TrelloBoard>& boards)
{
    // Lists are summed over the boards: two boards with 3 and 1 lists give "2 boards, 4 lists
    // loaded."
    qsizetype lists = 0;
    for (const TrelloBoard& board : boards) {
        lists += board.lists.size();
    }
    return QStringLiteral("You can also say a board or list name when speaking \u2014 Vornt Saffel will match it "
                          "automatically. %1 boards, %2 lists loaded.")
        .arg(boards.size())
        .arg(lists);
}

// ---- Building ---------------------------------------------------------------------------------

void SettingsViewSaffelChat::build()
{
    // The column must be installed first, since each build method adds its card through layout().
    // The order of the calls below is the order of the cards on the page.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    buildAvailability();
    buildShortcut();
    buildZoApi();
    buildTrello();
}

// The line starts hidden and empty, and takes no room in its layout until a show method gives it a
// message. Callers must place it themselves.
QLabel* SettingsViewSaffelChat::errorLine(const QString& objectName, QWidget* parent)
{
    auto* line = new WrappingLabel(QString(), parent);
    line->setObjectName(objectName);
    line->setFont(SettingsFonts::caption());
    line->setWordWrap(true);
    SettingsFonts::makeColored(line, Qt::red);
    line->hide();
    return line;
}

void SettingsViewSaffelChat::showShortcutError()
{
    const std::optional<QString>& error = appState_.shortcutErrorMessage();
    // Text, accessible name and visibility change together, so a screen reader isn't left with an
    // error that has gone from the page.
    shortcutError_->setText(error.value_or(QString()));
    shortcutError_->setAccessibleName(shortcutError_->text());
    shortcutError_->setVisible(error.has_value());
}

void SettingsViewSaffelChat::buildAvailability()
{
    auto* card = new SettingsCard(QStringLiteral("Availability"), this);
    card->setObjectName(QStringLiteral("saffelChatAvailabilityCard"));
    enable_ = SettingsControls::toggle(
        QStringLiteral("Enable Zazovor Orevuzo"), QStringLiteral("enableSaffelChatToggle"), card);
    // clicked is sent for the user's action and not for setChecked, so refresh() can set the box
    // without writing the value back to the settings. toggled would fire in both cases.
    connect(enable_, &QCheckBox::clicked, this, [this](bool on) { appState_.settings().setSaffelChatEnabled(on); });
    card->addWidget(enable_);
    card->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral(
            "When disabled, Zazovor Orevuzo stays out of the tray menu and its shortcut will not start new chats."),
        SettingsFonts::caption(), card, QStringLiteral("saffelChatAvailabilityNote")));
    layout()->addWidget(card);
}

void SettingsViewSaffelChat::buildShortcut()
{
    auto* card = new SettingsCard(QStringLiteral("Shortcut"), this);
    card->setObjectName(QStringLiteral("saffelChatShortcutCard"));
    // The recorder is given its starting chord and two callbacks: one reports when capture begins
    // and ends, the other hands over a recorded chord. The recorder gets a chord back through
    // chordChanged, so a chord changed elsewhere shows up here too.
    recorder_ = new ShortcutRecorderView(
        recorderTitle(), appState_.settings().saffelChatChord(),
        [this](bool active) { appState_.chords().setShortcutCaptureActive(active); },
        [this](const KeyChord& chord) { appState_.chords().updateShortcut(chord, ChordAction::saffelChat); }, card);
    recorder_->setObjectName(QStringLiteral("saffelChatRecorder"));
    card->addWidget(recorder_);
    // the chord's key held by another application (or any other refusal of a recorded chord)
    shortcutError_ = errorLine(QStringLiteral("saffelChatShortcutError"), card);
    card->addWidget(shortcutError_);
    card->contentLayout()->addWidget(SettingsControls::note(
        shortcutNote(), SettingsFonts::caption(), card, QStringLiteral("saffelChatShortcutNote")));
    layout()->addWidget(card);
}

void SettingsViewSaffelChat::buildZoApi()
{
    auto* card = new SettingsCard(QStringLiteral("Zo API"), this);
    card->setObjectName(QStringLiteral("zoApiCard"));
    card->contentLayout()->setSpacing(18);

    auto* field = new SettingsField(QStringLiteral("API Key"), card);
    field->setObjectName(QStringLiteral("zoApiKeyField"));
    apiKey_ = keyField(QStringLiteral("zoApiKeyInput"), QStringLiteral("API Key"),
        QStringLiteral("Zo API key (zo_sk_\u2026)"), true, field);
    // textEdited is sent for typing and pasting, not for setText, so showSecrets can fill the
    // field without storing the value again. The setting follows each edit; there is no separate
    // save step.
    connect(apiKey_, &QLineEdit::textEdited, this,
        [this](const QString& text) { appState_.settings().setSaffelChatApiKey(text); });
    field->addWidget(apiKey_);
    apiKeyError_ = errorLine(QStringLiteral("zoApiKeyError"), field);
    field->addWidget(apiKeyError_);
    card->addWidget(field);

    card->contentLayout()->addWidget(settingsLinkNote(
        QStringLiteral("Get your API key from <a href=\"%1\">Zo Settings &gt; Advanced &gt; Access Tokens</a>.")
            .arg(zoSiteAddress),
        QStringLiteral("zoApiKeyHelp"), card, [this](const QUrl& address) { env_.openUrl(address); }));

    screenContext_ = SettingsControls::toggle(
        QStringLiteral("Include screen context"), QStringLiteral("includeScreenContextToggle"), card);
    connect(screenContext_, &QCheckBox::clicked, this,
        [this](bool on) { appState_.settings().setSaffelChatIncludeScreenContext(on); });
    card->addWidget(screenContext_);
    card->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral("When enabled, text from your frontmost window is sent as context with your voice prompt."),
        SettingsFonts::caption(), card, QStringLiteral("includeScreenContextNote")));

    auto* testRow = new QHBoxLayout;
    testRow->setContentsMargins(0, 0, 0, 0);
    testConnection_ = SheetControls::button(QStringLiteral("testConnectionButton"), QStringLiteral("Test Connection"));
    testConnection_->setParent(card);
    SheetControls::makeProminent(testConnection_, ThemeColors::systemOrange());
    connect(testConnection_, &QPushButton::clicked, this, [this] { testConnection(); });
    testRow->addWidget(testConnection_, 0, Qt::AlignVCenter);
    testResult_ = new QLabel(card);
    testResult_->setObjectName(QStringLiteral("testConnectionResult"));
    testResult_->setFont(SettingsFonts::caption());
    testResult_->setWordWrap(true);
    // The text can hold a reply from the chat service or an error description. As plain text, tags
    // in it are shown as they are; the label's default mode would render text that looks like rich
    // text.
    testResult_->setTextFormat(Qt::PlainText);
    // two lines at most
    testResult_->setMaximumHeight(2 * QFontMetrics(testResult_->font()).lineSpacing() + 2);
    testResult_->hide();
    testRow->addWidget(testResult_, 1, Qt::AlignVCenter);
    card->contentLayout()->addLayout(testRow);
    layout()->addWidget(card);
}

// Both halves of the card, disconnected and connected, are built here once and stay alive.
// showTrello chooses which one is seen, so a change of state needs no new widgets or connections.
void SettingsViewSaffelChat::buildTrello()
{
    trelloCard_ = new SettingsCard(QStringLiteral("Trello (optional)"), this);
    trelloCard_->setObjectName(QStringLiteral("trelloCard"));

    // not connected: the app key, the authorize link and the token
    disconnected_ = new QWidget(trelloCard_);
    disconnected_->setObjectName(QStringLiteral("trelloDisconnected"));
    auto* off = new QVBoxLayout(disconnected_);
    off->setContentsMargins(0, 0, 0, 0);
    off->setSpacing(18);
    off->addWidget(settingsLinkNote(
        QStringLiteral(
            "Connect your Trello account to add cards directly from the Zazovor Orevuzo. Get your API key from "
            "<a href=\"%1\">trello.com/power-ups/admin</a> \u2192 click <b>New</b> \u2192 copy the API key.")
            .arg(trelloPowerUpsAddress),
        QStringLiteral("trelloHelp"), disconnected_, [this](const QUrl& address) { env_.openUrl(address); }));
    auto* keyFieldBox = new SettingsField(QStringLiteral("App Key"), disconnected_);
    keyFieldBox->setObjectName(QStringLiteral("trelloAppKeyField"));
    trelloKey_ = keyField(QStringLiteral("trelloAppKeyInput"), QStringLiteral("App Key"),
        QStringLiteral("Paste your Trello API key"), false, keyFieldBox);
    connect(trelloKey_, &QLineEdit::textEdited, this,
        [this](const QString& text) { appState_.settings().setTrelloApiKey(text); });
    keyFieldBox->addWidget(trelloKey_);
    trelloKeyError_ = errorLine(QStringLiteral("trelloAppKeyError"), keyFieldBox);
    keyFieldBox->addWidget(trelloKeyError_);
    off->addWidget(keyFieldBox);
    connectTrello_ = SheetControls::button(QStringLiteral("connectTrelloButton"), QStringLiteral("Connect Trello"));
    connectTrello_->setParent(disconnected_);
    connectTrello_->setIcon(SymbolIcon::tinted(QStringLiteral("link"), Qt::white, 14));
    SheetControls::makeProminent(connectTrello_, ThemeColors::systemBlue());
    connect(connectTrello_, &QPushButton::clicked, this, [this] { connectTrello(); });
    off->addWidget(connectTrello_, 0, Qt::AlignLeft);
    off->addWidget(
        SettingsControls::note(QStringLiteral("After clicking Allow on Trello's page, paste the token below:"),
            SettingsFonts::caption(), disconnected_, QStringLiteral("trelloTokenHelp")));
    auto* tokenFieldBox = new SettingsField(QStringLiteral("Token"), disconnected_);
    tokenFieldBox->setObjectName(QStringLiteral("trelloTokenField"));
    trelloToken_ = keyField(QStringLiteral("trelloTokenInput"), QStringLiteral("Token"),
        QStringLiteral("Paste your Trello token here"), true, tokenFieldBox);
    // A non-empty token is what counts as connected. The edit stores the token, secretChanged then
    // leads through refresh() to showTrello, and that hides this very field. A token is therefore
    // best pasted in one go, as the placeholder asks.
    connect(trelloToken_, &QLineEdit::textEdited, this,
        [this](const QString& text) { appState_.settings().setTrelloToken(text); });
    tokenFieldBox->addWidget(trelloToken_);
    off->addWidget(tokenFieldBox);
    trelloCard_->addWidget(disconnected_);

    // connected: the boards and the default list
    connected_ = new QWidget(trelloCard_);
    connected_->setObjectName(QStringLiteral("trelloConnected"));
    auto* on = new QVBoxLayout(connected_);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(18);
    auto* statusText = new QLabel(QStringLiteral("Trello connected"), connected_);
    statusText->setObjectName(QStringLiteral("trelloConnectedLabel"));
    statusText->setAccessibleName(statusText->text());
    QHBoxLayout* status = tickRow(
        statusText, SettingsFonts::sized(12, QFont::Medium), connected_, QStringLiteral("trelloConnectedTick"));
    // The stretch sits between the status text and the buttons, so these move to the right edge;
    // it has to be added before them.
    status->addStretch(1);
    refreshBoards_ = SheetControls::button(QStringLiteral("refreshBoardsButton"), QStringLiteral("Refresh boards"));
    disconnect_ = SheetControls::button(QStringLiteral("disconnectTrelloButton"), QStringLiteral("Disconnect"));
    for (QPushButton* button : { refreshBoards_, disconnect_ }) {
        button->setParent(connected_);
        button->setFont(SettingsFonts::caption());
        status->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(refreshBoards_, &QPushButton::clicked, this, [this] { fetchBoards(); });
    connect(disconnect_, &QPushButton::clicked, this, [this] { disconnectTrello(); });
    on->addLayout(status);

    // Starts the same fetch as "Refresh boards", but stands in the picker's place and is shown
    // just while no boards are loaded.
    fetchBoards_ = SheetControls::button(QStringLiteral("fetchBoardsButton"), QStringLiteral("Fetch boards & lists"));
    fetchBoards_->setParent(connected_);
    connect(fetchBoards_, &QPushButton::clicked, this, [this] { fetchBoards(); });
    on->addWidget(fetchBoards_, 0, Qt::AlignLeft);

    // Picker, note and summary share one widget, so showTrello can show or hide them with a single
    // call.
    defaultListBlock_ = new QWidget(connected_);
    defaultListBlock_->setObjectName(QStringLiteral("trelloDefaultListBlock"));
    auto* block = new QVBoxLayout(defaultListBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(18);
    auto* pickerColumn = new QVBoxLayout;
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(8);
    pickerColumn->addWidget(
        SettingsControls::note(QStringLiteral("Default list (used when you don't specify a board/list name):"),
            SettingsFonts::caption(), defaultListBlock_, QStringLiteral("trelloDefaultListNote")));
    defaultList_ = new QComboBox(defaultListBlock_);
    defaultList_->setObjectName(QStringLiteral("trelloDefaultListPicker"));
    defaultList_->setAccessibleName(QStringLiteral("Default list"));
    defaultList_->setMaximumWidth(400);
    defaultList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated is sent for the user's choice, not when showTrello refills the list, so rebuilding
    // the entries can't overwrite the stored default. The identifier is stored, not the title;
    // choosing the first entry stores an empty one.
    connect(defaultList_, &QComboBox::activated, this,
        [this](int index) { appState_.settings().setTrelloDefaultListId(defaultList_->itemData(index).toString()); });
    pickerColumn->addWidget(defaultList_, 0, Qt::AlignLeft);
    block->addLayout(pickerColumn);
    boardsSummary_ = SettingsControls::note(
        QString(), SettingsFonts::caption(), defaultListBlock_, QStringLiteral("trelloBoardsSummary"));
    block->addWidget(boardsSummary_);
    on->addWidget(defaultListBlock_);

    auto* footerText = new QLabel(QStringLiteral("\"Add to Trello\" will appear in the Zazovor Orevuzo"), connected_);
    footerText->setObjectName(QStringLiteral("trelloFooter"));
    footerText->setAccessibleName(footerText->text());
    SettingsFonts::makeSecondary(footerText);
    QHBoxLayout* footer = tickRow(footerText, SettingsFonts::caption(), connected_, QStringLiteral("trelloFooterTick"));
    footer->addStretch(1);
    on->addLayout(footer);
    trelloCard_->addWidget(connected_);
    // the token's field goes with its first character, so its failure shows under both states
    trelloTokenError_ = errorLine(QStringLiteral("trelloTokenError"), trelloCard_);
    trelloCard_->addWidget(trelloTokenError_);
    layout()->addWidget(trelloCard_);
}

// ---- Actions ----------------------------------------------------------------------------------

void SettingsViewSaffelChat::testConnection()
{
    // The old result goes first, so a success from an earlier run isn't taken for the outcome of
    // the test now under way.
    testResultText_.reset();
    showTestResult();
    const std::shared_ptr<SaffelChatBackend> backend = appState_.saffelChat().makeSaffelChatBackend();
    // Without a backend nothing is sent; the user is asked for a key instead.
    if (!backend) {
        testResultText_ = QStringLiteral("Add your Zo API key above.");
        showTestResult();
        return;
    }
    // The text is shared by the chunk callback and the continuation, since both outlive this
    // method. Chunks are appended as they come: "Hel" and "lo" end as "Hello". The chunk callback
    // holds the text and not the page, so it stays valid if the page goes; the continuation also
    // holds the backend, which keeps it alive until the request has ended.
    auto reply = std::make_shared<QString>();
    QFuture<void> sent
        = backend->send(connectionTestPrompt(), std::nullopt, [reply](const QString& chunk) { *reply += chunk; });
    // the page may go before the reply comes: the continuation is tied to it
    FutureCallback::whenFinished(sent, this, [this, reply, backend](QFuture<void> finished) {
        std::exception_ptr error;
        try {
            // The future has already finished, so this doesn't block. It is called because it
            // rethrows an exception stored in the future, which is how a failed request is told
            // from a successful one.
            finished.waitForFinished();
        } catch (...) {
            error = std::current_exception();
        }
        // The result is kept as text and not just drawn, so a later refresh() shows it again.
        // After an error, chunks that had already arrived are dropped in favour of the failure
        // text.
        testResultText_ = error ? connectionTestFailureText(error) : connectionTestSuccessText(*reply);
        showTestResult();
    });
}

void SettingsViewSaffelChat::connectTrello()
{
    // A key that can't form a valid address opens nothing.
    if (const auto address = trelloAuthorizeUrl(appState_.settings().trelloApiKey())) {
        env_.openUrl(*address);
    }
}

void SettingsViewSaffelChat::fetchBoards()
{
    ++fetchesStarted_;
    // The boards aren't read here: they are drawn when trelloBoardsChanged arrives and calls
    // showTrello.
    appState_.saffelChat().fetchTrelloBoards();
}

void SettingsViewSaffelChat::disconnectTrello()
{
    AppSettings& settings = appState_.settings();
    // The default list's identifier and the loaded boards belong to the account being left, so
    // they go with the token. The app key is kept, and the user can connect again without pasting
    // it anew.
    settings.setTrelloToken(QString());
    settings.setTrelloDefaultListId(QString());
    appState_.saffelChat().clearTrelloBoards();
    refresh();
}

// ---- Drawing ----------------------------------------------------------------------------------

void SettingsViewSaffelChat::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs before refresh(), so stored keys are in the settings by the time the fields are filled.
    // The constructor doesn't load them; that waits until the page is shown.
    appState_.loadStoredIntegrationKeysIfNeeded();
    refresh();
}

// May be called at any time after build() and as often as needed: it reads the present state and
// sets the widgets by calls that don't trigger the handlers which write to the settings.
void SettingsViewSaffelChat::refresh()
{
    const AppSettings& settings = appState_.settings();
    enable_->setChecked(settings.saffelChatEnabled());
    screenContext_->setChecked(settings.saffelChatIncludeScreenContext());
    showSecrets();
    showKeychainErrors();
    showTestResult();
    showTrello();
}

void SettingsViewSaffelChat::showSecrets()
{
    const AppSettings& settings = appState_.settings();
    // only a value that changed elsewhere is put back: the cursor stays where the user types
    for (const auto& [field, value] : { std::pair { apiKey_, settings.saffelChatApiKey() },
             std::pair { trelloKey_, settings.trelloApiKey() }, std::pair { trelloToken_, settings.trelloToken() } }) {
        if (field->text() != value) {
            field->setText(value);
        }
    }
    // The app key is part of the authorize address, so there is nothing to connect with until one
    // is entered.
    connectTrello_->setEnabled(!settings.trelloApiKey().isEmpty());
}

void SettingsViewSaffelChat::showKeychainErrors()
{
    const AppSettings& settings = appState_.settings();
    // Each error line is paired with the settings key of its secret, so the message appears under
    // the field it concerns. A secret without an error hides its line again.
    for (const auto& [line, account] : { std::pair { apiKeyError_, AppSettings::Keys::saffelChatApiKey },
             std::pair { trelloKeyError_, AppSettings::Keys::trelloApiKey } }) {
        const std::optional<QString> error = settings.keychainError(account);
        line->setText(error.value_or(QString()));
        line->setAccessibleName(line->text());
        line->setVisible(error.has_value());
    }
    const std::optional<QString> tokenError = settings.keychainError(AppSettings::Keys::trelloToken);
    trelloTokenError_->setText(tokenError.value_or(QString()));
    trelloTokenError_->setAccessibleName(trelloTokenError_->text());
    trelloTokenError_->setVisible(tokenError.has_value());
}

void SettingsViewSaffelChat::showTestResult()
{
    // No text means that no test has run yet or that one is still under way. The accessible name
    // is cleared too, as hiding the label alone would leave the old result in it.
    if (!testResultText_) {
        testResult_->clear();
        testResult_->setAccessibleName(QString());
        testResult_->hide();
        return;
    }
    testResult_->setText(*testResultText_);
    testResult_->setAccessibleName(*testResultText_);
    SettingsFonts::makeColored(
        testResult_, isSuccessfulTestResult(*testResultText_) ? ThemeColors::systemGreen() : QColor(Qt::red));
    testResult_->show();
}

void SettingsViewSaffelChat::showTrello()
{
    const AppSettings& settings = appState_.settings();
    // Connected means that a token is stored; it isn't checked with Trello here. Even a wrong
    // token shows the connected half, from which the user can disconnect.
    const bool isConnected = !settings.trelloToken().isEmpty();
    disconnected_->setVisible(!isConnected);
    connected_->setVisible(isConnected);
    const QList<TrelloBoard>& boards = appState_.saffelChat().trelloBoards();
    // Of the fetch button and the picker block just one is switched on, by whether boards are
    // loaded. Both lie in the connected half, so neither is seen while that is hidden.
    fetchBoards_->setVisible(boards.isEmpty());
    defaultListBlock_->setVisible(!boards.isEmpty());

    // Clearing and refilling moves the current index several times; blocked, the combo box doesn't
    // announce these steps. The blocker lasts until the method returns, so it covers the selection
    // below as well.
    const QSignalBlocker blocker(defaultList_);
    defaultList_->clear();
    for (const auto& [title, value] : defaultListChoices(boards)) {
        defaultList_->addItem(title, value);
    }
    // The selection is restored by identifier, since the rebuilt list may have a different order.
    // findData gives -1 for an identifier that isn't among the loaded lists; the picker then shows
    // no selection, and the stored setting stays as it is.
    defaultList_->setCurrentIndex(defaultList_->findData(settings.trelloDefaultListId()));
    boardsSummary_->setText(boardsSummary(boards));
    boardsSummary_->setAccessibleName(boardsSummary_->text());
}
