// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "aspi/emulator/EmulatorConfig.h"
#include "aspi/emulator/InquiryData.h"
#include "drive/Aspi.h"

namespace emulator {

namespace {

using nlohmann::json;

// Carries the first fault out of the nested readers; it never leaves this file.
struct ConfigFault {
    // The path of the faulty value, a colon and what is wrong with it; ParseConfig hands it to its
    // caller unchanged.
    std::string text;
};

// Never returns, so the code after a failed check can rely on what was checked. The exception
// passes through all the nested readers, and the half-built configuration is dropped on the way.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw ConfigFault{where + ": " + what};
}

// The texts come from nlohmann-json, which takes and writes UTF-8 only: a character is a byte
// that does not continue the one before.
bool StartsCharacter(char byte) {
    // Bytes that continue a character have the form 10xxxxxx. "é" is C3 A9: C3 & C0 is C0, so it
    // starts a character; A9 & C0 is 80, so it does not.
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::size_t CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), StartsCharacter));
}

// The first count characters of text, never half of one.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // seen goes up only at the start of a character, and the cut falls where character number
        // count, from 0, begins. For "aéb" and a count of 2, "b" starts at byte 3 with seen at 2,
        // which leaves the three bytes of "aé".
        if (StartsCharacter(text[i]) && seen++ == count) {
            return text.substr(0, i);
        }
    }
    return text;
}

// Describes a value for the end of a "found ..." message: 300 becomes "a number (300)", and an
// array of two "an array of length 2".
std::string Shown(const json& value) {
    // Only a scalar is written out: writing a nested value recurses, and a hostile file can nest
    // deep enough to exhaust the stack.
    if (value.is_array()) {
        return "an array of length " + std::to_string(value.size());
    }
    if (value.is_object()) {
        return "an object of size " + std::to_string(value.size());
    }
    // Counted in characters of the JSON text, so the quotes around a string use up two of the 40.
    constexpr std::size_t limit = 40;
    std::string text = value.dump();
    if (CharacterCount(text) > limit) {
        text = std::string(FirstCharacters(text, limit)) + "...";
    }
    return std::string("a ") + value.type_name() + " (" + text + ")";
}

// Has to run before the keys of an object are looked up: it is what reports a value that is no
// object, and a misspelt optional key, which Find alone would treat as absent. Missing keys are
// left to Required.
void CheckKeys(const json& object, const std::string& where,
               std::initializer_list<std::string_view> known) {
    if (!object.is_object()) {
        Fail(where, "expected an object, found " + Shown(object));
    }
    for (const auto& item : object.items()) {
        if (std::find(known.begin(), known.end(), item.key()) == known.end()) {
            std::string list;
            for (std::string_view name : known) {
                list += (list.empty() ? "" : ", ") + std::string(name);
            }
            Fail(where, "unknown key \"" + item.key() + "\" (known keys: " + list + ")");
        }
    }
}

// Null means that the key is absent. A key given as null yields a pointer to a JSON null, which
// the readers then refuse by its type instead of taking the default. The pointer leads into the
// parsed document and lives no longer than it.
const json* Find(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const json& Required(const json& object, const std::string& where, const char* key) {
    const json* value = Find(object, key);
    if (value == nullptr) {
        Fail(where, std::string("missing key \"") + key + "\"");
    }
    return *value;
}

// Takes 0 to max, both included. A number written with a fraction or an exponent, such as 5.0, is
// refused even when its value is whole, since the parser stores it as floating point.
std::uint64_t ReadWhole(const json& value, const std::string& where, std::uint64_t max) {
    if (!value.is_number_integer()) {
        Fail(where, "expected a whole number, found " + Shown(value));
    }
    // The sign is checked before the conversion below: -1 as an unsigned 64-bit number would be
    // 18446744073709551615 and be reported as too large instead of negative.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
        Fail(where, value.dump() + " is negative");
    }
    const auto number = value.get<std::uint64_t>();
    if (number > max) {
        Fail(where, std::to_string(number) + " is above " + std::to_string(max));
    }
    return number;
}

// max is itself a byte, so the cast cannot lose anything.
std::uint8_t ReadByte(const json& value, const std::string& where, std::uint8_t max = 255) {
    return static_cast<std::uint8_t>(ReadWhole(value, where, max));
}

bool ReadBool(const json& value, const std::string& where) {
    if (!value.is_boolean()) {
        Fail(where, "expected true or false, found " + Shown(value));
    }
    return value.get<bool>();
}

