// Lookups run on every incoming header: key search, known sender, "Welcome" rules.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/options.h"
#include "headers/charset_modules.h"
#include "headers/encoded_word.h"
#include "headers/header_field.h"
#include "lists/block_list.h"
#include "lists/block_list_operations.h"
#include "lists/key_list.h"
#include "lists/key_search.h"
#include "lists/known_list.h"
#include "lists/welcome_rule_list.h"

namespace kestrova {
namespace {

// Times the look-ups that a header passes through, each over the same 256 generated headers. The
// fill functions build lists of a given size from fixed seeds, headers() makes the texts once and
// keeps them, and runOverHeaders() hands them in turn to the look-up it is given. Lists and
// headers are ready before a timed loop starts, so their cost stays out of the figures. The last
// benchmark runs four list look-ups together on one header; the subject decoding benchmark has a
// loop and texts of its own.
std::string base64(std::string_view text) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size, since size - 2 would wrap round to a huge number for a text shorter
    // than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        // The casts matter for the UTF-8 names and subjects: where char is signed, a byte from
        // 0x80 up would be sign-extended and its one bits would spoil the groups above it.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        // Three bytes make four 6-bit indexes, the highest first: "Man" is 0x4D616E, which gives
        // 19, 22, 5, 46 and so "TWFu".
        for (int shift : {18, 12, 6, 0}) {
            out += alphabet[(v >> shift) & 63];
        }
    }
    // One or two bytes are left over. The missing ones count as zero bits and show as '=': "M"
    // becomes "TQ==", while two bytes give three letters and one '='. An empty text gives an empty
    // result.
    if (i < text.size()) {
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) {
            v |= static_cast<unsigned char>(text[i + 1]) << 8;
        }
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Takes one draw per letter from the caller's generator, so changing a length anywhere shifts all
// the random values that come after it.
std::string word(std::mt19937& random, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char>('a' + random() % 26);
    }
    return text;
}

// The part before the @ has 10 to 19 characters (5-10, a dot, 4-8), the domain name 5 to 9 before
// ".com".
std::string address(std::mt19937& random) {
    return word(random, 5 + random() % 6) + "." + word(random, 4 + random() % 5) + "@" +
           word(random, 5 + random() % 5) + ".com";
}

// A header of 2-4 KB as real mail carries it: relays, authentication results, a
// signature, encoded display names and subject, list fields. Some carry a key code.
std::string makeHeader(std::mt19937& random, int serial) {
    std::string header;
    const int relays = 3 + static_cast<int>(random() % 4);
    for (int r = 0; r < relays; ++r) {
        header += "Received: from mail" + std::to_string(random() % 100) + "." + word(random, 8) +
                  ".net (mail." + word(random, 6) + ".net [10." + std::to_string(random() % 256) +
                  "." + std::to_string(random() % 256) + ".7])\r\n\tby mx" + std::to_string(r) +
                  ".example.org (Postfix) with ESMTPS id " + word(random, 12) +
                  "\r\n\tfor <me@example.org>; Sat, 12 Dec 2026 10:" + std::to_string(10 + r) +
                  ":00 +0300\r\n";
    }
    header += "Authentication-Results: mx.example.org; dkim=pass header.d=" + word(random, 8) +
              ".com; spf=pass smtp.mailfrom=" + address(random) + "\r\n";
    // The 32 letters for bh= encode to 44 characters, the length of a base64 SHA-256 digest; the
    // two parts of b= come to 160 and 80.
    header += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=" + word(random, 8) +
              ".com; s=selector1;\r\n\th=from:to:subject:date:message-id;\r\n\tbh=" +
              base64(word(random, 32)) + ";\r\n\tb=" + base64(word(random, 120)) + "\r\n\t " +
              base64(word(random, 60)) + "\r\n";
    header += "From: =?utf-8?B?" + base64("Иван Петров " + word(random, 4)) + "?= <" +
              address(random) + ">\r\n";
    std::string to = "To: =?koi8-r?Q?=F0=C5=D4=D2=CF=D7?= <me@example.org>";
    // Of every four headers in a row, the second has a key code in To: and the third one in
    // Subject:, so half of the set has none. The code has six digits, as the names made by
    // fillKeys() have, but comes from another seed: whether it is in the list is chance.
    if (serial % 4 == 1) {
        to = "To: \"Me KEY" + std::to_string(100000 + random() % 900000) + "\" <me@example.org>";
    }
    header += to + ", " + address(random) + "\r\n";
    header += "Cc: " + address(random) + ", " + address(random) + "\r\n";
    std::string subject = "Отчёт за неделю " + std::to_string(serial) + " " + word(random, 6);
    if (serial % 4 == 2) {
        subject += " KEY" + std::to_string(100000 + random() % 900000);
    }
    header += "Subject: =?utf-8?B?" + base64(subject) + "?=\r\n";
    header += "Date: Sat, 12 Dec 2026 10:00:00 +0300\r\n";
    header += "Message-ID: <" + word(random, 20) + "@" + word(random, 8) + ".com>\r\n";
    header += "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"" +
              word(random, 24) + "\"\r\n";
    header += "List-Unsubscribe: <mailto:unsubscribe-" + word(random, 10) + "@" + word(random, 8) +
              ".com>, <https://" + word(random, 8) + ".com/u/" + word(random, 30) + ">\r\n";
    header += "X-Mailer: " + word(random, 10) + " " + std::to_string(random() % 10) + ".0\r\n";
    // The limit is drawn anew on every pass, from 2,048 to 4,095: a header of 2,500 bytes gets
    // another line only if the draw is above 452. The result therefore has at least 2,048 bytes,
    // and as one pass adds 140, padding never takes it past 4,234.
    while (header.size() < 2048 + random() % 2048) {
        header += "X-Spam-Report: " + word(random, 60) + "\r\n\t" + word(random, 60) + "\r\n";
    }
    return header;
}

// Built on the first call and kept until the program ends, so references to a header stay valid
// across benchmarks. One generator runs through all the headers: a change to one alters those
// after it.
const std::vector<std::string>& headers() {
    static const std::vector<std::string> all = [] {
        std::mt19937 random(12);
        std::vector<std::string> list;
        for (int i = 0; i < 256; ++i) {
            list.push_back(makeHeader(random, i));
        }
        return list;
    }();
    return all;
}

// `body` takes a header and must return a value: that value goes to DoNotOptimize, without which
// the compiler could drop a look-up whose result nobody reads. The headers are fetched before the
// loop, so the first benchmark is not charged for making them.
void runOverHeaders(benchmark::State& state, const auto& body) {
    const auto& all = headers();
    std::size_t next = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Starts at the first header in each run and wraps round after the last. The lengths
        // differ, so the bytes have to be added up here rather than worked out from the iteration
        // count.
        const std::string& header = all[next++ % all.size()];
        bytes += header.size();
        benchmark::DoNotOptimize(body(header));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same count gives the same keys in each run. Nothing filters out repeats, so a name can occur
// twice.
void fillKeys(KeyList& list, int count) {
    std::mt19937 random(3);
    std::vector<AVPostBox> keys;
    for (int k = 0; k < count; ++k) {
        char name[16];
        // The draw is 0 to 999,998, padded with zeros to six digits: 42 becomes "KEY000042". With
        // the closing null that is 10 characters of the 16.
        std::snprintf(name, sizeof name, "KEY%06u", static_cast<unsigned>(random() % 999999));
        AVPostBox key;
        key.PostBoxName = name;
        // Spreads the keys over the three states -1, 0 and 1.
        key.State = static_cast<int>(random() % 3) - 1;
        keys.push_back(key);
    }
    list.assign(std::move(keys));
}

// Shared by the key benchmark and the combined one, so that both search under the same settings
// and their figures can be compared.
TypeIncomingMailRecord keySearchOptions() {
    TypeIncomingMailRecord incoming;
    incoming.AcceptWrongKeys = true;
    incoming.SearchKeyAtSubject = true;
    return incoming;
}

// The call in the lambda has three arguments and so reaches the library's function of this name,
// not this benchmark. The argument of the run is the number of keys.
void FindKeyInHeaders(benchmark::State& state) {
    KeyList list;
    fillKeys(list, static_cast<int>(state.range(0)));
    const TypeIncomingMailRecord incoming = keySearchOptions();
    runOverHeaders(state, [&](const std::string& header) {
        return FindKeyInHeaders(list, header, incoming).outcome;
    });
}
// Keys with the one-wrong-digit tolerance on.
BENCHMARK(FindKeyInHeaders)->Arg(10)->Arg(1000);

// The addresses come from another seed than the headers, so a match is not to be expected: what
// gets timed is the look-up that finds nothing.
void fillKnown(KnownList& list, int count) {
    std::mt19937 random(5);
    std::vector<AFriend> friends;
    for (int k = 0; k < count; ++k) {
        AFriend known;
        known.FriendName = word(random, 8);
        known.FriendEMail = address(random);
        known.HisKeyType = "O";
        known.WherePutHisKey = "TO";
        friends.push_back(known);
    }
    list.assign(std::move(friends));
}

void IsKnownSender(benchmark::State& state) {
    KnownList list;
    fillKnown(list, static_cast<int>(state.range(0)));
    runOverHeaders(state, [&](const std::string& header) { return IsKnownSender(list, header); });
}
// Known addressees: 10,000 should cost about what 10 do.
BENCHMARK(IsKnownSender)->Arg(10)->Arg(10000);

// Mixes the rules by their number r, so any larger count keeps roughly the same shares of places,
// expressions and plain texts.
void fillRules(WelcomeRuleList& list, int count) {
    std::mt19937 random(9);
    std::vector<AWelcomeRule> rules;
    for (int r = 0; r < count; ++r) {
        AWelcomeRule rule;
        rule.RuleName = "rule " + std::to_string(r);
        static const int kOtherPlaces[] = {0, 1, 3};
        // Even rules get place 2, the whole header; odd ones draw one of the other three. Only odd
        // rules use up a random number here.
        rule.WhereSearch = r % 2 == 0 ? 2 : kOtherPlaces[random() % 3];
        rule.CaseSensivity = static_cast<int>(random() % 2);
        // Rules 0, 5, 10 and so on are expressions and take the five shapes in turn: rule 35 gets
        // shape 35 / 5 % 5 = 2.
        if (r % 5 == 0) {
            static const char* shapes[] = {"list-id:.*%s\\d+\\.example", "^%s.*newsletter",
                                           "\\b%s-(news|digest)\\b", "[а-я]+ %s",
                                           "%s@[a-z]+\\.org"};
            char pattern[128];
            // The shape is itself the format string, so a new one needs exactly one %s, and a
            // literal percent sign has to be doubled.
            std::snprintf(pattern, sizeof pattern, shapes[r / 5 % 5], word(random, 6).c_str());
            rule.SearchString = std::string("Y") + pattern;
        } else {
            // The first letter of SearchString tells the kinds apart, N for plain text and Y for
            // an expression. Of the plain rules, those divisible by three look for an address,
            // such as rule 6; the others, such as rule 7, for a ten-letter word.
            rule.SearchString = "N" + (r % 3 == 0 ? address(random) : word(random, 10));
        }
        rules.push_back(rule);
    }
    list.assign(std::move(rules));
}

void MatchWelcomeRules(benchmark::State& state) {
    WelcomeRuleList list;
    fillRules(list, static_cast<int>(state.range(0)));
    runOverHeaders(
        state, [&](const std::string& header) { return MatchWelcomeRules(list, header).matched; });
}
// A fifth of the rules are expressions; half of all rules search the whole header.
BENCHMARK(MatchWelcomeRules)->Arg(500);

// All entries are added within a single modify() call. ABlockList is filled by position, so the
// values must follow the order of its fields.
void fillBlocks(BlockList& list, int count) {
    std::mt19937 random(11);
    list.modify([&](std::vector<ABlockList>& entries) {
        for (int b = 0; b < count; ++b) {
            entries.push_back(ABlockList{address(random), "", 0, 0});
        }
    });
}

void FindBlockRule(benchmark::State& state) {
    BlockList list;
    fillBlocks(list, static_cast<int>(state.range(0)));
    runOverHeaders(state, [&](const std::string& header) {
        return static_cast<int>(FindBlockRule(list, header).verdict);
    });
}
// The same 2,000 entries as in the combined benchmark, but here the look-up gets the plain text
// instead of a ready field table.
BENCHMARK(FindBlockRule)->Arg(2000);

// The field look-up every check makes many times per header: one field near the top, one
// that most headers lack (the whole header is walked).
void FindHeaderField(benchmark::State& state) {
    const std::string_view name = state.range(0) == 0 ? "FROM:" : "IN-REPLY-TO:";
    runOverHeaders(state,
                   [&](const std::string& header) { return GetHeaderField(header, name).end; });
}
BENCHMARK(FindHeaderField)->Arg(0)->Arg(1);

// The fields one message's check reads (keys, rules, known addressees, answers, delivery
// errors, the own address): each found by a walk from the top (0), or from one table
// made for the header (1).
void FindCheckedFields(benchmark::State& state) {
    // The generated headers have four of these fields, From:, To:, Cc: and Subject:; the other
    // seven are searched for in vain. The size is explicit: with fewer names the rest would be
    // empty strings.
    static constexpr std::array<std::string_view, 11> kNames = {"FROM:",
                                                                "TO:",
                                                                "CC:",
                                                                "BCC:",
                                                                "SUBJECT:",
                                                                "IN-REPLY-TO:",
                                                                "REFERENCES:",
                                                                "RETURN-PATH:",
                                                                "SENDER:",
                                                                "REPLY-TO:",
                                                                "X-FAILED-RECIPIENTS:"};
    const bool table = state.range(0) == 1;
    runOverHeaders(state, [&](const std::string& header) {
        // Adding up the ends makes the returned value depend on each look-up, so none can be
        // optimized away.
        std::size_t found = 0;
        if (table) {
            // Made inside the timed body, so the table's own cost counts against what it saves.
            const HeaderFields fields(header);
            for (const std::string_view name : kNames) {
                found += fields.get(name).end;
            }
        } else {
            for (const std::string_view name : kNames) {
                found += GetHeaderField(header, name).end;
            }
        }
        return found;
    });
}
BENCHMARK(FindCheckedFields)->Arg(0)->Arg(1);

// Subjects decoded in one character set after another, as a mailbox of several
// languages gives them: without (0) and with (1) the system's conversion modules held
// loaded for the whole run.
void DecodeMixedCharsetSubjects(benchmark::State& state) {
    // Neighbouring subjects differ in character set, so each decode needs another one than the
    // decode before. In the literals a \x escape takes in all hex digits that follow it, so a
    // letter from A to F right after one would need a split literal.
    static const std::array<std::string, 5> kSubjects = {
        "=?koi8-r?B?" + base64("\xF0\xD2\xC9\xD7\xC5\xD4 \xD7\xD3\xC5\xCD") + "?=",
        "=?ISO-2022-JP?B?" + base64("\x1B$B$3$s$K$A$O\x1B(B") + "?=",
        "=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=", "=?euc-kr?B?" + base64("\xBE\xC8\xB3\xE7") + "?=",
        "=?utf-8?B?" + base64("Отчёт за неделю") + "?="};
    // Filled before the loop and destroyed when the function returns, so the modules are held
    // through all iterations and do not carry over into the next run.
    std::optional<CharsetModules> modules;
    if (state.range(0) == 1) {
        modules.emplace();
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeEncodedWords(kSubjects[next++ % kSubjects.size()]).text);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(DecodeMixedCharsetSubjects)->Arg(0)->Arg(1);

// Every list look-up one header goes through when nothing decides early: 2,000 block
// entries, 1,000 keys, 10,000 known addressees, 500 rules of which 100 expressions. The
// items per second are headers per second on one core. As in the mail check, the
// header's fields are found once for all the look-ups.
void AllLookupsPerHeader(benchmark::State& state) {
    // The lists have the largest sizes used in the single benchmarks, so those figures can be set
    // against this total.
    BlockList blocks;
    fillBlocks(blocks, 2000);
    KeyList keys;
    fillKeys(keys, 1000);
    KnownList known;
    fillKnown(known, 10000);
    WelcomeRuleList rules;
    fillRules(rules, 500);
    const TypeIncomingMailRecord incoming = keySearchOptions();
    runOverHeaders(state, [&](const std::string& text) {
        const HeaderFields header(text);
        // The results are added, not joined with ||, so all four look-ups run even when an early
        // one has found something.
        return static_cast<int>(FindBlockRule(blocks, header).verdict) +
               static_cast<int>(FindKeyInHeaders(keys, header, incoming).outcome) +
               static_cast<int>(IsKnownSender(known, header)) +
               static_cast<int>(MatchWelcomeRules(rules, header).matched);
    });
}
BENCHMARK(AllLookupsPerHeader);

}  // namespace
}  // namespace kestrova

// Supplies main(), so it has to stand outside the namespaces. The BENCHMARK lines above have
// registered their functions by the time it runs.
BENCHMARK_MAIN();
