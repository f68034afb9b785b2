#pragma once
#include "Platform/GlobalShortcutsService.h"

// A desktop's shortcuts service for the tests: records what it is asked to bind; the test sets
// its state and the keys it assigned (then emits changed()), and presses and releases the
// shortcuts (emits activated / deactivated).
class FakeGlobalShortcuts : public GlobalShortcutsService {
public:
    QList<QList<Shortcut>> bindCalls;
    State currentState = State::idle;
    QList<Shortcut> assignedShortcuts;
    QString failureText;
    bool configurable = false;
    int configureCalls = 0;

    void bind(const QList<Shortcut>& shortcuts) override
    {
        bindCalls << shortcuts;
        currentState = State::binding;
        Q_EMIT changed();
    }
    State state() const override { return currentState; }
    QList<Shortcut> assigned() const override { return assignedShortcuts; }
    QString failure() const override { return failureText; }
    bool canConfigure() const override { return configurable; }
    void configure() override { ++configureCalls; }
};
