#pragma once
#include "Platform/WindowTextReader.h"

#include <memory>

class AtSpiFocusedElementReader;
class WindowListService;

// The frontmost window's text through AT-SPI: the window list names the application in front,
// the AT-SPI reader walks that process's active window (see AtSpiFocusedElementReader::windowText).
// Any thread.
class AtSpiWindowText : public WindowTextReader {
public:
    AtSpiWindowText(std::shared_ptr<WindowListService> windows, std::shared_ptr<AtSpiFocusedElementReader> reader,
        int maxCharacters = 20000);

    std::expected<QString, PlatformError> frontmostWindowText() override;

private:
    std::shared_ptr<WindowListService> windows_;
    std::shared_ptr<AtSpiFocusedElementReader> reader_;
    int maxCharacters_;
};
