/*
 * Fills a data directory with a fixed set of made-up mail filter data: options, accounts, keys,
 * known addressees, rules, block list, quarantine, candidates, trash and logs. writeDemoData runs
 * the writers one after another; the list writers take their texts from constant tables, derive
 * dates and states from the position in the table, and hand the result to the program's own save
 * functions or write plain files. Dates are computed from the `now` passed in and random words
 * come from one seeded generator, so the output depends on `now`, the tables and the order of the
 * writers. A failed step is noted as text in the summary's `problems`, beside the counters, and
 * the run goes on unless the directory itself cannot be created.
 */
#include "support/demo_data.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/accounts.h"
#include "core/option_files.h"
#include "core/options.h"
#include "lists/block_list.h"
#include "lists/block_list_operations.h"
#include "lists/key_list.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "lists/trash.h"
#include "lists/welcome_file.h"
#include "lists/welcome_rule_list.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/candidate_record.h"
#include "pop3/candidates_store.h"
#include "pop3/quarantine_files.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"

namespace kestrova::test {
namespace {

// A fixed sequence instead of the system's random words, so that the same `now` gives
// the same file names (screenshots compare from run to run).
class SequenceRandom final : public RandomSource {
  public:
    // Steps a 64-bit linear congruential generator, whose unsigned overflow wraps modulo 2^64, and
    // reduces its top 31 bits modulo `bound`; the high bits of such a generator vary far better
    // than the low ones. `bound` must not be 0. An added or dropped call shifts the results of the
    // calls after it.
    std::uint32_t below(std::uint32_t bound) override {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33) % bound;
    }

