// SPDX-License-Identifier: GPL-3.0-or-later
#include "aspi/emulator/Transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "aspi/emulator/Crc32.h"
#include "drive/HexText.h"

namespace emulator {

nlohmann::ordered_json DescribeHaInquiry(const aspi::SRB_HAInquiry& srb) {
    return {{"request", "ha_inquiry"}, {"ha", srb.SRB_HaId}, {"flags", srb.SRB_Flags}};
}

nlohmann::ordered_json DescribeGetDevType(const aspi::SRB_GDEVBlock& srb) {
    return {{"request", "get_dev_type"},
            {"ha", srb.SRB_HaId},
            {"target", srb.SRB_Target},
            {"lun", srb.SRB_Lun},
            {"flags", srb.SRB_Flags}};
}

nlohmann::ordered_json DescribeExec(const aspi::SRB_ExecSCSICmd& srb) {
    // A CDB length beyond the CDB field is refused; show what the field holds.
    const std::size_t cdbLength = std::min<std::size_t>(srb.SRB_CDBLen, aspi::MaxCdbLength);
    nlohmann::ordered_json entry = {
        {"request", "exec"},        {"ha", srb.SRB_HaId},
        {"target", srb.SRB_Target}, {"lun", srb.SRB_Lun},
        {"flags", srb.SRB_Flags},   {"cdb", HexText(srb.CDBByte, cdbLength)},
        {"buflen", srb.SRB_BufLen}};
    const bool dataOut = (srb.SRB_Flags & aspi::SRB_DIR_OUT) != 0;
    if (dataOut && (srb.SRB_BufPointer != nullptr || srb.SRB_BufLen == 0)) {
        entry["crc32"] = Crc32(srb.SRB_BufPointer, srb.SRB_BufLen);
    }
    return entry;
}

nlohmann::ordered_json DescribeUnknown(const aspi::SRB_Header& srb) {
    return {{"request", "unknown"},
            {"cmd", srb.SRB_Cmd},
            {"ha", srb.SRB_HaId},
            {"flags", srb.SRB_Flags}};
}

nlohmann::ordered_json DescribeHold(const char* request, aspi::BYTE adapter, aspi::BYTE target,
                                    aspi::BYTE lun) {
    return {{"request", request}, {"ha", adapter}, {"target", target}, {"lun", lun}};
}

namespace {
// Names the transcript a process of this program has open, as device:inode:pid. A program that
// hands part of its work to a child (the window's flasher) shares it with that child: the child's
// lines follow the parent's instead of wiping them, and the two read as one drive's.
constexpr const char* SharedVariable = "MORVELLAN_EMULATOR_TRANSCRIPT";

std::string Identity(const struct stat& file) {
    return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
}

// True when a process this one descends from has this very file open as its transcript. A value
// this process set itself means a new load of the library here: that starts afresh, as always.
bool OpenUpTheTree(const struct stat& file) {
    const char* shared = std::getenv(SharedVariable);
    if (shared == nullptr) {
        return false;
    }
    const std::string prefix = Identity(file) + ":";
    const std::string value = shared;
    return value.starts_with(prefix) && value.substr(prefix.size()) != std::to_string(::getpid());
}
}  // namespace

bool Transcript::Open(const std::filesystem::path& where, std::string& fault) {
    path = where;
    // Appending, so that a child's lines and then the parent's later ones each land at the end.
    // A link in place of the transcript is not followed: emptying it would empty the file it
    // names, which someone else may have chosen (a link planted in /tmp).
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat status {};
    if (fd < 0 && errno == ELOOP) {
        fault = "transcript " + path.string() + " is a symbolic link, which is not followed";
        return false;
    }
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        fault = "transcript " + path.string() + " cannot be written: " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    if (!OpenUpTheTree(status)) {
        if (::ftruncate(fd, 0) != 0) {
            fault = "transcript " + path.string() + " cannot be emptied: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // Children started from here on inherit it.
        ::setenv(SharedVariable, (Identity(status) + ":" + std::to_string(::getpid())).c_str(), 1);
    }
    file.reset(::fdopen(fd, "a"));
    if (!file) {
        fault = "transcript " + path.string() + " cannot be written: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;
}

void Transcript::Write(nlohmann::ordered_json entry, aspi::BYTE status) {
    if (!file || failed) {
        return;
    }
    entry["status"] = status;
    const std::string line = entry.dump() + "\n";
    if (std::fputs(line.c_str(), file.get()) == EOF || std::fflush(file.get()) != 0) {
        // Said once: the lines after a lost one would mislead anyone who reads the file.
        failed = true;
        std::fprintf(stderr, "morvellan emulator: transcript %s: %s; no more lines are written\n",
                     path.c_str(), std::strerror(errno));
    }
}

}  // namespace emulator
