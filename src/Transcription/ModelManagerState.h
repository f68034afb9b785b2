#pragma once

// The speech model manager's load state.
enum class ModelManagerState {
    idle,
    loading,
    ready,
    error,
};