  private:
    // The seed. One instance lives for a whole writeDemoData run, so quarantine and trash draw
    // from the same sequence.
    std::uint64_t m_state = 20261213;
};

// `server` is used for both POP3 and SMTP, while the two ports are the local ones. They must
// differ from row to row, as two listeners cannot share a port on the same address.
struct DemoAccount {
    std::string_view name;
    std::string_view id;
    int pop3Local;
    int smtpLocal;
    std::string_view server;
    std::string_view from;
};

// Row order matters: writeAccounts uses the position as the slot in AccountTable and treats row 2
// differently, and the quarantine and candidate writers deal out the ids by position modulo 3.
constexpr std::array kAccounts = {
    DemoAccount{"Home", "0101", 41110, 41125, "mail.example.net", "anna.petrova@example.net"},
    DemoAccount{"Work", "0202", 41111, 41126, "pop.corp.example.com", "a.petrova@corp.example.com"},
    DemoAccount{"Почта", "0303", 41112, 41127, "pop.example.ru", "anna@example.ru"},
};

// Used three times over for 36 keys. The last text has to stay at index 11, because writeKeys sets
// SpoiledFlag where i % 12 == 11; a table of another length would part the text from the flag.
constexpr std::array<std::string_view, 12> kKeyPurposes = {
    "Key for Alice Müller",
    "Форум любителей кошек",
    "オンラインショップ",
    "Newsletter: weekly compiler digest",
    "Bank statements",
    "Conference 2026 registration",
    "Key for Jürgen Groß",
    "Интернет-магазин книг",
    "Mailing list: hiking club",
    "Ticket office",
    "旅行の予約",
    "Old web shop (spoiled)",
};

struct DemoFriend {
    std::string_view name;
    std::string_view email;
};

// The position decides what writeKnown gives each person, so moving a row changes its key type and
// keys. As in the other tables with a written size, a size larger than the number of rows compiles
// and leaves empty entries at the end.
constexpr std::array<DemoFriend, 40> kFriends = {{
    {"Alice Müller", "alice.mueller@example.de"},  {"Борис Иванов", "boris@example.ru"},
    {"山田 太郎", "taro.yamada@example.jp"},       {"Chloé Durand", "chloe.durand@example.fr"},
    {"Dmitri Sokolov", "d.sokolov@example.com"},   {"Elżbieta Kowalska", "ela.k@example.pl"},
    {"François Lefèvre", "f.lefevre@example.fr"},  {"Γιώργος Παπαδόπουλος", "giorgos@example.gr"},
    {"Hannah Schmidt", "hannah@example.org"},      {"Иван Петров", "ivan.petrov@example.ru"},
    {"Jürgen Groß", "juergen.gross@example.de"},   {"Katarzyna Nowak", "kasia.nowak@example.pl"},
    {"李 小龙", "li.xiaolong@example.cn"},         {"María José García", "mjgarcia@example.es"},
    {"Nikolai Orlov", "n.orlov@example.com"},      {"Olga Смирнова", "olga.smirnova@example.ru"},
    {"Pierre Martin", "pierre.martin@example.fr"}, {"Quentin Blake", "quentin@example.co.uk"},
    {"Rosa Fernández", "rosa.f@example.es"},       {"佐藤 花子", "hanako.sato@example.jp"},
    {"Tomás Novák", "tomas.novak@example.cz"},     {"Ursula Weiß", "ursula.weiss@example.at"},
    {"Вера Кузнецова", "vera.k@example.ru"},       {"William Brown", "will.brown@example.com"},
    {"Xavier Dupont", "x.dupont@example.be"},      {"Yusuf Yılmaz", "yusuf.yilmaz@example.com.tr"},
    {"Zoë Clarke", "zoe.clarke@example.ie"},       {"Анна Соколова", "anna.sokolova@example.ru"},
    {"Björn Andersson", "bjorn@example.se"},       {"Çağla Demir", "cagla@example.com.tr"},
    {"Dagmar Nielsen", "dagmar@example.dk"},       {"Éva Horváth", "eva.horvath@example.hu"},
    {"Fyodor Belov", "fyodor@example.org"},        {"Giulia Rossi", "giulia.rossi@example.it"},
    {"鈴木 一郎", "ichiro.suzuki@example.jp"},     {"Ingrid Larsen", "ingrid@example.no"},
    {"Jean Moreau", "jean.moreau@example.fr"},     {"Книжный клуб", "club@books.example.ru"},
    {"Lars Eriksen", "lars@example.no"},           {"Mateo López", "mateo.lopez@example.mx"},
}};

// `signal` is the bare search text; writeRules puts the letter made from `regex` in front of it.
// `enabled` and `spoiled` are independent: the last row of kRules has both set.
struct DemoRule {
    std::string_view name;
    int where;
    bool regex;
    std::string_view signal;
    bool caseSensitive;
    bool enabled;
    bool spoiled;
};

// The regex rows double each backslash for the C++ literal, so the rule for tickets is stored with
// a single backslash before each dot and matches a real dot there.
constexpr std::array<DemoRule, 10> kRules = {{
    {"Bank notices", kWelcomeFrom, false, "@bank.example.com", false, true, false},
    {"Hiking club", kWelcomeSubject, false, "[hiking]", false, true, false},
    {"Tickets", kWelcomeFrom, true, "tickets?@.*\\.example\\.org", false, true, false},
    {"Invoices", kWelcomeSubject, true, "^(Invoice|Rechnung|Счёт) №?\\d+", false, true, false},
    {"Colleagues", kWelcomeTo, false, "a.petrova@corp.example.com", false, true, false},
    {"Книжный магазин", kWelcomeFrom, false, "books.example.ru", false, true, false},
    {"Mailing list header", kWelcomeAllHeaders, false, "List-Id: <dev.lists.example.org>", true,
     true, false},
    {"Old forum", kWelcomeFrom, false, "forum.example.net", false, false, false},
    {"Travel bookings", kWelcomeSubject, true, "(予約|booking|бронирование)", false, true, false},
    {"Leaked shop address", kWelcomeFrom, false, "shop@leaked.example.com", false, true, true},
}};

// Address and comment. A row that starts with @ has no mailbox part and stands for a whole domain.
// Later rows get later dates in writeBlockList.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kBlocked = {{
    {"spam-king@cheap-pills.example", "Added by user"},
    {"@casino-bonus.example", "Whole domain: casino offers"},
    {"winner@lottery.example", "Added by user"},
    {"noreply@replica-watches.example", "Added by user"},
    {"@crypto-gains.example", "Unanswered challenges"},
    {"deals@super-deals.example", "Added by user"},
    {"promo@seo-ranking.example", "Unanswered challenges"},
    {"info@loans-fast.example", "Added by user"},
    {"@dating-singles.example", "Whole domain"},
    {"admin@phishing-bank.example", "Pretends to be the bank"},
    {"support@fake-delivery.example", "Parcel scam"},
    {"rassylka@spam.example.ru", "Рассылка без согласия"},
    {"@mass-mailer.example", "Whole domain"},
    {"office@invoice-scam.example", "Added by user"},
    {"marketing@webinar-spam.example", "Unanswered challenges"},
    {"hello@growth-hacks.example", "Added by user"},
    {"news@unsubscribe-ignored.example", "Ignores unsubscribe"},
    {"sales@printer-toner.example", "Added by user"},
    {"@bulk-offers.example", "Whole domain"},
    {"contact@miracle-diet.example", "Added by user"},
}};

