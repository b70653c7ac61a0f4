/*
 * Drives the quarantine upkeep steps of a mail check against lists held in memory and files under
 * the fixture's data directory. A test builds records, stores them as the quarantine list, adds
 * work items for the messages on the server, runs the step and compares record states, work item
 * marks, headers, files and log lines. Most tests run a table of cases keyed by unique id, and
 * addresses and header texts are derived from that id, so an outcome can be traced to its case.
 * The size limit tests that delete something run ApplyQuarantineStates first, because its marks
 * and the byte count it returns are what EnforceQuarantineSize works from.
 */
#include "pop3/quarantine_upkeep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/texts/blocklist_logs_trash.h"
#include "core/texts/pop3.h"
#include "lists/trash.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/quarantine_record.h"
#include "pop3/work_marks.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
namespace tl = texts::log;

constexpr DayNumber kToday = 46000;  // the fixture's clock stands at noon of this day
// Differs from any text storedHeaderOf gives, so comparing a work item's header tells whether the
// stored header replaced the listed one.
constexpr std::string_view kServerHeader = "Subject: as listed\r\n";

// Being unique per uid, the address lets a test find the trash entry, block list entry or log line
// that belongs to one case.
std::string senderOf(const std::string& uid) {
    return uid + "@sender.example";
}

// Ends without the blank line that closes a header. record() adds that line to the file, and the
// tests expect it to be gone again once the header is in a work item.
std::string storedHeaderOf(const std::string& uid) {
    return "From: " + senderOf(uid) + "\r\nSubject: stored " + uid + "\r\n";
}

// Expected log lines are the fixed text followed directly by its subject, which is a sender
// address or, for the size shortfall, the account name.
std::string logLine(std::string_view text, const std::string& subject) {
    return std::string(text) + subject;
}

// Every list of a mail check for account 0 ("Test", "0001"), a second account "0002",
// and a session of account 0 whose work list the test fills.
class Upkeep : public test::IncomingListsFixture {
  public:
    Upkeep() {
        accounts[1].Name = "Other";
        accounts[1].AccountId = "0002";
        state.AccountIndex = 0;
    }

    // A live record for message `uid` with its header and challenge files stored.
    AKarantinMsg record(const std::string& uid, char msgState,
                        const std::string& account = "0001") {
        // The record is returned by value and is not in the quarantine until put() stores it, so a
        // test can alter it first and keep the copy to compare with afterwards.
        AKarantinMsg r;
        r.Recno = ++m_recno;
        r.AccountId = account;
        r.UniqueId = uid;
        r.ChallengeId = "TMP000001";
        r.SenderAddress = senderOf(uid);
        r.ReplyAddress = r.SenderAddress;
        r.MsgState = msgState;
        r.MessageSize = 1000;
        // Admitted yesterday with 30 days to live, a record does not expire unless the test
        // changes its dates or life time.
        r.KarantinLifeTime = 30;
        r.KarantinDate = kToday - 1;
        // Account and Recno make the names distinct even when two records share a unique id or
        // have an empty one.
        r.FileName = "msg" + account + "_" + std::to_string(r.Recno) + "_1.eml";
        r.ChallengeFileName = "chl" + account + "_" + std::to_string(r.Recno) + "_1.eml";
        data.write("quarantine/" + r.FileName, storedHeaderOf(uid) + "\r\n");
        data.write("quarantine/" + r.ChallengeFileName, "challenge\r\n");
        return r;
    }

    // Appends a work item and returns a reference into the vector. The next call may reallocate
    // the list and leave that reference dangling, so use it before adding another message.
    AWorkMsg& message(const std::string& uid, int size = 1000) {
        AWorkMsg m;
        // Server numbers count from 1 in list order: the first message gets 0 + 1 = 1.
        m.ServerNumber = static_cast<int>(state.WorkList.size()) + 1;
        m.UniqueId = uid;
        m.Header = std::string(kServerHeader);
        m.Size = size;
        state.WorkList.push_back(std::move(m));
        return state.WorkList.back();
    }

    // Replaces the whole list, so one call has to bring all the records of a test. The guard is
    // held while the list is written.
    void put(std::vector<AKarantinMsg> records) {
        const auto guard = quarantine.lock();
        quarantine.records() = std::move(records);
    }

    std::vector<AKarantinMsg> records() const { return quarantine.snapshot(); }

    // Returns the first match whatever its account or deleted state, so where two records share an
    // id their order in put() decides which one is seen. With no match the test is marked as
    // failed and goes on with a default record.
    AKarantinMsg recordOf(const std::string& uid) const {
        for (const auto& r : records()) {
            if (r.UniqueId == uid) {
                return r;
            }
        }
        ADD_FAILURE() << "no record " << uid;
        return {};
    }

    // Needs at least one work item, because a failed search reports the failure and then returns
    // the front item to have something to refer to.
    AWorkMsg& workOf(const std::string& uid) {
        for (auto& m : state.WorkList) {
            if (m.UniqueId == uid) {
                return m;
            }
        }
        ADD_FAILURE() << "no work item " << uid;
        return state.WorkList.front();
    }

    // Keeps the order of the queue, so tests can check the sequence of lines as well as their text
    // and importance.
    std::vector<std::pair<LogImportance, std::string>> logged() const {
        std::vector<std::pair<LogImportance, std::string>> lines;
        for (const MailLogEntry& entry : logs.incoming().queued()) {
            lines.emplace_back(static_cast<LogImportance>(entry.importance), entry.text);
        }
        return lines;
    }

