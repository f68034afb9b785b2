#pragma once

// How the worker threads of llama.cpp and whisper.cpp (OpenMP) wait between computations. Left
// alone, the OpenMP runtime lets them spin for 300,000 rounds after each computation before they
// sleep; made to sleep at once ("OMP_WAIT_POLICY=PASSIVE") they wake late between the engines'
// many small computations and a dictation takes about half as long again. The app keeps the
// spinning but short ("GOMP_SPINCOUNT=20000"): as fast as the long spin on cores of their own,
// far less lost when other work takes those cores, and no CPU spent once the engines are idle.
// The figures behind the choice are in docs/DEVELOPING.md (engine threads).
//
// The OpenMP runtime reads its environment once, when it is loaded with the engines at process
// start, so the variable has to be there before the process starts: the app starts itself again
// with it.
class EngineThreadWaitPolicy {
public:
    static constexpr const char* policyVariable = "OMP_WAIT_POLICY";
    static constexpr const char* spinCountVariable = "GOMP_SPINCOUNT";
    static constexpr const char* spinCount = "20000";

    // Whether the process must start again to make the app's choice take effect: true when the
    // user chose neither a policy nor a spin count (each absent or empty).
    static bool needsRestart(const char* policy, const char* spinCount);
    // Call first in main. When the user chose nothing: sets the app's spin count and replaces the
    // process by a fresh start of the same executable with the same arguments (never returns
    // then). Returns when the user chose, or when the restart failed (one line on standard error;
    // the app runs on with the runtime's default).
    static void applyBeforeStart(char** argv);
};