// headerText copies these values unchanged behind From:, To: and Subject:, so they must not
// contain a line break, which would start a new header line.
struct DemoMessage {
    std::string_view from;
    std::string_view to;
    std::string_view subject;
};

// Header values as they arrive: some as encoded words, so the views show decoded text.
constexpr std::array<DemoMessage, 15> kQuarantined = {{
    {"\"Lucky Winner Team\" <winner@prizes.example>", "anna.petrova@example.net",
     "You have WON 1,000,000!"},
    {"=?UTF-8?B?0JzQsNGA0LjRjyDQodC10LzQtdC90L7QstCw?= <maria.s@example.ru>", "anna@example.ru",
     "=?UTF-8?B?0J/RgNC40LLQtdGCINC40Lcg0J/QuNGC0LXRgNCw?="},
    {"Conference Office <office@conf.example.org>", "a.petrova@corp.example.com",
     "Your registration for Conference 2026"},
    {"=?UTF-8?B?5bGx55SwIOiKseWtkA==?= <hanako@shop.example.jp>", "anna.petrova@example.net",
     "=?UTF-8?B?44GU5rOo5paH44Gu56K66KqN?="},
    {"newsletter@gadgets.example", "anna.petrova@example.net", "Gadget news, issue 42"},
    {"Pharmacy <rx@cheap-meds.example>", "anna.petrova@example.net", "Best prices on meds"},
    {"Peter Novak <peter.novak@example.cz>", "a.petrova@corp.example.com",
     "Re: meeting next Tuesday"},
    {"\"Support\" <support@cloud.example.com>", "anna.petrova@example.net",
     "Your storage is almost full"},
    {"recruiter@jobs.example", "a.petrova@corp.example.com", "An exciting opportunity"},
    {"Invoice Dept <billing@invoices.example>", "anna@example.ru", "Invoice 88231 overdue"},
    {"=?KOI8-R?B?8NLJ18XU?= <privet@example.ru>", "anna@example.ru", "Hello from an old friend"},
    {"travel@bookings.example", "anna.petrova@example.net", "Your booking is confirmed"},
    {"Crypto Gains <vip@crypto.example>", "anna.petrova@example.net", "Double your coins today"},
    {"Sven Larsson <sven@example.se>", "a.petrova@corp.example.com", "Photos from the trip"},
    {"webmaster@forum.example.net", "anna.petrova@example.net", "Please confirm your account"},
}};

// Entry i is the state of kQuarantined[i]. Both tables must grow together: writeQuarantine loops
// over the messages and would read past the end of a shorter state table.
constexpr std::array kQuarantineStates = {
    quarantine_state::kChallengeNotSent,   quarantine_state::kWaitingForResponse,
    quarantine_state::kWaitingForResponse, quarantine_state::kAddressBlocked,
    quarantine_state::kWillBeDelivered,    quarantine_state::kWillBeDeleted,
    quarantine_state::kChallengePutOff,    quarantine_state::kWillBeShownToUser,
    quarantine_state::kDeleteCommandSent,  quarantine_state::kGetCommandSent,
    quarantine_state::kStoredByUser,       quarantine_state::kMarkedToBeDeleted,
    quarantine_state::kWaitingForResponse, quarantine_state::kChallengeNotSent,
    quarantine_state::kMarkedToBeDeleted,
};

constexpr std::array<DemoMessage, 10> kCandidates = {{
    {"Peter Novak <peter.novak@example.cz>", "a.petrova@corp.example.com", "Agenda for Tuesday"},
    {"=?UTF-8?B?0JzQsNGA0LjRjyDQodC10LzQtdC90L7QstCw?= <maria.s@example.ru>", "anna@example.ru",
     "=?UTF-8?B?0J/RgNC40LLQtdGC?="},
    {"Library <library@city.example.org>", "anna.petrova@example.net", "Your books are due"},
    {"Dr. Emma Weber <praxis.weber@example.de>", "anna.petrova@example.net", "Terminbestätigung"},
    {"orders@shop.example.jp", "anna.petrova@example.net",
     "=?UTF-8?B?44GU5rOo5paH44GC44KK44GM44Go44GG44GU44GW44GE44G+44GZ?="},
    {"Sven Larsson <sven@example.se>", "a.petrova@corp.example.com", "Photos from the trip"},
    {"noreply@github.example.com", "anna.petrova@example.net", "New sign-in to your account"},
    {"Choir <choir@music.example.org>", "anna.petrova@example.net", "Rehearsal moved to 7 pm"},
    {"landlord@flats.example", "anna@example.ru", "Heating maintenance"},
    {"Kindergarten Sonnenschein <kita@example.de>", "anna.petrova@example.net",
     "Elternabend am Donnerstag"},
}};

