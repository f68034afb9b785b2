#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <optional>

// Who spoke a transcript segment: the local user (`me`, the microphone side) or someone on the
// far side of the call (`remote`, with an optional name). A value; any thread.
class SpeakerLabel {
public:
    enum class Case { me, remote };

    static SpeakerLabel me() { return SpeakerLabel(Case::me, std::nullopt); }
    static SpeakerLabel remote(std::optional<QString> name = std::nullopt)
    {
        return SpeakerLabel(Case::remote, std::move(name));
    }

    Case kind() const { return case_; }
    bool isMe() const { return case_ == Case::me; }
    // The stored name of a remote speaker; none for `me` and for an unnamed remote speaker.
    const std::optional<QString>& name() const { return name_; }

    // "Me" for the local user, the stored name as it is (blank ones too) for a named remote
    // speaker, "Others" for an unnamed one.
    QString displayName() const;

    // {"me": {}} or {"remote": {"name": …}} ("name" left out when absent).
    QJsonObject toJson() const;
    // Keys other than "me" and "remote" are ignored; exactly one of the two must be present,
    // otherwise the error is "Invalid number of keys found, expected one.".
    static std::expected<SpeakerLabel, QString> fromJson(const QJsonValue& value);

    friend bool operator==(const SpeakerLabel&, const SpeakerLabel&) = default;

private:
    SpeakerLabel(Case kind, std::optional<QString> name)
        : case_(kind)
        , name_(std::move(name))
    {
    }

    Case case_;
    std::optional<QString> name_;
};