// Without a maxLength the limit is npos, which no string exceeds.
std::string ReadText(const json& value, const std::string& where,
                     std::size_t maxLength = std::string::npos) {
    if (!value.is_string()) {
        Fail(where, "expected a string, found " + Shown(value));
    }
    auto text = value.get<std::string>();
    // The limit is the INQUIRY field's, in bytes; the message counts what the user typed.
    if (text.size() > maxLength) {
        const std::size_t characters = CharacterCount(text);
        // With as many characters as bytes, one number tells it all. Otherwise both are given:
        // "Müllerei" against a limit of 8 has 8 characters but 9 bytes, and "longer than 8
        // characters" would be untrue.
        if (characters == text.size()) {
            Fail(where,
                 value.dump() + " is longer than " + std::to_string(maxLength) + " characters");
        }
        Fail(where, value.dump() + " is " + std::to_string(characters) + " characters, but " +
                        std::to_string(text.size()) + " bytes in UTF-8: longer than the " +
                        std::to_string(maxLength) + " bytes the field holds");
    }
    return text;
}

std::filesystem::path ReadPath(const json& value, const std::string& where,
                               const std::filesystem::path& baseDir) {
    const std::string text = ReadText(value, where);
    // Joined to baseDir, an empty path would name the directory itself, so it is refused here.
    if (text.empty()) {
        Fail(where, "the path is empty");
    }
    std::filesystem::path path(text);
    return path.is_absolute() ? path : baseDir / path;
}

// Turns pairs of digits into bytes, the high half first, with no separators or "0x" allowed: "1F"
// gives 1 * 16 + 15 = 31. An empty string gives no bytes and is no fault.
std::vector<std::uint8_t> ReadHex(const json& value, const std::string& where) {
    const std::string text = ReadText(value, where);
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    // Every character is checked before the count, so that a wrong one is named whole and at
    // its place among the characters, not among the bytes.
    std::size_t position = 0;
    for (std::size_t i = 0; i < text.size(); ++position) {
        std::size_t length = 1;
        // Takes in the bytes that continue the character at i, so that the message quotes it
        // complete and remains valid UTF-8.
        while (i + length < text.size() && !StartsCharacter(text[i + length])) {
            ++length;
        }
        if (digit(text[i]) < 0) {
            Fail(where, "'" + text.substr(i, length) + "' at position " + std::to_string(position) +
                            " is not a hex digit");
        }
        i += length;
    }
    // Past the loop above the text holds hex digits only, one byte each, so its size is the number
    // of digits, and the pairs below cannot run past the end.
    if (text.size() % 2 != 0) {
        Fail(where, "has an odd number of hex digits (" + std::to_string(text.size()) + ")");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    }
    return bytes;
}

// Exactly three numbers from 0 to 255. A fault in one of them is reported with its index, for
// example "turSense[1]" for the second.
Sense ReadSense(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 3) {
        Fail(where, "expected [key, asc, ascq], found " + Shown(value));
    }
    return Sense{ReadByte(value[0], where + "[0]"), ReadByte(value[1], where + "[1]"),
                 ReadByte(value[2], where + "[2]")};
}

BlockFault ReadBlockFault(const json& object, const std::string& where) {
    CheckKeys(object, where, {"kind", "block", "ms", "times"});
    auto at = [&](const char* key) { return where + "." + key; };
    BlockFault fault;
    // The limit leaves room for the longest kind, "unitAttention" with 13 letters, and keeps an
    // overlong text from reaching the list of kinds below: ReadText refuses it first.
    const std::string kind = ReadText(Required(object, where, "kind"), at("kind"), 16);
    if (kind == "unitAttention") {
        fault.kind = BlockFault::Kind::UnitAttention;
    } else if (kind == "busy") {
        fault.kind = BlockFault::Kind::Busy;
    } else if (kind == "hang") {
        fault.kind = BlockFault::Kind::Hang;
    } else if (kind == "slow") {
        fault.kind = BlockFault::Kind::Slow;
    } else if (kind == "vanish") {
        fault.kind = BlockFault::Kind::Vanish;
    } else {
        Fail(at("kind"),
             "expected \"unitAttention\", \"busy\", \"hang\", \"slow\" or \"vanish\", "
             "found \"" +
                 kind + "\"");
    }
    fault.block = ReadByte(Required(object, where, "block"), at("block"), 254);
    const json* ms = Find(object, "ms");
    // The kind decides whether "ms" is required or forbidden, so it has to be known by now. The
    // time may be 0 to 600000 ms, ten minutes.
    if (fault.kind == BlockFault::Kind::Slow) {
        if (ms == nullptr) {
            Fail(where, "a slow block needs \"ms\", how long it takes");
        }
        fault.slow = std::chrono::milliseconds(ReadWhole(*ms, at("ms"), 600000));
    } else if (ms != nullptr) {
        Fail(at("ms"), "only a slow block takes a time");
    }
    // Without "times" the default of BlockFault stands; a given count has to be 1 to 255.
    if (const json* v = Find(object, "times")) {
        fault.times = ReadByte(*v, at("times"));
        if (fault.times == 0) {
            Fail(at("times"), "0 writes would show no fault");
        }
    }
    return fault;
}

