// The rules of the meeting note bodies without a display: a saved article's link, the summary
// tab's states and action, the stored prompt and model, the speaker row's name rules and texts,
// and what the table preview shows of real CSV files.
#include "UI/MainWindow/AirtableTablePreviewView.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "UI/MainWindow/SpeakerReviewRow.h"

#include "App/AppSettings.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Cleanup/TextCleanupManager.h"
#include "Meeting/MeetingTranscript.h"
#include "support/ScopedHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Calls the static functions behind the note tab, the speaker row and the table preview directly,
// with no view built. Rules with several inputs are run as a table of cases, one row per
// combination. The summary cases set up a fresh MeetingTranscript per row, the speaker cases get
// their item from reviewItem, and the table cases go through tableFromFile, so CSV parsing and the
// shaping of rows for display are checked together. Checks of stored settings make a ScopedHome
// before they read anything.
MeetingSpeakerReviewItem reviewItem(const QString& name, bool isMe = false, bool voicePrint = false)
{
    MeetingSpeakerReviewItem item;
    item.id = name;
    item.displayName = name;
    item.segmentCount = 1;
    item.isMe = isMe;
    item.isVoicePrintBacked = voicePrint;
    return item;
}

// A real CSV file of `text` read as the window state reads it.
AirtableTablePreview tableFromFile(const QString& text)
{
    // The folder and its file are deleted when this function returns, so the preview has to be
    // loaded before that.
    QTemporaryDir dir;
    // The base name matters: the empty-file test expects the table to be called "Contacts".
    const QString path = dir.filePath(QStringLiteral("Contacts.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closing flushes QFile's buffer. Without it the loader, which opens the path by itself, could
    // find the file short or empty.
    file.close();
    const auto preview = MeetingWindowState::loadAirtableTablePreview(path);
    // An ASSERT cannot be used in a function that returns a value, so a failed load is recorded
    // here and the caller goes on with an empty table.
    EXPECT_TRUE(preview.has_value());
    return preview.value_or(AirtableTablePreview {});
}

} // namespace

// ---- Article link -----------------------------------------------------------------------------

TEST(MeetingTabContentViewNotes, AnArticleLinkShowsTheHostOfAParsedAddressOnly)
{
    const struct {
        std::optional<QString> address;
        std::optional<QString> host;
    } cases[] = {
        { QStringLiteral("https://example.com/a/b"), QStringLiteral("example.com") },
        { QStringLiteral("http://news.example.org:8080/x?y=1#z"), QStringLiteral("news.example.org") },
        { QStringLiteral("not a url"), std::nullopt },
        { QStringLiteral("file:///x"), std::nullopt },
        { QStringLiteral("https://exa mple.com/"), std::nullopt },
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& each : cases) {
        // Both sides are optionals, so an expected nullopt is not met by an empty string.
        EXPECT_EQ(MeetingTabContentView::articleLinkHost(each.address), each.host)
            << each.address.value_or(QStringLiteral("<none>")).toStdString();
    }
}

// ---- Summary states and action ----------------------------------------------------------------

TEST(MeetingTabContentViewSummary, TheFirstRuleThatHoldsPicksTheState)
{
    using State = MeetingTabContentView::SummaryState;
    // The rows follow the order of precedence: recording beats generating, generating beats a
    // stored summary, and a summary beats missing segments. noTranscript is left for a meeting
    // that has neither summary nor segments.
    const struct {
        bool recording;
        bool generating;
        // An empty string and no value are different inputs: rows three and five differ only in
        // this, and give panel and noTranscript.
        std::optional<QString> summary;
        bool segments;
        State expected;
    } cases[] = {
        { true, true, QStringLiteral("kept"), true, State::liveNotice }, // a recording hides a summary
        { false, true, QStringLiteral("kept"), true, State::generating },
        { false, false, QString(), false, State::panel }, // present but empty
        { false, false, QStringLiteral("imported"), false, State::panel },
        { false, false, std::nullopt, false, State::noTranscript },
        { false, false, std::nullopt, true, State::panel },
    };
    for (const auto& each : cases) {
        // A new meeting for every row, so no summary, flag or segment carries over from the row
        // before.
        MeetingTranscript meeting(QStringLiteral("Sync"), QDateTime::currentDateTimeUtc());
        meeting.setSummary(each.summary);
        meeting.setIsGeneratingSummary(each.generating);
        if (each.segments) {
            meeting.setSegments({ TranscriptSegment::make(SpeakerLabel::me(), 0, 1, QStringLiteral("hello")) });
        }
        // On a failure the flags are printed without gaps, in the order recording, generating,
        // summary, segments.
        EXPECT_EQ(MeetingTabContentView::summaryState(each.recording, meeting), each.expected)
            << each.recording << each.generating << each.summary.has_value() << each.segments;
    }
}

TEST(MeetingTabContentViewSummary, GenerateNeedsSegmentsWhileRegenerateNeedsOnlyNoRunningGeneration)
{
    using Action = MeetingTabContentView::SummaryAction;
    // The label depends on the summary alone: no value gives "Generate Summary", and any value,
    // even an empty one, gives "Regenerate". A running generation disables both. Generate also
    // needs segments to work from, while an imported summary without segments can still be
    // regenerated.
    const struct {
        std::optional<QString> summary;
        bool generating;
        bool segments;
        Action expected;
    } cases[] = {
        { std::nullopt, false, false, { QStringLiteral("Generate Summary"), false } },
        { std::nullopt, false, true, { QStringLiteral("Generate Summary"), true } },
        { std::nullopt, true, true, { QStringLiteral("Generate Summary"), false } },
        { QStringLiteral("an imported summary"), false, false, { QStringLiteral("Regenerate"), true } },
        { QString(), false, true, { QStringLiteral("Regenerate"), true } },
        { QStringLiteral("old"), true, true, { QStringLiteral("Regenerate"), false } },
    };
    for (const auto& each : cases) {
        MeetingTranscript meeting(QStringLiteral("Sync"), QDateTime::currentDateTimeUtc());
        meeting.setSummary(each.summary);
        meeting.setIsGeneratingSummary(each.generating);
        if (each.segments) {
            meeting.setSegments({ TranscriptSegment::make(SpeakerLabel::me(), 0, 1, QStringLiteral("hello")) });
        }
        EXPECT_EQ(MeetingTabContentView::summaryAction(meeting), each.expected);
    }
    // Clearing the editor turns the summary into no value, which brings the label back to
    // "Generate Summary". Only a truly empty text counts: blanks and line breaks are kept as
    // typed, without trimming.
    EXPECT_EQ(MeetingTabContentView::editedSummary(QString()), std::nullopt);
    EXPECT_EQ(MeetingTabContentView::editedSummary(QStringLiteral(" \n")), QStringLiteral(" \n"));
}

TEST(MeetingTabContentViewSummary, WithNothingStoredThePromptIsTheThirteenLineDefaultThatGenerationReads)
{
    // Must come before the first read, because the checks below hold only where no prompt has been
    // stored.
    ScopedHome home;
    const QString prompt = MeetingTabContentView::storedSummaryPrompt();
    // The two sizes differ by 6 because size() counts UTF-16 units and an em dash is one unit but
    // three UTF-8 bytes: 3 dashes with 2 extra bytes each. That accounts for the whole difference,
    // so the rest of the prompt is ASCII.
    EXPECT_EQ(prompt.size(), 1235);
    EXPECT_EQ(prompt.toUtf8().size(), 1241);
    EXPECT_EQ(prompt.split(QLatin1Char('\n')).size(), 13);
    EXPECT_EQ(prompt.count(QChar(0x2014)), 3);
    // Reading the default must not write it to the store; the key appears only once a prompt is
    // stored.
    EXPECT_FALSE(UserDefaults::standard()->contains(QStringLiteral("meetingSummaryPrompt")));
    // the settings the summary generation reads agree
    ::AppSettings settings;
    EXPECT_EQ(settings.meetingSummaryPrompt(), prompt);

    // The settings object already exists at this point, so the next check also shows that it does
    // not hold on to the prompt it returned earlier.
    MeetingTabContentView::storeSummaryPrompt(QStringLiteral("Only decisions."));
    EXPECT_EQ(settings.meetingSummaryPrompt(), QStringLiteral("Only decisions."));
    EXPECT_EQ(MeetingTabContentView::storedSummaryPrompt(), QStringLiteral("Only decisions."));
}

TEST(MeetingTabContentViewSummary, ThePickerRowOfAStoredKindIsItsPlaceAmongTheLlamaModels)
{
    const QList<CleanupModelDescriptor>& models = TextCleanupManager::cleanupGenerationModels();
    QStringList names;
    for (const auto& model : models) {
        names << model.displayName;
    }
    // Order counts as much as the names, since a picker row is an index into this list: the first
    // entry is row 0 and the DeepSeek entry row 3.
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)"), QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)"),
            QStringLiteral("Qwen 3.5 4B Q4_K_M (Full)"), QStringLiteral("DeepSeek R1 Distill Qwen 7B Q4_K_M") }));
    EXPECT_EQ(MeetingTabContentView::modelPickerRow(QStringLiteral("qwen35_0_8b_q4_k_m")), 0);
    EXPECT_EQ(MeetingTabContentView::modelPickerRow(QStringLiteral("deepseek_r1_qwen_7b_q4_k_m")), 3);
    // -1 stands for a kind that has no row. The next check gets it for a capital Q alone, so kinds
    // are matched case-sensitively.
    EXPECT_EQ(MeetingTabContentView::modelPickerRow(QStringLiteral("gemma4_12b_it_optiq_4bit_mlx")), -1);
    EXPECT_EQ(MeetingTabContentView::modelPickerRow(QStringLiteral("Qwen35_2b_q4_k_m")), -1);

    // The checks above are handed their kind; this last one needs a home with nothing stored,
    // where the fallback is the kind at row 0.
    ScopedHome home;
    EXPECT_EQ(MeetingTabContentView::storedModelKind(), QStringLiteral("qwen35_0_8b_q4_k_m"));
}

// ---- Speaker row --------------------------------------------------------------------------------

TEST(SpeakerReviewRow, OnlyANewNonBlankTrimmedNameCanBeSaved)
{
    const MeetingSpeakerReviewItem speakerA = reviewItem(QStringLiteral("Speaker A"));
    // The draft is trimmed at both ends first, then refused if it is blank or equal to the current
    // name. "  Speaker A  " becomes "Speaker A" and cannot be saved, " Dana " becomes "Dana" and
    // can. The comparison is case-sensitive, so "speaker a" counts as a new name.
    const struct {
        QString draft;
        QString normalized;
        bool canSave;
    } cases[] = {
        { QStringLiteral("Speaker A"), QStringLiteral("Speaker A"), false },
        { QStringLiteral("  Speaker A  "), QStringLiteral("Speaker A"), false },
        { QStringLiteral("\n\tSpeaker A\n"), QStringLiteral("Speaker A"), false },
        { QString(), QString(), false },
        { QStringLiteral("   "), QString(), false },
        { QStringLiteral(" Dana "), QStringLiteral("Dana"), true },
        { QStringLiteral("speaker a"), QStringLiteral("speaker a"), true },
    };
    for (const auto& each : cases) {
        EXPECT_EQ(SpeakerReviewRow::normalizedDraftName(each.draft), each.normalized) << each.draft.toStdString();
        EXPECT_EQ(SpeakerReviewRow::canSave(speakerA, each.draft), each.canSave) << each.draft.toStdString();
    }
}