// Each row is 0.6 days older than the one before, starting at 0.2. Twelve rows would still fit
// into seven days (0.2 + 11 * 0.6 = 6.8), a thirteenth would not (7.4).
constexpr std::array<DemoMessage, 10> kTrashed = {{
    {"Pharmacy <rx@cheap-meds.example>", "anna.petrova@example.net", "Best prices on meds"},
    {"\"Lucky Winner Team\" <winner@prizes.example>", "anna.petrova@example.net",
     "Claim your prize now"},
    {"=?UTF-8?B?0KDQsNGB0YHRi9C70LrQsA==?= <rassylka@spam.example.ru>", "anna@example.ru",
     "=?UTF-8?B?0KHQutC40LTQutC4INC00L4gOTAlIQ==?="},
    {"deals@super-deals.example", "anna.petrova@example.net", "Only today: 80% off"},
    {"Crypto Gains <vip@crypto.example>", "anna.petrova@example.net", "Last chance to invest"},
    {"info@loans-fast.example", "a.petrova@corp.example.com", "Loan approved"},
    {"=?UTF-8?B?44K744O844Or5oOF5aCx?= <sale@bulk-offers.example>", "anna.petrova@example.net",
     "=?UTF-8?B?5aSn54m55aOy?="},
    {"support@fake-delivery.example", "anna.petrova@example.net", "Your parcel is waiting"},
    {"admin@phishing-bank.example", "anna.petrova@example.net", "Verify your account"},
    {"news@unsubscribe-ignored.example", "anna@example.ru", "Weekly offers"},
}};

// Oldest line first, because writeLog gives later rows later times. The numbers inside the texts
// are plain wording and are not tied to the summary's counters.
constexpr std::array<std::pair<LogImportance, std::string_view>, 16> kIncomingLog = {{
    {LogImportance::Low, "Home: connected to mail.example.net"},
    {LogImportance::Low, "Home: 12 messages on the server, 4 new"},
    {LogImportance::Medium, "Home: message from alice.mueller@example.de passed (known)"},
    {LogImportance::Medium,
     "Home: message from winner@prizes.example put in quarantine, challenge composed"},
    {LogImportance::High, "Home: message from rx@cheap-meds.example deleted (block list)"},
    {LogImportance::Low, "Work: connected to pop.corp.example.com"},
    {LogImportance::Medium, "Work: message from office@conf.example.org put in quarantine"},
    {LogImportance::Medium, "Work: message with key KEY314159 passed"},
    {LogImportance::High, "Work: challenge to recruiter@jobs.example could not be sent"},
    {LogImportance::Low, "Почта: connected to pop.example.ru"},
    {LogImportance::Medium, "Почта: сообщение от boris@example.ru пропущено (known)"},
    {LogImportance::Medium, "Почта: message from privet@example.ru put in quarantine"},
    {LogImportance::Medium, "Home: answer to a challenge from peter.novak@example.cz"},
    {LogImportance::High, "Home: message from deals@super-deals.example deleted (others)"},
    {LogImportance::Low, "Home: 3 messages passed to the mail client"},
    {LogImportance::Medium, "Home: rule \"Bank notices\" let a message in"},
}};

constexpr std::array<std::pair<LogImportance, std::string_view>, 8> kOutgoingLog = {{
    {LogImportance::Low, "Home: message to alice.mueller@example.de relayed"},
    {LogImportance::Medium, "Home: key KEY271828 written into the sender address"},
    {LogImportance::Medium, "Work: new addressee peter.novak@example.cz added to Known"},
    {LogImportance::Low, "Work: message to d.sokolov@example.com relayed"},
    {LogImportance::High, "Work: the SMTP server refused the sender address"},
    {LogImportance::Medium, "Почта: ключ KEY161803 добавлен в тему письма"},
    {LogImportance::Low, "Home: message to taro.yamada@example.jp relayed"},
    {LogImportance::Medium, "Home: challenge sent to winner@prizes.example"},
}};

// The product and its remainder are computed before the addition, so a non-negative index gives a
// number from 100000 to 999999 and a name of nine characters: index 1 gives KEY107919, index 35
// gives KEY377165. writeKeys and writeKnown both call this, which is how a known addressee refers
// to a key that is in the key list.
std::string keyName(int index) {
    std::string digits = std::to_string(100000 + index * 7919 % 900000);
    return "KEY" + digits;
}

