/*
 * Follows the incoming and outgoing mail logs from queue to file and back. Logging puts an entry
 * in a queue in memory; a flush appends the queue to the log file and empties it, first moving an
 * oversized file to a .bak; reading parses the file into a table sorted by time. An entry
 * therefore reaches the file and the table only through a flush. Both logs belong to one MailLogs
 * object, which takes its settings from an Options object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "core/texts.h"
#include "lists/mail_log.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

class MailLogTest : public ::testing::Test {
  protected:
    test::TempDataDir data;
    Options options;
    ScriptedUserInterface ui;
    // Declared last because it is built from data and options, and members are constructed in
    // order of declaration. It goes on consulting options afterwards, which the test that turns
    // logging off relies on.
    MailLogs logs{data.dir(), options};
};

TEST_F(MailLogTest, QueuedTextHasLineBreaksAndTabsAsBlanks) {
    // Characters are replaced one for one, so the carriage return and line feed after a leave two
    // blanks.
    LogIncoming(logs, LogImportance::High, "a\r\nb\tc\nd\re");
    LogOutgoing(logs, LogImportance::Low, "plain");
    const auto incoming = logs.incoming().queued();
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].text, "a  b c d e");
    EXPECT_EQ(incoming[0].importance, 2);
    EXPECT_EQ(logs.outgoing().queued().size(), 1u);  // the logs are independent

    ASSERT_TRUE(FlushIncomingLog(logs));
    const std::string file = data.read("IncomingMail.log");
    EXPECT_EQ(file.substr(0, 2), "2\t");
    // 13 is the tab, the ten characters of the text and the two of the line break. The time field
    // before it changes from run to run and isn't compared.
    EXPECT_EQ(file.substr(file.size() - 13), "\ta  b c d e\r\n");
    const LogTable table = ReadIncomingLog(logs, ui);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].text, "a  b c d e");
    EXPECT_EQ(table.rows[0].importanceName, "High");
    EXPECT_TRUE(data.read("OutgoingMail.log").empty());  // not flushed yet
}

TEST_F(MailLogTest, RotatesOnlyAboveTheLimitPlusMargin) {
    struct Case {
        const char* name;
        int maxLogSize;
        std::size_t existingBytes;
        bool rotated;
    };
    // The limit is (MaxLogSize + 5) * 1024 bytes: 105 * 1024 = 107520 for 100, and 5 * 1024 = 5120
    // for 0. The size is taken before the new line is added, so a file of exactly 107520 bytes
    // grows past the limit without being rotated.
    const std::vector<Case> cases = {
        {"exactly at the limit", 100, 107'520, false},
        {"one byte above", 100, 107'521, true},
        {"small log", 100, 10, false},
        {"zero size option", 0, 5'121, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataDir dir;
        Options opts;
        opts.outgoing.MaxLogSize = c.maxLogSize;
        MailLogs mailLogs(dir.dir(), opts);
        const std::string old(c.existingBytes, 'x');
        dir.write("OutgoingMail.log", old);
        dir.write("OutgoingMail.bak", "older generation");
        LogOutgoing(mailLogs, LogImportance::Medium, "new line");
        ASSERT_TRUE(FlushOutgoingLog(mailLogs));

        const std::string log = dir.read("OutgoingMail.log");
        EXPECT_TRUE(log.ends_with("\tnew line\r\n"));
        if (c.rotated) {
            EXPECT_EQ(dir.read("OutgoingMail.bak"), old);
            EXPECT_EQ(log.substr(0, 2), "1\t");
        } else {
            EXPECT_EQ(dir.read("OutgoingMail.bak"), "older generation");
            EXPECT_EQ(log.substr(0, old.size()), old);
        }
        EXPECT_TRUE(mailLogs.outgoing().queued().empty());
    }
}

TEST_F(MailLogTest, ReadsDayNumbersWrittenWithCommaOrPoint) {
    // The first two tabs part importance, time and text; a later tab belongs to the text, as in
    // the third line.
    data.write("IncomingMail.log",
               "0\t46000,5\tcomma\r\n"
               "1\t45999.25\tpoint\r\n"
               "2\t46001\twhole day\twith a tab\r\n");
    const LogTable table = ReadIncomingLog(logs, ui);
    EXPECT_TRUE(table.complete);
    EXPECT_TRUE(ui.messages().empty());
    ASSERT_EQ(table.rows.size(), 3u);
    // sorted by time
    EXPECT_EQ(table.rows[0].text, "point");
    // .25 and .5 are exact in binary, so the doubles can be compared for equality.
    EXPECT_EQ(table.rows[0].time, 45999.25);
    EXPECT_EQ(table.rows[0].importanceName, "Medium");
    EXPECT_EQ(table.rows[1].text, "comma");
    EXPECT_EQ(table.rows[1].time, 46000.5);
    EXPECT_EQ(table.rows[1].importanceName, "Low");
    EXPECT_EQ(table.rows[1].timeText.substr(0, 10), "12/09/2025");
    EXPECT_EQ(table.rows[2].text, "whole day\twith a tab");
}

TEST_F(MailLogTest, AnUnreadableLineEndsTheReadingWithTheMessage) {
    struct Case {
        const char* name;
        const char* badLine;
    };
    const std::vector<Case> cases = {
        {"no tab", "garbage without tabs"},
        {"one tab", "1\t46000"},
        {"importance not a number", "x\t46000\ttext"},
        {"importance out of range", "7\t46000\ttext"},
        {"time not a number", "1\tnoon\ttext"},
        {"empty line", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        // The bad line stands between two good ones: the row before it is kept and the one after
        // it isn't read, unlike LoadKnown, which skips a bad line and goes on.
        data.write("OutgoingMail.log",
                   std::string("0\t46000\tfirst\r\n") + c.badLine + "\r\n0\t46001\tnever read\r\n");
        const LogTable table = ReadOutgoingLog(logs, ui);
        EXPECT_FALSE(table.complete);
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0].text, "first");
        const auto messages = ui.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, texts::msg::kOutgoingLogReadError);
    }
}

TEST_F(MailLogTest, MissingFileReadsAsAnEmptyTable) {
    // No file is a normal state, not a read error: the table counts as complete and no message is
    // shown.
    const LogTable table = ReadIncomingLog(logs, ui);
    EXPECT_TRUE(table.rows.empty());
    EXPECT_TRUE(table.complete);
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(MailLogTest, EntriesStayQueuedWhileTheFileCannotBeOpened) {
    // A directory where the log file belongs refuses appending even to root.
    std::filesystem::create_directory(data.path("IncomingMail.log"));
    LogIncoming(logs, LogImportance::Low, "first");
    EXPECT_FALSE(FlushIncomingLog(logs));
    LogIncoming(logs, LogImportance::Low, "second");
    EXPECT_EQ(logs.incoming().queued().size(), 2u);

    std::filesystem::remove(data.path("IncomingMail.log"));
    ASSERT_TRUE(FlushIncomingLog(logs));
    EXPECT_TRUE(logs.incoming().queued().empty());
    const LogTable table = ReadIncomingLog(logs, ui);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].text, "first");
    EXPECT_EQ(table.rows[1].text, "second");
}

TEST_F(MailLogTest, TurningLoggingOffDropsQueuedEntries) {
    LogIncoming(logs, LogImportance::Low, "queued while on");
    // Changed after MailLogs was built, yet it takes effect at the next call. The entry queued
    // earlier stays until the flush, which discards it, reports success and creates no file.
    options.incoming.EnableLog = false;
    LogIncoming(logs, LogImportance::Low, "never queued");
    EXPECT_EQ(logs.incoming().queued().size(), 1u);
    EXPECT_TRUE(FlushIncomingLog(logs));
    EXPECT_TRUE(logs.incoming().queued().empty());
    EXPECT_FALSE(data.exists("IncomingMail.log"));
}

TEST_F(MailLogTest, ClearMovesTheFileAsideAndTheNextFlushStartsANewOne) {
    LogOutgoing(logs, LogImportance::Low, "old");
    ASSERT_TRUE(FlushOutgoingLog(logs));
    const std::string old = data.read("OutgoingMail.log");
    // There is a single backup: the cleared log replaces this content rather than being added to
    // it.
    data.write("OutgoingMail.bak", "oldest");
    ClearOutgoingLog(logs);
    EXPECT_FALSE(data.exists("OutgoingMail.log"));
    EXPECT_EQ(data.read("OutgoingMail.bak"), old);

    LogOutgoing(logs, LogImportance::Low, "new");
    ASSERT_TRUE(FlushOutgoingLog(logs));
    const LogTable table = ReadOutgoingLog(logs, ui);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].text, "new");
}

TEST_F(MailLogTest, EveryEntryLandsInTheFileOnceWhileOthersFlush) {
    constexpr int kThreads = 4;
    constexpr int kEntries = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEntries; ++i) {
                LogIncoming(logs, LogImportance::Low, std::to_string(t) + "-" + std::to_string(i));
                // Each thread flushes at 0, 50, 100 and 150, so writing and queueing overlap;
                // entries after 150 may wait for the flush that follows the joins.
                if (i % 50 == 0) {
                    FlushIncomingLog(logs);
                }
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    ASSERT_TRUE(FlushIncomingLog(logs));
    const LogTable table = ReadIncomingLog(logs, ui);
    std::set<std::string> texts;
    for (const auto& row : table.rows) {
        texts.insert(row.text);
    }
    // Both counts are needed: one entry lost and another written twice would still give 800 rows,
    // but only 799 different texts.
    EXPECT_EQ(table.rows.size(), static_cast<std::size_t>(kThreads * kEntries));
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kEntries));
}

}  // namespace
}  // namespace kestrova
