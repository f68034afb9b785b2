#include "Platform/Linux/AtSpiWindowText.h"

#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/WindowListService.h"

AtSpiWindowText::AtSpiWindowText(
    std::shared_ptr<WindowListService> windows, std::shared_ptr<AtSpiFocusedElementReader> reader, int maxCharacters)
    : windows_(std::move(windows))
    , reader_(std::move(reader))
    , maxCharacters_(maxCharacters)
{
}

std::expected<QString, PlatformError> AtSpiWindowText::frontmostWindowText()
{
    if (!windows_ || !reader_) {
        return std::unexpected(PlatformError { QStringLiteral("No window list to find the window in front.") });
    }
    const auto active = windows_->activeApplication();
    if (!active) {
        return std::unexpected(PlatformError { QStringLiteral("No window is in front.") });
    }
    if (active->processID <= 0) {
        return std::unexpected(PlatformError { QStringLiteral("%1 is not on the accessibility bus (AT-SPI), so its "
                                                              "window's text cannot be read.")
                                                   .arg(active->localizedName) });
    }
    const auto text = reader_->windowText(active->processID, maxCharacters_);
    if (!text) {
        return std::unexpected(PlatformError {
            QStringLiteral("%1 shows no window on the accessibility bus (AT-SPI).").arg(active->localizedName) });
    }
    return *text;
}
