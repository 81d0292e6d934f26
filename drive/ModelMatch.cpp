// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/ModelMatch.h"

namespace {

constexpr std::size_t VendorLength = 8;
constexpr std::size_t ProductLength = 16;

// The words of text, one blank between each.
std::string Words(const std::string& text) {
    std::string words;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ') {
            // A blank is only remembered here and written when the next word begins, so leading
            // and trailing blanks vanish and a run becomes one: "  DVD  DD " gives "DVD DD".
            blank = !words.empty();
            continue;
        }
        if (blank) {
            words += ' ';
            blank = false;
        }
        words += c;
    }
    return words;
}

std::string Field(const std::string& text, std::size_t offset, std::size_t length) {
    // substr throws for an offset past the end, so a text too short to reach the field gives an
    // empty one instead.
    return offset < text.size() ? text.substr(offset, length) : std::string();
}

}  // namespace

std::string DriveProductText(const std::string& driveText) {
    return Words(Field(driveText, VendorLength, ProductLength));
}

bool ModelMatchesDrive(const std::string& model, const std::string& driveText) {
    const std::string product = DriveProductText(driveText);
    // Without this, a model that is empty or all blanks would equal an empty product and match a
    // drive that names none.
    if (product.empty()) {
        return false;
    }
    const std::string vendor = Words(Field(driveText, 0, VendorLength));
    const std::string words = Words(model);
    return words == product || (!vendor.empty() && words == vendor + " " + product);
}
