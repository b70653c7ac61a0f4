/*
 * Checks the store that collects unknown senders from message headers and keeps them in a file of
 * fixed-size slots. An offered header goes through the option, the challenge mark, the known list,
 * the rules and the check for repeats. A taken candidate stays in memory without a slot number
 * until a flush writes it. Loading reads the slots back, repairs bad ones, drops expired ones and
 * may compact the file. A view shows the written candidates and hands changed states back to the
 * store.
 */
#include "pop3/candidates_store.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "lists/known_list.h"
#include "platform/day_number.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Slot numbers start at 1, so slot n begins at byte (n - 1) * kSlot.
constexpr std::size_t kSlot = kCandidateSlotSize;

std::string header(const std::string& from, const std::string& extra = {}) {
    return "From:" + from + "\r\nTo: me@home.net\r\nSubject: Hello\r\n" + extra;
}

// The first letter of the search string tells the kind of rule: N for plain text, Y or y for an
// expression, and the rest is what to search for. "Nshop.org" looks for the text shop.org. The
// defaults give a rule that is switched on, looks at From and ignores letter case.
AWelcomeRule rule(std::string searchString, int whereSearch = kWelcomeFrom, int caseSensivity = 0,
                  int state = 1) {
    AWelcomeRule r;
    r.RuleName = "rule";
    r.SearchString = std::move(searchString);
    r.WhereSearch = whereSearch;
    r.CaseSensivity = caseSensivity;
    r.State = state;
    return r;
}

// Gives each test an empty folder, a scripted user interface and a clock that the test sets by
// hand. Tests that need a second start of the program build another store on the same file.
class CandidatesStoreTest : public ::testing::Test {
  protected:
    // The clock reads m_now at each call, so a test moves time by assigning to it, even after the
    // store is built.
    CandidatesStoreTest() : m_store(file(), m_options, m_ui, [this] { return m_now; }) {}

    std::filesystem::path file() const { return m_dir.path("Candidates.dat"); }

    void addKnown(const std::string& email) {
        AFriend known;
        known.FriendName = "Known";
        known.FriendEMail = email;
        m_known.append(known);
    }

    bool add(const std::string& headerText, const std::string& accountId = "1234") {
        return m_store.AddCandidate(headerText, accountId, m_known, m_rules);
    }

    // A slot of the file as written by hand.
    static std::string slot(char deleted, const std::string& from, const std::string& account,
                            const std::string& date = "46000", const std::string& state = "0") {
        // From is the only text filled in; the three after it stay empty.
        std::string text = std::string(1, deleted) + "\t" + from + "\t\t\t\t" + date + "\t" +
                           account + "\t" + state + "\t";
        // Padding to the full size lets slots be joined by plain concatenation and found again by
        // their offset.
        text.resize(kSlot, ' ');
        return text;
    }

    // Only the texts are kept, so a test can compare the whole list at once; an empty list means
    // that nothing was reported.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& m : m_ui.messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    test::TempDataDir m_dir;
    Options m_options;
    ScriptedUserInterface m_ui;
    // Noon of day 46000, the same day that slot() writes by default, so hand-written slots are not
    // expired when loaded.
    DayNumber m_now = 46000.5;
    KnownList m_known;
    WelcomeRuleList m_rules;
    // Has to stay after the other members. Members are built in the order of declaration, and the
    // constructor calls file(), which needs m_dir to exist already.
    CandidatesStore m_store;
};