const json& ReadArray(const json& value, const std::string& where) {
    if (!value.is_array()) {
        Fail(where, "expected an array, found " + Shown(value));
    }
    return value;
}

// What the drive says of itself: its inquiry data, or that it gives none.
void ReadInquiry(const json& object, const std::string& where, DeviceConfig& device) {
    auto at = [&](const char* key) { return where + "." + key; };
    if (const json* v = Find(object, "type")) {
        // The device type is a five-bit field in SCSI inquiry data, hence 31 as the highest.
        device.type = ReadByte(*v, at("type"), 31);
    }
    // A text that is not given stays empty and goes to StandardInquiry like that.
    std::string vendor;
    std::string product;
    std::string revision;
    if (const json* v = Find(object, "vendor")) {
        vendor = ReadText(*v, at("vendor"), VendorLength);
    }
    if (const json* v = Find(object, "product")) {
        product = ReadText(*v, at("product"), ProductLength);
    }
    if (const json* v = Find(object, "revision")) {
        revision = ReadText(*v, at("revision"), RevisionLength);
    }
    // Built only after the type and the three texts have been read, since it is made from them.
    device.inquiryData = StandardInquiry(device.type, vendor, product, revision);
    // Replaces the data built above as a whole, so the texts no longer show in it, though they are
    // still checked. device.type keeps the value of "type", even if these bytes say otherwise.
    if (const json* v = Find(object, "inquiryHex")) {
        device.inquiryData = ReadHex(*v, at("inquiryHex"));
    }
    if (const json* v = Find(object, "inquiryFails")) {
        device.inquiryFails = ReadBool(*v, at("inquiryFails"));
    }
    if (const json* v = Find(object, "compatible")) {
        device.compatible = ReadBool(*v, at("compatible"));
    }
}

// How the drive answers the questions asked before a flash.
void ReadReadiness(const json& object, const std::string& where, DeviceConfig& device) {
    auto at = [&](const char* key) { return where + "." + key; };
    if (const json* v = Find(object, "turSense")) {
        device.turSense = ReadSense(*v, at("turSense"));
    }
    if (const json* v = Find(object, "turFailsWithoutSense")) {
        device.turFailsWithoutSense = ReadBool(*v, at("turFailsWithoutSense"));
    }
    // Tests the values, not the presence of the keys: turSense together with
    // "turFailsWithoutSense": false is accepted.
    if (device.turSense && device.turFailsWithoutSense) {
        Fail(where, "turSense and turFailsWithoutSense exclude each other");
    }
    if (const json* v = Find(object, "turSenseTimes")) {
        // Has to come after turSense has been read. The order in the file does not matter, as keys
        // are looked up by name.
        if (!device.turSense) {
            Fail(at("turSenseTimes"), "counts the answers of turSense, which is not given");
        }
        device.turSenseTimes = ReadByte(*v, at("turSenseTimes"));
    }
    if (const json* v = Find(object, "modeSenseFails")) {
        device.modeSenseFails = ReadBool(*v, at("modeSenseFails"));
    }
}

// How the drive takes the block writes, and where it keeps what it was sent.
void ReadWrites(const json& object, const std::string& where, const std::filesystem::path& baseDir,
                DeviceConfig& device) {
    auto at = [&](const char* key) { return where + "." + key; };
    // A block index travels in one byte and is below the block count, so at most 254.
    if (const json* v = Find(object, "failBlock")) {
        device.failBlock = ReadByte(*v, at("failBlock"), 254);
    }
    if (const json* v = Find(object, "blockFault")) {
        device.blockFault = ReadBlockFault(*v, at("blockFault"));
    }
    if (const json* v = Find(object, "pendingMs")) {
        // The highest 32-bit number of milliseconds, 4294967295, is a little under 50 days.
        constexpr std::uint64_t maxMs = std::numeric_limits<std::uint32_t>::max();
        device.pending = std::chrono::milliseconds(ReadWhole(*v, at("pendingMs"), maxMs));
    }
    if (const json* v = Find(object, "blockDelayMs")) {
        device.blockDelay = std::chrono::milliseconds(ReadWhole(*v, at("blockDelayMs"), 60000));
    }
    if (const json* v = Find(object, "flashFile")) {
        device.flashFile = ReadPath(*v, at("flashFile"), baseDir);
    }
}

