#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/startup.h"
#include "lists/block_list_operations.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/mail_log.h"
#include "lists/welcome_file.h"
#include "platform/file_io.h"
#include "platform/random_source.h"
#include "platform/slot_file.h"
#include "platform/user_interface.h"
#include "pop3/candidate_record.h"
#include "pop3/quarantine_record.h"
#include "pop3/sent_list.h"
#include "pop3_proxy_run.h"
#include "smtp/program.h"
#include "support/fake_pop3_server.h"
#include "support/fake_smtp_server.h"
#include "support/free_port.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct FaultCase {
    std::string name;
    StorageFault fault;
};

// The disk refusing every write, full from the start, and filling up partway through a
// file (the first write of a file may get some of its bytes out).
const std::vector<FaultCase>& writeFaultCases() {
    static const std::vector<FaultCase> cases = {
        {"read-only", {StorageFault::Kind::ReadOnly, 0}},
        {"full", {StorageFault::Kind::Full, 0}},
        {"full after 60 bytes", {StorageFault::Kind::Full, 60}},
    };
    return cases;
}

// The above, and a disk that writes files but refuses to rename them.
std::vector<FaultCase> saveFaultCases() {
    std::vector<FaultCase> cases = writeFaultCases();
    cases.push_back({"renames refused", {StorageFault::Kind::RenameRefused, 0}});
    return cases;
}

std::vector<std::string> texts(const ScriptedUserInterface& ui) {
    std::vector<std::string> shown;
    for (const auto& message : ui.messages()) {
        shown.push_back(message.text);
    }
    return shown;
}

// ---------------------------------------------------------------------------------------
// A mail check while the disk fails: a message whose trash copy could not be written
// stays at the server with a log line saying why, and the next check after the fault
// behaves as on a healthy disk.

TEST(StorageFaultCheck, NoMessageLeavesTheServerWithoutItsTrashCopy) {
    for (const FaultCase& c : writeFaultCases()) {
        SCOPED_TRACE(c.name);
        test::Pop3ProxyRun run;
        {
            const StorageFaultGuard fault(c.fault);
            const auto session = run.fetchAll();
            EXPECT_TRUE(session.sentQuit);
            ASSERT_TRUE(run.waitForSessionsOver(1));
        }
        EXPECT_TRUE(run.deletionsHadTheirCopies());
        // The held message's files could not be written either: the user hears of it.
        EXPECT_THAT(texts(run.fx.ui), Not(IsEmpty()));
        const std::vector<std::string> commands = run.server.commands();
        for (int number : {1, 4}) {
            if (!std::count(commands.begin(), commands.end(), "DELE " + std::to_string(number))) {
                EXPECT_THAT(run.fx.incomingLogTexts(),
                            Contains(HasSubstr("couldn't be saved to the trash")))
                    << "message " << number << " stayed without a word";
            }
        }
        // Every case above fails at least the first copy.
        EXPECT_THAT(commands, Not(Contains("DELE 1")));
        EXPECT_TRUE(run.filesLoadWhole());
        EXPECT_TRUE(run.healthyCheckAfterwards(1));
    }
}

// ---------------------------------------------------------------------------------------
// The save point and the saves at exit while the disk fails: every list that could not be
// written says so, its file stays as it was, the list stays marked, and the first save
// after the fault writes it.

std::string accountSection(int pop3Local, int pop3Server, int smtpLocal, int smtpServer) {
    std::ostringstream text;
    text << "[ACCOUNT0]\r\nNAME=Home\r\nSMTPLocalPort=" << smtpLocal
         << "\r\nSMTPServerPort=" << smtpServer
         << "\r\nSMTPServerAddress=127.0.0.1\r\nSMTPServerTimeout=1\r\nPOP3LocalPort=" << pop3Local
         << "\r\nPOP3ServerPort=" << pop3Server
         << "\r\nPOP3ServerAddress=127.0.0.1\r\nPOP3ServerTimeout=1\r\nAccountId=0042\r\n";
    return text.str();
}

AKarantinMsg heldRecord() {
    AKarantinMsg r;
    r.Recno = 1;
    r.AccountId = "0042";
    r.FileName = "msg0042_1_1.eml";
    r.UniqueId = "uid-1";
    r.ChallengeId = "TMP000001";
    r.KarantinDate = todayDayNumber();
    r.SenderAddress = "joe@example.org";
    r.ReplyAddress = "joe@example.org";
    r.MsgState = quarantine_state::kChallengePutOff;
    r.MessageSize = 2048;
    r.KarantinLifeTime = 30;
    return r;
}

