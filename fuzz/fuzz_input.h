#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_interface.h"

namespace kestrova::fuzz {

// Shows nothing and answers every question No, as a run without a person would: the
// readers report bad input through the bridge, and collecting it would only cost memory.
class SilentUserInterface final : public UserInterface {
  public:
    void showMessage(MessageIcon /*icon*/, const std::string& /*text*/,
                     const std::string& /*caption*/) override {}
    bool askQuestion(const std::string& /*text*/, const std::string& /*caption*/,
                     QuestionButtons /*buttons*/) override {
        return false;
    }
};

// The fuzzer's bytes as a selector (the first byte, which picks what a target
// exercises) and the rest. A target that needs several texts splits the rest at NUL
// bytes, which none of the texts it feeds needs.
class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_bytes(reinterpret_cast<const char*>(data), size) {}

    unsigned selector() const {
        return m_bytes.empty() ? 0u : static_cast<unsigned char>(m_bytes.front());
    }
    std::string_view rest() const { return m_bytes.empty() ? m_bytes : m_bytes.substr(1); }

    // Exactly `count` texts: the rest cut at its first count - 1 NUL bytes; the last
    // text keeps any later NUL, missing ones are empty.
    std::vector<std::string_view> fields(std::size_t count) const {
        std::vector<std::string_view> result;
        std::string_view text = rest();
        while (result.size() + 1 < count) {
            const std::size_t cut = text.find('\0');
            if (cut == std::string_view::npos) {
                break;
            }
            result.push_back(text.substr(0, cut));
            text.remove_prefix(cut + 1);
        }
        result.push_back(text);
        result.resize(count);
        return result;
    }

  private:
    std::string_view m_bytes;
};

// The lines of `text` split at LF, a CR before the LF dropped; a last line without LF
// counts too.
inline std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), written
// here apart from the code under test so that it can judge that code's output.
inline bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Stops the run with the broken property's name; libFuzzer keeps the input that did it.
[[noreturn]] inline void propertyFailed(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) {
        propertyFailed(what);
    }
}

}  // namespace kestrova::fuzz
