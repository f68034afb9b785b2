#pragma once

// The outcome of one paste request.
enum class PasteResult {
    // The paste keystroke has been scheduled; the text is on the clipboard until it is restored.
    pasted,
    // No paste was attempted; the text stays on the clipboard.
    copiedToClipboard,
};
