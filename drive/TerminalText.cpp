#include "drive/TerminalText.h"

std::string TerminalText(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
            text += "\\x";
            text += Hex[byte >> 4];
            text += Hex[byte & 0x0F];
        } else {
            text += c;
        }
    }
    return text;
}
