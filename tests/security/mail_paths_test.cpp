#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/quick_view_file.h"
#include "platform/random_source.h"
#include "program_rig.h"

namespace kestrova::security {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

struct HostileMessage {
    std::string uid;
    std::string header;
};

// Messages whose unique ids and header fields look like paths: parent steps, absolute
// paths (into the sandbox, where a stray file would be found), NUL bytes, device names,
// names far longer than a file name may be, and encoded words and attachment names that
// decode to such paths. Every such text holds "escape", which no file name may.
std::vector<HostileMessage> hostileMessages(const fs::path& sandbox) {
    const std::string absolute = (sandbox / "escape-absolute").string();
    const std::string longName = std::string(3000, 'x') + "escape";
    std::string parents;
    for (int i = 0; i < 300; ++i) {
        parents += "../";
    }
    const std::string nul("escape\0name", 11);
    return {
        {"../../escape-uid",
         "From: ../../escape-from@example.net\r\nSubject: ../../escape-subject"},
        {absolute, "From: <" + absolute + "@example.net>\r\nSubject: " + absolute},
        {"a/b/c/escape", "From: x@example.net\r\nSubject: " + parents + "escape-deep"},
        {"escape\\..\\..\\win",
         "From: CON <con@example.net>\r\nSubject: NUL\r\nMessage-ID: <../escape@x>"},
        {std::string(500, 'u') + "escape", "From: y@example.net\r\nSubject: " + longName},
        {"uid-nul", "From: z@example.net\r\nSubject: " + nul},
        {"uid-encoded",
         "From: =?utf-8?B?Li4vLi4vZXNjYXBlLWVuY29kZWQ=?= <w@example.net>\r\n"
         "Subject: =?utf-8?Q?=2E=2E=2F=2E=2E=2Fescape-q?=\r\nContent-Type: multipart/mixed; "
         "boundary=\"b\""},
        {"uid-attachment",
         "From: v@example.net\r\nSubject: file\r\nContent-Type: application/octet-stream; "
         "name=\"../../escape-attachment\"\r\nContent-Disposition: attachment; "
         "filename=\"/etc/escape-attachment\""},
    };
}

// Checks the data directory after a check: nothing was written outside it, every file
// below it has a name the program made up, and held or deleted messages are private.
void expectOnlyOwnNames(const ProgramRig& rig) {
    const std::regex trashName("[0-9_]+-[0-9]+\\.eml");
    const std::regex quarantineName("(msg|chl)0042_[0-9]+_[0-9]+\\.eml");
    for (const fs::path& file : filesBelow(rig.sandbox().root())) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(*file.begin(), "data");
        const std::string name = file.filename().string();
        EXPECT_EQ(name.find("escape"), std::string::npos);
        const fs::path folder = file.parent_path();
        if (folder == "data/trash") {
            EXPECT_TRUE(std::regex_match(name, trashName));
        } else if (folder == "data/quarantine") {
            EXPECT_TRUE(std::regex_match(name, quarantineName));
        } else {
            continue;
        }
        EXPECT_EQ(modeOf(rig.sandbox().root() / file), 0600);
    }
}

std::size_t filesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// A check over hostile messages, held in the quarantine with a challenge each, or
// deleted with a whole copy in the trash.
TEST(MailPaths, NoPathBuiltFromMailLeavesTheDataDirectory) {
    struct Case {
        const char* name;
        std::string account;
        std::string mailOptions;
        bool held;
    };
    const std::vector<Case> cases = {
        {"held in the quarantine", "EnableCR=1\r\n", "", true},
        {"deleted to the trash", "EnableCR=0\r\n",
         "[Incoming Mail]\r\nDeleteOthers=M\r\nEnableSafeDelete=0\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakePop3Server::Options pop3;
        pop3.pipelining = true;
        ProgramRig rig(pop3);
        const auto messages = hostileMessages(rig.sandbox().root());
        for (const HostileMessage& message : messages) {
            rig.pop3().addMessage(message.header + "\r\nTo: me@home.example\r\n\r\nbody\r\n",
                                  message.uid);
        }
        rig.account = c.account;
        if (!c.mailOptions.empty()) {
            rig.put("MailOptions.ini", c.mailOptions);
        }
        rig.start();

        auto client = rig.client(rig.pop3Local());
        ASSERT_TRUE(client);
        EXPECT_EQ(command(*client, "USER user"), "+OK");
        EXPECT_THAT(command(*client, "PASS secret"), StartsWith("+OK"));
        // None of them is for the client.
        EXPECT_THAT(command(*client, "STAT"), StartsWith("+OK 0 "));
        EXPECT_THAT(command(*client, "QUIT"), StartsWith("+OK"));
        client.reset();
        EXPECT_EQ(rig.stop(), 0);

        expectOnlyOwnNames(rig);
        if (c.held) {
            // A header file and a challenge for each.
            EXPECT_EQ(filesIn(rig.dir().quarantine()), 2 * messages.size());
        } else {
            EXPECT_EQ(filesIn(rig.dir().trash()), messages.size());
        }
    }
}

// The quick view's file name takes nothing from the message; its extension comes from
// the settings and is refused unless it is a few letters and digits.
TEST(MailPaths, QuickViewFilesStayInTheirFolderWhateverTheExtension) {
    const std::vector<std::string> extensions = {"",
                                                 "txt",
                                                 "../../escape",
                                                 "/etc/escape",
                                                 "a/b",
                                                 "a\\b",
                                                 "..",
                                                 ".",
                                                 std::string("es\0cape", 7),
                                                 std::string(300, 'e'),
                                                 "escape me",
                                                 "CON",
                                                 "html5"};
    Sandbox sandbox;
    const fs::path folder = sandbox.root() / "temp";
    fs::create_directory(folder);
    const std::regex ownName("QV[0-9_]+-[0-9]+\\.[A-Za-z0-9]{1,8}");
    for (const std::string& extension : extensions) {
        SCOPED_TRACE("extension \"" + extension + "\"");
        const auto file =
            WriteQuickViewFile(folder, "From: x\r\n\r\nbody\r\n", extension, systemRandom());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->parent_path(), folder);
        EXPECT_TRUE(std::regex_match(file->filename().string(), ownName)) << *file;
        EXPECT_EQ(modeOf(*file), 0600);
    }
    for (const fs::path& file : filesBelow(sandbox.root())) {
        EXPECT_EQ(*file.begin(), "temp") << file;
    }
}

}  // namespace
}  // namespace kestrova::security
