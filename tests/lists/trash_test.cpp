/*
 * Checks the trash directory, where copies of messages are kept under names made of a day number,
 * a dash and a random number. The tests follow a copy from the choice of its name through writing
 * and syncing to reading its header for a list, and finally to its deletion by age or all at once.
 * The date lives in the file name alone, so naming, purging and listing depend on the same format.
 * The last tests start from a line of the log and look up the messages of the sender it names, in
 * the trash or through a quarantine lookup.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/texts.h"
#include "lists/log_related_messages.h"
#include "lists/trash.h"
#include "platform/file_io.h"
#include "platform/random_source.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Noon on 9 December 2025. In a file name the decimal point becomes an underscore: "46000_5".
constexpr DayNumber kNow = 46000.5;

// Gives the numbers it was told, then repeats the last one.
class FixedRandom : public RandomSource {
  public:
    explicit FixedRandom(std::deque<std::uint32_t> values) : m_values(std::move(values)) {}
    std::uint32_t below(std::uint32_t bound) override {
        // The numbers asked for lie between 0 and 9998. A change of that range shows up here.
        EXPECT_EQ(bound, 9999u);
        // The list must not be empty, since front() needs an element. The last value is never
        // removed, so {7} answers 7 however often it is asked.
        const std::uint32_t value = m_values.front();
        if (m_values.size() > 1) {
            m_values.pop_front();
        }
        return value;
    }

  private:
    std::deque<std::uint32_t> m_values;
};

// Lists the names in the trash in sorted order, because a directory is read in no particular
// order. The directory must exist: this form of the iterator throws when it cannot open it.
std::vector<std::string> trashNames(const test::TempDataDir& data) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data.dir().trash())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TrashTest : public ::testing::Test {
  protected:
    test::TempDataDir data;
    Options options;
};

TEST(TrashFileDate, ReadsTheDayNumberBeforeTheFirstDash) {
    struct Case {
        const char* name;
        DayNumber date;
    };
    // The part before the first dash is read as a number, with an underscore or comma as decimal
    // point: "46000_5-12.eml" gives 46000.5. A part that is empty or not entirely a number, such
    // as "46000_5_1", gives 0, the earliest date, which makes the purge treat the file as old.
    const std::vector<Case> cases = {
        {"46000_5-12.eml", 46000.5},
        {"46000_123456789-9998.eml", 46000.123456789},
        {"46000-0.eml", 46000},
        {"46000,25-7.eml", 46000.25},  // an older name with a comma
        {"46000_25.eml", 0},           // no dash: the whole name is read, and fails
        {"hand copied message.eml", 0},
        {"46000_5_1-2.eml", 0},
        {"-3.eml", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrashFileDate(c.name), c.date);
    }
}

TEST_F(TrashTest, NewNamesCarryTheTimeAndNeverReuseAFile) {
    data.write("trash/46000_5-17.eml", "kept message");
    // 17 is taken by the file above, so the first three draws collide and the fourth gives the
    // free name. The existing message must stay untouched.
    FixedRandom random({17, 17, 17, 42});
    const auto path = NewTrashFileName(data.dir(), random, kNow);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "46000_5-42.eml");
    EXPECT_EQ(path->parent_path(), data.dir().trash());
    EXPECT_EQ(data.read("trash/46000_5-17.eml"), "kept message");
    // The name has to read back as the time it was made from, as the purge knows no other date.
    EXPECT_EQ(TrashFileDate(path->filename().string()), kNow);
}

TEST_F(TrashTest, GivesUpRatherThanOverwriting) {
    data.write("trash/46000_5-7.eml", "kept message");
    // Each draw gives the number already in use, so no free name can turn up. The attempts must
    // end with an empty result instead of going on for ever.
    FixedRandom random({7});
    EXPECT_FALSE(NewTrashFileName(data.dir(), random, kNow));
    EXPECT_EQ(trashNames(data), std::vector<std::string>{"46000_5-7.eml"});
    EXPECT_EQ(data.read("trash/46000_5-7.eml"), "kept message");
}

TEST_F(TrashTest, SavesTextExactlyAndStreamsPieceByPiece) {
    ASSERT_TRUE(SaveTextToTrash(data.dir(), "Subject: a\r\n\r\nno line end"));
    std::vector<std::string> pieces = {"From: a@b.c\r\n", "\r\n", "body\r\n", ".\r\n"};
    std::size_t next = 0;
    // The callback hands out one piece per call, and an empty view marks the end. The views point
    // into `pieces`, which must live until the call returns. A line with a single dot is saved
    // like any other and does not end the stream.
    ASSERT_TRUE(SaveStreamToTrash(data.dir(), [&]() -> std::optional<std::string_view> {
        return next < pieces.size() ? std::string_view(pieces[next++]) : std::string_view();
    }));
    std::vector<std::string> contents;
    for (const auto& name : trashNames(data)) {
        contents.push_back(data.read("trash/" + name));
    }
    // The names hold random numbers, so their order says nothing about which file was saved first;
    // the contents are sorted to compare them.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"From: a@b.c\r\n\r\nbody\r\n.\r\n",
                                                  "Subject: a\r\n\r\nno line end"}));
}

// Copies written without waiting are synced afterwards; what could not be
// synced is named for the caller, and the copies that wait for the disk themselves
// leave no file when it fails them.
TEST_F(TrashTest, CopiesAreKeptOnlyOnceTheDiskHasThem) {
    struct Case {
        std::string name;
        int copies;
        bool syncFails;
    };
    const std::vector<Case> cases = {
        {"one copy", 1, false},
        {"several copies", 3, false},
        {"one copy, the disk cannot sync", 1, true},
        {"several copies, the disk cannot sync", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, as the one of the fixture is shared by the whole loop and
        // would keep the files of earlier cases.
        test::TempDataDir fresh;
        std::vector<std::filesystem::path> files;
        for (int copy = 0; copy < c.copies; ++copy) {
            const std::string text = "Subject: copy " + std::to_string(copy) + "\r\n\r\n";
            const auto file = WriteTextToTrash(fresh.dir(), text);
            ASSERT_TRUE(file);
            EXPECT_EQ(fresh.read("trash/" + file->filename().string()), text);
            files.push_back(*file);
        }
        // The fault begins after the copies are written, so that only the syncing meets it, and
        // the optional ends it with the round, before the next case writes.
        std::optional<StorageFaultGuard> fault;
        if (c.syncFails) {
            fault.emplace(StorageFault{StorageFault::Kind::SyncFails, 0});
        }
        // The result names the files that could not be synced, in the order given: all of them
        // under the fault, none otherwise.
        EXPECT_EQ(SyncTrashFiles(files),
                  c.syncFails ? files : std::vector<std::filesystem::path>{});

        // The unsynced copies are still there and are counted first. Each of the two calls below
        // then adds one file, or none when the sync fails. The stream that ends at once still
        // makes a file.
        const std::size_t before = trashNames(fresh).size();
        EXPECT_EQ(SaveTextToTrash(fresh.dir(), "Subject: synced\r\n\r\n"), !c.syncFails);
        EXPECT_EQ(SaveStreamToTrash(fresh.dir(), [] { return std::string_view(); }), !c.syncFails);
        EXPECT_EQ(trashNames(fresh).size(), before + (c.syncFails ? 0 : 2));
    }
}

TEST_F(TrashTest, AStreamThatFailsLeavesNoFile) {
    int calls = 0;
    // The first call gives a piece and the second gives nullopt, which means failure, unlike the
    // empty view that ends a stream. The part already written must not stay behind as if it were a
    // whole message.
    EXPECT_FALSE(SaveStreamToTrash(data.dir(), [&]() -> std::optional<std::string_view> {
        return ++calls == 1 ? std::optional<std::string_view>("From: a@b.c\r\n") : std::nullopt;
    }));
    EXPECT_TRUE(trashNames(data).empty());
}

TEST_F(TrashTest, ARefusingTrashDirectoryFailsQuietly) {
    // The directory has to go first, so that a plain file can take its name. After that nothing
    // can be created in it or listed from it.
    std::filesystem::remove_all(data.dir().trash());
    data.write("trash", "a file where the directory belongs");
    EXPECT_FALSE(SaveTextToTrash(data.dir(), "text"));
    EXPECT_FALSE(SaveStreamToTrash(data.dir(), [] { return std::string_view(); }));
    // The source exists, so the error can only concern the target, as its text shows. Purging,
    // emptying and listing report nothing done instead of throwing.
    data.write("quarantine/stored.eml", "x");
    const TrashCopyResult copy = CopyFileToTrash(data.dir(), data.path("quarantine/stored.eml"));
    EXPECT_FALSE(copy.ok);
    EXPECT_TRUE(copy.error.starts_with("Can not create file "));
    EXPECT_EQ(PurgeTrash(data.dir(), options, kNow), 0);
    EXPECT_EQ(EmptyTrash(data.dir()), 0);
    EXPECT_TRUE(ListTrashEntries(data.dir()).empty());
}

TEST_F(TrashTest, CopiesAFileLargerThanOneBlock) {
    std::string content;
    // The numbered lines differ from each other, so a block that is lost, repeated or out of place
    // changes the content.
    for (int i = 0; content.size() < 20'000; ++i) {
        content += "line " + std::to_string(i) + "\r\n";
    }
    data.write("quarantine/q1.eml", content);
    const TrashCopyResult copy = CopyFileToTrash(data.dir(), data.path("quarantine/q1.eml"));
    ASSERT_TRUE(copy.ok) << copy.error;
    EXPECT_EQ(data.read("trash/" + copy.file.filename().string()), content);
    // The source stays where it is: this is a copy, not a move.
    EXPECT_TRUE(data.exists("quarantine/q1.eml"));
}

TEST_F(TrashTest, CopyOfAMissingFileNamesIt) {
    // The error has to name the source, and the trash must not be left with an empty file for a
    // copy that never began.
    const auto missing = data.path("quarantine/missing.eml");
    const TrashCopyResult copy = CopyFileToTrash(data.dir(), missing);
    EXPECT_FALSE(copy.ok);
    EXPECT_EQ(copy.error, "Can not open file " + missing.string());
    EXPECT_TRUE(trashNames(data).empty());
}

TEST_F(TrashTest, PurgeDeletesOldAndUndatedMessagesOnly) {
    options.incoming.ShellLife = 30;
    struct Case {
        const char* name;
        bool deleted;
    };
    // The limit is 46000.5 - 30 = 45970.5. A message exactly at the limit stays; 45970.49 lies
    // before it and goes. Names without a readable date count as day 0 and go too. The extension
    // is compared without regard to case, and a file that is not .eml stays however old it is.
    // That makes four deletions.
    const std::vector<Case> cases = {
        {"45970_5-1.eml", false},                              // exactly ShellLife days old
        {"45970_49-2.eml", true},                              // a little older
        {"45999-3.eml", false},                                // yesterday
        {"45900-4.EML", true},                                 // the extension in another case
        {"copied by hand.eml", true}, {"45900-5.txt", false},  // not a kept message
        {".hidden-6.eml", true},
    };
    for (const Case& c : cases) {
        data.write(std::string("trash/") + c.name, "x");
    }
    EXPECT_EQ(PurgeTrash(data.dir(), options, kNow), 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(data.exists(std::string("trash/") + c.name), !c.deleted);
    }
}

TEST_F(TrashTest, EmptyTrashDeletesEveryKeptMessage) {
    data.write("trash/45999-1.eml", "x");
    data.write("trash/other.eml", "x");
    data.write("trash/notes.txt", "x");
    // Age and name play no part here, so yesterday's message and the undated one both go. Only the
    // extension protects notes.txt.
    EXPECT_EQ(EmptyTrash(data.dir()), 2);
    EXPECT_EQ(trashNames(data), std::vector<std::string>{"notes.txt"});
}

TEST_F(TrashTest, ReadsTheEntryFromTheHeader) {
    // The encoded names come back as UTF-8 together with the character set they were written in.
    // The folded To field is joined without its line break and tab, and blanks around the subject
    // are dropped. The From line behind the empty line belongs to the body and must not replace
    // the real one.
    data.write("trash/46000_25-5.eml",
               "Received: from x\r\n"
               "From: =?utf-8?B?SsO2cmc=?= <jorg@example.org>\r\n"
               "To: me@home.org,\r\n\tother@home.org\r\n"
               "Subject:   =?koi8-r?Q?=F0=D2=C9=D7=C5=D4?= \r\n"
               "\r\n"
               "From: not the header\r\n");
    const auto entry = ReadTrashEntry(data.dir(), "46000_25-5.eml");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->FileName, "46000_25-5.eml");
    // There is no Date field in the message; the value comes from the file name. The fraction .25
    // is a quarter of a day, six in the morning.
    EXPECT_EQ(entry->DateField, 46000.25);
    EXPECT_EQ(entry->DateFieldNumber, 46000.25);
    EXPECT_EQ(entry->DateFieldString, "12/09/2025 06:00:00");
    EXPECT_EQ(entry->FromField, "Jörg <jorg@example.org>");
    EXPECT_EQ(entry->FromCodePage, "utf-8");
    EXPECT_EQ(entry->ToField, "me@home.org,other@home.org");
    // Empty because the To field holds no encoded word that names a character set.
    EXPECT_EQ(entry->ToCodepage, "");
    EXPECT_EQ(entry->SubjectField, "Привет");
    EXPECT_EQ(entry->SubjectCodePage, "koi8-r");
}

TEST_F(TrashTest, AFileThatIsNoMessageGivesAnEmptyEntry) {
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end and leave the file empty.
    data.write("trash/46000-1.eml", std::string("\0\x01\xFF binary\n\n", 12));
    data.write("trash/46000-2.eml", std::string(2'000'000, 'z'));  // one endless line
    for (const char* name : {"46000-1.eml", "46000-2.eml"}) {
        SCOPED_TRACE(name);
        const auto entry = ReadTrashEntry(data.dir(), name);
        // Content that is not a message still gives an entry, with empty fields, so such a file
        // shows in the list and can be dealt with. Only a missing file gives none.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->FromField, "");
        EXPECT_EQ(entry->SubjectField, "");
    }
    EXPECT_FALSE(ReadTrashEntry(data.dir(), "missing.eml"));
    EXPECT_EQ(ListTrashEntries(data.dir()).size(), 2u);
}

class RelatedMessagesTest : public TrashTest {
  protected:
    void SetUp() override {
        data.write("trash/46000-1.eml", "From: Spammer <spam@bad.org>\r\nSubject: one\r\n\r\n");
        data.write("trash/46000-2.eml", "From: friend@good.org\r\nSubject: two\r\n\r\n");
        data.write("trash/46001-3.eml", "From: spam@bad.org\r\nSubject: three\r\n\r\n");
    }

    // Notes each address it is asked for and answers with the same single message, so a test can
    // see both whether the quarantine was consulted and whether its answer was passed on.
    QuarantineSenderLookup quarantine = [this](std::string_view address) {
        quarantineAsked.emplace_back(address);
        return std::vector<RelatedMessage>{{false, "q1.eml", "spam@bad.org", "me", "held", 46000}};
    };
    std::vector<std::string> quarantineAsked;
};

TEST_F(RelatedMessagesTest, DeletionLinesListTrashAndQuarantineLinesListTheQuarantine) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> files;
        bool fromQuarantine;
    };
    const std::vector<Case> cases = {
        {"deleted without key",
         std::string(texts::log::kRelatedTrashPhrases[0]) + "Spammer <spam@bad.org>",
         {"46000-1.eml", "46001-3.eml"},
         false},
        {"deleted for a blocked sender",
         "Message will be deleted because sender is blocked. Rule: bad.org spam@bad.org",
         {"46000-1.eml", "46001-3.eml"},
         false},
        {"added to the quarantine",
         std::string(texts::log::kRelatedQuarantinePhrases[6]) + "spam@bad.org",
         {"q1.eml"},
         true},
        {"received message", "Received message from \"Known\": friend@good.org", {}, false},
        {"deletion without an address",
         std::string(texts::log::kRelatedTrashPhrases[6]),
         {},
         false},
        {"blank line", "   ", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through the whole loop, so addresses noted in the previous case would
        // be counted again below.
        quarantineAsked.clear();
        const auto related = FindRelatedMessages(c.text, data.dir(), quarantine);
        std::vector<std::string> files;
        for (const auto& message : related) {
            files.push_back(message.fileName);
            EXPECT_EQ(message.fromQuarantine, c.fromQuarantine);
        }
        // The order is compared too: related messages come sorted by file name, whatever order the
        // directory gives.
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(quarantineAsked.size(), c.fromQuarantine ? 1u : 0u);
    }
}

TEST_F(RelatedMessagesTest, QuarantineLinesWithoutALookupListNothing) {
    const std::string text = std::string(texts::log::kRelatedQuarantinePhrases[0]) + "spam@bad.org";
    // The trash holds two messages of this sender, yet they must not stand in for the quarantine
    // when there is no lookup to ask.
    EXPECT_TRUE(FindRelatedMessages(text, data.dir(), nullptr).empty());
}

}  // namespace
}  // namespace kestrova
