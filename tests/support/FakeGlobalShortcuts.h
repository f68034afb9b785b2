#pragma once
#include "Platform/GlobalShortcutsService.h"

// A desktop's shortcuts service for the tests: records what it is asked to bind, and the test
// presses and releases the shortcuts (Q_EMIT activated / deactivated) and sets the state it is in.
class FakeGlobalShortcuts : public GlobalShortcutsService {
public:
    QList<QList<Shortcut>> bindCalls;
    State currentState = State::idle;
    int configureCalls = 0;

    void bind(const QList<Shortcut>& shortcuts) override
    {
        bindCalls << shortcuts;
        currentState = State::binding;
        Q_EMIT changed();
    }
    State state() const override { return currentState; }
    QList<Shortcut> assigned() const override
    {
        return currentState == State::bound ? bindCalls.value(0) : QList<Shortcut> {};
    }
    QString failure() const override { return {}; }
    bool canConfigure() const override { return false; }
    void configure() override { ++configureCalls; }
};