    // Without the check for an empty name, a record that has no file would test the quarantine
    // directory itself, which exists.
    bool quarantineFile(const std::string& name) const {
        return !name.empty() && data.exists("quarantine/" + name);
    }

    TPOP3ConnectionState state;

  private:
    std::int32_t m_recno = 0;
};

// Gathers the five flags of a work item into one comparable value, so a single EXPECT_EQ checks
// the flag that should be set and also that the other four are not.
struct Marks {
    bool held = false;
    bool visible = false;
    bool remove = false;
    bool awaiting = false;
    bool secondPage = false;
    bool operator==(const Marks&) const = default;
};

Marks marksOf(const AWorkMsg& m) {
    return {m.Held, m.Visible, m.Delete, m.AwaitingUser, m.SecondPage};
}

// The reverse of marksOf, used to give an item stale flags before a step runs.
void setMarks(AWorkMsg& m, const Marks& marks) {
    m.Held = marks.held;
    m.Visible = marks.visible;
    m.Delete = marks.remove;
    m.AwaitingUser = marks.awaiting;
    m.SecondPage = marks.secondPage;
}

// GoogleTest finds this operator through the namespace of Marks and prints the flags by name when
// a comparison fails, so it has to stay in the same namespace as the type.
std::ostream& operator<<(std::ostream& out, const Marks& m) {
    return out << "held " << m.held << " visible " << m.visible << " delete " << m.remove
               << " awaiting " << m.awaiting << " second page " << m.secondPage;
}

// The fields not named stay false, so equality with one of these constants also rules out the
// other marks.
constexpr Marks kHeld{.held = true};
constexpr Marks kVisible{.visible = true};
constexpr Marks kDelete{.remove = true};
constexpr Marks kSecondPage{.secondPage = true};
constexpr Marks kNone{};

TEST(ReconcileQuarantine, FoundMessagesFollowTheirRecordsState) {
    struct Case {
        char state;
        char after;
        Marks marks;
        // True when the work item should end up with the header from the quarantine file, false
        // when it keeps the one the server listed.
        bool storedHeader;
        // True when the sender should appear among the candidates of account "0001".
        bool candidate;
    };
    // States '3' and '8' make the message visible and '4' and '7' delete it; the other seven keep
    // it held. On the way '3' moves on to '8' and '4' to '7', while a record already at '8' or '7'
    // gives the same result again without changing state.
    const std::vector<Case> cases{
        {'3', '8', kVisible, true, true}, {'8', '8', kVisible, true, true},
        {'4', '7', kDelete, true, false}, {'7', '7', kDelete, true, false},
        {'0', '0', kHeld, false, false},  {'1', '1', kHeld, false, false},
        {'2', '2', kHeld, false, false},  {'5', '5', kHeld, false, false},
        {'6', '6', kHeld, false, false},  {'9', '9', kHeld, false, false},
        {'D', 'D', kHeld, false, false},
    };
    Upkeep u;
    std::vector<AKarantinMsg> records;
    for (const Case& c : cases) {
        const std::string uid = std::string("uid-") + c.state;
        records.push_back(u.record(uid, c.state));
        u.message(uid);
    }
    u.put(records);

    ReconcileQuarantine(u.lists, u.state);

    const auto candidates = u.candidates.snapshot();
    // Searches for the address inside FromText, since the field may hold more than the bare
    // address, and requires the session's account id.
    const auto offered = [&candidates](const std::string& address) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const ACandidate& c) {
            return c.FromText.find(address) != std::string::npos && c.CandAcountId == "0001";
        });
    };
    for (const Case& c : cases) {
        const std::string uid = std::string("uid-") + c.state;
        SCOPED_TRACE(uid);
        const AKarantinMsg r = u.recordOf(uid);
        EXPECT_TRUE(r.isLive());
        EXPECT_EQ(r.MsgState, c.after);
        EXPECT_EQ(marksOf(u.workOf(uid)), c.marks);
        EXPECT_EQ(u.workOf(uid).Header, c.storedHeader ? storedHeaderOf(uid) : kServerHeader);
        EXPECT_EQ(offered(senderOf(uid)), c.candidate);
        // The files stay even for a record that deletes its message. They go once the message is
        // missing from the server, as the test of vanished messages shows for '7'.
        EXPECT_TRUE(u.quarantineFile(r.FileName));
    }
    EXPECT_TRUE(u.logged().empty());
}

// A missing file costs the message nothing but its stored header: the record still moves from '3'
// to '8' and the message still becomes visible.
TEST(ReconcileQuarantine, AStoredHeaderThatCannotBeReadLeavesTheListedOne) {
    Upkeep u;
    AKarantinMsg released = u.record("gone-file", '3');
    fs::remove(u.data.dir().quarantine() / released.FileName);
    u.put({released});
    u.message("gone-file");

    ReconcileQuarantine(u.lists, u.state);

    EXPECT_EQ(u.workOf("gone-file").Header, kServerHeader);
    EXPECT_EQ(marksOf(u.workOf("gone-file")), kVisible);
    EXPECT_EQ(u.recordOf("gone-file").MsgState, '8');
}

