#include "chain_option.h"

#include <algorithm>
#include <charconv>

namespace {

// Digits only, in the given base, all of the text.
template <typename T>
std::optional<T> number(std::string_view text, int base) {
    T value{};
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> idcodeValue(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.size() > 8) return std::nullopt;
    return number<std::uint32_t>(text, 16);
}

bool takeTarget(std::string_view value, ChainOption& option, std::string& error) {
    const std::optional<unsigned> position = number<unsigned>(value, 10);
    if (!position || *position < 1 || *position > kMaxChainDevices) {
        error = "--chain: target= takes a device position from 1 to " + std::to_string(kMaxChainDevices) +
                ", not '" + std::string(value) + "'";
        return false;
    }
    if (option.target) {
        error = "--chain: target= is given twice";
        return false;
    }
    option.target = position;
    return true;
}

bool takeIrLength(std::string_view value, ChainOption& option, std::string& error) {
    const std::size_t colon = value.find(':');
    const std::optional<std::uint32_t> idcode =
        colon == std::string_view::npos ? std::nullopt : idcodeValue(value.substr(0, colon));
    const std::optional<unsigned> bits =
        colon == std::string_view::npos ? std::nullopt : number<unsigned>(value.substr(colon + 1), 10);
    if (!idcode || !bits || *bits < 2 || *bits > kMaxIrLength) {
        error = "--chain: irlen= takes IDCODE:BITS, a hexadecimal IDCODE and a length from 2 to " +
                std::to_string(kMaxIrLength) + ", not '" + std::string(value) + "'";
        return false;
    }
    const bool repeated = std::ranges::any_of(
        option.irLengths, [&](const IrLengthOverride& given) { return given.idcode == *idcode; });
    if (repeated) {
        error = "--chain: irlen= is given twice for " + std::string(value.substr(0, colon));
        return false;
    }
    option.irLengths.push_back({*idcode, *bits});
    return true;
}

}  // namespace

std::optional<ChainOption> parseChainOption(std::string_view text, std::string& error) {
    ChainOption option;
    bool sawAuto = false;
    bool sawSingle = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view token = text.substr(start, comma - start);
        if (token == "auto") {
            sawAuto = true;
        } else if (token == "single") {
            sawSingle = true;
        } else if (token.starts_with("target=")) {
            if (!takeTarget(token.substr(7), option, error)) return std::nullopt;
        } else if (token.starts_with("irlen=")) {
            if (!takeIrLength(token.substr(6), option, error)) return std::nullopt;
        } else {
            error = "--chain: unknown value '" + std::string(token) +
                    "' (expected auto, single, target=N or irlen=IDCODE:BITS)";
            return std::nullopt;
        }
        if (comma == text.size()) break;
        start = comma + 1;
    }
    const bool readsChain = sawAuto || option.target || !option.irLengths.empty();
    if (sawSingle && readsChain) {
        error = "--chain: single reads no chain and cannot go with auto, target= or irlen=";
        return std::nullopt;
    }
    option.mode = readsChain ? ChainOption::Mode::Auto : ChainOption::Mode::Single;
    return option;
}