// Turns what the save functions showed through the scripted interface into problems. Called after
// the last writer, it places these texts behind the ones the writers added themselves. Clearing
// keeps a second call from reporting the same messages again.
void collect(ScriptedUserInterface& ui, DemoDataSummary& summary) {
    for (const auto& message : ui.messages()) {
        summary.problems.push_back(message.text);
    }
    ui.clear();
}

// Builds a header block with CRLF line ends and no blank line after it; a caller that wants a body
// adds the separator itself, as writeTrash does. `index` goes into Return-Path and Message-ID, so
// callers use separate ranges: 0 to 14 for quarantine, 100 to 109 for trash.
std::string headerText(const DemoMessage& message, DayNumber date, int index) {
    const CalendarTime time = fromDayNumber(date);
    std::string text = "Return-Path: <bounce" + std::to_string(index) + "@mx.example>\r\n";
    // Month and day are not padded with zeros: 5 March 2026 is written as 2026-3-5.
    text += "Received: from mx.example by mail.example.net; " + std::to_string(time.year) + "-" +
            std::to_string(time.month) + "-" + std::to_string(time.day) + "\r\n";
    text += "From: " + std::string(message.from) + "\r\n";
    text += "To: " + std::string(message.to) + "\r\n";
    text += "Subject: " + std::string(message.subject) + "\r\n";
    text += "Message-ID: <demo" + std::to_string(index) + "@mx.example>\r\n";
    text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    return text;
}

// Starts from the program's default files and then replaces four values in the [General] section.
void writeOptions(const DataDirectory& dir, DemoDataSummary& summary) {
    for (const std::string& error : CreateDefaultFiles(dir)) {
        summary.problems.push_back(error);
    }
    IniFile ini;
    const auto file = dir.file("Kestrova.ini");
    // Loaded before the changes so that the defaults just created are kept when the file is saved
    // again.
    ini.load(file);
    ini.writeBool("General", "FirstRun", false);
    ini.writeString("General", "ListenAtStartUp", "3");
    ini.writeString("General", "DefaultEMail", "anna.petrova@example.net");
    ini.writeString("General", "DefaultNickName", "Anna Petrova");
    if (!ini.save(file)) {
        summary.problems.push_back("Kestrova.ini: " + ini.error());
    }
}

// Fills the first three slots of the table and leaves the others as AccountTable creates them,
// then saves the whole table in one call.
void writeAccounts(const DataDirectory& dir, ScriptedUserInterface& ui, DemoDataSummary& summary) {
    AccountTable table;
    for (std::size_t slot = 0; slot < kAccounts.size(); ++slot) {
        const DemoAccount& demo = kAccounts[slot];
        TypeAccountRecord& account = table[slot];
        account.Name = demo.name;
        account.AccountId = demo.id;
        account.POP3LocalPort = demo.pop3Local;
        account.POP3ServerAddress = demo.server;
        account.POP3ServerPort = 995;
        account.POP3Security = UpstreamSecurity::Tls;
        account.SMTPLocalPort = demo.smtpLocal;
        account.SMTPServerAddress = demo.server;
        account.SMTPServerPort = 465;
        account.SMTPSecurity = UpstreamSecurity::Tls;
        account.FromName = "Anna Petrova";
        account.FromAddress = demo.from;
        // On for the first two accounts and off for the third, so both settings occur in the data.
        account.EnableCR = slot != 2;
        account.POP3ServerTimeout = 2;
        account.SMTPServerTimeout = 1;
        account.MaxSendCount = 20;
        account.QuarantineMaxSize = 100;
        summary.accountNames.emplace_back(demo.name);
    }
    SaveAccounts(table, dir, ui);
}

