/*
 * Keeps the list of expressions that recognise a permanent delivery failure and runs them over
 * report bodies with PCRE2. Loading splits the file into lines, compiles each outside the lock and
 * then swaps the finished list in, so a concurrent search sees either the old list or the new one.
 * Searching walks the list in file order under the same mutex, with match limits shared by all
 * threads and a result buffer for each thread. The default file is written separately and only
 * when none exists, so it has to be installed before a first load can find it.
 */
#include "pop3/delivery_error_signatures.h"

// Must come before pcre2.h, which uses it to map the generic names to the 8-bit library; the casts
// to PCRE2_SPTR below count on one byte per unit.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <system_error>

#include "core/texts.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// A report's body is hostile text: these stop one expression after a few milliseconds
// of backtracking, which then counts as no match.
constexpr std::uint32_t kMatchLimit = 200'000;
// Applies to the interpreter; JIT-compiled code ignores the depth and heap limits and is held by
// the match limit.
constexpr std::uint32_t kDepthLimit = 10'000;
// PCRE2 takes this limit in kibibytes, so 16 * 1024 means 16 MiB.
constexpr std::uint32_t kHeapLimitKiB = 16 * 1024;

// Returns a view into `text`, which must outlive it. "\r" counts as a blank, so a line from a CRLF
// file loses it: " user unknown\r" becomes "user unknown".
std::string_view trimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

struct MatchContext {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    MatchContext() {
        if (context) {
            pcre2_set_match_limit(context, kMatchLimit);
            pcre2_set_depth_limit(context, kDepthLimit);
            pcre2_set_heap_limit(context, kHeapLimitKiB);
        }
    }
    ~MatchContext() { pcre2_match_context_free(context); }
    MatchContext(const MatchContext&) = delete;
    MatchContext& operator=(const MatchContext&) = delete;
};

// Read-only once made: shared by every thread.
pcre2_match_context* limitedContext() {
    // A function-local static is initialised once even when several threads arrive together; after
    // that it is only read.
    static const MatchContext shared;
    return shared.context;
}

// Only whether there is a match counts, so one pair is enough.
struct ThreadMatchData {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~ThreadMatchData() { pcre2_match_data_free(data); }
    ThreadMatchData() = default;
    ThreadMatchData(const ThreadMatchData&) = delete;
    ThreadMatchData& operator=(const ThreadMatchData&) = delete;
};

// PCRE2 writes its result into this block during a match, so two threads must not share one. It is
// reused from match to match and freed when the thread ends.
pcre2_match_data* threadMatchData() {
    thread_local ThreadMatchData perThread;
    return perThread.data;
}

}  // namespace

// Sole owner of the compiled code. Copying is ruled out because two owners would free it twice.
struct DeliveryErrorSignatures::Compiled {
    pcre2_code* code = nullptr;
    explicit Compiled(pcre2_code* compiled) : code(compiled) {}
    ~Compiled() { pcre2_code_free(code); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    // 1 match, 0 no match, -1 any failure (a limit hit among them).
    int match(std::string_view text) const {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                   0, threadMatchData(), limitedContext());
        // Zero is a match too: PCRE2 returns it when the expression captured more groups than the
        // single pair can hold. One without captures returns 1.
        if (rc >= 0) {
            return 1;
        }
        return rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
    }
};

struct DeliveryErrorSignatures::Entry {
    std::string text;
    std::unique_ptr<Compiled> compiled;
};

namespace {

// Reports are mostly ASCII in any character set, so the expressions work on bytes;
// CR and LF both end a line for ".", whichever the report uses.
pcre2_code* compileSignature(std::string_view pattern) {
    // A failure here returns null, which the loader treats like an expression that does not
    // compile.
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context) {
        return nullptr;
    }
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_CASELESS, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (code) {
        // Without JIT (not available, or out of memory) the interpreter serves.
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    }
    return code;
}

}  // namespace

// Defined here, not in the header, because destroying the vector needs the complete Entry type.
DeliveryErrorSignatures::DeliveryErrorSignatures() = default;
DeliveryErrorSignatures::~DeliveryErrorSignatures() = default;

bool DeliveryErrorSignatures::LoadDeliveryErrorSignatures(const std::filesystem::path& file,
                                                          UserInterface& ui) {
    std::vector<Entry> entries;
    std::vector<std::string> badLines;
    const std::optional<std::string> content = readWholeFile(file);
    if (content) {
        std::string_view rest = *content;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            // On a last line without "\n", `end` is npos and substr takes everything left. A file
            // ending in "\n" gets no extra entry, because `rest` is then empty.
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            Entry entry;
            entry.text = std::string(trimBlanks(line));
            if (!entry.text.empty()) {
                if (pcre2_code* code = compileSignature(entry.text)) {
                    entry.compiled = std::make_unique<Compiled>(code);
                    // A pattern that already fails on a single blank fails on every text.
                    if (entry.compiled->match(" ") < 0) {
                        entry.compiled.reset();
                    }
                }
                if (!entry.compiled) {
                    badLines.push_back(entry.text);
                }
            }
            // Blank and bad lines are stored as well, so an index equals the zero-based line
            // number: in "a\n\nb" the expression "b" has index 2.
            entries.push_back(std::move(entry));
        }
    }
    {
        // Held only for the swap. When the file could not be read, `entries` is empty and this
        // clears the old list.
        std::lock_guard lock(m_mutex);
        m_entries = std::move(entries);
    }
    // Message boxes come after the lock is released: the bridge may wait for a person.
    if (!content) {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(file, error);
        // If the absolute path can't be worked out, the message shows the path as it was given.
        ui.showError(std::string(texts::msg::kCantLoadDeliverySignatures) +
                     (error ? file : full).string());
        return false;
    }
    for (const std::string& line : badLines) {
        ui.showError(std::string(texts::msg::kBadDeliverySignature) + line,
                     std::string(texts::caption::kError));
    }
    // Bad lines do not make the load fail; the remaining signatures are in use.
    return true;
}

// The mutex is held for the whole scan, so searches from several threads run one after another and
// a load waits for them. Comparing with 1 lets a failed match (-1) pass like no match, and the
// scan goes on to the next signature.
std::optional<std::size_t> DeliveryErrorSignatures::firstMatch(std::string_view text) const {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].compiled && m_entries[i].compiled->match(text) == 1) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<DeliveryErrorSignatures::Signature> DeliveryErrorSignatures::snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<Signature> result;
    result.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        result.push_back({entry.text, entry.compiled != nullptr});
    }
    return result;
}

// A missing file is not an error for exists(). When the check itself fails, nothing is written and
// the result is false, so a file that could not be examined is not overwritten.
bool InstallDefaultDeliveryErrorTemplates(const DataDirectory& dataDirectory) {
    const std::filesystem::path file =
        dataDirectory.file(std::string(kDeliveryErrorTemplatesFileName));
    std::error_code error;
    if (std::filesystem::exists(file, error) || error) {
        return !error;
    }
    return writeWholeFile(file, DefaultDeliveryErrorTemplates(), 0600);
}

}  // namespace kestrova