TEST(ReconcileQuarantine, RecordWhoseMessageLeftTheServerGoesWithItsFiles) {
    struct Case {
        char state;
        bool reported;  // trash copy of the stored header and a High log line
    };
    // The seven reported states are those in which the message was still waiting in quarantine.
    // For '3', '4', '7' and '8' it had already been released or condemned, so its absence is
    // expected and the record goes without a trash copy or log line.
    const std::vector<Case> cases{
        {'0', true}, {'1', true},  {'2', true},  {'5', true},  {'6', true},  {'9', true},
        {'D', true}, {'3', false}, {'4', false}, {'7', false}, {'8', false},
    };
    Upkeep u;
    std::vector<AKarantinMsg> records;
    for (const Case& c : cases) {
        records.push_back(u.record(std::string("gone-") + c.state, c.state));
    }
    u.put(records);
    // An unrelated message keeps the work list from being empty, and its flags are checked at the
    // end to show that no vanished record claimed it.
    u.message("someone-else");

    ReconcileQuarantine(u.lists, u.state);

    std::set<std::string> trashed;
    for (const TrashEntry& entry : ListTrashEntries(u.data.dir())) {
        trashed.insert(entry.FromField);
    }
    const auto lines = u.logged();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string uid = std::string("gone-") + c.state;
        SCOPED_TRACE(uid);
        const AKarantinMsg r = u.recordOf(uid);
        // The record stays in the list, no longer live and flagged as modified; it is not erased
        // from the vector.
        EXPECT_FALSE(r.isLive());
        EXPECT_TRUE(r.Modified);
        // The file names come from the copies made before the run, so the check does not depend on
        // what the step leaves in the record's name fields.
        EXPECT_FALSE(u.quarantineFile(records[i].FileName));
        EXPECT_FALSE(u.quarantineFile(records[i].ChallengeFileName));
        EXPECT_EQ(trashed.contains(senderOf(uid)), c.reported);
        const std::pair line{LogImportance::High,
                             logLine(tl::kQuarantineMessageNotInMailbox, senderOf(uid))};
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.reported ? 1 : 0);
    }
    // Seven of the eleven cases are reported. The exact count shows that no entry came from a
    // sender outside the table.
    EXPECT_EQ(trashed.size(), 7U);
    EXPECT_TRUE(u.quarantine.changed());
    EXPECT_TRUE(isUndecided(u.workOf("someone-else")));
}

// With no header file there is nothing to copy to the trash, but the record is still deleted and
// the loss still gives its one log line.
TEST(ReconcileQuarantine, VanishedRecordWithoutHeaderFileIsStillReported) {
    Upkeep u;
    AKarantinMsg r = u.record("no-file", '1');
    fs::remove(u.data.dir().quarantine() / r.FileName);
    u.put({r});
    u.message("someone-else");

    ReconcileQuarantine(u.lists, u.state);

    EXPECT_FALSE(u.recordOf("no-file").isLive());
    EXPECT_TRUE(ListTrashEntries(u.data.dir()).empty());
    EXPECT_EQ(u.logged().size(), 1U);
}

TEST(ReconcileQuarantine, OtherAccountsAndEmptyUniqueIdsMatchNothing) {
    Upkeep u;
    AKarantinMsg other = u.record("shared", '1', "0002");
    AKarantinMsg blank = u.record("", '1');
    AKarantinMsg mine = u.record("mine", '1');
    AKarantinMsg dropped = u.record("dropped", '1');
    // This record was deleted before the run. It must come out unchanged, not be processed a
    // second time.
    dropped.Deleted = '1';
    u.put({other, blank, dropped, mine});
    u.message("shared");
    u.message("");
    u.message("mine");
    std::vector<std::pair<int, int>> progress;

    ReconcileQuarantine(u.lists, u.state,
                        [&progress](int i, int n) { progress.emplace_back(i, n); });

    // Positions match the order given to put(), because the step neither removes nor moves
    // entries: 0 is the other account's, 1 the blank id, 2 the deleted one and 3 the match.
    const auto after = u.records();
    EXPECT_EQ(after[0], other) << "a record of another account is left alone";
    EXPECT_TRUE(isUndecided(u.state.WorkList[0]));
    // The work list does hold a message with an empty id, yet the two are not paired. The record
    // is therefore treated as one whose message has left the server.
    EXPECT_FALSE(after[1].isLive()) << "an empty unique id finds no message";
    EXPECT_TRUE(isUndecided(u.state.WorkList[1]));
    EXPECT_EQ(after[2], dropped);
    EXPECT_TRUE(after[3].isLive());
    EXPECT_EQ(marksOf(u.state.WorkList[2]), kHeld);
    // Progress counts from 1 up to the total, so the last call reports 3 of 3.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

// The first message already carries a mark and is passed over, the second takes the record's
// decision, and the third stays undecided because one record settles one message.
TEST(ReconcileQuarantine, TakesTheFirstUndecidedMessageWithTheId) {
    Upkeep u;
    u.put({u.record("twice", '4')});
    u.message("twice").Visible = true;
    u.message("twice");
    u.message("twice");

    ReconcileQuarantine(u.lists, u.state);

    EXPECT_EQ(marksOf(u.state.WorkList[0]), kVisible);
    EXPECT_EQ(marksOf(u.state.WorkList[1]), kDelete);
    EXPECT_TRUE(isUndecided(u.state.WorkList[2]));
}

TEST(BlockUnansweredSenders, BlocksSendersSilentLongerThanTheBlockTime) {
    struct Case {
        const char* uid;
        const char* account;
        char challengeSent;
        DayNumber sentDate;
        char state;
        bool blocked;
    };
    // AddToBlockTime 7: a challenge sent on day kToday - 8 has had its seven days.
    const std::vector<Case> cases{
        {"silent-8-days", "0001", '1', kToday - 8, '1', true},
        {"silent-7-days", "0001", '1', kToday - 7, '1', false},
        {"other-account", "0002", '1', kToday - 30, '1', true},
        {"never-challenged", "0001", '0', kToday - 30, '0', false},
        {"being-deleted", "0001", '1', kToday - 30, '4', true},
        {"marked", "0001", '1', kToday - 30, 'D', true},
        {"answered-released", "0001", '1', kToday - 30, '3', false},
        {"answered-shown", "0001", '1', kToday - 30, '6', false},
        {"answered-delivered", "0001", '1', kToday - 30, '8', false},
    };
    Upkeep u;
    u.options.challenge.AddToBlockTime = 7;
    u.options.challenge.DeleteFromBlockTime = 60;
    std::vector<AKarantinMsg> records;
    for (const Case& c : cases) {
        AKarantinMsg r = u.record(c.uid, c.state, c.account);
        r.ChallengeSent = c.challengeSent;
        r.ChellengeSentDate = c.sentDate;
        records.push_back(r);
    }
    u.put(records);

    BlockUnansweredSenders(u.lists);

    const auto entries = u.blockList.snapshot();
    const auto lines = u.logged();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const ABlockList& e) {
            return e.AddressField == senderOf(c.uid);
        });
        // This has to be an ASSERT: the checks below dereference the entry, which would be the end
        // iterator if a sender due for blocking were missing.
        ASSERT_EQ(entry != entries.end(), c.blocked);
        const std::pair line{LogImportance::Medium,
                             logLine(tl::kQuarantineSenderBlocked, senderOf(c.uid))};
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.blocked ? 1 : 0);
        if (c.blocked) {
            EXPECT_EQ(entry->CommentField, texts::stored::kBlockCommentAutomatic);
            // The entry is dated with the whole day although the clock stands at noon. With
            // DeleteFromBlockTime 60 it runs from 46000 to 46060.
            EXPECT_EQ(entry->CreatedDateField, kToday);
            EXPECT_EQ(entry->WillBeDeleteDateField, kToday + 60);
        }
    }
    EXPECT_EQ(u.records(), records) << "records are not changed";
}

