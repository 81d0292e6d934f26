// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/emulator/EmulatorHarness.h"
#include "tests/support/TempDir.h"

namespace emulator_test {
namespace {

using aspi::BYTE;

// Target 1: a compatible writer. Target 2: a drive of another make, not ready (no disc).
// Target 3: a write-once device given by its raw INQUIRY data, with a zero byte in its texts.
constexpr const char* Drives = R"({"adapters": [{"devices": [
    {"target": 1, "lun": 0, "vendor": "BENQ", "product": "DVD DD DW1670", "revision": "BSLB",
     "compatible": true},
    {"target": 2, "lun": 0, "vendor": "OTHER", "product": "DVDRW", "revision": "1.0",
     "turSense": [98, 58, 0]},
    {"target": 3, "lun": 0, "type": 4,
     "inquiryHex": "0480000210000000424e5100415345"}
]}]})";

// Sends single requests to the emulated drives and checks the status, the sense and the exact
// bytes that come back. The parameterized test starts from an INQUIRY that is known to work and
// lets each case change it, so the change alone explains the result. The other tests cover
// requests that carry no CDB and the cutting of sense, INQUIRY and mode data to the lengths the
// caller gave. Buffers start out filled with 0xAA, so a byte that still has this value counts as
// not written.
class EmulatorRequests : public testing::Test {
  protected:
    // Comes before the library because the configuration file is written here while the library
    // member is being initialized.
    TempDir dir;
    EmulatorLibrary library{dir.Write("drives.json", Drives)};
};

struct Sense {
    BYTE key;
    BYTE asc;
    BYTE ascq;
};
// For an opcode the addressed drive does not know. A known opcode with a wrong length, direction
// or parameter gets InvalidField instead, so the two tell apart how far the drive got.
constexpr Sense InvalidOpcode{0x05, 0x20, 0x00};
constexpr Sense InvalidField{0x05, 0x24, 0x00};

// One request, changed from a valid INQUIRY of target 1, and how it must end.
struct RequestCase {
    // Also used as the test name, so it must be unique and made of letters, digits or underscores.
    const char* name;
    std::function<void(ScsiCommand&)> change;
    BYTE status;
    // Empty both for success and for requests that the library turns down with a status of its
    // own, before any drive could report sense.
    std::optional<Sense> sense;  // CHECK CONDITION with this sense
};

// Makes GoogleTest show the case name instead of the raw bytes of the structure.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestChecks : public EmulatorRequests, public testing::WithParamInterface<RequestCase> {};

// Clears the whole CDB first, so that no INQUIRY byte, such as its allocation length, survives.
// The length is separate from the list: {0x00} with length 6 gives six zero bytes. The list must
// fit into CDBByte.
void SetCdb(ScsiCommand& command, std::initializer_list<BYTE> cdb, BYTE length) {
    std::fill(std::begin(command.srb.CDBByte), std::end(command.srb.CDBByte), 0);
    std::copy(cdb.begin(), cdb.end(), command.srb.CDBByte);
    command.srb.SRB_CDBLen = length;
}

// All three fields change together, because a length without a direction, or without a buffer, is
// an error in its own right. The command's own buffer remains, so the 0xAA check still works.
void NoData(ScsiCommand& command) {
    command.srb.SRB_Flags = FlagsNoData;
    command.srb.SRB_BufLen = 0;
    command.srb.SRB_BufPointer = nullptr;
}

