#pragma once
#include "Support/UserDefaults.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

// A throw-away home for one test: HOME and the XDG folders point into a temporary folder and the
// standard user defaults are a fresh in-memory store; everything is put back on destruction.
class ScopedHome {
public:
    ScopedHome()
    {
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
            saved_.emplace_back(name, qgetenv(name));
        }
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (dir_.path() + "/.cache").toUtf8());
        previous_ = UserDefaults::standard();
        UserDefaults::setStandard(defaults_);
    }
    ~ScopedHome()
    {
        UserDefaults::setStandard(previous_);
        for (const auto& [name, value] : saved_) {
            if (value.isNull()) {
                qunsetenv(name);
            } else {
                qputenv(name, value);
            }
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    QString path() const { return dir_.path(); }
    UserDefaults& defaults() { return *defaults_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<UserDefaults> defaults_ = std::make_shared<UserDefaults>();
    std::shared_ptr<UserDefaults> previous_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};