ACandidate candidateRecord() {
    ACandidate c;
    c.FromText = "ann@a.example";
    c.SenderText = "ann@a.example";
    c.ToText = "me@home.org";
    c.SubjectText = "hello";
    c.CandDateReceived = todayDayNumber();
    c.CandAcountId = "0042";
    return c;
}

// One list of the program: how a session changes it, its file, and a text only the
// changed version holds.
struct ListCase {
    std::string name;
    std::string file;
    std::string marker;
    std::function<void(Program&)> change;
    std::function<bool(Program&)> changed;
};

std::vector<ListCase> listCases() {
    return {
        {"keys", kKeysFileName, "KEY987654",
         [](Program& p) {
             AVPostBox key;
             key.PostBoxName = "KEY987654";
             key.DateCreation = todayDayNumber();
             p.keys().append(key);
             p.keys().setChanged(true);
         },
         [](Program& p) { return p.keys().changed(); }},
        {"known addressees", kKnownFileName, "carol@c.example",
         [](Program& p) {
             AFriend known;
             known.FriendName = "Carol";
             known.FriendEMail = "carol@c.example";
             known.HisKeyType = "H";
             known.WherePutHisKey = "TO";
             p.known().append(known);
             p.known().setChanged(true);
         },
         [](Program& p) { return p.known().changed(); }},
        {"Welcome rules", kWelcomeRulesFileName, "Nfault weekly",
         [](Program& p) {
             AWelcomeRule rule;
             rule.RuleName = "Fault rule";
             rule.WhereSearch = kWelcomeSubject;
             rule.SearchString = "Nfault weekly";
             p.welcomeRules().append(rule);
             p.welcomeRules().setChanged(true);
         },
         [](Program& p) { return p.welcomeRules().changed(); }},
        {"block list", std::string(kBlockListFileName), "spam@bad.example",
         [](Program& p) {
             AddBlockEntryIfNew(p.blockList(), "spam@bad.example", "test", todayDayNumber() + 30);
         },
         [](Program& p) { return p.blockList().changed(); }},
        {"quarantine", std::string(kQuarantineFileName), "changed@q.example",
         [](Program& p) {
             const auto guard = p.quarantine().lock();
             AKarantinMsg& record = p.quarantine().records().at(0);
             record.SenderAddress = "changed@q.example";
             record.Modified = true;
             p.quarantine().setChanged(true);
         },
         [](Program& p) { return p.quarantine().changed(); }},
        {"sent messages", std::string(kSentListFileName), "<new@home.org>",
         [](Program& p) {
             p.sentList().AddSentRecord("", "<new@home.org>", "me@home.org", "bob@b.example",
                                        false);
         },
         [](Program& p) { return p.sentList().changed(); }},
        {"candidates", "Candidates.dat", "changed subject",
         [](Program& p) {
             const auto guard = p.candidates().lock();
             p.candidates().records().at(0).SubjectText = "changed subject";
             p.candidates().records().at(0).Modified = true;
             p.candidates().setChanged(true);
         },
         [](Program& p) { return p.candidates().changed(); }},
    };
}

// The program on a data directory holding a quarantine record and a candidate, with
// every list written once so that each file has an old version to keep.
class ProgramOnFaultyDisk {
  public:
    ProgramOnFaultyDisk() {
        m_dir.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=0\r\n");
        m_dir.write("Accounts.ini", accountSection(test::freeLoopbackPort(), m_pop3.port(),
                                                   test::freeLoopbackPort(), m_smtp.port()));
        const SlotFile quarantine("unused", kQuarantineSlotSize);
        m_dir.write("quarantine.dat", quarantine.formatSlot(formatQuarantineSlot(heldRecord())));
        m_dir.write("quarantine/msg0042_1_1.eml", "From: joe@example.org\r\n\r\n");
        const SlotFile candidates("unused", kCandidateSlotSize);
        m_dir.write("Candidates.dat",
                    candidates.formatSlot(formatCandidateSlot(candidateRecord())));
        m_program = std::make_unique<Program>(m_dir.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<test::NoBrowserHistory>());
    }