// Two reasons for doing nothing are tried with a record that would otherwise be blocked, its
// challenge being 100 days old: the option is off, or the sender is already listed.
TEST(BlockUnansweredSenders, NothingWhenOffOrAlreadyBlocked) {
    for (const bool autoAdd : {false, true}) {
        SCOPED_TRACE(autoAdd ? "already blocked" : "automatic blocking off");
        Upkeep u;
        u.options.challenge.AutoAddToBlockList = autoAdd;
        if (autoAdd) {
            const auto guard = u.blockList.lock();
            u.blockList.modify([](std::vector<ABlockList>& entries) {
                // Upper case and surrounding blanks differ from the record's address on purpose.
                // The entry must still count as the same sender, so the list stays at one entry.
                entries.push_back({" SILENT@sender.example ", "by hand", 1, 2});
            });
        }
        AKarantinMsg r = u.record("silent", '1');
        r.ChallengeSent = '1';
        r.ChellengeSentDate = kToday - 100;
        u.put({r});

        BlockUnansweredSenders(u.lists);

        EXPECT_EQ(u.blockList.snapshot().size(), autoAdd ? 1U : 0U);
        EXPECT_TRUE(u.logged().empty());
    }
}

// A life time ends with a whole day, not at the hour of admission: a record expires once the day
// of its start plus its life lies before today. Unchallenged records start at KarantinDate and
// challenged ones at the date of the challenge.
TEST(ExpireQuarantine, LifeTimeRunsOutByTheWholeDay) {
    struct Case {
        const char* name;
        char state;
        char challengeSent;
        DayNumber sentDate;
        DayNumber admitted;
        std::int32_t life;
        // When on, an expired record is first marked 'D' and its message kept hidden; when off,
        // the record goes straight to '4' and its message is deleted.
        bool safeDelete;
        // The life a record gets when it is marked. A value of 0 gives one day, as the case with
        // state '9' shows.
        int safeDays;
        const char* account;
        // When false, the work list holds a message with a different id instead, so the record
        // finds no match.
        bool inMailbox;
        char after;
        // Marking overwrites the record's life with the mark's life, for example 30 becomes 1.
        // Deleting with safe delete off leaves it at 30.
        std::int32_t lifeAfter;
        Marks marks;
        // Expected texts in the order they are queued. One run can give two when a record is
        // marked and then deleted.
        std::vector<std::string_view> logs;
    };
    // 15:00 as a fraction of a day, 15 / 24. Admitted at 45969.625 with life 30, a record ends on
    // day 45999 and has expired; admitted at 45970.625 it ends on day 46000, which is today, and
    // is still held.
    const DayNumber at15 = 0.625;
    // An unchallenged record can pass both stages in one run. In the first case marking sets the
    // life to 1, the end 45969.625 + 1 is long past, and the record goes on to '4'. A challenged
    // record takes one stage per run: sent 31 days ago it stops at 'D', and one already at 'D'
    // goes to '4' with the ordinary expiry text. Expired records without a matching message of the
    // session's account are logged but keep their state, so they are logged again while that
    // lasts.
    const std::vector<Case> cases{
        {"admitted at 15:00 31 days ago: marked and deleted in one run",
         '0',
         '0',
         0,
         kToday - 31 + at15,
         30,
         true,
         1,
         "0001",
         true,
         '4',
         1,
         kDelete,
         {tl::kQuarantineLifeExpired, tl::kMarkedQuarantineLifeExpired}},
        {"admitted at 15:00 30 days ago: still held",
         '0',
         '0',
         0,
         kToday - 30 + at15,
         30,
         true,
         1,
         "0001",
         true,
         '0',
         30,
         kNone,
         {}},
        {"admitted at 10:00 30 days ago: runs out with tomorrow, not at noon today",
         '0',
         '0',
         0,
         kToday - 30 + 10.0 / 24,
         30,
         true,
         1,
         "0001",
         true,
         '0',
         30,
         kNone,
         {}},
        {"safe delete off: deleted at once",
         '0',
         '0',
         0,
         kToday - 31 + at15,
         30,
         false,
         1,
         "0001",
         true,
         '4',
         30,
         kDelete,
         {tl::kQuarantineLifeExpired}},
        {"put off, longer mark life: marked and kept hidden",
         '5',
         '0',
         0,
         kToday - 0.5,
         0,
         true,
         3,
         "0001",
         true,
         'D',
         3,
         kHeld,
         {tl::kQuarantineLifeExpired}},
        {"stored by user, mark life 0 counts as one day",
         '9',
         '0',
         0,
         kToday - 0.75,
         0,
         true,
         0,
         "0001",
         true,
         'D',
         1,
         kHeld,
         {tl::kQuarantineLifeExpired}},
        {"marked record past its life",
         'D',
         '0',
         0,
         kToday - 10,
         1,
         true,
         1,
         "0001",
         true,
         '4',
         1,
         kDelete,
         {tl::kMarkedQuarantineLifeExpired}},
        {"marked record within its life",
         'D',
         '0',
         0,
         kToday - 0.5,
         1,
         true,
         1,
         "0001",
         true,
         'D',
         1,
         kNone,
         {}},
        {"unchallenged blocked state has no life time",
         '2',
         '0',
         0,
         kToday - 100,
         30,
         true,
         1,
         "0001",
         true,
         '2',
         30,
         kNone,
         {}},
        {"challenged: measured from the challenge",
         '1',
         '1',
         kToday - 31,
         kToday - 100,
         30,
         true,
         1,
         "0001",
         true,
         'D',
         1,
         kHeld,
         {tl::kQuarantineLifeExpired}},
        {"challenged 30 days ago: still held",
         '1',
         '1',
         kToday - 30,
         kToday - 100,
         30,
         true,
         1,
         "0001",
         true,
         '1',
         30,
         kNone,
         {}},
        {"challenged and marked: deleted",
         'D',
         '1',
         kToday - 10,
         kToday - 100,
         1,
         true,
         1,
         "0001",
         true,
         '4',
         1,
         kDelete,
         {tl::kQuarantineLifeExpired}},
        {"challenged, answered and released: left to be delivered",
         '8',
         '1',
         kToday - 100,
         kToday - 100,
         30,
         true,
         1,
         "0001",
         true,
         '8',
         30,
         kNone,
         {}},
        {"challenged, answered and shown to the user: left",
         '6',
         '1',
         kToday - 100,
         kToday - 100,
         30,
         true,
         1,
         "0001",
         true,
         '6',
         30,
         kNone,
         {}},
        {"message not in the mailbox: logged only",
         '0',
         '0',
         0,
         kToday - 40,
         30,
         true,
         1,
         "0001",
         false,
         '0',
         30,
         kNone,
         {tl::kQuarantineLifeExpired}},
        {"record of another account: its message is not looked for",
         '0',
         '0',
         0,
         kToday - 40,
         30,
         true,
         1,
         "0002",
         true,
         '0',
         30,
         kNone,
         {tl::kQuarantineLifeExpired}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Upkeep u;
        u.options.incoming.EnableSafeDelete = c.safeDelete;
        u.options.incoming.SafeDeleteDays = c.safeDays;
        AKarantinMsg r = u.record("msg", c.state, c.account);
        r.ChallengeSent = c.challengeSent;
        r.ChellengeSentDate = c.sentDate;
        r.KarantinDate = c.admitted;
        r.KarantinLifeTime = c.life;
        u.put({r});
        u.message(c.inMailbox ? "msg" : "another");

        ExpireQuarantine(u.lists, u.state);

        const AKarantinMsg after = u.records().front();
        EXPECT_EQ(after.MsgState, c.after);
        EXPECT_EQ(after.KarantinLifeTime, c.lifeAfter);
        // The record is flagged as modified exactly when its state moved, so a case that was
        // merely logged leaves it unflagged.
        EXPECT_EQ(after.Modified, c.after != c.state);
        const AWorkMsg& m = u.state.WorkList.front();
        EXPECT_EQ(marksOf(m), c.marks);
        // The stored header is loaded for a message that was marked or deleted; an item left alone
        // keeps the listed one.
        EXPECT_EQ(m.Header, c.after != c.state ? storedHeaderOf("msg") : kServerHeader);
        std::vector<std::pair<LogImportance, std::string>> expected;
        for (const auto text : c.logs) {
            expected.emplace_back(LogImportance::Medium, logLine(text, senderOf("msg")));
        }
        EXPECT_EQ(u.logged(), expected);
    }
}

TEST(ExpireQuarantine, ExpiredMessageKeepsACopyUnlessOthersAreDeletedWithout) {
    struct Case {
        const char* deleteOthers;
        bool headerFile;
        bool saveCopy;
        std::string header;
    };
    // DeleteOthers "S" and "M" ask for a copy of the expired message and "D" does not; the message
    // is deleted in all the cases. When the header file is missing the item ends with an empty
    // header, unlike in ReconcileQuarantine, where the listed header stays.
    const std::vector<Case> cases{
        {"S", true, true, storedHeaderOf("old")},
        {"M", true, true, storedHeaderOf("old")},
        {"D", true, false, storedHeaderOf("old")},
        {"S", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deleteOthers) + (c.headerFile ? " with file" : " no file"));
        Upkeep u;
        u.options.incoming.DeleteOthers = c.deleteOthers;
        // With safe delete off the record is deleted directly, so the outcome does not depend on
        // the life of a mark.
        u.options.incoming.EnableSafeDelete = false;
        AKarantinMsg r = u.record("old", '0');
        r.KarantinDate = kToday - 40;
        if (!c.headerFile) {
            fs::remove(u.data.dir().quarantine() / r.FileName);
        }
        u.put({r});
        // Starts as false, so a true value afterwards must have been set by the step.
        u.message("old").SaveCopy = false;

        ExpireQuarantine(u.lists, u.state);

        EXPECT_EQ(u.state.WorkList.front().SaveCopy, c.saveCopy);
        EXPECT_EQ(u.state.WorkList.front().Header, c.header);
        EXPECT_TRUE(u.state.WorkList.front().Delete);
    }
}