TEST_P(RequestChecks, EndAsAStrictDriveWould) {
    ScsiCommand command(1, FlagsIn, InquiryCdb(), 6, 255);
    GetParam().change(command);
    EXPECT_EQ(command.Run(library), GetParam().status);
    if (GetParam().sense) {
        EXPECT_EQ(command.srb.SRB_TargStat, CheckCondition);
        EXPECT_EQ(command.SenseKey(), GetParam().sense->key);
        EXPECT_EQ(command.Asc(), GetParam().sense->asc);
        EXPECT_EQ(command.Ascq(), GetParam().sense->ascq);
    } else {
        EXPECT_EQ(command.srb.SRB_TargStat, 0);
        // Byte 0 of fixed-format sense is 0x70, so zero here shows that no sense was stored.
        EXPECT_EQ(command.srb.SenseArea[0], 0) << "no sense data expected";
    }
    // The first byte is enough: INQUIRY data of target 1 starts with 0x05, so even a partial
    // transfer would replace the 0xAA. An empty buffer has no byte to look at.
    if (GetParam().status != aspi::SS_COMP && !command.buffer.empty()) {
        EXPECT_EQ(command.buffer[0], 0xAA) << "a failed request must move no data";
    }
}

// The early cases have a bad address or a malformed SRB and end without sense. From
// CdbShorterThanInquiry on, the SRB itself is acceptable and the refusal comes as CHECK CONDITION
// from the drive.
INSTANTIATE_TEST_SUITE_P(
    Emulator, RequestChecks,
    testing::Values(
        RequestCase{"ValidInquiry", [](ScsiCommand&) {}, aspi::SS_COMP, {}},
        RequestCase{"AdapterOutOfRange",
                    [](ScsiCommand& c) { c.srb.SRB_HaId = 1; },
                    aspi::SS_INVALID_HA,
                    {}},
        RequestCase{"NoDeviceAtTarget",
                    [](ScsiCommand& c) { c.srb.SRB_Target = 4; },
                    aspi::SS_NO_DEVICE,
                    {}},
        RequestCase{
            "NoDeviceAtLun", [](ScsiCommand& c) { c.srb.SRB_Lun = 1; }, aspi::SS_NO_DEVICE, {}},
        RequestCase{
            "CdbLengthZero", [](ScsiCommand& c) { c.srb.SRB_CDBLen = 0; }, SS_INVALID_SRB, {}},
        RequestCase{
            "CdbLengthAbove16", [](ScsiCommand& c) { c.srb.SRB_CDBLen = 17; }, SS_INVALID_SRB, {}},
        RequestCase{"SenseLengthBeyondSenseArea",
                    [](ScsiCommand& c) { c.srb.SRB_SenseLen = 17; },
                    SS_INVALID_SRB,
                    {}},
        RequestCase{"BothDirections",
                    [](ScsiCommand& c) { c.srb.SRB_Flags |= aspi::SRB_DIR_OUT; },
                    SS_INVALID_SRB,
                    {}},
        RequestCase{"NullBufferWithLength",
                    [](ScsiCommand& c) { c.srb.SRB_BufPointer = nullptr; },
                    SS_INVALID_SRB,
                    {}},
        RequestCase{"CdbShorterThanInquiry", [](ScsiCommand& c) { c.srb.SRB_CDBLen = 5; },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"InquiryWithoutDataIn", [](ScsiCommand& c) { c.srb.SRB_Flags = FlagsNoData; },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"InquiryWithDataOut", [](ScsiCommand& c) { c.srb.SRB_Flags = FlagsOut; },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"InquiryForVitalProductData", [](ScsiCommand& c) { c.srb.CDBByte[1] = 1; },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"TestUnitReadyWithDataIn", [](ScsiCommand& c) { SetCdb(c, {0x00}, 6); },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"TestUnitReadyWithLengthButNoDirection",
                    [](ScsiCommand& c) {
                        // Only the direction is removed; the length of 255 from the INQUIRY stays
                        // and is what must be refused.
                        SetCdb(c, {0x00}, 6);
                        c.srb.SRB_Flags = FlagsNoData;
                    },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"UnknownOpcode", [](ScsiCommand& c) { SetCdb(c, {0x28}, 10); }, aspi::SS_ERR,
                    InvalidOpcode},
        RequestCase{"UnknownVendorOpcode",
                    [](ScsiCommand& c) {
                        SetCdb(c, {0xE5}, 12);
                        NoData(c);
                    },
                    aspi::SS_ERR, InvalidOpcode},
        RequestCase{"VendorProbeOnAnotherMake",
                    [](ScsiCommand& c) {
                        SetCdb(c, {0xFD, 0xF1, 'B', 'E', 'N', 'Q'}, 12);
                        NoData(c);
                        // The same CDB succeeds on target 1 in VendorProbeFirst. Target 2 is not
                        // marked compatible, so it must not know the opcode at all.
                        c.srb.SRB_Target = 2;
                    },
                    aspi::SS_ERR, InvalidOpcode},
        RequestCase{"BlockWriteOnAnotherMake",
                    [](ScsiCommand& c) {
                        SetCdb(c, {0xFA, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 12);
                        c.srb.SRB_Target = 2;
                        // The INQUIRY reads, so the direction is turned round here; the opcode is
                        // then left as the reason for the refusal.
                        c.srb.SRB_Flags = FlagsOut;
                    },
                    aspi::SS_ERR, InvalidOpcode},
        RequestCase{"VendorProbeFirst",
                    [](ScsiCommand& c) {
                        SetCdb(c, {0xFD, 0xF1, 'B', 'E', 'N', 'Q'}, 12);
                        NoData(c);
                    },
                    aspi::SS_COMP,
                    {}},
        RequestCase{"VendorProbeSecond",
                    [](ScsiCommand& c) {
                        // Differs from the first probe only in byte 1. Both 0xF1 and 0xF2 are
                        // accepted, while 0xF3 below is refused as an invalid field.
                        SetCdb(c, {0xFD, 0xF2, 'B', 'E', 'N', 'Q'}, 12);
                        NoData(c);
                    },
                    aspi::SS_COMP,
                    {}},
        RequestCase{"VendorProbeOtherLetters",
                    [](ScsiCommand& c) {
                        // One wrong letter is enough. The opcode is known to this drive, so the
                        // answer is InvalidField and not InvalidOpcode.
                        SetCdb(c, {0xFD, 0xF1, 'B', 'E', 'N', 'X'}, 12);
                        NoData(c);
                    },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"VendorProbeThird",
                    [](ScsiCommand& c) {
                        SetCdb(c, {0xFD, 0xF3, 'B', 'E', 'N', 'Q'}, 12);
                        NoData(c);
                    },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"VendorProbeWithData",
                    [](ScsiCommand& c) {
                        // NoData is left out on purpose, so the read direction and the 255-byte
                        // buffer of the INQUIRY remain.
                        SetCdb(c, {0xFD, 0xF1, 'B', 'E', 'N', 'Q'}, 12);
                    },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"VendorProbeCdbOf6",
                    [](ScsiCommand& c) {
                        // Six bytes hold everything the probe spells out, yet the command is
                        // defined with 12, so the length alone must fail it.
                        SetCdb(c, {0xFD, 0xF1, 'B', 'E', 'N', 'Q'}, 6);
                        NoData(c);
                    },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"ModeSenseOtherPage",
                    [](ScsiCommand& c) {
                        // Byte 2 selects the page. Only 0x2A is asked for successfully in this
                        // suite, and 0x01 must be refused.
                        SetCdb(c, {0x5A, 0, 0x01, 0, 0, 0, 0, 0, 30}, 12);
                    },
                    aspi::SS_ERR, InvalidField},
        RequestCase{"ModeSenseCdbOf6",
                    [](ScsiCommand& c) {
                        // The page is right, but a CDB of 6 bytes ends before the allocation
                        // length in bytes 7 and 8.
                        SetCdb(c, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 30}, 6);
                    },
                    aspi::SS_ERR, InvalidField}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(EmulatorRequests, AnUnknownRequestKindIsAnInvalidCommand) {
    // Only a bare header is passed, so the library has to judge SRB_Cmd before it touches fields
    // of a longer request block.
    aspi::SRB_Header header{};
    header.SRB_Cmd = 7;
    EXPECT_EQ(library.Send(&header), aspi::SS_INVALID_CMD);
    EXPECT_EQ(header.SRB_Status, aspi::SS_INVALID_CMD);
    // With no block to write a status into, the return value is the only answer.
    EXPECT_EQ(library.Send(nullptr), SS_INVALID_SRB);
}

TEST_F(EmulatorRequests, AdapterInquiryAndDeviceTypes) {
    aspi::SRB_HAInquiry adapter = HaInquiry(0);
    library.Send(&adapter);
    EXPECT_EQ(adapter.SRB_Status, aspi::SS_COMP);
    EXPECT_EQ(adapter.HA_Count, 1);
    // The configuration has one adapter, so the valid numbers end at 0.
    aspi::SRB_HAInquiry missing = HaInquiry(1);
    library.Send(&missing);
    EXPECT_EQ(missing.SRB_Status, aspi::SS_INVALID_HA);

    struct Address {
        BYTE adapter;
        BYTE target;
        BYTE lun;
        BYTE status;
        BYTE type;
    };
    // Type 5 is expected for target 1, whose configuration names no type; 4 is the one given for
    // target 3. The last entry names a target that exists on adapter 0, so the missing adapter
    // must be noticed before the target is looked up.
    for (const Address& a :
         {Address{0, 1, 0, aspi::SS_COMP, 5}, Address{0, 3, 0, aspi::SS_COMP, 4},
          Address{0, 1, 1, aspi::SS_NO_DEVICE, 0}, Address{0, 0, 0, aspi::SS_NO_DEVICE, 0},
          Address{1, 1, 0, aspi::SS_INVALID_HA, 0}}) {
        aspi::SRB_GDEVBlock srb = DevType(a.adapter, a.target, a.lun);
        library.Send(&srb);
        EXPECT_EQ(srb.SRB_Status, a.status)
            << int(a.adapter) << ":" << int(a.target) << ":" << int(a.lun);
        // The type is compared only on success; the zeros in the failing rows are placeholders.
        if (a.status == aspi::SS_COMP) {
            EXPECT_EQ(srb.SRB_DeviceType, a.type);
        }
    }
}

// Sense reaches the block in fixed format, never more than SRB_SenseLen bytes of it.
TEST_F(EmulatorRequests, SenseIsFixedFormatAndCutToTheSenseLength) {
    // The lengths fall around the fields: 4 includes the key in byte 2, 13 ends just after the
    // code in byte 12, 14 adds the qualifier, and 16 is the largest length accepted.
    for (BYTE senseLength : {0, 1, 4, 13, 14, 16}) {
        SCOPED_TRACE(int(senseLength));
        ScsiCommand unready(2, FlagsNoData, {0x00, 0, 0, 0, 0, 0}, 6, 0);
        unready.srb.SRB_SenseLen = senseLength;
        // A filler that differs from every expected byte, so a write beyond the sense length is
        // noticed.
        std::fill(std::begin(unready.srb.SenseArea), std::end(unready.srb.SenseArea), 0xEE);
        EXPECT_EQ(unready.Run(library), aspi::SS_ERR);
        EXPECT_EQ(unready.srb.SRB_TargStat, CheckCondition);
        // Built from turSense in the configuration: 98 is 0x62 and goes to byte 2, 58 is 0x3A and
        // goes to byte 12, and 0 to byte 13. The 10 in byte 7 is the additional length, which
        // stays the same however much is cut off.
        BYTE expected[16] = {0x70, 0, 0x62, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0, 0, 0};
        for (std::size_t i = 0; i < sizeof expected; ++i) {
            // With length 13, byte 12 must be 0x3A while byte 13 must still be 0xEE.
            EXPECT_EQ(unready.srb.SenseArea[i], i < senseLength ? expected[i] : 0xEE) << i;
        }
    }
}

struct InquiryCase {
    BYTE target;
    // The space the SRB offers. The shorter of this and the allocation length in the CDB limits
    // the data.
    std::uint32_t bufferLength;
    BYTE allocationLength;
    std::string expected;  // the bytes that arrive; the rest of the buffer stays 0xAA
};

TEST_F(EmulatorRequests, InquiryDataIsCutToBufferAndAllocationLength) {
    // The explicit 8 is needed because the literal contains zero bytes and would otherwise end at
    // the third one. Byte 4 counts what follows it: 8 + 8 + 16 + 4 is 36 bytes, less the first 5
    // is 31, or 0x1F.
    const std::string benq =
        std::string("\x05\x80\x00\x02\x1F\x00\x00\x00", 8) + "BENQ    DVD DD DW1670   BSLB";
    // The same 15 bytes as inquiryHex. Byte 4 announces 16 more bytes, 21 in all, but the data
    // must arrive as configured, neither padded nor corrected.
    const std::string raw("\x04\x80\x00\x02\x10\x00\x00\x00\x42\x4e\x51\x00\x41\x53\x45", 15);
    for (const InquiryCase& c :
         {InquiryCase{1, 255, 255, benq}, InquiryCase{1, 20, 255, benq.substr(0, 20)},
          InquiryCase{1, 255, 9, benq.substr(0, 9)}, InquiryCase{1, 255, 0, ""},
          InquiryCase{3, 255, 255, raw}}) {
        SCOPED_TRACE(testing::Message()
                     << int(c.target) << " " << c.bufferLength << " " << int(c.allocationLength));
        // An allocation length of 0 is valid: the request completes and the buffer stays
        // untouched.
        ScsiCommand inquiry(c.target, FlagsIn, {0x12, 0, 0, 0, c.allocationLength, 0}, 6,
                            c.bufferLength);
        ASSERT_EQ(inquiry.Run(library), aspi::SS_COMP);
        EXPECT_EQ(std::string(inquiry.buffer.begin(), inquiry.buffer.begin() + c.expected.size()),
                  c.expected);
        // When the data fills the buffer, as in the 20-byte case, there is no byte after it to
        // check.
        if (c.expected.size() < inquiry.buffer.size()) {
            EXPECT_EQ(inquiry.buffer[c.expected.size()], 0xAA);
        }
    }
}

// The program asks for 30 bytes in the CDB, with a 12-byte CDB and a 16,384-byte buffer.
TEST_F(EmulatorRequests, CapabilitiesPageAsTheProgramAsksForIt) {
    // Bytes 7 and 8 hold the allocation length, high byte first: 0x001E is 30.
    ScsiCommand sense(1, FlagsIn, {0x5A, 0x00, 0x2A, 0, 0, 0, 0, 0x00, 0x1E, 0, 0, 0}, 12, 16384);
    ASSERT_EQ(sense.Run(library), aspi::SS_COMP);
    const auto& data = sense.buffer;
    EXPECT_EQ((data[0] << 8) | data[1], 28) << "mode data length: the 30 bytes after its own 2";
    // With no block descriptor the page starts right after the 8-byte header, which the offsets
    // below depend on.
    EXPECT_EQ((data[6] << 8) | data[7], 0) << "no block descriptor";
    // The page code is in the low six bits; the mask drops the two flag bits above it.
    EXPECT_EQ(data[8] & 0x3F, 0x2A);
    EXPECT_EQ(data[9], 30 - 10) << "page length: the bytes after its own 2";
    EXPECT_EQ(data[30], 0xAA) << "nothing beyond the allocation length";

    // Asks for the header alone. Byte 7 must be written and byte 8, where the page would start,
    // must not, although the buffer has room for it.
    ScsiCommand header(1, FlagsIn, {0x5A, 0x00, 0x2A, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 0}, 12, 16384);
    ASSERT_EQ(header.Run(library), aspi::SS_COMP);
    EXPECT_EQ(header.buffer[7], 0x00);
    EXPECT_EQ(header.buffer[8], 0xAA);
}

}  // namespace
}  // namespace emulator_test
