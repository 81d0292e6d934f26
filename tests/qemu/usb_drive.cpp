// SPDX-License-Identifier: GPL-3.0-or-later
// Runs inside the QEMU guest: an emulated CD/DVD drive behind the guest's own USB storage driver.
// It serves USB mass storage Bulk-Only Transport through FunctionFS on a dummy_hcd gadget, and
// answers every SCSI command with the emulated drive of the ASPI emulator, so that the kernel's
// usb-storage, sr and sg drivers carry the program's requests as they would to a real USB drive.
//
// Usage: usb_drive CONFIG FUNCTIONFS_DIR LOG UDC
//   CONFIG  the emulator's JSON configuration; its first device is the drive
//   LOG     one line per command: time, CDB, length, direction, status (0 passed, 1 failed,
//           "hang" for a command never answered, "vanish" for the one the drive left on), and
//           one per reset the host sent
//   UDC     the gadget's UDC file in configfs, emptied when the drive vanishes
// Prints "usb-drive ready" once the descriptors are written and the gadget may be bound.
//
// A blockFault of the configuration shows as a USB drive shows it: a unit attention as a failed
// command whose sense says so; a hang as a command without a status wrapper, until the host
// resets the drive (the class reset on ep0, or a port reset), after which the drive serves
// commands again; a vanished drive unplugs itself. BUSY has no place in Bulk-Only Transport.

#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aspi/emulator/EmulatedDrive.h"
#include "aspi/emulator/EmulatorConfig.h"
#include "drive/HexText.h"

