#include "lists/welcome_expression.h"
#include "platform/utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <locale.h>
#include <clocale>
#include <cwctype>

namespace kestrova {
namespace {

// A hostile header must not keep one expression busy for long: these stop a match
// after about a few milliseconds of backtracking.
constexpr std::uint32_t kMatchLimit = 200'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::uint32_t kHeapLimitKiB = 16 * 1024;

struct MatchContext {
    pcre2_match_context* context = nullptr;
    MatchContext() {
        context = pcre2_match_context_create(nullptr);
        if (context) {
            pcre2_set_match_limit(context, kMatchLimit);
            pcre2_set_depth_limit(context, kDepthLimit);
            pcre2_set_heap_limit(context, kHeapLimitKiB);
        }
    }
    ~MatchContext() { pcre2_match_context_free(context); }
};

// Read-only once made: shared by every thread.
pcre2_match_context* limitedContext() {
    static const MatchContext shared;
    return shared.context;
}

// Match data of one pair is enough: only whether there is a match counts.
struct ThreadMatchData {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~ThreadMatchData() { pcre2_match_data_free(data); }
};

pcre2_match_data* threadMatchData() {
    thread_local ThreadMatchData perThread;
    return perThread.data;
}

// Unicode simple upper-case mapping of the C.UTF-8 locale; the Cyrillic and Latin-1
// letters by hand should the locale be missing.
wint_t upperOf(wint_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) {
        return towupper_l(c, utf8);
    }
    if ((c >= 0x430 && c <= 0x44F) || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    return c;
}

// Length of the valid UTF-8 sequence at `at` and its code point; 0 when invalid.
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

struct WelcomeExpression::Compiled {
    pcre2_code* code = nullptr;
    ~Compiled() { pcre2_code_free(code); }
};

WelcomeExpression::WelcomeExpression(std::string_view pattern, bool caseSensitive) {
    if (pattern.empty()) {
        return;
    }
    const std::string extended = ExtendCyrillicRanges(pattern);
    std::uint32_t options = PCRE2_DOTALL;
    if (!caseSensitive) {
        options |= PCRE2_CASELESS;
    }
    auto compile = [&](std::uint32_t extra) -> std::unique_ptr<Compiled> {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(extended.data()), extended.size(),
                          options | extra, &error, &offset, nullptr);
        if (!code) {
            return nullptr;
        }
        // Without JIT (not available, or out of memory) the interpreter serves.
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        auto compiled = std::make_unique<Compiled>();
        compiled->code = code;
        return compiled;
    };
    // Each form may fail alone: \x{430} needs Unicode, a raw 8-bit byte needs bytes.
    m_unicode = compile(PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF);
    m_bytes = compile(0);
}

WelcomeExpression::~WelcomeExpression() = default;

bool WelcomeExpression::valid() const {
    return m_unicode || m_bytes;
}

WelcomeExpression::Result WelcomeExpression::match(std::string_view text, bool textIsUtf8) const {
    if (!valid()) {
        return Result::NoMatch;
    }
    // Each form may be missing (a pattern may compile only as bytes or only as Unicode);
    // the other then serves: the Unicode form checks the text itself and treats invalid
    // sequences as non-matching characters.
    const bool useUnicode = textIsUtf8 ? m_unicode != nullptr : m_bytes == nullptr;
    const Compiled& compiled = useUnicode ? *m_unicode : *m_bytes;
    const std::uint32_t options = useUnicode && textIsUtf8 ? PCRE2_NO_UTF_CHECK : 0;
    const int rc = pcre2_match(compiled.code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                               text.size(), 0, options, threadMatchData(), limitedContext());
    if (rc >= 0) {
        return Result::Match;
    }
    return rc == PCRE2_ERROR_NOMATCH ? Result::NoMatch : Result::LimitHit;
}

std::string ExtendCyrillicRanges(std::string_view pattern) {
    constexpr std::string_view kLowerRange = "\xD0\xB0-\xD1\x8F";  // а-я
    constexpr std::string_view kUpperRange = "\xD0\x90-\xD0\xAF";  // А-Я
    constexpr std::string_view kLowerYo = "\xD1\x91";              // ё
    constexpr std::string_view kUpperYo = "\xD0\x81";              // Ё
    std::string result;
    result.reserve(pattern.size() + 8);
    bool inClass = false;
    bool quoted = false;  // inside \Q...\E
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (quoted) {
            if (pattern.substr(i, 2) == "\\E") {
                quoted = false;
                result += "\\E";
                i += 2;
            } else {
                result += c;
                ++i;
            }
            continue;
        }
        if (c == '\\' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'Q') {
                quoted = true;
            }
            result += pattern.substr(i, 2);
            i += 2;
            continue;
        }
        if (!inClass) {
            if (c == '[') {
                inClass = true;
                result += c;
                ++i;
                // A "]" right after "[" or "[^" is a literal member.
                if (i < pattern.size() && pattern[i] == '^') {
                    result += pattern[i++];
                }
                if (i < pattern.size() && pattern[i] == ']') {
                    result += pattern[i++];
                }
                continue;
            }
            result += c;
            ++i;
            continue;
        }
        if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            const std::size_t close = pattern.find(":]", i + 2);
            if (close != std::string_view::npos) {
                result += pattern.substr(i, close + 2 - i);
                i = close + 2;
                continue;
            }
        }
        if (c == ']') {
            inClass = false;
            result += c;
            ++i;
            continue;
        }
        if (pattern.substr(i, kLowerRange.size()) == kLowerRange) {
            result += kLowerRange;
            result += kLowerYo;
            i += kLowerRange.size();
            continue;
        }
        if (pattern.substr(i, kUpperRange.size()) == kUpperRange) {
            result += kUpperRange;
            result += kUpperYo;
            i += kUpperRange.size();
            continue;
        }
        result += c;
        ++i;
    }
    return result;
}

namespace {

// Through plain pointers, so that the compiler can work on many bytes per instruction.
void appendUpperAscii(std::string& result, std::string_view run) {
    const std::size_t from = result.size();
    result.resize(from + run.size());
    char* out = result.data() + from;
    const char* in = run.data();
    for (std::size_t i = 0; i < run.size(); ++i) {
        // Branch-free: subtract 32 from 'a'..'z' only.
        const auto c = static_cast<unsigned char>(in[i]);
        out[i] = static_cast<char>(c - ((static_cast<unsigned char>(c - 'a') < 26) << 5));
    }
}

}  // namespace

std::string UpperUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = asciiRunEnd(text, at);
        if (end > at) {
            appendUpperAscii(result, text.substr(at, end - at));
            at = end;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = decodeUtf8(text, at, code);
        if (length == 0) {
            result += text[at];
            ++at;
            continue;
        }
        appendUtf8(result, static_cast<char32_t>(upperOf(static_cast<wint_t>(code))));
        at += length;
    }
    return result;
}

}  // namespace kestrova
