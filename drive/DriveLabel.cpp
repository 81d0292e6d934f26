#include "drive/DriveLabel.h"

std::string DriveNameText(const std::string& driveText) {
    return driveText.substr(0, 24);
}

std::string DriveRevisionText(const std::string& driveText) {
    return driveText.size() <= 4 ? driveText : driveText.substr(driveText.size() - 4);
}

std::string DriveLabel(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                       const std::string& driveText) {
    return "<" + std::to_string(adapter) + ":" + std::to_string(target) + ":" +
           std::to_string(lun) + "> - " + DriveNameText(driveText) + " [" +
           DriveRevisionText(driveText) + "]";
}