TEST_F(CandidatesStoreTest, TakesOnlySendersThatNeedTheUsersDecision) {
    struct Case {
        const char* name;
        std::string header;
        std::vector<std::string> known;
        std::vector<AWelcomeRule> rules;
        bool disabled;
        bool taken;
    };
    const std::vector<Case> cases{
        {"unknown sender", header(" Ann <ann@x.org>"), {}, {}, false, true},
        {"adding switched off", header(" ann@x.org"), {}, {}, true, false},
        {"blank header", " \r\n", {}, {}, false, false},
        {"our challenge copied by an auto-responder",
         header(" robot@x.org", "X-CR-Challenge: Yes\r\n"),
         {},
         {},
         false,
         false},
        {"challenge mark with blanks and small letters",
         header(" robot@x.org", "X-CR-CHALLENGE:  yes \r\n"),
         {},
         {},
         false,
         false},
        {"challenge mark saying no",
         header(" robot@x.org", "X-CR-Challenge: No\r\n"),
         {},
         {},
         false,
         true},
        {"neither from nor sender", "To: me@home.net\r\nSubject: x\r\n", {}, {}, false, false},
        {"sender only", "Sender: list@x.org\r\nSubject: x\r\n", {}, {}, false, true},
        {"known addressee", header(" Ann <ANN@X.org>"), {"ann@x.org"}, {}, false, false},
        {"only part of a known address", header(" joann@x.org"), {"ann@x.org"}, {}, false, true},
        {"unknown from with a known sender",
         header(" eve@y.org", "Sender: ann@x.org\r\n"),
         {"ann@x.org"},
         {},
         false,
         true},
        {"rule on the subject only, text in the address",
         header(" promo@shop.org"),
         {},
         {rule("Nshop", kWelcomeSubject)},
         false,
         true},
        {"plain rule on from, letter case ignored",
         header(" promo@SHOP.org"),
         {},
         {rule("Nshop.org")},
         false,
         false},
        {"plain rule on all headers",
         header(" promo@shop.org"),
         {},
         {rule("Nshop.org", kWelcomeAllHeaders)},
         false,
         false},
        {"case-sensitive plain rule, other case",
         header(" promo@SHOP.org"),
         {},
         {rule("Nshop.org", kWelcomeFrom, 1)},
         false,
         true},
        {"rule switched off",
         header(" promo@shop.org"),
         {},
         {rule("Nshop.org", kWelcomeFrom, 0, 0)},
         false,
         true},
        {"rule without a signal string", header(" promo@shop.org"), {}, {rule("N")}, false, true},
        {"expression rule",
         header(" news@mail.shop.org"),
         {},
         {rule("y^news@.*\\.org$")},
         false,
         false},
        {"case-sensitive expression, other case",
         header(" NEWS@shop.org"),
         {},
         {rule("Y^news@", kWelcomeFrom, 1)},
         false,
         true},
        {"broken expression is skipped, later rule still tried",
         header(" promo@shop.org"),
         {},
         {rule("Y(unclosed"), rule("Nshop")},
         false,
         false},
        {"rule text only in the display name",
         header(" shop <ann@x.org>"),
         {},
         {rule("Nshop")},
         false,
         true},
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An account of its own, so that no case meets another's candidate.
        const std::string account = std::to_string(1000 + ++caseNumber);
        // One store and one set of lists serve all the cases, so what the case before left in the
        // lists has to go first.
        m_known.assign({});
        for (const auto& email : c.known) {
            addKnown(email);
        }
        m_rules.assign(c.rules);
        // The store is already built, so this also shows that the option is read at each offer and
        // not once at the start.
        m_options.incoming.DisableAddToCandidates = c.disabled;
        const auto before = m_store.snapshot().size();
        EXPECT_EQ(add(c.header, account), c.taken);
        // Candidates of earlier cases are still in the store, so only the growth is checked.
        EXPECT_EQ(m_store.snapshot().size(), before + (c.taken ? 1 : 0));
    }
}