TEST(SpeakerReviewRow, StatusTurnsAndSampleTexts)
{
    EXPECT_EQ(SpeakerReviewRow::statusText(reviewItem(QStringLiteral("Ola"), true, false)), QStringLiteral("You"));
    // With both flags set "You" wins, so the voice print is looked at only for other people.
    EXPECT_EQ(SpeakerReviewRow::statusText(reviewItem(QStringLiteral("Ola"), true, true)), QStringLiteral("You"));
    EXPECT_EQ(
        SpeakerReviewRow::statusText(reviewItem(QStringLiteral("Ola"), false, true)), QStringLiteral("Voice print"));
    EXPECT_EQ(SpeakerReviewRow::statusText(reviewItem(QStringLiteral("Ola"))), QStringLiteral("Transcript label"));
    EXPECT_EQ(SpeakerReviewRow::turnCountText(1), QStringLiteral("1 turn"));
    EXPECT_EQ(SpeakerReviewRow::turnCountText(2), QStringLiteral("2 turns"));
    EXPECT_EQ(SpeakerReviewRow::turnCountText(14), QStringLiteral("14 turns"));
    EXPECT_EQ(SpeakerReviewRow::sampleDisplayText(QString()), QStringLiteral("No transcript sample available."));
    EXPECT_EQ(
        SpeakerReviewRow::sampleDisplayText(QStringLiteral("We ship Friday.")), QStringLiteral("We ship Friday."));
}

// ---- Table preview ------------------------------------------------------------------------------

TEST(AirtableTablePreviewView, AnEmptyFileHasNoHeaderAndZeroRecords)
{
    // An empty file still loads as a table; tableFromFile would record a failure otherwise.
    const AirtableTablePreview table = tableFromFile(QString());
    EXPECT_TRUE(AirtableTablePreviewView::headerTexts(table.headers).isEmpty());
    // With no headers the column count passed in is 0, which has to work as well.
    EXPECT_TRUE(AirtableTablePreviewView::shownRows(table.rows, table.headers.size()).isEmpty());
    EXPECT_EQ(AirtableTablePreviewView::recordCountText(table.rows.size()), QStringLiteral("0 records"));
    EXPECT_EQ(table.name, QStringLiteral("Contacts"));
}

TEST(AirtableTablePreviewView, AHeaderLineAloneIsTheHeaderRowWithZeroRecordsAndEmptyHeadersAreUntitled)
{
    // The quotes keep the comma inside "Role, team", so the line has three headers, not four. The
    // line break at the end does not start a record.
    const AirtableTablePreview table = tableFromFile(QStringLiteral("Name,,\"Role, team\"\n"));
    EXPECT_EQ(AirtableTablePreviewView::headerTexts(table.headers),
        (QStringList { QStringLiteral("Name"), QStringLiteral("Untitled"), QStringLiteral("Role, team") }));
    EXPECT_TRUE(AirtableTablePreviewView::shownRows(table.rows, table.headers.size()).isEmpty());
    EXPECT_EQ(AirtableTablePreviewView::recordCountText(table.rows.size()), QStringLiteral("0 records"));
    // The noun stays plural for one record, unlike the speaker row's "1 turn".
    EXPECT_EQ(AirtableTablePreviewView::recordCountText(1), QStringLiteral("1 records"));
}

TEST(AirtableTablePreviewView, ShortRowsArePaddedAndLongRowsCutToTheHeaders)
{
    // Dana's single cell is padded with two empty ones and Sam's five cells are cut to three. In
    // the last record the doubled quotes become one quote and the quoted line break stays inside
    // its cell, which is why the count is 3 and not 4.
    const AirtableTablePreview table = tableFromFile(QStringLiteral(
        "Name,Role,Team\r\nDana\r\nSam,Lead,Core,extra,more\r\n\"Kim \"\"K\"\"\",\"Ops\nnights\",Infra\r\n"));
    EXPECT_EQ(AirtableTablePreviewView::shownRows(table.rows, table.headers.size()),
        (QList<QStringList> { { QStringLiteral("Dana"), QString(), QString() },
            { QStringLiteral("Sam"), QStringLiteral("Lead"), QStringLiteral("Core") },
            { QStringLiteral("Kim \"K\""), QStringLiteral("Ops\nnights"), QStringLiteral("Infra") } }));
    EXPECT_EQ(AirtableTablePreviewView::recordCountText(table.rows.size()), QStringLiteral("3 records"));
}

TEST(AirtableTablePreviewView, SevenHundredFiftyRecordsShowTheFirstFiveHundredAndCountAll)
{
    QString text = QStringLiteral("Id,Name\n");
    for (int i = 1; i <= 750; ++i) {
        // One arg() call fills both places: i = 7 gives "7,Person 7".
        text += QStringLiteral("%1,Person %1\n").arg(i);
    }
    const AirtableTablePreview table = tableFromFile(text);
    const QList<QStringList> shown = AirtableTablePreviewView::shownRows(table.rows, table.headers.size());
    // Fatal, because first() and last() below must not be called on an empty list.
    ASSERT_EQ(shown.size(), 500);
    EXPECT_EQ(shown.first(), (QStringList { QStringLiteral("1"), QStringLiteral("Person 1") }));
    EXPECT_EQ(shown.last(), (QStringList { QStringLiteral("500"), QStringLiteral("Person 500") }));
    // Counted from the loaded rows and not from the shown ones, so the limit of 500 belongs to the
    // view and the loader keeps all 750.
    EXPECT_EQ(AirtableTablePreviewView::recordCountText(table.rows.size()), QStringLiteral("750 records"));
}

TEST(AirtableTablePreviewView, ColumnsStayBetween140And240Wide)
{
    // The input gets 16 added and is then held within the limits: 0 becomes 16 and is raised to
    // 140, 150 becomes 166 and stays, 900 becomes 916 and is cut to 240.
    EXPECT_EQ(AirtableTablePreviewView::columnWidth(0), 140);
    EXPECT_EQ(AirtableTablePreviewView::columnWidth(150), 166);
    EXPECT_EQ(AirtableTablePreviewView::columnWidth(900), 240);
}