TEST(RefetchQuarantineHeaders, StoresHeadersOfHeldRecordsThatHaveNone) {
    struct Case {
        const char* uid;
        char state;
        const char* account;
        bool hasFile;
        bool inMailbox;
        bool fetchFails;
        // Whether the server should be asked for this message at all. A failed fetch is asked but
        // not stored.
        bool asked;
        bool stored;
    };
    // A header is fetched for states '0', '1', '2' and '6' when the record has no file, belongs to
    // the session's account and has its message in the mailbox. The cases after the eleven states
    // break one of these conditions at a time, or let the fetch fail.
    const std::vector<Case> cases{
        {"s0", '0', "0001", false, true, false, true, true},
        {"s1", '1', "0001", false, true, false, true, true},
        {"s2", '2', "0001", false, true, false, true, true},
        {"s6", '6', "0001", false, true, false, true, true},
        {"s3", '3', "0001", false, true, false, false, false},
        {"s4", '4', "0001", false, true, false, false, false},
        {"s5", '5', "0001", false, true, false, false, false},
        {"s7", '7', "0001", false, true, false, false, false},
        {"s8", '8', "0001", false, true, false, false, false},
        {"s9", '9', "0001", false, true, false, false, false},
        {"sD", 'D', "0001", false, true, false, false, false},
        {"has-file", '1', "0001", true, true, false, false, false},
        {"other-account", '1', "0002", false, true, false, false, false},
        {"not-in-mailbox", '1', "0001", false, false, false, false, false},
        {"fetch-fails", '1', "0001", false, true, true, true, false},
    };
    Upkeep u;
    std::vector<AKarantinMsg> records;
    std::map<int, std::string> serverUid;
    std::set<int> failing;
    for (const Case& c : cases) {
        AKarantinMsg r = u.record(c.uid, c.state, c.account);
        if (!c.hasFile) {
            fs::remove(u.data.dir().quarantine() / r.FileName);
            // Both the file and its name are removed, since a record without a header file is one
            // whose FileName is empty.
            r.FileName.clear();
        }
        records.push_back(r);
        if (c.inMailbox) {
            const AWorkMsg& m = u.message(c.uid);
            // The fetch callback receives a server number and no unique id, so this map leads back
            // from the number to the case.
            serverUid[m.ServerNumber] = c.uid;
            if (c.fetchFails) {
                failing.insert(m.ServerNumber);
            }
        }
    }
    u.put(records);
    std::set<std::string> asked;

    RefetchQuarantineHeaders(u.lists, u.state, [&](int number) -> std::optional<std::string> {
        // at() throws for a number that was never handed out, so a request for a message outside
        // the list cannot go unnoticed.
        asked.insert(serverUid.at(number));
        if (failing.contains(number)) {
            // An empty optional reports a failed fetch. The record must then stay without a file
            // name and unmodified.
            return std::nullopt;
        }
        return "From: " + serverUid.at(number) + "@x.example\r\nSubject: again\r\n";
    });

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(asked.contains(c.uid), c.asked);
        const AKarantinMsg r = u.recordOf(c.uid);
        EXPECT_EQ(r.Modified, c.stored);
        if (c.stored) {
            EXPECT_TRUE(r.FileName.starts_with("msg0001_"));
            // The fetched header ends after its last field, and the file holds one more line
            // break: storing adds the blank line that closes a header.
            EXPECT_EQ(u.data.read("quarantine/" + r.FileName),
                      "From: " + std::string(c.uid) + "@x.example\r\nSubject: again\r\n\r\n");
        } else {
            EXPECT_EQ(r.FileName, records[i].FileName);
        }
    }
    EXPECT_TRUE(u.quarantine.changed());
}

