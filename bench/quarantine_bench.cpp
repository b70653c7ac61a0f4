// Holding messages in a quarantine that already has thousands of records: what each
// admission costs (the look-ups over the records, the header and challenge files), and
// offering a passed message's sender as a candidate against hundreds of rules.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "core/options.h"
#include "lists/block_list.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "lists/welcome_rule_list.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/candidates_store.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

constexpr DayNumber kToday = 46000.5;

std::string senderHeader(int sender, int message) {
    return "Received: from relay" + std::to_string(sender % 97) +
           ".example.net ([10.1.2.3])\r\n\tby mx.home.org with ESMTP id " +
           std::to_string(message) + "\r\nFrom: Sender " + std::to_string(sender) + " <sender" +
           std::to_string(sender) + "@example" + std::to_string(sender % 50) +
           ".org>\r\nTo: me@home.org\r\nSubject: Offer number " + std::to_string(message) +
           "\r\nMessage-ID: <" + std::to_string(message) + "@example.org>\r\n";
}

// Records as a quarantine gathers them: senders of several messages each, some released
// or deleted since, the names and ids each admission drew.
std::vector<AKarantinMsg> quarantineRecords(int count) {
    std::mt19937 random(7);
    std::vector<AKarantinMsg> records;
    records.reserve(static_cast<std::size_t>(count));
    const std::string states = "0000111355446";
    for (int i = 1; i <= count; ++i) {
        AKarantinMsg r;
        r.Recno = i;
        r.Deleted = random() % 10 == 0 ? '1' : '0';
        r.AccountId = "1234";
        r.FileName =
            "msg1234_" + std::to_string(random() % 1000000) + "_" + std::to_string(i) + ".eml";
        r.ChallengeFileName =
            "chl1234_" + std::to_string(random() % 1000000) + "_" + std::to_string(i) + ".eml";
        r.UniqueId = "uid-old-" + std::to_string(i);
        r.ChallengeId = "TMP" + std::to_string(100000 + i);
        r.ChallengeMessageId =
            "<" + std::to_string(random()) + "-" + std::to_string(i) + "-1234me@home.org>";
        r.SenderAddress =
            "sender" + std::to_string(i / 3) + "@example" + std::to_string((i / 3) % 50) + ".org";
        r.ReplyAddress = r.SenderAddress;
        r.MsgState = states[random() % states.size()];
        r.KarantinDate = kToday - static_cast<double>(random() % 30);
        r.KarantinLifeTime = 30;
        records.push_back(std::move(r));
    }
    return records;
}

// A quarantine as a check finds it, in a data directory of its own.
struct QuarantineRound {
    QuarantineRound(const std::vector<AKarantinMsg>& earlier, const Options& options,
                    const AccountTable& accounts, UserInterface& ui, RandomSource& random)
        : logs(data.dir(), options), context{list,     view, blocks, data.dir(), options,
                                             accounts, logs, ui,     random} {
        std::filesystem::create_directories(data.dir().quarantine());
        const auto guard = list.lock();
        list.records() = earlier;
    }

    test::TempDataDir data;
    MailLogs logs;
    QuarantineList list;
    QuarantineView view;
    BlockList blocks;
    QuarantineContext context;
};

// Each iteration holds `batch` messages of new senders in a quarantine of
// state.range(0) records, as one check holding many messages does.
void AdmitIntoQuarantine(benchmark::State& state) {
    constexpr int batch = 500;
    const std::vector<AKarantinMsg> earlier = quarantineRecords(static_cast<int>(state.range(0)));
    Options options;
    options.challenge.QuarantineLifeTime = 30;
    AccountTable accounts;
    accounts[0].Name = "Home";
    accounts[0].AccountId = "1234";
    accounts[0].FromAddress = "me@home.org";
    HeadlessUserInterface ui;
    SystemRandomSource random;
    std::unique_ptr<QuarantineRound> round;
    int message = 0;
    for (auto _ : state) {
        state.PauseTiming();
        round.reset();  // the files of the round before go while the clock stands
        round = std::make_unique<QuarantineRound>(earlier, options, accounts, ui, random);
        state.ResumeTiming();
        for (int i = 0; i < batch; ++i, ++message) {
            AWorkMsg work;
            work.Header = senderHeader(1000000 + message, message);
            work.UniqueId = "uid-new-" + std::to_string(message);
            work.Size = 4000;
            benchmark::DoNotOptimize(
                AddToQuarantine(round->context, work, 0, "held", false, false, kToday));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
}
BENCHMARK(AdmitIntoQuarantine)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void fillRules(WelcomeRuleList& list, int count) {
    std::vector<AWelcomeRule> rules;
    for (int i = 0; i < count; ++i) {
        AWelcomeRule rule;
        rule.RuleName = "rule " + std::to_string(i);
        rule.State = 1;
        rule.WhereSearch = i % 5 == 0 ? kWelcomeSubject : kWelcomeFrom;
        rule.CaseSensivity = i % 3 == 0 ? 1 : 0;
        rule.SearchString = i % 5 == 1 ? "Y^news" + std::to_string(i) + "@.*\\.example\\.com$"
                                       : "Nshop" + std::to_string(i) + ".example.com";
        rules.push_back(std::move(rule));
    }
    list.assign(std::move(rules));
}

// A passed message offered as a candidate: new senders walk every rule; a message left
// on the server is offered again at each check.
void OfferCandidate(benchmark::State& state) {
    const bool repeated = state.range(0) != 0;
    test::TempDataDir data;
    Options options;
    HeadlessUserInterface ui;
    CandidatesStore store(data.path("Candidates.dat"), options, ui, [] { return kToday; });
    KnownList known;
    WelcomeRuleList rules;
    fillRules(rules, 500);
    int message = 0;
    for (auto _ : state) {
        const int sender = repeated ? message % 100 : message;
        benchmark::DoNotOptimize(store.AddCandidate(
            senderHeader(sender, repeated ? sender : message), "1234", known, rules));
        ++message;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(OfferCandidate)->ArgName("repeated")->Arg(0)->Arg(1);

}  // namespace
}  // namespace kestrova

BENCHMARK_MAIN();
