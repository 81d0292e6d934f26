// SPDX-License-Identifier: GPL-3.0-or-later
// Runs inside the QEMU guest as the floor the program's requests are timed against: the same
// requests as a flash or a drive listing, sent in a bare SG_IO loop with nothing around them.
//
// Usage: sg_loop flash NODE IMAGE   the 255-block flash's block writes, image from IMAGE
//        sg_loop scan NODE...       INQUIRY and both BenQ probes to each drive, as list does
// Exits 0 when every block write ended GOOD (flash), or every drive could be opened (scan: a
// drive of another make refuses the probes, as it does for the program).

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware/Checksum.h"

namespace {

constexpr std::uint32_t BlockSize = 16384;

bool Send(int fd, const std::uint8_t* cdb, unsigned char cdbLength, int direction,
          std::uint8_t* data, unsigned length) {
    unsigned char sense[64];
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = direction;
    header.cmd_len = cdbLength;
    header.mx_sb_len = sizeof sense;
    header.dxfer_len = length;
    header.dxferp = data;
    header.cmdp = const_cast<std::uint8_t*>(cdb);
    header.sbp = sense;
    header.timeout = 60000;
    return ioctl(fd, SG_IO, &header) == 0 && header.status == 0 && header.host_status == 0 &&
           header.driver_status == 0;
}

int Flash(const char* node, const char* imagePath) {
    std::vector<std::uint8_t> image(255 * BlockSize);
    const int file = open(imagePath, O_RDONLY);
    if (file < 0 || read(file, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
        return 2;
    }
    const std::uint32_t sum = ImageChecksumOf(image.data(), image.size());
    const std::uint8_t b0 = sum & 0xFF, b1 = (sum >> 8) & 0xFF, b2 = (sum >> 16) & 0xFF,
                       b3 = sum >> 24;
    const int fd = open(node, O_RDWR);
    bool good = fd >= 0;
    for (unsigned b = 0; good && b < 255; ++b) {
        const std::uint8_t cdb[12] = {0xFA, b2, b3, b0, b1, static_cast<std::uint8_t>(b),
                                      0x01, b2, b3, b0, b1, 255};
        good = Send(fd, cdb, 12, SG_DXFER_TO_DEV, image.data() + b * BlockSize, BlockSize);
    }
    return good ? 0 : 1;
}

int Scan(int count, char** nodes) {
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 0xFF, 0};
    const std::uint8_t probe1[12] = {0xFD, 0xF1, 'B', 'E', 'N', 'Q'};
    const std::uint8_t probe2[12] = {0xFD, 0xF2, 'B', 'E', 'N', 'Q'};
    bool opened = true;
    for (int i = 0; i < count; ++i) {
        const int fd = open(nodes[i], O_RDWR | O_NONBLOCK);
        opened = opened && fd >= 0;
        std::uint8_t answer[255];
        // The second probe only after the first passed, as the program sends it.
        if (fd >= 0 && Send(fd, inquiry, 6, SG_DXFER_FROM_DEV, answer, sizeof answer) &&
            Send(fd, probe1, 12, SG_DXFER_NONE, nullptr, 0)) {
            Send(fd, probe2, 12, SG_DXFER_NONE, nullptr, 0);
        }
        close(fd);
    }
    return opened ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "flash") == 0) {
        return Flash(argv[2], argv[3]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        return Scan(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "usage: sg_loop flash NODE IMAGE | sg_loop scan NODE...\n");
    return 2;
}