TEST(RefetchQuarantineHeaders, RecordGoneWhileTheServerAnsweredKeepsNoFile) {
    Upkeep u;
    AKarantinMsg r = u.record("leaving", '1');
    fs::remove(u.data.dir().quarantine() / r.FileName);
    // The challenge file goes too, so the directory starts out empty and the final check can show
    // that no fetched header was left behind.
    fs::remove(u.data.dir().quarantine() / r.ChallengeFileName);
    r.FileName.clear();
    u.put({r});
    u.message("leaving");

    RefetchQuarantineHeaders(u.lists, u.state, [&u](int) -> std::optional<std::string> {
        // The record is deleted from inside the fetch, as another user of the list could do while
        // the server answers. The callback takes the list's lock itself, so the step must not keep
        // that lock held across the call.
        const auto guard = u.quarantine.lock();
        u.quarantine.records().front().Deleted = '1';
        return std::string("From: a@x.example\r\n");
    });

    EXPECT_TRUE(u.records().front().FileName.empty());
    EXPECT_TRUE(fs::is_empty(u.data.dir().quarantine()));
}

TEST(ApplyQuarantineStates, EveryStateDecidesItsMessage) {
    struct Case {
        char state;
        int size;
        Marks marks;
        bool storedHeader;
        bool counted;
    };
    // The sizes differ so that the sum shows which messages were counted: 1000 + 1001 + 1002 +
    // 1005 + 1009 + 1013 = 6030. The records all say 1000, which would give 6000, so the count
    // comes from the size the server listed. Against the limit of 1024 bytes the released message
    // of 900 passes, while the one of 5000 needs confirmation on the second page. State '6' goes
    // to the second page whatever its size.
    const std::vector<Case> cases{
        {'0', 1000, kHeld, false, true},       {'1', 1001, kHeld, false, true},
        {'2', 1002, kHeld, false, true},       {'5', 1005, kHeld, false, true},
        {'9', 1009, kHeld, false, true},       {'D', 1013, kHeld, false, true},
        {'3', 900, kVisible, false, false},    {'8', 5000, kSecondPage, false, false},
        {'4', 1004, kDelete, true, false},     {'7', 1007, kDelete, true, false},
        {'6', 1006, kSecondPage, true, false},
    };
    Upkeep u;
    u.options.incoming.BigMessageSize = 1;  // KiB
    u.options.incoming.ConfirmBigMessages = true;
    // All the flags are set beforehand, so the expected marks show that this step clears old flags
    // and decides again, where ReconcileQuarantine skips a message that is already decided.
    const Marks messy{true, true, true, true, true};
    std::vector<AKarantinMsg> records;
    for (const Case& c : cases) {
        const std::string uid = std::string("uid-") + c.state;
        records.push_back(u.record(uid, c.state));
        setMarks(u.message(uid, c.size), messy);
    }
    // Another account's held record with the same id as one of ours is not ours.
    records.push_back(u.record("uid-3", '1', "0002"));
    u.put(records);

    const std::int64_t held = ApplyQuarantineStates(u.lists, u.state);

    std::int64_t expectedHeld = 0;
    for (const Case& c : cases) {
        const std::string uid = std::string("uid-") + c.state;
        SCOPED_TRACE(uid);
        const AWorkMsg& m = u.workOf(uid);
        EXPECT_EQ(marksOf(m), c.marks);
        EXPECT_EQ(m.Header, c.storedHeader ? storedHeaderOf(uid) : kServerHeader);
        EXPECT_EQ(u.recordOf(uid).MsgState, c.state) << "states stay for the next check";
        expectedHeld += c.counted ? c.size : 0;
    }
    EXPECT_EQ(held, expectedHeld);

    // An ASSERT, because the lines below index both entries. They come in the order of the
    // messages: '8' stands before '6' in the table.
    ASSERT_EQ(u.state.SecondPageList.size(), 2U);
    const ASpoiledMessageHeader& big = u.state.SecondPageList[0];
    EXPECT_EQ(big.Id, std::to_string(u.workOf("uid-8").ServerNumber));
    EXPECT_EQ(big.KeyOrRule, texts::names::kSecondPageBigSize);
    EXPECT_EQ(big.SpoiledType, 3);
    EXPECT_EQ(big.Size, 5000);
    // The big message is shown with the header the server listed, whereas the one from state '6'
    // further down carries the stored header.
    EXPECT_EQ(big.Header, kServerHeader);
    const ASpoiledMessageHeader& shown = u.state.SecondPageList[1];
    EXPECT_EQ(shown.Id, std::to_string(u.workOf("uid-6").ServerNumber));
    EXPECT_EQ(shown.KeyOrRule, texts::names::kSecondPageFromQuarantine);
    EXPECT_EQ(shown.SpoiledType, 2);
    EXPECT_EQ(shown.Size, 1006);
    EXPECT_EQ(shown.Header, storedHeaderOf("uid-6"));
}

