#pragma once
#include <QString>

#include <optional>
#include <variant>

// The download and load status of one selectable model (a speech model or a local language
// model), as a model list shows it. Equal when the cases are equal and, for `downloading`, the
// progresses are equal (two absent progresses are equal; absent differs from 0).
class RuntimeModelStatus {
public:
    struct Downloading {
        // Fraction from 0 to 1; absent while the size is not yet known.
        std::optional<double> progress;
        friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    struct NotLoaded {
        friend bool operator==(const NotLoaded&, const NotLoaded&) = default;
    };
    struct Loading {
        friend bool operator==(const Loading&, const Loading&) = default;
    };
    struct Loaded {
        friend bool operator==(const Loaded&, const Loaded&) = default;
    };
    // The desktop manages the model's files; the app neither downloads nor removes them.
    struct SystemManaged {
        friend bool operator==(const SystemManaged&, const SystemManaged&) = default;
    };

    // Its download or load failed; the list says why and offers it again.
    struct Failed {
        // In the failure's own words ("The server answered with HTTP status 404.").
        QString reason;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    // In declaration order.
    using Value = std::variant<Downloading, NotLoaded, Loading, Loaded, SystemManaged, Failed>;

    static RuntimeModelStatus downloading(std::optional<double> progress) { return { Downloading { progress } }; }
    static RuntimeModelStatus notLoaded() { return { NotLoaded {} }; }
    static RuntimeModelStatus loading() { return { Loading {} }; }
    static RuntimeModelStatus loaded() { return { Loaded {} }; }
    static RuntimeModelStatus systemManaged() { return { SystemManaged {} }; }
    static RuntimeModelStatus failed(QString reason) { return { Failed { std::move(reason) } }; }

    const Value& value() const { return value_; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(value_); }
    // The fraction of a download; absent for every other case and for a download of unknown size.
    std::optional<double> progress() const
    {
        const auto* downloading = std::get_if<Downloading>(&value_);
        return downloading ? downloading->progress : std::nullopt;
    }

    // A download whose progress is absent or not a finite number: its size is not known yet.
    bool isIndeterminateDownload() const;

    // A short key of the case that changes with every visible change of the status:
    // "downloading-0.250" (three decimals, whatever the locale), "downloading-indeterminate",
    // "not-loaded", "loading", "loaded", "system-managed", "failed-" and the reason.
    QString identityKey() const;
    // The status line of a model row: "Downloading 42%" (the percentage cut toward zero, within 0
    // to 100), "Preparing" while the progress is unknown, "Managed by the system", "Loaded",
    // "Loading", "Not loaded", "Failed: " and the reason.
    QString statusText() const;
    // The whole percent of a fraction, cut toward zero, within 0 to 100; 0 for a NaN. A fraction
    // whose binary form lies just under a whole percent (0.29 is 0.28999…) counts as that percent.
    static int wholePercent(double fraction);

    friend bool operator==(const RuntimeModelStatus&, const RuntimeModelStatus&) = default;

private:
    RuntimeModelStatus(Value value)
        : value_(value)
    {
    }

    Value value_;
};