// Whether another program has the drive.
void ReadHold(const json& object, const std::string& where, DeviceConfig& device) {
    // "busy" and "holdRefused" are separate settings, and either may be given without the other;
    // an absent one leaves the default of DeviceConfig.
    if (const json* v = Find(object, "busy")) {
        device.busy = ReadBool(*v, where + ".busy");
    }
    if (const json* v = Find(object, "holdRefused")) {
        const std::string reason = ReadText(*v, where + ".holdRefused", 16);
        if (reason == "mounted") {
            device.holdRefusal = aspi::HOLD_MOUNTED;
        } else if (reason == "in-use") {
            device.holdRefusal = aspi::HOLD_IN_USE;
        } else {
            Fail(where + ".holdRefused",
                 "expected \"mounted\" or \"in-use\", found \"" + reason + "\"");
        }
    }
}

DeviceConfig ReadDevice(const json& object, const std::string& where,
                        const std::filesystem::path& baseDir) {
    // This list has to name every key that the four readers called below look up: one that is
    // missing here is refused as unknown before its reader runs, and one that is listed but read
    // nowhere would be accepted without effect.
    CheckKeys(object, where,
              {"target",
               "lun",
               "type",
               "vendor",
               "product",
               "revision",
               "inquiryHex",
               "inquiryFails",
               "compatible",
               "turSense",
               "turFailsWithoutSense",
               "modeSenseFails",
               "failBlock",
               "blockFault",
               "blockDelayMs",
               "pendingMs",
               "flashFile",
               "holdRefused",
               "busy",
               "turSenseTimes"});
    DeviceConfig device;
    // Target and LUN have no default, as the two together identify the drive on its adapter. They
    // are read first, so their faults are reported before those of the other settings.
    device.target = ReadByte(Required(object, where, "target"), where + ".target", 15);
    device.lun = ReadByte(Required(object, where, "lun"), where + ".lun", 7);
    ReadInquiry(object, where, device);
    ReadReadiness(object, where, device);
    ReadWrites(object, where, baseDir, device);
    ReadHold(object, where, device);
    return device;
}

// Reads the devices in file order and refuses a second one with the same target and LUN. The same
// pair on another adapter is no conflict, since each adapter is checked on its own.
AdapterConfig ReadAdapter(const json& object, const std::string& where,
                          const std::filesystem::path& baseDir) {
    CheckKeys(object, where, {"devices", "inquiryFails"});
    AdapterConfig adapter;
    if (const json* v = Find(object, "inquiryFails")) {
        adapter.inquiryFails = ReadBool(*v, where + ".inquiryFails");
    }
    const json& devices = ReadArray(Required(object, where, "devices"), where + ".devices");
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string at = where + ".devices[" + std::to_string(i) + "]";
        DeviceConfig device = ReadDevice(devices[i], at, baseDir);
        // The list stays short however long the file's array is: targets 0 to 15 and LUNs 0 to 7
        // give 16 * 8 = 128 pairs, so a 129th device is bound to repeat one and fail.
        for (std::size_t j = 0; j < adapter.devices.size(); ++j) {
            const DeviceConfig& other = adapter.devices[j];
            if (other.target == device.target && other.lun == device.lun) {
                Fail(at, "target " + std::to_string(device.target) + ", LUN " +
                             std::to_string(device.lun) + " is already taken by devices[" +
                             std::to_string(j) + "]");
            }
        }
        adapter.devices.push_back(std::move(device));
    }
    return adapter;
}