    Program& program() { return *m_program; }
    const test::TempDataDir& dir() const { return m_dir; }
    ScriptedUserInterface& ui() { return m_ui; }

    // Gives every list a first version on disk.
    void writeEveryList() {
        AVPostBox key;
        key.PostBoxName = "KEY111111";
        program().keys().append(key);
        program().keys().setChanged(true);
        AFriend known;
        known.FriendName = "First";
        known.FriendEMail = "first@f.example";
        known.HisKeyType = "H";
        known.WherePutHisKey = "TO";
        program().known().append(known);
        program().known().setChanged(true);
        AWelcomeRule rule;
        rule.RuleName = "First rule";
        rule.WhereSearch = kWelcomeSubject;
        rule.SearchString = "Nfirst";
        program().welcomeRules().append(rule);
        program().welcomeRules().setChanged(true);
        AddBlockEntryIfNew(program().blockList(), "first@bad.example", "test",
                           todayDayNumber() + 30);
        program().sentList().AddSentRecord("", "<old@home.org>", "me@home.org", "x@x.example",
                                           false);
        program().saveChangedLists();
    }

    // A new program over the same directory, as the next start would see it.
    std::unique_ptr<Program> restarted(ScriptedUserInterface& ui) {
        return std::make_unique<Program>(m_dir.dir(), ui, systemRandom(), m_hooks,
                                         std::make_unique<test::NoBrowserHistory>());
    }

  private:
    test::TempDataDir m_dir;
    test::FakePop3Server m_pop3;
    test::FakeSmtpServer m_smtp;
    ScriptedUserInterface m_ui;
    std::ostringstream m_err;
    HeadlessStartupHooks m_hooks{m_err};
    std::unique_ptr<Program> m_program;
};

enum class SaveAt { SavePoint, Exit };

TEST(StorageFaultSave, AListThatCannotBeWrittenSaysSoKeepsItsFileAndIsWrittenAfterwards) {
    for (const SaveAt at : {SaveAt::SavePoint, SaveAt::Exit}) {
        for (const FaultCase& fault : saveFaultCases()) {
            for (const ListCase& list : listCases()) {
                SCOPED_TRACE((at == SaveAt::Exit ? "exit, " : "save point, ") + fault.name + ", " +
                             list.name);
                ProgramOnFaultyDisk run;
                ASSERT_EQ(run.program().startUp(), Program::StartResult::Running);
                run.writeEveryList();
                ASSERT_THAT(texts(run.ui()), IsEmpty());
                const std::string before = run.dir().read(list.file);
                ASSERT_FALSE(before.empty());

                list.change(run.program());
                {
                    const StorageFaultGuard guard(fault.fault);
                    if (at == SaveAt::Exit) {
                        EXPECT_EQ(run.program().shutDown(), 0);
                    } else {
                        run.program().saveChangedLists();
                    }
                }
                // A disk that still overwrites in place may take a slot file's change;
                // otherwise the failure is shown and the change waits for the next save.
                const std::string after = run.dir().read(list.file);
                if (after == before) {
                    EXPECT_THAT(texts(run.ui()), Not(IsEmpty())) << "the failure went unreported";
                    EXPECT_TRUE(list.changed(run.program())) << "the unsaved change was forgotten";
                } else {
                    EXPECT_THAT(texts(run.ui()), IsEmpty());
                }
                EXPECT_FALSE(run.dir().exists(list.file + ".tmp"));

                if (at == SaveAt::Exit) {
                    // The next start reads what is there without a complaint.
                    ScriptedUserInterface ui;
                    auto next = run.restarted(ui);
                    ASSERT_EQ(next->startUp(), Program::StartResult::Running);
                    EXPECT_THAT(texts(ui), IsEmpty());
                    EXPECT_EQ(next->shutDown(), 0);
                    EXPECT_EQ(run.dir().read(list.file), after);
                }

                run.ui().clear();
                run.program().saveChangedLists();
                EXPECT_THAT(texts(run.ui()), IsEmpty());
                const std::string saved = run.dir().read(list.file);
                EXPECT_THAT(saved, HasSubstr(list.marker));
                EXPECT_FALSE(list.changed(run.program()));
                EXPECT_TRUE(after == before || after == saved)
                    << "the fault left the file neither old nor new";
                if (at == SaveAt::SavePoint) {
                    EXPECT_EQ(run.program().shutDown(), 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrova
