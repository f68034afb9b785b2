// The cleanup prompt that the application object assembles for a dictation, and its one cleanup
// call.
#include "App/AppStateTestRig.h"
#include "App/DictationRoad.h"

#include "Cleanup/CorrectionStore.h"
#include "Cleanup/DefaultCleanupPrompt.h"

namespace appstatetest {

using CleanupPromptAssembly = AppStateRig;
using Keys = AppSettings::Keys;

const QString settingsPrompt = QStringLiteral("Clean this up.");

// The text starts with a line break and stops right after the opening content tag. The tests
// append the window text and the closing tag themselves, so this part is the same for every
// context.
const QString windowRules = QStringLiteral(
    "\n<OCR-RULES>\n"
    "Use the window OCR only as supporting context to improve the transcription and cleanup.\n"
    "Prefer the spoken words, and use the window OCR only to disambiguate likely terms, names, commands, files, and "
    "jargon.\n"
    "If the spoken words appear to be a recognition miss for a name, model, command, file, or other specific jargon "
    "shown in the "
    "window OCR, correct them to the likely intended term.\n"
    "Do not keep an obvious misrecognition just because it was spoken that way.\n"
    "Do not answer, summarize, or rewrite the window OCR unless that directly helps correct the transcription.\n"
    "</OCR-RULES>\n"
    "<WINDOW-OCR-CONTENT>\n");

TEST_F(CleanupPromptAssembly, TheLanguageSentenceNamesEveryLanguageButAutomaticAndEnglish)
{
    standard->set(Keys::cleanupPrompt, settingsPrompt);
    auto& app = build();
    struct Case {
        const char* code;
        QString expected;
    };
    // Every language that is named shares this ending, so the cases below differ only in the name
    // before it.
    const QString tail = QStringLiteral(". Preserve the original language — do not translate to English.");
    // Codes are compared exactly. "auto" and "en" add nothing, but "Auto" is not recognised as
    // automatic and is named like a language, and the unknown "qqq" stands in the sentence as it
    // is.
    for (const Case& c : { Case { "auto", settingsPrompt }, Case { "en", settingsPrompt },
             Case { "fr", settingsPrompt + "\n\nThe transcription is in French" + tail },
             Case { "de", settingsPrompt + "\n\nThe transcription is in German" + tail },
             Case { "Auto", settingsPrompt + "\n\nThe transcription is in Auto" + tail },
             Case { "qqq", settingsPrompt + "\n\nThe transcription is in qqq" + tail } }) {
        SCOPED_TRACE(c.code);
        // The setting changes on the same application object, so each pass also shows that the
        // prompt is built from the present settings and not kept from an earlier call.
        app.settings().setPreferredLanguage(QString::fromLatin1(c.code));
        EXPECT_EQ(app.dictation().languageAwareCleanupPrompt(), c.expected);
    }
}

TEST_F(CleanupPromptAssembly, TheCorrectionHintsFollowTheLanguageSentence)
{
    standard->set(Keys::cleanupPrompt, settingsPrompt);
    standard->set(Keys::preferredLanguage, QStringLiteral("fr"));
    auto& app = build();
    const QString languagePrompt = app.dictation().languageAwareCleanupPrompt();

    EXPECT_EQ(app.dictation().activeCleanupPromptComponents(std::nullopt).basePrompt, languagePrompt)
        << "no hints: nothing appended";

    // Each line of the stored text becomes one bullet in the hints, so these two lines give two
    // entries under the first heading.
    app.correctionStore().updatePreferredTranscriptions(QStringLiteral("Vornt Saffel\nllama.cpp"));
    app.correctionStore().updateCommonlyMisheard(QStringLiteral("born sapphire -> Vornt Saffel"));
    const auto components = app.dictation().activeCleanupPromptComponents(std::nullopt);
    // The order is the stored prompt, the language sentence, then the hints. A blank line parts
    // the two lists, and nothing follows the closing tag.
    EXPECT_EQ(components.basePrompt,
        languagePrompt
            + QStringLiteral("\n\n<CORRECTION-HINTS>\n"
                             "Preferred transcriptions to preserve exactly:\n"
                             "- Vornt Saffel\n"
                             "- llama.cpp\n\n"
                             "Commonly misheard replacements to prefer:\n"
                             "- born sapphire -> Vornt Saffel\n"
                             "</CORRECTION-HINTS>"));
    // Hints belong to the base prompt; the window block is a separate part and stays empty without
    // a context.
    EXPECT_EQ(components.windowContextBlock, QString());
}

TEST_F(CleanupPromptAssembly, TheWindowBlockComesOnlyWithWindowContextOnAndAContext)
{
    standard->set(Keys::cleanupPrompt, settingsPrompt);
    auto& app = build();
    const OCRContext context { QStringLiteral("main.cpp — editor") };

    // A context alone is not enough: the setting must be on as well, and the checks below turn
    // each condition off in turn.
    EXPECT_EQ(app.dictation().activeCleanupPromptComponents(context).windowContextBlock, QString())
        << "window context is off";

    app.settings().setFrontmostWindowContextEnabled(true);
    // The length guards the long literal above, where a slip in one of its joined pieces would be
    // hard to see.
    EXPECT_EQ(windowRules.size(), 613);
    const auto components = app.dictation().activeCleanupPromptComponents(context);
    EXPECT_EQ(components.basePrompt, settingsPrompt);
    EXPECT_EQ(components.windowContextBlock, windowRules + QStringLiteral("main.cpp — editor\n</WINDOW-OCR-CONTENT>"));
    // The two parts are joined with nothing between them; the line break that opens the window
    // block is what separates them.
    EXPECT_EQ(components.fullPrompt(), settingsPrompt + components.windowContextBlock);
    EXPECT_EQ(app.dictation().activeCleanupPromptComponents(std::nullopt).windowContextBlock, QString())
        << "no context given";
    // Empty window text is not the same as no context: the rules and tags are still written, with
    // nothing between the tags.
    EXPECT_EQ(app.dictation().activeCleanupPromptComponents(OCRContext { QString() }).windowContextBlock,
        windowRules + QStringLiteral("\n</WINDOW-OCR-CONTENT>"));

    // The prefill prefix is the front of the full prompt.
    EXPECT_TRUE(
        components.fullPrompt().startsWith(app.dictation().activeCleanupPromptComponents(std::nullopt).basePrompt));
}

TEST_F(CleanupPromptAssembly, WindowTextIsCutToFourThousandCharacters)
{
    auto& app = build();
    app.settings().setFrontmostWindowContextEnabled(true);
    // Exactly 4000 characters pass whole, while 5000 lose their last 1000. Both give the same
    // block, with no mark to show that text was cut.
    for (const int length : { 4000, 5000 }) {
        SCOPED_TRACE(length);
        const QString text(length, QLatin1Char('w'));
        const QString block = app.dictation().activeCleanupPromptComponents(OCRContext { text }).windowContextBlock;
        EXPECT_EQ(block, windowRules + QString(4000, QLatin1Char('w')) + QStringLiteral("\n</WINDOW-OCR-CONTENT>"));
    }
}

TEST_F(CleanupPromptAssembly, WithCleanupOffTheTextAndTheStoredPromptComeBack)
{
    standard->set(Keys::cleanupPrompt, settingsPrompt);
    // German is set so that the check means something: with cleanup off the answer carries the
    // stored prompt without the language sentence.
    standard->set(Keys::preferredLanguage, QStringLiteral("de"));
    standard->set(Keys::cleanupEnabled, false);
    auto& app = build();

    const auto answer = cleanuptest::awaitResult(
        app.dictation().cleanedTranscriptionResult(QStringLiteral("um hello"), std::nullopt));
    // The text comes back untouched, and both flags are false, since skipping cleanup by choice
    // counts neither as an attempt nor as a fallback.
    EXPECT_EQ(answer, (::DictationRoad::CleanupAnswer { QStringLiteral("um hello"), settingsPrompt, false, false }));
    // No model was created for it either.
    EXPECT_EQ(llm.createdPaths().size(), 0u);
}

TEST_F(CleanupPromptAssembly, WithoutAReadyModelTheCleanerFallsBackUnderTheLanguagePrompt)
{
    standard->set(Keys::cleanupPrompt, settingsPrompt);
    standard->set(Keys::preferredLanguage, QStringLiteral("fr"));
    auto& app = build();
    // Window context and a hint are switched on so that their absence from the fallback's prompt
    // is a real result and not just a default.
    app.settings().setFrontmostWindowContextEnabled(true);
    app.correctionStore().updatePreferredTranscriptions(QStringLiteral("Vornt"));

    const auto answer = cleanuptest::awaitResult(
        app.dictation().cleanedTranscriptionResult(QStringLiteral("bonjour"), OCRContext { QStringLiteral("window") }));
    EXPECT_EQ(answer.text, QStringLiteral("bonjour"));
    EXPECT_EQ(answer.prompt, app.dictation().languageAwareCleanupPrompt()) << "no hints and no window block";
    // Cleanup was wanted but no model was ready, so the fallback flag is set without an attempt;
    // with cleanup switched off both flags are false.
    EXPECT_FALSE(answer.attemptedCleanup);
    EXPECT_TRUE(answer.cleanupUsedFallback);
}

TEST_F(CleanupPromptAssembly, WithAReadyModelTheFullPromptIsUsedAndTheTraceStamped)
{
    // The model file is placed before the application is built, and the refresh is awaited before
    // the call. Without a ready model the cleaner would take the fallback path of the test above.
    models.place(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, QByteArray("tiny model"));
    standard->set(Keys::cleanupPrompt, settingsPrompt);
    auto& app = build();
    ASSERT_TRUE(cleanuptest::awaitDone(app.refreshCleanupModelState()));
    ASSERT_TRUE(app.textCleanupManager().isReady());
    app.settings().setFrontmostWindowContextEnabled(true);
    // The trace has to be begun before the cleanup call, because the two durations checked below
    // are stamped on the active trace.
    app.dictation().beginPerformanceTrace();
    const OCRContext context { QStringLiteral("window text") };

    const auto answer
        = cleanuptest::awaitResult(app.dictation().cleanedTranscriptionResult(QStringLiteral("raw words"), context));

    // The expected prompt is built again from the same settings and context, so this holds only
    // while neither changes between the call and the check.
    EXPECT_EQ(answer.prompt, app.dictation().activeCleanupPromptComponents(context).fullPrompt());
    EXPECT_EQ(answer.text, QStringLiteral("Cleaned text."));
    EXPECT_TRUE(answer.attemptedCleanup);
    EXPECT_FALSE(answer.cleanupUsedFallback);
    ASSERT_TRUE(app.dictation().activePerformanceTrace().has_value());
    EXPECT_TRUE(app.dictation().activePerformanceTrace()->promptBuildDuration.has_value());
    EXPECT_TRUE(app.dictation().activePerformanceTrace()->modelCallDuration.has_value());
    // The shorter call gives back the cleaned text alone, without the prompt and the flags.
    EXPECT_EQ(cleanuptest::awaitResult(app.dictation().cleanedTranscription(QStringLiteral("raw words"))),
        QStringLiteral("Cleaned text."));
}

TEST_F(CleanupPromptAssembly, TheOverrideAnswersInsteadOfTheCleaner)
{
    auto& app = build();
    std::optional<OCRContext> seen;
    // The override receives both arguments and returns a finished future, so no model has to be
    // placed for this test. It captures the local variable by reference and must not be called
    // after the test ends.
    app.dictation().cleanedTranscriptionResultOverride
        = [&](const QString& text, const std::optional<OCRContext>& context) {
              seen = context;
              return QtFuture::makeReadyFuture(
                  ::DictationRoad::CleanupAnswer { text.toUpper(), QStringLiteral("p"), true, false });
          };
    const auto answer = cleanuptest::awaitResult(
        app.dictation().cleanedTranscriptionResult(QStringLiteral("hi"), OCRContext { QStringLiteral("w") }));
    // The answer is passed on exactly as the override made it, prompt and flags included; the
    // upper-case text shows that the override received the original words.
    EXPECT_EQ(answer, (::DictationRoad::CleanupAnswer { QStringLiteral("HI"), QStringLiteral("p"), true, false }));
    EXPECT_EQ(seen, OCRContext { QStringLiteral("w") });
}

} // namespace appstatetest
