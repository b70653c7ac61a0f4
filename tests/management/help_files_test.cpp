/*
 * Checks the help pages that are built into the program and the code that installs them into the
 * data directory. InstallHelpFiles compares each page with the file on disk, writes those that are
 * missing or different, and returns one error text for each page it could not write, so an empty
 * result means success. The last two tests need no directory: they check that the pages the
 * windows and dialogs ask for exist and that the pages link only among themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "management/help_files.h"
#include "management/key_dialog_model.h"
#include "management/known_dialog_model.h"
#include "management/management_page.h"
#include "management/rule_dialog_model.h"
#include "platform/file_io.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A file that is replaced by a new one gets another inode, so an unchanged number shows that a
// page was left alone, which its content could not. The result is 0 if the file cannot be read.
ino_t inodeOf(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::set<std::string> linksOf(std::string_view page) {
    // The backslash before the last quote is needed: a closing bracket directly followed by a
    // quote would end the raw string there. To the regular expression it is still a plain quote.
    // Only links in double quotes are found.
    static const std::regex kHref(R"(href\s*=\s*"([^"]*)\")", std::regex::icase);
    std::set<std::string> links;
    // The iterator keeps pointing into this string, so it has to be a named copy that outlives the
    // loop.
    const std::string text(page);
    for (std::sregex_iterator it(text.begin(), text.end(), kHref), end; it != end; ++it) {
        links.insert((*it)[1].str());
    }
    return links;
}

class HelpFilesTest : public ::testing::Test {
  protected:
    fs::path pagePath(std::string_view name) const {
        return m_dir.dir().help() / std::string(name);
    }

    test::TempDataDir m_dir;
};

TEST_F(HelpFilesTest, InstallsEveryPageIntoAFreshDirectory) {
    // Removes the folder itself too, so the install has to create it before writing.
    fs::remove_all(m_dir.dir().help());

    EXPECT_TRUE(InstallHelpFiles(m_dir.dir()).empty());

    ASSERT_FALSE(helpFiles().empty());
    for (const HelpFile& page : helpFiles()) {
        SCOPED_TRACE(std::string(page.name));
        EXPECT_EQ(readWholeFile(pagePath(page.name)), std::string(page.content));
    }
    // Only the pages: no backups or temporary files beside them.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.dir().help())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_NE(findHelpFile(entry.path().filename().string()), nullptr);
        ++files;
    }
    // Each file found has a known name, so an equal count means that the folder holds exactly the
    // pages.
    EXPECT_EQ(files, static_cast<int>(helpFiles().size()));
}

TEST_F(HelpFilesTest, RewritesOnlyPagesThatAreMissingOrDifferent) {
    ASSERT_TRUE(InstallHelpFiles(m_dir.dir()).empty());
    const auto pages = helpFiles();
    ASSERT_GE(pages.size(), 3u);
    const fs::path same = pagePath(pages[0].name);
    const fs::path changed = pagePath(pages[1].name);
    const fs::path missing = pagePath(pages[2].name);
    // Taken before the second install, to be compared with the number after it.
    const ino_t sameInode = inodeOf(same);
    ASSERT_TRUE(writeWholeFile(changed, "<html>an older page</html>"));
    fs::remove(missing);

    EXPECT_TRUE(InstallHelpFiles(m_dir.dir()).empty());

    EXPECT_EQ(inodeOf(same), sameInode) << "an identical page was written again";
    EXPECT_EQ(readWholeFile(changed), std::string(pages[1].content));
    EXPECT_EQ(readWholeFile(missing), std::string(pages[2].content));
    // The older page is overwritten without a backup, as its content is not the user's.
    EXPECT_FALSE(fs::exists(backupPathOf(changed)));
}

TEST_F(HelpFilesTest, PageCutShortIsReplaced) {
    ASSERT_TRUE(InstallHelpFiles(m_dir.dir()).empty());
    const HelpFile& page = helpFiles().front();
    const std::string content(page.content);
    // The first half is a true beginning of the page, so a comparison that stopped at the end of
    // the file on disk would wrongly call it equal.
    ASSERT_TRUE(writeWholeFile(pagePath(page.name), content.substr(0, content.size() / 2)));

    EXPECT_TRUE(InstallHelpFiles(m_dir.dir()).empty());

    EXPECT_EQ(readWholeFile(pagePath(page.name)), content);
}

TEST_F(HelpFilesTest, PageThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
    fs::remove_all(m_dir.dir().help());
    const HelpFile& blocked = helpFiles().front();
    // A folder where the page's temporary copy goes: the write fails even for root.
    fs::path inTheWay = pagePath(blocked.name);
    // The inner folder keeps the one in the way from being empty, so neither a rename nor a plain
    // remove can clear it.
    inTheWay += ".tmp";
    fs::create_directories(inTheWay / "in-the-way");

    const auto errors = InstallHelpFiles(m_dir.dir());

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find(std::string(blocked.name)), std::string::npos) << errors.front();
    EXPECT_FALSE(fs::exists(pagePath(blocked.name)));
    // The blocked page is the first one, so the pages after it show that one failure does not stop
    // the install.
    for (const HelpFile& page : helpFiles().subspan(1)) {
        SCOPED_TRACE(std::string(page.name));
        EXPECT_EQ(readWholeFile(pagePath(page.name)), std::string(page.content));
    }
}

TEST_F(HelpFilesTest, HelpFolderThatCannotBeCreatedIsReported) {
    fs::remove_all(m_dir.dir().root() / "help");
    // A plain file now has the name the folder needs, so creating the folder fails before any page
    // can be written.
    ASSERT_TRUE(writeWholeFile(m_dir.dir().root() / "help", "not a folder"));

    EXPECT_FALSE(InstallHelpFiles(m_dir.dir()).empty());
}

TEST(HelpFiles, EveryPageTheWindowAndTheDialogsOpenExists) {
    // A set, because several pages or dialogs may name the same help file.
    std::set<std::string> wanted;
    for (const ManagementPage page : kManagementPages) {
        wanted.insert(std::string(helpFileOf(page)));
    }
    for (const std::string_view dialogPage :
         {KeyDialogModel::kCreateHelp, KeyDialogModel::kEditHelp, KnownDialogModel::kCreateHelp,
          KnownDialogModel::kEditHelp, RuleDialogModel::kCreateHelp, RuleDialogModel::kEditHelp}) {
        wanted.insert(std::string(dialogPage));
    }
    for (const std::string& name : wanted) {
        SCOPED_TRACE(name);
        EXPECT_NE(findHelpFile(name), nullptr);
    }
}

TEST(HelpFiles, PagesAreSelfContainedAndLinkOnlyToEachOther) {
    const auto pages = helpFiles();
    std::set<std::string> names;
    for (const HelpFile& page : pages) {
        EXPECT_TRUE(names.insert(std::string(page.name)).second) << "twice: " << page.name;
    }
    for (const HelpFile& page : pages) {
        SCOPED_TRACE(std::string(page.name));
        const std::string text(page.content);
        EXPECT_TRUE(isValidUtf8(text));
        EXPECT_NE(text.find("charset=utf-8"), std::string::npos);
        EXPECT_NE(text.find("</html>"), std::string::npos);
        // Each of these would load or point to something outside the page.
        for (const char* forbidden : {"<script", "http:", "https:", "src=", "@import", "url("}) {
            EXPECT_EQ(text.find(forbidden), std::string::npos) << forbidden;
        }
        for (const std::string& link : linksOf(text)) {
            // The link must equal a page name in full, so "index.htm#top" would fail here as well.
            EXPECT_TRUE(names.contains(link)) << "link to " << link;
        }
    }
    // The index reaches every other page.
    const HelpFile* index = findHelpFile("index.htm");
    ASSERT_NE(index, nullptr);
    const auto fromIndex = linksOf(index->content);
    for (const std::string& name : names) {
        if (name != "index.htm") {
            EXPECT_TRUE(fromIndex.contains(name)) << "index does not link " << name;
        }
    }
}

}  // namespace
}  // namespace kestrova
