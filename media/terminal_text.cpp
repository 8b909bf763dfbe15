#include "terminal_text.h"

namespace {

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char kNamed[] = "abtnvfr";  // 0x07 to 0x0D
    out.push_back('\\');
    if (byte >= 0x07 && byte <= 0x0D) {
        out.push_back(kNamed[byte - 0x07]);
        return;
    }
    out.push_back(static_cast<char>('0' + (byte >> 6)));
    out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (byte & 7)));
}

}  // namespace

std::string escapeControls(std::string_view text, LineControls lines) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keptLineControl = lines == LineControls::Keep && (c == '\r' || c == '\n' || c == '\t');
        if (isControl(byte) && !keptLineControl) {
            appendEscaped(out, byte);
        } else {
            out.push_back(c);
        }
    }
    return out;
}