// Derives every property of a key from its index through remainders of different periods (2 for
// the type, 3 for the state, 12 for text and spoiled flag), which mixes types and states. The 36
// keys split into 12 enabled, 12 disabled and 12 expired, and 18 of them are temporary.
void writeKeys(const DataDirectory& dir, ScriptedUserInterface& ui, DayNumber today,
               DemoDataSummary& summary) {
    KeyList keys;
    constexpr int kKeyCount = 36;
    for (int i = 0; i < kKeyCount; ++i) {
        AVPostBox key;
        key.PostBoxName = keyName(i);
        key.Description = kKeyPurposes[static_cast<std::size_t>(i) % kKeyPurposes.size()];
        // From the second round on the text gets the round number, so descriptions stay distinct:
        // i = 12 adds " (2)", i = 24 adds " (3)".
        if (i >= static_cast<int>(kKeyPurposes.size())) {
            key.Description += " (" + std::to_string(i / kKeyPurposes.size() + 1) + ")";
        }
        // One key every five days, from 200 days ago for i = 0 to 25 days ago for i = 35.
        key.DateCreation = today - 200 + i * 5;
        const bool temporary = i % 2 == 1;
        const int state = i % 3 == 0 ? kKeyEnabled : i % 3 == 1 ? kKeyDisabled : kKeyExpired;
        key.PostBoxType = temporary ? kKeyTemporary : kKeyPermanent;
        key.State = state;
        // True for 11, 23 and 35, which are also odd and leave 2 when divided by 3, so the spoiled
        // keys are temporary and expired.
        key.SpoiledFlag = i % 12 == 11;
        // Disabled keys keep the default activation date. An enabled temporary key starts three
        // days ago instead of at its creation: key 3 is 185 days old but has a LifeTime of 33, so
        // the older date would contradict its state.
        if (state != kKeyDisabled) {
            key.DateActivation = temporary && state == kKeyEnabled ? today - 3 : key.DateCreation;
        }
        // Permanent keys keep the default LifeTime. For expired ones 10 fits the dates: even the
        // newest, i = 35, was activated 25 days ago.
        if (temporary) {
            key.LifeTime = state == kKeyExpired ? 10 : 30 + i;
        }
        keys.append(std::move(key));
        ++summary.keys;
        // A bool adds 0 or 1, so exactly one of the three state counters grows per key.
        summary.enabledKeys += state == kKeyEnabled;
        summary.disabledKeys += state == kKeyDisabled;
        summary.expiredKeys += state == kKeyExpired;
        summary.temporaryKeys += temporary;
    }
    SaveKeys(keys, dir, ui);
}

// Mixes key types, places and key counts by the remainders of the position. Names in MyKeyForHim
// come from keyName, so writeKeys must go on creating at least the 36 keys used here.
void writeKnown(const DataDirectory& dir, ScriptedUserInterface& ui, DemoDataSummary& summary) {
    KnownList known;
    for (std::size_t i = 0; i < kFriends.size(); ++i) {
        const int n = static_cast<int>(i);
        AFriend friendRecord;
        friendRecord.FriendName = kFriends[i].name;
        friendRecord.FriendEMail = kFriends[i].email;
        // Three of four addressees get type H; positions 3, 7, 11 and so on get O.
        const bool ourKey = i % 4 != 3;
        friendRecord.HisKeyType = ourKey ? "H" : "O";
        // TO is left for every second O entry: position 3 gets SUBJECT, position 7 gets TO.
        friendRecord.WherePutHisKey = ourKey || i % 8 == 3 ? "SUBJECT" : "TO";
        // An H entry whose position is not a multiple of 3 keeps an empty HisKeyForMe. The numbers
        // start at 500000, above the highest one keyName gives here (377165), so his keys never
        // look like ours.
        if (ourKey && i % 3 == 0) {
            friendRecord.HisKeyForMe = "KEY" + std::to_string(500000 + n * 313);
        } else if (!ourKey) {
            friendRecord.HisKeyForMe = "#" + std::to_string(1000 + n);
        }
        // Every fifth addressee has no key, every seventh has two or three.
        if (i % 5 != 4) {
            // The literal 36 is kKeyCount from writeKeys and has to change with it. Positions 36
            // to 38 wrap round to keys 0 to 2.
            friendRecord.MyKeyForHim = keyName(n % 36);
            // Several keys are joined without a separator: position 0 gets
            // KEY100000KEY139595KEY187109. Position 7 gets two, 28 gets three, and 14 gets none,
            // since the test for every fifth comes first.
            if (i % 7 == 0) {
                friendRecord.MyKeyForHim += keyName((n + 5) % 36);
            }
            if (i % 14 == 0) {
                friendRecord.MyKeyForHim += keyName((n + 11) % 36);
            }
        }
        if (i % 6 == 0) {
            friendRecord.FriendComment = i % 12 == 0 ? "Added from Quarantine" : "Коллега";
        }
        known.append(std::move(friendRecord));
        ++summary.known;
    }
    SaveKnown(known, dir, ui);
}

