/*
 * Builds the page's widgets once in the constructor and redraws them from the lab share whenever
 * one of its two change signals arrives. Nothing is cached but the list of cards, whose position
 * matches the position of its voice in the lab share's list. Edits run the other way: a card calls
 * back into the lab share, and the page changes when the matching signal comes back. refreshVoices
 * first tests whether the present cards still fit, and replaces them if they don't.
 */
#include "UI/SettingsWindow/SettingsViewRecognizedVoices.h"

#include "App/SettingsWindow/SettingsViewLab.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/RecognizedVoiceProfileEditor.h"
#include "UI/SettingsWindow/TranscriptionLabEmptyView.h"

#include <QLabel>
#include <QVBoxLayout>

// The clock is settled before any card is made, because refreshVoices hands it to each new card.
SettingsViewRecognizedVoices::SettingsViewRecognizedVoices(SettingsViewLab& lab, Clock clock, QWidget* parent)
    : QWidget(parent)
    , lab_(lab)
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    setObjectName(QStringLiteral("settingsViewRecognizedVoices"));
    setAccessibleName(QStringLiteral("Recognized Voices"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    column->addWidget(SettingsControls::note(
        explanationText, SettingsFonts::callout(), this, QStringLiteral("recognizedVoicesExplanation")));
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("recognizedVoicesError"));
    errorLabel_->setFont(SettingsFonts::callout());
    errorLabel_->setWordWrap(true);
    SettingsFonts::makeColored(errorLabel_, Qt::red);
    column->addWidget(errorLabel_);

    emptyView_ = TranscriptionLabEmptyView::make(QStringLiteral("recognizedVoices"),
        QStringLiteral("person.crop.circle.badge.questionmark"), emptyTitle, emptyDescription, emptyViewMinimumHeight,
        this);
    column->addWidget(emptyView_);
    cards_ = new QWidget(this);
    cards_->setObjectName(QStringLiteral("recognizedVoiceCards"));
    cardsLayout_ = new QVBoxLayout(cards_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(18);
    column->addWidget(cards_);
    // spare height stays below the page's content
    column->addStretch(1);

    connect(&lab_, &SettingsViewLab::recognizedVoicesChanged, this, [this] { refreshVoices(); });
    connect(&lab_, &SettingsViewLab::recognizedVoicesErrorMessageChanged, this, [this] { refreshError(); });
    // The signals report later changes, so the present state has to be drawn once by hand.
    refreshVoices();
    refreshError();
}

QList<RecognizedVoiceProfileEditor*> SettingsViewRecognizedVoices::editors() const
{
    QList<RecognizedVoiceProfileEditor*> shown;
    for (const auto& editor : editors_) {
        // A QPointer turns null when its widget is destroyed, so a card that is gone is skipped.
        if (editor) {
            shown << editor.data();
        }
    }
    return shown;
}

void SettingsViewRecognizedVoices::refreshVoices()
{
    const QList<RecognizedVoiceProfile>& voices = lab_.recognizedVoices();
    const auto linkedTo = [this](const RecognizedVoiceProfile& voice) {
        return lab_.recognizedVoiceSpeakerProfilesByID().value(voice.id);
    };

    // the same cards with the same linked speakers and evidence: each takes its saved voice in place
    bool sameCards = editors_.size() == voices.size();
    // Cards and voices are compared by position, so a new order also counts as a change: cards A,
    // B against voices B, A differ at index 0. The size test comes first and keeps both indexes in
    // range.
    for (qsizetype index = 0; sameCards && index < voices.size(); ++index) {
        const RecognizedVoiceProfileEditor* editor = editors_[index];
        sameCards = editor != nullptr && editor->profile().id == voices[index].id
            && editor->profile().evidenceTranscript == voices[index].evidenceTranscript
            && editor->linkedSpeakerProfiles() == linkedTo(voices[index]);
    }
    if (sameCards) {
        for (qsizetype index = 0; index < voices.size(); ++index) {
            editors_[index]->setProfile(voices[index]);
        }
    } else {
        for (const auto& editor : editors_) {
            if (editor) {
                // later: an unlink button may still be delivering its click
                cardsLayout_->removeWidget(editor);
                // deleteLater leaves the card alive until control returns to the event loop;
                // hidden, it isn't seen beside the new cards meanwhile.
                editor->hide();
                editor->deleteLater();
            }
        }
        editors_.clear();
        for (const RecognizedVoiceProfile& voice : voices) {
            auto* editor = new RecognizedVoiceProfileEditor(
                voice, linkedTo(voice),
                [this](const RecognizedVoiceProfile& changed) { lab_.upsertRecognizedVoiceProfile(changed); },
                [this](const TranscriptionLabSpeakerProfile& profile) {
                    lab_.unlinkSpeakerProfileFromRecognizedVoice(profile);
                },
                cards_);
            editor->setClock(clock_);
            cardsLayout_->addWidget(editor);
            editors_ << editor;
        }
    }
    // Exactly one of the empty view and the card area is meant to show.
    emptyView_->setVisible(voices.isEmpty());
    cards_->setVisible(!voices.isEmpty());
}

void SettingsViewRecognizedVoices::refreshError()
{
    const auto& message = lab_.recognizedVoicesErrorMessage();
    errorLabel_->setText(message.value_or(QString()));
    errorLabel_->setAccessibleName(errorLabel_->text());
    // Visibility follows the presence of a message, not its length.
    errorLabel_->setVisible(message.has_value());
}