// A message left on the server is passed at every check; it is one candidate, not one
// per check. Another message of the sender, or the same one once its candidate is gone,
// is taken again.
TEST_F(CandidatesStoreTest, TheSameMessageIsTakenOncePerLiveCandidate) {
    const std::string message = header(" Ann <ann@x.org>");
    EXPECT_TRUE(add(message));
    EXPECT_FALSE(add(message));
    // The account is part of what makes a message the same: an equal header from another account
    // is a new candidate.
    EXPECT_TRUE(add(message, "5678"));
    EXPECT_TRUE(add("From: Ann <ann@x.org>\r\nTo: me@home.net\r\nSubject: Another\r\n"));
    EXPECT_EQ(m_store.snapshot().size(), 3u);

    // From 46000.5 the clock goes one day past the life time, so the candidates taken above are no
    // longer live and stop blocking the same message.
    m_now += m_options.incoming.CandidatesLifeTime + 1;
    m_store.ExpireCandidates();
    EXPECT_TRUE(add(message));
    // The candidate taken just before is live again, so it blocks the repeat.
    EXPECT_FALSE(add(message));
}

// What each rule searches for is remembered between offers: an edit of the list must
// be seen by the next offer, whichever kind of rule it changes.
TEST_F(CandidatesStoreTest, RulesEditedBetweenOffersAreTheOnesTried) {
    struct Case {
        const char* name;
        AWelcomeRule before;
        AWelcomeRule after;
    };
    const std::vector<Case> cases = {
        {"plain, any case", rule("Nother.net"), rule("Nshop.org")},
        {"plain, case kept", rule("Nother.net", kWelcomeFrom, 1),
         rule("Nshop.org", kWelcomeFrom, 1)},
        {"expression", rule("Y^other@"), rule("Y^promo@shop\\.org$")},
        {"switched on", rule("Nshop.org", kWelcomeFrom, 0, 0), rule("Nshop.org")},
    };
    int subject = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The changed rule sits behind one that matches nothing, so the edit alters neither the
        // length of the list nor its first entry. Remembered searches must notice a change inside
        // a list of the same size.
        m_rules.assign({rule("Nnever.example"), c.before});
        // Each offer gets a new subject. Otherwise the second one could be refused as a repeat of
        // the first, and the result would not depend on the rules alone.
        const auto offer = [&] {
            return add("From: promo@shop.org\r\nTo: me@home.net\r\nSubject: " +
                       std::to_string(++subject) + "\r\n");
        };
        EXPECT_TRUE(offer());
        m_rules.modify([&](std::vector<AWelcomeRule>& rules) { rules[1] = c.after; });
        EXPECT_FALSE(offer());
        // Going back must work as well: a search remembered from the edited rule would wrongly
        // refuse this offer.
        m_rules.modify([&](std::vector<AWelcomeRule>& rules) { rules[1] = c.before; });
        EXPECT_TRUE(offer());
    }
}

TEST_F(CandidatesStoreTest, BrokenExpressionIsReportedOnce) {
    m_rules.assign({rule("Y(unclosed")});
    std::vector<std::string> skipped;
    // The store calls this with a text when it skips a rule, which lets the test count the
    // reports.
    const WelcomeSkipLog log = [&](const std::string& text) { skipped.push_back(text); };
    EXPECT_TRUE(m_store.AddCandidate(header(" a@x.org"), "1234", m_known, m_rules, log));
    // Another sender, so the offer is not a repeat. The broken rule is met a second time and
    // skipped without a second report.
    EXPECT_TRUE(m_store.AddCandidate(header(" b@x.org"), "1234", m_known, m_rules, log));
    EXPECT_EQ(skipped.size(), 1U);
}

