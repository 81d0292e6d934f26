// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/linux/PowerSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace aspilinux {

namespace {

// Reads the sysfs settings that can put a drive to sleep, replaces them with values that keep it
// awake, and restores them later. PowerOf takes a snapshot, KeepAwake writes from it and returns
// the earlier values, and SetBack needs that list, so the caller has to hold on to it in between.
std::optional<PowerSetting> SettingIn(const std::filesystem::path& file) {
    const std::optional<std::string> value = ReadAttribute(file);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return PowerSetting{file.string(), *value,
                        ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0};
}

bool Write(const std::string& file, const std::string& value) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    const std::string line = value + "\n";
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    // One write has to carry the whole line: a short count is a failure, and the rest is not sent
    // after it.
    return ::close(fd) == 0 && written == static_cast<ssize_t>(line.size());
}

void Change(const std::optional<PowerSetting>& setting, const char* awake,
            std::vector<ChangedSetting>& changed) {
    // A setting already at the awake value stays out of the list, so SetBack leaves it alone.
    // "min_power" would be overwritten and recorded.
    if (setting && setting->changeable && setting->value != awake && Write(setting->file, awake)) {
        changed.push_back({setting->file, setting->value});
    }
}

}  // namespace

DrivePower PowerOf(const ScsiAddress& address, const SystemTree& tree) {
    DrivePower power;
    power.linkPolicy =
        SettingIn(tree.sys / "class/scsi_host" / ("host" + std::to_string(address.host)) /
                  "link_power_management_policy");
    power.runtimePm = SettingIn(DeviceDir(address, tree) / "power/control");
    return power;
}

std::vector<ChangedSetting> KeepAwake(const DrivePower& power) {
    std::vector<ChangedSetting> changed;
    Change(power.linkPolicy, FullLinkPower, changed);
    Change(power.runtimePm, NoRuntimeSuspend, changed);
    return changed;
}

void SetBack(const std::vector<ChangedSetting>& changed) {
    for (const ChangedSetting& setting : changed) {
        Write(setting.file, setting.before);
    }
}

}  // namespace aspilinux