// Only "adapters" is required, and it may be an empty array. The element's path is handed down and
// extended at each level, which is how a fault deep inside comes out as
// "adapters[0].devices[1].lun".
EmulatorConfig ReadConfig(const json& top, const std::filesystem::path& baseDir) {
    const std::string where = "top level";
    CheckKeys(top, where, {"adapters", "transcript", "supportStatus"});
    EmulatorConfig config;
    const json& adapters = ReadArray(Required(top, where, "adapters"), "adapters");
    // HA_Count is one byte.
    constexpr std::size_t maxAdapters = 255;
    // Checked before any adapter is read, so 256 of them are refused by their number, not by a
    // fault in one.
    if (adapters.size() > maxAdapters) {
        Fail("adapters", std::to_string(adapters.size()) + " adapters are more than " +
                             std::to_string(maxAdapters));
    }
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        config.adapters.push_back(
            ReadAdapter(adapters[i], "adapters[" + std::to_string(i) + "]", baseDir));
    }
    if (const json* v = Find(top, "transcript")) {
        config.transcript = ReadPath(*v, "transcript", baseDir);
    }
    // Overrides the default status of EmulatorConfig with any byte, whatever the number of
    // adapters.
    if (const json* v = Find(top, "supportStatus")) {
        config.supportStatus = ReadByte(*v, "supportStatus");
    }
    return config;
}

// Refuses a key that appears twice in one object, which the parser would take with the last value
// winning, while it parses: the parsed value no longer shows it. Names the object as the readers
// below do, e.g. "adapters[0].devices[1]".
class DuplicateKeyCheck {
  public:
    // Called by the parser at each step. It follows the nesting in levels and always returns true,
    // which makes the parser keep the value; a duplicate leaves through Fail instead, ending the
    // parse.
    bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::key: {
                // The object's own start has pushed its level and every nested one has been popped
                // again, so the last level is the object this key belongs to.
                Level& object = levels.back();
                object.key = parsed.get<std::string>();
                // insert reports false when the key is already in the set. The same key in another
                // object is fine, as each level has a set of its own.
                if (!object.keys.insert(object.key).second) {
                    Fail(Where(), "the key \"" + object.key + "\" appears twice");
                }
                break;
            }
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // Counted in the enclosing array before the new level is pushed; the other way
                // round an array would count itself as its own first element.
                CountElement();
                levels.push_back(Level{event == json::parse_event_t::object_start});
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                levels.pop_back();
                break;
            case json::parse_event_t::value:
                CountElement();
                break;
        }
        return true;
    }

  private:
    // One object or array that is still open. keys and key are used for objects only, elements for
    // arrays only.
    struct Level {
        bool isObject;
        std::set<std::string> keys = {};
        // The key read last, so for an enclosing object the one whose value is being parsed.
        std::string key = {};
        // How many elements have begun, the current one included, so its index is elements - 1.
        std::size_t elements = 0;
    };

    void CountElement() {
        // The top-level value has no enclosing level, and a value in an object is named by its
        // key, so neither is counted.
        if (!levels.empty() && !levels.back().isObject) {
            ++levels.back().elements;
        }
    }

    // The path of the innermost object, the one whose key was just read.
    std::string Where() const {
        std::string where;
        // Stops before the last level, whose key is the duplicate that the message names itself.
        // With a key repeated in the second device of the first adapter, the levels before it add
        // "adapters", "[0]", ".devices" and "[1]".
        for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
            const Level& level = levels[i];
            if (level.isObject) {
                where += (where.empty() ? "" : ".") + level.key;
            } else {
                where += "[" + std::to_string(level.elements - 1) + "]";
            }
        }
        return where.empty() ? "top level" : where;
    }

    // The open objects and arrays, outermost first; empty before the top-level value starts and
    // after it ends.
    std::vector<Level> levels;
};

// nlohmann's messages start with an internal tag such as "[json.exception.parse_error.101] ".
std::string WithoutTag(const std::string& message) {
    // Cuts behind the first "] ", both characters included; a message without one is returned
    // whole.
    const auto end = message.find("] ");
    return end == std::string::npos ? message : message.substr(end + 2);
}

}  // namespace

// Either returns a configuration and leaves fault alone, or returns nothing and sets it. Only the
// first fault is reported. Wrong values come to light after the whole text has parsed, but a
// duplicate key stops the parse at once, even ahead of a syntax error further on.
std::optional<EmulatorConfig> ParseConfig(const std::string& text,
                                          const std::filesystem::path& baseDir,
                                          std::string& fault) {
    try {
        // The parsed document is a temporary that lives until ReadConfig has returned, so the
        // pointers and references of Find and Required hold that long. The check is made anew for
        // each call, so its levels start empty.
        return ReadConfig(json::parse(text, DuplicateKeyCheck()), baseDir);
    } catch (const json::parse_error& error) {
        fault = "JSON syntax error: " + WithoutTag(error.what());
    } catch (const ConfigFault& error) {
        fault = error.text;
    }
    return std::nullopt;
}

}  // namespace emulator