TEST_F(CandidatesStoreTest, RecordKeepsTheFieldsAsTheyStand) {
    const std::string longSubject(200, 's');
    ASSERT_TRUE(
        add("From: \"Ann\"\t<ann@x.org>\r\nSender: list@x.org\r\nTo: me@home.net\r\n"
            "Subject: " +
                longSubject + "\r\n",
            "0042"));
    ASSERT_TRUE(m_store.changed());
    const auto records = m_store.snapshot();
    ASSERT_EQ(records.size(), 1U);
    const ACandidate& r = records.front();
    // The tab between name and address is gone, because a tab ends a field in the slot. The blank
    // after the colon stays.
    EXPECT_EQ(r.FromText, " \"Ann\"<ann@x.org>");
    EXPECT_EQ(r.SenderText, " list@x.org");
    EXPECT_EQ(r.ToText, " me@home.net");
    // The field is one blank and 200 letters, 201 bytes in all; the first 128 are kept.
    EXPECT_EQ(r.SubjectText, " " + std::string(127, 's'));
    EXPECT_EQ(r.CandAcountId, "0042");
    EXPECT_DOUBLE_EQ(r.CandDateReceived, m_now);
    EXPECT_EQ(r.CandState, kCandidateStateNone);
    // A new candidate is marked as appended and has slot number 0 until a flush gives it a place
    // in the file.
    EXPECT_TRUE(r.Appended);
    EXPECT_EQ(r.Recno, 0);
}

TEST_F(CandidatesStoreTest, FlushAndLoadRoundTrip) {
    ASSERT_TRUE(add(header(" Ann <ann@x.org>"), "0001"));
    ASSERT_TRUE(add(header(" Bob <bob@x.org>"), "0002"));
    ASSERT_TRUE(m_store.FlushCandidates());
    EXPECT_FALSE(m_store.changed());
    EXPECT_EQ(std::filesystem::file_size(file()), 2 * kSlot);

    const auto written = m_store.snapshot();
    ASSERT_EQ(written.size(), 2U);
    // The flush puts the new slot numbers into the records in memory, so later changes can be
    // written to the same slots.
    EXPECT_EQ(written[0].Recno, 1);
    EXPECT_EQ(written[1].Recno, 2);

    // A third one goes after the others without touching them.
    ASSERT_TRUE(add(header(" Cat <cat@x.org>"), "0003"));
    ASSERT_TRUE(m_store.FlushCandidates());
    EXPECT_EQ(m_store.snapshot()[2].Recno, 3);

    // A second store on the same file stands for the next start of the program.
    CandidatesStore reloaded(file(), m_options, m_ui, [this] { return m_now; });
    CandidateView view;
    reloaded.LoadCandidates(&view);
    const auto loaded = reloaded.snapshot();
    ASSERT_EQ(loaded.size(), 3U);
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(i);
        auto expected = m_store.snapshot()[i];
        EXPECT_EQ(loaded[i], expected);
    }
    ASSERT_EQ(view.rows.size(), 3U);
    EXPECT_EQ(view.rows[1].CandFromEMail, "Bob <bob@x.org>");
    EXPECT_TRUE(messages().empty());
}

TEST_F(CandidatesStoreTest, LoadCompactsWhenAThirdOfTheSlotsAreFree) {
    // `live` live slots followed by `deleted` deleted ones.
    const auto manySlots = [](int live, int deleted) {
        std::string content;
        for (int i = 0; i < live; ++i) {
            // The letters repeat after 26 slots with the same account, date and state, and all the
            // slots are still expected back: loading does not drop equal candidates.
            content += slot('0', std::string(1, static_cast<char>('a' + i % 26)), "0001");
        }
        for (int i = 0; i < deleted; ++i) {
            content += slot('1', "x", "0001");
        }
        return content;
    };
    const auto oneTo = [](std::int32_t count) {
        std::vector<std::int32_t> numbers;
        for (std::int32_t i = 1; i <= count; ++i) {
            numbers.push_back(i);
        }
        return numbers;
    };
    struct Case {
        const char* name;
        std::string content;
        bool compacted;
        std::vector<std::int32_t> recnos;
    };
    // Without compaction the records keep the numbers of their old places, gaps included: 1, 3, 4.
    // With it they are numbered anew from 1. Two free slots of five are 40% and compact, one of
    // four is 25% and does not. In the last case one of three is exactly a third, and that is
    // already enough.
    const std::array cases{
        Case{"3 live, 2 deleted",
             slot('0', "a", "0001") + slot('1', "x", "0001") + slot('0', "b", "0001") +
                 slot('1', "y", "0001") + slot('0', "c", "0001"),
             true,
             {1, 2, 3}},
        Case{"3 live, 1 deleted",
             slot('0', "a", "0001") + slot('1', "x", "0001") + slot('0', "b", "0001") +
                 slot('0', "c", "0001"),
             false,
             {1, 3, 4}},
        // 33 of 100 is just under a third; 34 of 100 is over it.
        Case{"67 live, 33 deleted", manySlots(67, 33), false, oneTo(67)},
        Case{"66 live, 34 deleted", manySlots(66, 34), true, oneTo(66)},
        Case{"blank slots count as free",
             slot('0', "a", "0001") + std::string(kSlot, ' ') + slot('0', "b", "0001"),
             true,
             {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The backup is the sign that compaction took place, so one left by the case before would
        // give a false answer.
        std::filesystem::remove(m_dir.path("Candidates.bak"));
        m_dir.write("Candidates.dat", c.content);
        CandidatesStore store(file(), m_options, m_ui, [this] { return m_now; });
        // The view is optional: with none the file is still read, and compacted where needed.
        store.LoadCandidates(nullptr);

        std::vector<std::int32_t> recnos;
        for (const auto& r : store.snapshot()) {
            recnos.push_back(r.Recno);
        }
        EXPECT_EQ(recnos, c.recnos);
        EXPECT_EQ(m_dir.exists("Candidates.bak"), c.compacted);
        const std::string after = m_dir.read("Candidates.dat");
        if (c.compacted) {
            EXPECT_EQ(after.size(), c.recnos.size() * kSlot);
            // The backup holds the file as it was before compaction, freed slots included.
            EXPECT_EQ(m_dir.read("Candidates.bak"), c.content);
        } else {
            EXPECT_EQ(after, c.content);
        }
        // The slot numbers point at the records' own slots.
        for (const auto& r : store.snapshot()) {
            // The first three bytes of a live slot here are the flag, a tab and the one-letter
            // From text. For slot 3 they start at 2 * kSlot.
            EXPECT_EQ(after.substr(static_cast<std::size_t>(r.Recno - 1) * kSlot, 3),
                      "0\t" + r.FromText);
        }
    }
    EXPECT_TRUE(messages().empty());
}

// One bad slot of five is below a third, so the file is not compacted and the slot keeps its place
// for the checks below.
TEST_F(CandidatesStoreTest, BadSlotIsReportedAndWrittenBackAsFree) {
    std::string bad = "0 no tabs at all";
    bad.resize(kSlot, ' ');
    const std::string content = slot('0', "a", "0001") + slot('0', "b", "0001") + bad +
                                slot('0', "c", "0001") + slot('0', "d", "0001");
    m_dir.write("Candidates.dat", content);

    CandidateView view;
    m_store.LoadCandidates(&view);

    // The message counts slots from 1, so the one at index 2 is reported as number 3.
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Bad format of \"Candidates to Known\" file.\r\nRecord will be "
                              "deleted. Error in line № 3"});
    const std::string after = m_dir.read("Candidates.dat");
    ASSERT_EQ(after.size(), content.size());
    // Only the flag has to change for a slot to become free; the file keeps its length.
    EXPECT_EQ(after[2 * kSlot], '1');
    EXPECT_EQ(after.substr(0, 2 * kSlot), content.substr(0, 2 * kSlot));
    EXPECT_EQ(view.rows.size(), 4U);
    // Loading has written the repair itself, so nothing is left for a flush.
    EXPECT_FALSE(m_store.changed());

    // At the next start the freed slot is dropped like any other.
    CandidatesStore again(file(), m_options, m_ui, [this] { return m_now; });
    again.LoadCandidates(nullptr);
    EXPECT_EQ(again.snapshot().size(), 4U);
    // Both stores report to the same interface, so the count of 1 shows that the second load was
    // silent: a slot marked deleted is not reported as bad.
    EXPECT_EQ(messages().size(), 1U);
}

