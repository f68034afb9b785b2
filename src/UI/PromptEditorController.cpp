/*
 * Drops the keyboard focus inside a window, hides it and refuses the close.
 */
#include "UI/PromptEditorController.h"

#include <QWidget>

bool PromptEditorController::windowShouldClose(QWidget* window)
{
    if (window) {
        if (QWidget* focused = window->focusWidget()) {
            focused->clearFocus();
        }
        window->hide();
    }
    return false;
}