void writeRules(const DataDirectory& dir, ScriptedUserInterface& ui, DemoDataSummary& summary) {
    WelcomeRuleList rules;
    for (const DemoRule& demo : kRules) {
        AWelcomeRule rule;
        rule.RuleName = demo.name;
        rule.WhereSearch = demo.where;
        rule.State = demo.enabled ? 1 : 0;
        // The first character tells a regular expression (Y) from plain text (N), and the search
        // text follows directly: the hiking rule becomes "N[hiking]".
        rule.SearchString = std::string(demo.regex ? "Y" : "N") + std::string(demo.signal);
        rule.CaseSensivity = demo.caseSensitive ? 1 : 0;
        rule.SpoiledFlag = demo.spoiled;
        rules.append(std::move(rule));
        ++summary.welcomeRules;
        summary.regexRules += demo.regex;
    }
    SaveWelcomeRules(rules, dir, ui);
}

// Spreads two dates over the entries by position: the first runs from today - 40 to today - 21,
// the second from today + 20 to today + 590, so the second lies in the future for each entry.
void writeBlockList(const DataDirectory& dir, ScriptedUserInterface& ui, DayNumber today,
                    DemoDataSummary& summary) {
    BlockList list;
    {
        // Held for the whole loop and released at the end of this block, before SaveBlockList gets
        // the list.
        const auto guard = list.lock();
        int i = 0;
        for (const auto& [address, comment] : kBlocked) {
            // Built outside the lambda: clang 14 cannot capture structured bindings.
            ABlockList entry{std::string(address), std::string(comment), today - 40 + i,
                             today + 20 + i * 30};
            list.modify([&](std::vector<ABlockList>& entries) { entries.push_back(entry); });
            ++i;
            ++summary.blockEntries;
        }
    }
    SaveBlockList(list, dir, ui);
}

// Writes a header file per message and a record that names it. The files are created while the
// list is being filled, and the list is saved once the lock has been released.
void writeQuarantine(const DataDirectory& dir, ScriptedUserInterface& ui, RandomSource& random,
                     DayNumber now, DemoDataSummary& summary) {
    QuarantineList list;
    {
        const auto guard = list.lock();
        for (std::size_t i = 0; i < kQuarantined.size(); ++i) {
            const int n = static_cast<int>(i);
            // The account comes from the row number, not from the To header, so each of the three
            // gets five records.
            const DemoAccount& account = kAccounts[i % kAccounts.size()];
            // The newest record is 0.37 days old and the oldest, n = 14, is 0.37 + 11.62 = 11.99
            // days old, which is below even the shorter KarantinLifeTime of 14.
            const DayNumber date = now - 0.37 - n * 0.83;
            AKarantinMsg record;
            record.AccountId = account.id;
            record.FileName =
                storeHeaderFile(dir, random, account.id, headerText(kQuarantined[i], date, n));
            // An empty name means the header file was not stored. The record is still added and
            // counted, so `quarantine` counts records, not files.
            if (record.FileName.empty()) {
                summary.problems.push_back("quarantine header " + std::to_string(n));
            }
            record.UniqueId = "demo-uid-" + std::to_string(1000 + n);
            // Drawn after storeHeaderFile has had the generator; swapping the two steps would
            // change the ids and file names of a run.
            record.ChallengeId = randomDigits(random, 10);
            record.ChallengeMessageId = "<chl" + record.ChallengeId + "@kestrova.example>";
            record.KarantinDate = date;
            record.MsgState = kQuarantineStates[i];
            // Entries 0, 6 and 13 have one of these two states. For them the flag is the character
            // '0' and the sent date 0; the others get a date about 14 minutes after the message,
            // still before `now`.
            const bool sent = record.MsgState != quarantine_state::kChallengeNotSent &&
                              record.MsgState != quarantine_state::kChallengePutOff;
            record.ChallengeSent = sent ? '1' : '0';
            record.ChellengeSentDate = sent ? date + 0.01 : 0;
            record.SenderAddress = kQuarantined[i].from;
            // Grows with the square of the position to give a wide range: 1500 for n = 0, 1765500
            // for n = 14.
            record.MessageSize = 1500 + n * n * 9000;
            record.KarantinLifeTime =
                record.MsgState == quarantine_state::kMarkedToBeDeleted ? 14 : 30;
            // Numbered from 1, in list order.
            record.Recno = n + 1;
            list.records().push_back(std::move(record));
            ++summary.quarantine;
        }
    }
    SaveQuarantine(list, dir, ui);
}