TEST_F(CandidatesStoreTest, ExpiresAfterTheLifeTimeAtTheDayBoundary) {
    const DayNumber day = toDayNumber(2026, 3, 10);
    struct Case {
        const char* name;
        DayNumber taken;
        DayNumber now;
        int lifeTime;
        bool kept;
    };
    // Age is the difference of whole days, and a candidate goes once it exceeds the life time.
    // Taken on day 0 at 10:00 with a life time of 7, it is kept through the end of day 7 and gone
    // at 00:01 of day 8. Hours do not count: midnight of day 0 to day 7.5 is more than seven full
    // days and is kept, while 0.9 to 2.0 is only 1.1 days, but two dates apart, and is not.
    const std::array cases{
        Case{"taken at 10:00, day + 7 at 23:59", day + 10.0 / 24, day + 7 + 0.999, 7, true},
        Case{"taken at 10:00, day + 8 at 00:01", day + 10.0 / 24, day + 8 + 0.001, 7, false},
        Case{"taken at midnight, day + 7", day, day + 7.5, 7, true},
        Case{"life time 1, next day", day + 0.9, day + 1.2, 1, true},
        Case{"life time 1, two days on", day + 0.9, day + 2.0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_options.incoming.CandidatesLifeTime = c.lifeTime;
        CandidatesStore store(m_dir.path("expiry.dat"), m_options, m_ui, [this] { return m_now; });
        m_now = c.taken;
        ASSERT_TRUE(store.AddCandidate(header(" a@x.org"), "0001", m_known, m_rules));
        // Clears the changed mark set by the addition, so the check below sees only what the
        // expiry does.
        ASSERT_TRUE(store.FlushCandidates());
        m_now = c.now;
        store.ExpireCandidates();
        // An expired record stays in memory as not live, so front() still finds it.
        EXPECT_EQ(store.snapshot().front().live(), c.kept);
        EXPECT_EQ(store.changed(), !c.kept);
        std::filesystem::remove(m_dir.path("expiry.dat"));
    }
}

TEST_F(CandidatesStoreTest, LoadDropsExpiredCandidatesFromFileAndView) {
    m_now = 46000.5;
    ASSERT_TRUE(add(header(" old@x.org")));
    m_now = 46005.5;
    ASSERT_TRUE(add(header(" new@x.org")));
    ASSERT_TRUE(m_store.FlushCandidates());

    m_now = 46008.5;  // the first is older than 7 days
    CandidatesStore reloaded(file(), m_options, m_ui, [this] { return m_now; });
    CandidateView view;
    reloaded.LoadCandidates(&view);
    // The expired slot is marked in the file during the load. Half of the slots are now free, yet
    // the mark is still there, so the need to compact was not judged again after the expiry.
    EXPECT_EQ(m_dir.read("Candidates.dat")[0], '1');
    EXPECT_FALSE(reloaded.changed());
    ASSERT_EQ(view.rows.size(), 1U);
    EXPECT_EQ(view.rows[0].CandFromEMail, "new@x.org");
}

TEST_F(CandidatesStoreTest, RemoveAccountCandidatesFreesOnlyThatAccountsSlots) {
    ASSERT_TRUE(add(header(" a@x.org"), "0001"));
    ASSERT_TRUE(add(header(" b@x.org"), "0002"));
    ASSERT_TRUE(add(header(" c@x.org"), "0001"));
    ASSERT_TRUE(m_store.FlushCandidates());
    CandidateView view;
    m_store.ShowCandidates(view);
    ASSERT_EQ(view.rows.size(), 3U);

    // The freed slots go to the file in this same call, so no flush is needed, and the rows of the
    // account leave the view too.
    m_store.RemoveAccountCandidates("0001", &view);

    const std::string content = m_dir.read("Candidates.dat");
    // Slots are freed in place: the length stays, and the slot of the other account does not move.
    ASSERT_EQ(content.size(), 3 * kSlot);
    EXPECT_EQ(content[0], '1');
    EXPECT_EQ(content[kSlot], '0');
    EXPECT_EQ(content[2 * kSlot], '1');
    ASSERT_EQ(view.rows.size(), 1U);
    EXPECT_EQ(view.rows[0].CandAcountId, "0002");
    EXPECT_FALSE(m_store.changed());
}

TEST_F(CandidatesStoreTest, ShowCandidatesDecodesAndCleansTheTexts) {
    ASSERT_TRUE(
        add("From: =?utf-8?B?0JDQvdC90LA=?= <ann@x.org>\r\nTo: me@home.net\r\n"
            "Subject: first\r\n second\r\n"));
    ASSERT_TRUE(add(header(" b@x.org")));
    // Not yet written: no slot number, no row.
    CandidateView view;
    m_store.ShowCandidates(view);
    // A row is identified by its slot number, and both candidates still have 0.
    EXPECT_TRUE(view.rows.empty());

    ASSERT_TRUE(m_store.FlushCandidates());
    m_store.ShowCandidates(view);
    ASSERT_EQ(view.rows.size(), 2U);
    EXPECT_EQ(view.rows[0].CandRecno, 1);
    // The record keeps the encoded header text; decoding to UTF-8 happens only on the way to the
    // row.
    EXPECT_EQ(view.rows[0].CandFromEMail, "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 <ann@x.org>");
    // The subject was folded over two lines, and the line break and the blank after it become one
    // blank.
    EXPECT_EQ(view.rows[0].CandSubject, "first second");
    EXPECT_EQ(view.rows[0].CandToEMail, "me@home.net");
    EXPECT_EQ(view.rows[0].CandState, kCandidateStateNone);

    // A second show updates rows in place and clears their changed flags.
    view.rows[1].CandFlagChanged = true;
    view.rows[1].CandSubject = "edited";
    // Rows are matched by slot number, so their count stays at two. Edited texts are overwritten
    // from the record, as the store takes only states from a view.
    m_store.ShowCandidates(view);
    ASSERT_EQ(view.rows.size(), 2U);
    EXPECT_FALSE(view.rows[1].CandFlagChanged);
    EXPECT_EQ(view.rows[1].CandSubject, "Hello");
}

TEST_F(CandidatesStoreTest, TakeCandidateStatesCopiesOnlyChangedRows) {
    for (const char* from : {" a@x.org", " b@x.org", " c@x.org", " d@x.org", " e@x.org"}) {
        ASSERT_TRUE(add(header(from)));
    }
    ASSERT_TRUE(m_store.FlushCandidates());
    CandidateView view;
    m_store.ShowCandidates(view);
    ASSERT_EQ(view.rows.size(), 5U);

    struct Case {
        std::optional<std::int32_t> state;
        bool flagged;
        std::int32_t expectedState;
        const char* indicator;
    };
    // Case i is laid over row i, and the rows stand in the order in which the candidates were
    // added.
    const std::array cases{
        Case{kCandidateStateKnown, true, kCandidateStateKnown, "K"},
        Case{kCandidateStateRule, true, kCandidateStateRule, "R"},
        Case{kCandidateStateBlocked, true, kCandidateStateBlocked, "B"},
        Case{kCandidateStateSpam, false, kCandidateStateNone, "S"},  // not flagged: not taken
        Case{std::nullopt, true, kCandidateStateNone, ""},           // empty: nothing to take
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        view.rows[i].CandState = cases[i].state;
        view.rows[i].CandFlagChanged = cases[i].flagged;
    }
    m_store.TakeCandidateStates(view);
    EXPECT_TRUE(m_store.changed());

    const auto records = m_store.snapshot();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].CandState, cases[i].expectedState);
        // The letter comes from the row and not from the record: the unflagged row shows S
        // although its state was not taken.
        EXPECT_EQ(CandStateIndicator(view.rows[i]), cases[i].indicator);
        // Taking a state clears the flag of its row. The last row had no state to take, so its
        // flag stays set.
        EXPECT_EQ(view.rows[i].CandFlagChanged, i == 4);
    }

    // The states reach the file.
    ASSERT_TRUE(m_store.FlushCandidates());
    CandidatesStore reloaded(file(), m_options, m_ui, [this] { return m_now; });
    reloaded.LoadCandidates(nullptr);
    ASSERT_EQ(reloaded.snapshot().size(), 5U);
    EXPECT_EQ(reloaded.snapshot()[2].CandState, kCandidateStateBlocked);
}