// With confirmation off, 5000 bytes against a limit of 1024 changes nothing: the message is
// visible at once. Being released, it also adds nothing to the held size.
TEST(ApplyQuarantineStates, BigReleasedMessagePassesWithoutConfirmation) {
    Upkeep u;
    u.options.incoming.BigMessageSize = 1;
    u.options.incoming.ConfirmBigMessages = false;
    u.put({u.record("big", '3')});
    u.message("big", 5000);

    EXPECT_EQ(ApplyQuarantineStates(u.lists, u.state), 0);
    EXPECT_EQ(marksOf(u.workOf("big")), kVisible);
    EXPECT_TRUE(u.state.SecondPageList.empty());
}

// Three challenged held messages of 600 000 bytes against a limit of 1 MiB: the excess
// of 751 424 bytes takes the two oldest.
TEST(EnforceQuarantineSize, DeletesTheOldestChallengedMessagesUntilWithinTheLimit) {
    struct Case {
        const char* name;
        bool safeDelete;
        char marked;
        Marks marks;
    };
    // With safe delete on, the messages stay on the server as hidden, marked ones, but their bytes
    // count as freed all the same; otherwise "newest" would have to go as well.
    const std::vector<Case> cases{
        {"safe delete on", true, 'D', kHeld},
        {"safe delete off", false, '4', kDelete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Upkeep u;
        u.accounts[0].QuarantineMaxSize = 1;
        u.options.incoming.EnableSafeDelete = c.safeDelete;
        const auto challenged = [&u](const std::string& uid, char state, DayNumber admitted) {
            AKarantinMsg r = u.record(uid, state);
            r.ChallengeSent = '1';
            // The challenge date is the same for all four, so the order of deletion can come only
            // from KarantinDate.
            r.ChellengeSentDate = kToday - 2;
            r.KarantinDate = admitted;
            r.MessageSize = 600000;
            return r;
        };
        // The list is deliberately not sorted by age. "released" is the oldest of all, but its
        // state '8' means it is not held, so it must be neither counted nor deleted.
        u.put({challenged("middle", '1', kToday - 5), challenged("oldest", '1', kToday - 9),
               challenged("released", '8', kToday - 20), challenged("newest", '1', kToday - 3)});
        for (const char* uid : {"middle", "oldest", "released", "newest"}) {
            u.message(uid, 600000);
        }
        // Three held messages give 3 x 600000 = 1800000. Deleting "oldest" brings the excess from
        // 751424 down to 151424, deleting "middle" clears it, and "newest" can stay.
        const std::int64_t held = ApplyQuarantineStates(u.lists, u.state);
        ASSERT_EQ(held, 1800000);

        EnforceQuarantineSize(u.lists, u.state, held);

        for (const char* uid : {"oldest", "middle"}) {
            SCOPED_TRACE(uid);
            EXPECT_EQ(u.recordOf(uid).MsgState, c.marked);
            EXPECT_EQ(marksOf(u.workOf(uid)), c.marks);
            EXPECT_EQ(u.workOf(uid).Header, storedHeaderOf(uid));
        }
        EXPECT_EQ(u.recordOf("newest").MsgState, '1');
        EXPECT_EQ(marksOf(u.workOf("newest")), kHeld);
        EXPECT_EQ(u.recordOf("released").MsgState, '8');
        EXPECT_EQ(marksOf(u.workOf("released")), kVisible);
        const std::vector<std::pair<LogImportance, std::string>> expected{
            {LogImportance::High, logLine(tl::kQuarantineSizeExceeded, senderOf("oldest"))},
            {LogImportance::High, logLine(tl::kQuarantineSizeExceeded, senderOf("middle"))},
        };
        EXPECT_EQ(u.logged(), expected);
        std::vector<std::string> order;
        for (const auto& r : u.records()) {
            order.push_back(r.UniqueId);
        }
        // The records are taken by age without reordering the stored list.
        EXPECT_EQ(order, (std::vector<std::string>{"middle", "oldest", "released", "newest"}));
    }
}

TEST(EnforceQuarantineSize, UnchallengedRecordsAreNotTouchedAndTheShortfallIsLogged) {
    Upkeep u;
    u.accounts[0].QuarantineMaxSize = 1;
    std::vector<AKarantinMsg> records;
    for (const char* uid : {"a", "b", "c"}) {
        AKarantinMsg r = u.record(uid, '0');
        r.MessageSize = 600000;
        records.push_back(r);
        u.message(uid, 600000);
    }
    // Only "c" becomes challenged and so may be deleted. That frees 600000 of the 751424 bytes in
    // excess, and the remaining 151424 cannot be found, which gives the second log line with the
    // account's name.
    records[2].ChallengeSent = '1';
    records[2].MsgState = '1';
    u.put(records);
    const std::int64_t held = ApplyQuarantineStates(u.lists, u.state);

    EnforceQuarantineSize(u.lists, u.state, held);

    // Comparing whole records shows that no field changed, not just that the state is the same.
    EXPECT_EQ(u.recordOf("a"), records[0]);
    EXPECT_EQ(u.recordOf("b"), records[1]);
    EXPECT_EQ(u.recordOf("c").MsgState, 'D');
    const std::vector<std::pair<LogImportance, std::string>> expected{
        {LogImportance::High, logLine(tl::kQuarantineSizeExceeded, senderOf("c"))},
        {LogImportance::High, logLine(tl::kCantDecreaseQuarantine, "Test")},
    };
    EXPECT_EQ(u.logged(), expected);
}

// The limit itself is allowed: 1 MiB is 1048576 bytes, and exactly that much is held. The record
// is challenged, so it would be open to deletion if the comparison counted an equal size as too
// much.
TEST(EnforceQuarantineSize, HeldSizeAtTheLimitIsLeftAlone) {
    Upkeep u;
    u.accounts[0].QuarantineMaxSize = 1;
    AKarantinMsg r = u.record("at-limit", '1');
    r.ChallengeSent = '1';
    u.put({r});
    u.message("at-limit", 1048576);

    EnforceQuarantineSize(u.lists, u.state, 1048576);

    EXPECT_EQ(u.recordOf("at-limit"), r);
    EXPECT_TRUE(u.logged().empty());
}

}  // namespace
}  // namespace kestrova