namespace {

using emulator::DataDirection;
using emulator::ScsiReply;
using emulator::ScsiRequest;

constexpr std::uint8_t GetMaxLun = 0xFE;
constexpr std::uint8_t BulkOnlyReset = 0xFF;
constexpr std::uint8_t RequestSenseOpcode = 0x03;
constexpr std::size_t CbwLength = 31;
constexpr std::size_t CswLength = 13;
constexpr std::uint32_t CbwSignature = 0x43425355;  // "USBC"
constexpr std::uint32_t CswSignature = 0x53425355;  // "USBS"
constexpr std::size_t HighSpeedPacket = 512;

// Counts the resets the host sent, for a command that waits for one.
std::atomic<unsigned> resets{0};

double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void LogReset(std::FILE* log, const char* kind) {
    std::fprintf(log, "%.6f reset %s\n", Seconds(), kind);
    std::fflush(log);
    ++resets;
}

struct __attribute__((packed)) Interface {
    usb_interface_descriptor interface;
    usb_endpoint_descriptor_no_audio in;
    usb_endpoint_descriptor_no_audio out;
};

Interface MassStorage(std::uint16_t packet) {
    return {
        {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 2, USB_CLASS_MASS_STORAGE, 0x06, 0x50, 1},
        {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, 1 | USB_DIR_IN, USB_ENDPOINT_XFER_BULK,
         htole16(packet), 0},
        {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, 2 | USB_DIR_OUT, USB_ENDPOINT_XFER_BULK,
         htole16(packet), 0},
    };
}

struct __attribute__((packed)) Descriptors {
    usb_functionfs_descs_head_v2 header;
    std::uint32_t fsCount;
    std::uint32_t hsCount;
    Interface fs;
    Interface hs;
};

constexpr char InterfaceName[] = "Morvellan emulated drive";
struct __attribute__((packed)) Strings {
    usb_functionfs_strings_head header;
    std::uint16_t language;
    char name[sizeof InterfaceName];
};

bool WriteAll(int fd, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteDescriptors(int ep0) {
    Descriptors d{};
    d.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    d.header.length = htole32(sizeof d);
    d.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    d.fsCount = htole32(3);
    d.hsCount = htole32(3);
    d.fs = MassStorage(64);
    d.hs = MassStorage(HighSpeedPacket);
    Strings s{};
    s.header.magic = htole32(FUNCTIONFS_STRINGS_MAGIC);
    s.header.length = htole32(sizeof s);
    s.header.str_count = htole32(1);
    s.header.lang_count = htole32(1);
    s.language = htole16(0x0409);
    std::memcpy(s.name, InterfaceName, sizeof InterfaceName);
    return WriteAll(ep0, &d, sizeof d) && WriteAll(ep0, &s, sizeof s);
}

// The control requests of the mass storage class on ep0: GET MAX LUN (one LUN) and the reset.
// Anything else is stalled. A port reset disables the function until the host configures it
// again: that ends a command as the class reset does.
void ServeControl(int ep0, std::FILE* log) {
    std::array<usb_functionfs_event, 4> events{};
    for (;;) {
        const ssize_t n = ::read(ep0, events.data(), sizeof events);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof events[0]; ++i) {
            if (events[i].type == FUNCTIONFS_DISABLE) {
                LogReset(log, "disabled");
            }
            if (events[i].type != FUNCTIONFS_SETUP) {
                continue;
            }
            const usb_ctrlrequest& setup = events[i].u.setup;
            const bool in = (setup.bRequestType & USB_DIR_IN) != 0;
            const bool classRequest = (setup.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS;
            std::uint8_t none = 0;
            if (in && classRequest && setup.bRequest == GetMaxLun) {
                const std::uint8_t maxLun = 0;
                (void)!::write(ep0, &maxLun, 1);
            } else if (!in && classRequest && setup.bRequest == BulkOnlyReset) {
                (void)!::read(ep0, &none, 0);  // acknowledges
                LogReset(log, "bulk-only");
            } else if (in) {
                (void)!::read(ep0, &none, 0);  // a read against an IN request stalls it
            } else {
                (void)!::write(ep0, &none, 0);  // and a write against an OUT request
            }
        }
    }
}

// Reads exactly length bytes from a bulk OUT endpoint, waiting while the host is not there.
bool ReadAll(int fd, std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t Le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return le32toh(v);
}

void PutLe32(std::uint8_t* p, std::uint32_t value) {
    const std::uint32_t v = htole32(value);
    std::memcpy(p, &v, sizeof v);
}

// The drive behind Bulk-Only Transport: one command block wrapper at a time, its data, its status.
class BulkOnlyDrive {
  public:
    BulkOnlyDrive(emulator::DeviceConfig config, int in, int out, std::FILE* log, std::string udc)
        : drive(std::move(config)), in(in), out(out), log(log), udc(std::move(udc)) {}

    void Serve() {
        std::vector<std::uint8_t> cbw(HighSpeedPacket);
        for (;;) {
            const ssize_t n = ::read(out, cbw.data(), cbw.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                // The host went away or is not there yet (ESHUTDOWN): wait for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (static_cast<std::size_t>(n) != CbwLength || Le32(cbw.data()) != CbwSignature) {
                std::fprintf(log, "%.6f invalid-cbw length=%zd\n", Seconds(), n);
                std::fflush(log);
                continue;
            }
            Command(cbw.data());
        }
    }

  private:
    void Command(const std::uint8_t* cbw) {
        const std::uint32_t tag = Le32(cbw + 4);
        const std::uint32_t length = Le32(cbw + 8);
        const bool toHost = (cbw[12] & 0x80) != 0;
        const std::size_t cdbLength = std::min<std::size_t>(cbw[14] & 0x1F, 16);
        const std::uint8_t* cdb = cbw + 15;
        const DataDirection direction =
            length == 0 ? DataDirection::None : (toHost ? DataDirection::In : DataDirection::Out);

        std::vector<std::uint8_t> data;
        if (direction == DataDirection::Out) {
            data.resize(length);
            if (!ReadAll(out, data.data(), length)) {
                return;
            }
        }

        const unsigned resetsBefore = resets;
        ScsiReply reply = cdbLength == 0 ? ScsiReply::Check(emulator::InvalidOpcode)
                          : cdb[0] == RequestSenseOpcode
                              ? RequestSense(cdb, cdbLength)
                              : Execute(cdb, cdbLength, direction, data, length);
        if (reply.outcome == ScsiReply::Outcome::NoAnswer) {
            Log(cdb, cdbLength, length, direction, "hang");
            // No status: the host gives up on the command and resets the drive.
            while (resets == resetsBefore) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            sense = {};
            return;
        }
        if (reply.outcome == ScsiReply::Outcome::Vanished) {
            Log(cdb, cdbLength, length, direction, "vanish");
            Unplug();
        }
        const bool good = reply.outcome == ScsiReply::Outcome::Good;
        if (cdbLength == 0 || cdb[0] != RequestSenseOpcode) {
            sense = reply.outcome == ScsiReply::Outcome::CheckCondition
                        ? emulator::FixedFormatSense(reply.sense)
                        : std::array<std::uint8_t, emulator::FixedSenseLength>{};
        }

        std::uint32_t residue = 0;
        if (direction == DataDirection::In) {
            const std::size_t sent = good ? std::min<std::size_t>(reply.dataIn.size(), length) : 0;
            // A transfer shorter than the host asked for ends with a short packet; an empty one
            // when the data end on a packet edge.
            if ((sent > 0 && !WriteAll(in, reply.dataIn.data(), sent)) ||
                (sent < length && sent % HighSpeedPacket == 0 && ::write(in, nullptr, 0) < 0)) {
                return;
            }
            residue = static_cast<std::uint32_t>(length - sent);
        }
        std::uint8_t csw[CswLength] = {};
        PutLe32(csw, CswSignature);
        PutLe32(csw + 4, tag);
        PutLe32(csw + 8, residue);
        csw[12] = good ? 0 : 1;
        Log(cdb, cdbLength, length, direction, good ? "0" : "1");
        WriteAll(in, csw, sizeof csw);
    }

    void Log(const std::uint8_t* cdb, std::size_t cdbLength, std::uint32_t length,
             DataDirection direction, const char* status) {
        std::fprintf(log, "%.6f cdb=%s len=%u dir=%s status=%s\n", Seconds(),
                     HexText(cdb, cdbLength).c_str(), length,
                     direction == DataDirection::In    ? "in"
                     : direction == DataDirection::Out ? "out"
                                                       : "none",
                     status);
        std::fflush(log);
    }

    // The drive leaves the bus as one pulled out would: its gadget lets go of the controller, and
    // the program ends without a word more to the host.
    [[noreturn]] void Unplug() {
        std::FILE* file = std::fopen(udc.c_str(), "w");
        if (file == nullptr || std::fputs("\n", file) < 0 || std::fclose(file) != 0) {
            std::fprintf(log, "%.6f cannot unplug through %s: %s\n", Seconds(), udc.c_str(),
                         std::strerror(errno));
        }
        std::fflush(log);
        std::_Exit(0);
    }

    ScsiReply Execute(const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                      const std::vector<std::uint8_t>& data, std::uint32_t length) {
        ScsiRequest request;
        request.cdb = {cdb, cdbLength};
        request.direction = direction;
        request.dataOut = direction == DataDirection::Out ? data.data() : nullptr;
        request.length = length;
        try {
            return drive.Execute(request);
        } catch (...) {
            return ScsiReply::Check(emulator::InternalTargetFailure);
        }
    }

    // The sense of the last command that ended with CHECK CONDITION, as usb-storage asks for it
    // at once; the sense is then cleared.
    ScsiReply RequestSense(const std::uint8_t* cdb, std::size_t cdbLength) {
        if (cdbLength < 6) {
            return ScsiReply::Check(emulator::InvalidFieldInCdb);
        }
        const auto stored = sense[0] != 0 ? sense : emulator::FixedFormatSense({});
        const std::size_t allocation = std::min<std::size_t>(cdb[4], stored.size());
        sense = {};
        return ScsiReply::Good({stored.begin(), stored.begin() + allocation});
    }

    emulator::EmulatedDrive drive;
    int in;
    int out;
    std::FILE* log;
    std::string udc;
    std::array<std::uint8_t, emulator::FixedSenseLength> sense{};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: usb_drive CONFIG FUNCTIONFS_DIR LOG UDC\n");
        return 2;
    }
    const std::string configFile = argv[1];
    const std::string dir = argv[2];
    std::ifstream file(configFile);
    std::stringstream text;
    text << file.rdbuf();
    std::string fault;
    const auto config =
        emulator::ParseConfig(text.str(), std::filesystem::path(configFile).parent_path(), fault);
    if (!config || config->adapters.empty() || config->adapters[0].devices.empty()) {
        std::fprintf(stderr, "usb_drive: %s: %s\n", configFile.c_str(),
                     fault.empty() ? "no device" : fault.c_str());
        return 1;
    }
    const emulator::DeviceConfig& device = config->adapters[0].devices[0];
    if (device.blockFault && device.blockFault->kind == emulator::BlockFault::Kind::Busy) {
        std::fprintf(stderr, "usb_drive: %s: a command status wrapper cannot say BUSY\n",
                     configFile.c_str());
        return 1;
    }
    std::FILE* log = std::fopen(argv[3], "w");
    const int ep0 = ::open((dir + "/ep0").c_str(), O_RDWR);
    if (log == nullptr || ep0 < 0 || !WriteDescriptors(ep0)) {
        std::fprintf(stderr, "usb_drive: cannot set up %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const int in = ::open((dir + "/ep1").c_str(), O_RDWR);
    const int out = ::open((dir + "/ep2").c_str(), O_RDWR);
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "usb_drive: cannot open the endpoints: %s\n", std::strerror(errno));
        return 1;
    }
    std::thread control(ServeControl, ep0, log);
    control.detach();
    std::printf("usb-drive ready\n");
    std::fflush(stdout);
    BulkOnlyDrive(device, in, out, log, argv[4]).Serve();
}