TEST_F(CandidatesStoreTest, FailedFlushIsReportedAndKeepsTheChanges) {
    // A folder in place of the file makes opening fail without any change of access rights.
    std::filesystem::create_directory(file());  // cannot be opened as a file
    ASSERT_TRUE(add(header(" a@x.org")));
    EXPECT_FALSE(m_store.FlushCandidates());
    EXPECT_EQ(messages(), std::vector<std::string>{
                              "Can't save data about \"Candidates to Known\" list to file"});
    EXPECT_TRUE(m_store.changed());
    // A failed flush must leave the record marked as appended, or the next one would not know that
    // it still needs a slot.
    EXPECT_TRUE(m_store.snapshot().front().Appended);

    std::filesystem::remove(file());
    EXPECT_TRUE(m_store.FlushCandidates());
    // The failed attempt used up no slot number: the first successful write still gives 1.
    EXPECT_EQ(m_store.snapshot().front().Recno, 1);
    EXPECT_FALSE(m_store.changed());
}

TEST_F(CandidatesStoreTest, UnreadableFileIsReported) {
    std::filesystem::create_directory(file());
    m_store.LoadCandidates(nullptr);
    // The message gives the file name alone, without its folder.
    EXPECT_EQ(messages(), std::vector<std::string>{"Can't read data about \"Candidates to Known\" "
                                                   "list from file: Candidates.dat"});
    EXPECT_TRUE(m_store.snapshot().empty());
}

