#pragma once

// How the worker threads of llama.cpp and whisper.cpp (OpenMP) wait between computations. Left
// alone, the OpenMP runtime lets them spin for 300,000 rounds after each computation before they
// sleep; made to sleep at once ("OMP_WAIT_POLICY=PASSIVE") they wake late between the engines'
// many small computations and a dictation takes about half as long again. The app keeps the
// spinning but short ("GOMP_SPINCOUNT=20000"): as fast as the long spin on cores of their own,
// far less lost when other work takes those cores, and no CPU spent once the engines are idle.
// The figures behind the choice are in docs/DEVELOPING.md (engine threads).
//
// The OpenMP runtime reads its environment once, when it is loaded with the engines, so the
// variable has to be there before: the `vorntsaffel` executable sets it and only then loads the app.
class EngineThreadWaitPolicy {
public:
    static constexpr const char* policyVariable = "OMP_WAIT_POLICY";
    static constexpr const char* spinCountVariable = "GOMP_SPINCOUNT";
    static constexpr const char* spinCount = "20000";

    // Whether the app's choice applies: true when the user chose neither a policy nor a spin count
    // (each absent or empty).
    static bool appliesTo(const char* policy, const char* spinCount);
    // Call before the engines are loaded: sets the app's spin count when the user chose nothing.
    static void applyBeforeLoad();
};