// Fills a store bound to Candidates.dat and saves it. The texts go through candidateFieldText with
// the limit of each field instead of being copied raw from the table.
void writeCandidates(const DataDirectory& dir, ScriptedUserInterface& ui, DayNumber now,
                     DemoDataSummary& summary) {
    Options options;
    // The store gets a clock that returns the given `now`, so what it writes does not depend on
    // the time of the run.
    CandidatesStore store(dir.file("Candidates.dat"), options, ui, [now] { return now; });
    {
        const auto guard = store.lock();
        for (std::size_t i = 0; i < kCandidates.size(); ++i) {
            ACandidate candidate;
            candidate.FromText = candidateFieldText(kCandidates[i].from, kCandidateFromMax);
            candidate.ToText = candidateFieldText(kCandidates[i].to, kCandidateToMax);
            candidate.SubjectText =
                candidateFieldText(kCandidates[i].subject, kCandidateSubjectMax);
            candidate.CandDateReceived = now - 0.1 - static_cast<double>(i) * 0.55;
            candidate.CandAcountId = kAccounts[i % kAccounts.size()].id;
            candidate.Appended = true;
            store.records().push_back(std::move(candidate));
            ++summary.candidates;
        }
        // The records went straight into the container, so the change is flagged by hand, under
        // the same lock and before SaveCandidates.
        store.setChanged(true);
    }
    store.SaveCandidates();
}

// Writes one file per message, each with its own date. There is no list to save, so `trashFiles`
// counts just the files that were really written.
void writeTrash(const DataDirectory& dir, RandomSource& random, DayNumber now,
                DemoDataSummary& summary) {
    for (std::size_t i = 0; i < kTrashed.size(); ++i) {
        const int n = static_cast<int>(i);
        const DayNumber date = now - 0.2 - n * 0.6;  // within the first-start ShellLife of 7 days
        const auto file = NewTrashFileName(dir, random, date);
        // The leading CRLF is the blank line that ends the headers; without it the sentence would
        // be read as part of them.
        const std::string text = headerText(kTrashed[i], date, 100 + n) +
                                 "\r\nThis message was deleted by the filter and kept here.\r\n";
        // `file` is tested first because it is dereferenced in the second test. One failure is
        // noted and the loop goes on with the next message.
        if (!file || !writeWholeFile(*file, text, 0600)) {
            summary.problems.push_back("trash file " + std::to_string(n));
            continue;
        }
        ++summary.trashFiles;
    }
}

// Builds the whole log in memory and writes it in one step. Returns the number of lines, or 0 if
// the file could not be written, so the summary does not count lines that are not there.
template <std::size_t N>
int writeLog(const std::filesystem::path& file,
             const std::array<std::pair<LogImportance, std::string_view>, N>& lines, DayNumber now,
             DemoDataSummary& summary) {
    std::string text;
    int n = 0;
    for (const auto& [importance, line] : lines) {
        const MailLogEntry entry{static_cast<std::int32_t>(importance),
                                 now - static_cast<double>(N - n) * 0.13, std::string(line)};
        text += formatLogLine(entry) + "\r\n";
        ++n;
    }
    if (!writeWholeFile(file, text, 0600)) {
        summary.problems.push_back("log " + file.filename().string());
        return 0;
    }
    return n;
}

}  // namespace

// Runs the writers in a fixed order and returns what was made. Callers should look at `problems`
// as well as the counters, since the writers count list entries before the list is saved.
DemoDataSummary writeDemoData(const DataDirectory& dir, DayNumber now) {
    DemoDataSummary summary;
    // Without the directory no writer could succeed, so this error ends the run and is the single
    // problem reported.
    if (const std::string error = dir.create(); !error.empty()) {
        summary.problems.push_back(error);
        return summary;
    }
    // Drops the time of day: 46000.75 becomes 46000. Keys and block entries use whole days, while
    // quarantine, candidates, trash and logs use the exact `now`.
    const DayNumber today = static_cast<double>(static_cast<std::int64_t>(now));
    SequenceRandom random;
    ScriptedUserInterface ui;

    writeOptions(dir, summary);
    writeAccounts(dir, ui, summary);
    writeKeys(dir, ui, today, summary);
    writeKnown(dir, ui, summary);
    writeRules(dir, ui, summary);
    writeBlockList(dir, ui, today, summary);
    // Has to stay ahead of writeTrash: both take numbers from `random`, so the order decides which
    // file names each gets.
    writeQuarantine(dir, ui, random, now, summary);
    writeCandidates(dir, ui, now, summary);
    writeTrash(dir, random, now, summary);
    summary.incomingLogLines =
        writeLog(dir.file(std::string(kIncomingLogFileName)), kIncomingLog, now, summary);
    summary.outgoingLogLines =
        writeLog(dir.file(std::string(kOutgoingLogFileName)), kOutgoingLog, now, summary);
    // Last, so that messages from every save above are included.
    collect(ui, summary);
    return summary;
}

}  // namespace kestrova::test