// Mail sessions share one store, so adding and flushing have to work from several threads at once.
// The lists, the options and the clock are only read while the threads run.
TEST_F(CandidatesStoreTest, SessionsAddWhileOthersFlush) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied, because the loop changes t while the thread is running.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string from =
                    " s" + std::to_string(t) + "-" + std::to_string(i) + "@x.org";
                EXPECT_TRUE(add(header(from), "000" + std::to_string(t)));
                // Each thread flushes after every tenth addition, 16 times in all, so flushes meet
                // the additions and flushes of other threads.
                if (i % 10 == 9) {
                    EXPECT_TRUE(m_store.FlushCandidates());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(m_store.FlushCandidates());

    const auto records = m_store.snapshot();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::set<std::int32_t> recnos;
    for (const auto& r : records) {
        recnos.insert(r.Recno);
    }
    // 160 different numbers with 1 as the lowest and 160 as the highest mean that each slot was
    // given out exactly once, with no gap.
    EXPECT_EQ(recnos.size(), records.size());
    EXPECT_EQ(*recnos.begin(), 1);
    EXPECT_EQ(*recnos.rbegin(), kThreads * kPerThread);

    CandidatesStore reloaded(file(), m_options, m_ui, [this] { return m_now; });
    reloaded.LoadCandidates(nullptr);
    // Comparing the whole lists also checks the order: candidates in memory stand in the order of
    // their slots.
    EXPECT_EQ(reloaded.snapshot(), records);
}

}  // namespace
}  // namespace kestrova
