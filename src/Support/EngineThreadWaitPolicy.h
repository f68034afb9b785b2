#pragma once

// How the worker threads of llama.cpp and whisper.cpp (OpenMP) wait between computations. By
// default they spin for a while after each one, which keeps cores busy in an idle app; the app
// makes them sleep instead ("OMP_WAIT_POLICY=PASSIVE") unless the user chose a policy.
//
// The OpenMP runtime reads its environment once, when it is loaded with the engines at process
// start, so the variable has to be there before the process starts: the app starts itself again
// with it.
class EngineThreadWaitPolicy {
public:
    static constexpr const char* variable = "OMP_WAIT_POLICY";
    static constexpr const char* passive = "PASSIVE";

    // Whether the process must start again to make the policy take effect: true when the user set
    // no policy (absent or empty variable).
    static bool needsRestart(const char* currentValue);
    // Call first in main. When no policy is set: sets the passive one and replaces the process by
    // a fresh start of the same executable with the same arguments (never returns then). Returns
    // when a policy was already set, or when the restart failed (one line on standard error; the
    // app runs on with the spinning default).
    static void applyBeforeStart(char** argv);
};
