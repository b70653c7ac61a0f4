/*
 * Checks two separate sets of pure functions. One builds the copyable forms of a key and the menu
 * captions that show them, the captions being made from the finished texts. The other maps a
 * management page to its current list name and its help file. Expected strings are written out in
 * full, so a changed space, quote or escape shows up at once.
 */
#include "management/key_copy_texts.h"

#include <gtest/gtest.h>

#include "management/management_page.h"

namespace kestrova {
namespace {

TEST(KeyCopyTexts, TemporaryAndPermanentKeys) {
    const KeyCopyTexts temporary =
        makeKeyCopyTexts("KEY123456", " (before 01 Jan 2027)", "Ann", "ann@home.example");
    // The date suffix brings its own leading space and stands inside the quotes, so it stays
    // joined to the key in the display name of the address.
    EXPECT_EQ(temporary.withAddressAndNick,
              "\"Ann KEY123456 (before 01 Jan 2027)\"<ann@home.example>");
    EXPECT_EQ(temporary.quoted, "\"KEY123456 (before 01 Jan 2027)\"");
    EXPECT_EQ(temporary.plain, "KEY123456 (before 01 Jan 2027)");
    // The same text appears twice: raw inside the single-quoted href, and with quotes and angle
    // brackets escaped as the visible link text.
    EXPECT_EQ(temporary.hyperlink,
              "<a href='mailto:\"Ann KEY123456 (before 01 Jan 2027)\"<ann@home.example>'>"
              "&quot;Ann KEY123456 (before 01 Jan 2027)&quot;&lt;ann@home.example&gt;</a>");

    const KeyCopyTexts permanent = makeKeyCopyTexts("KEY7", "", "", "");
    // With an empty nick the space that separates nick and key remains, hence the blank before
    // KEY7.
    EXPECT_EQ(permanent.withAddressAndNick, "\" KEY7\"<>");
    EXPECT_EQ(permanent.plain, "KEY7");
}

TEST(KeyCopyTexts, CaptionsShowWhatIsCopied) {
    const KeyCopyTexts texts = makeKeyCopyTexts("KEY1", "", "Bo", "bo@x.example");
    const KeyCopyCaptions shown = makeKeyCopyCaptions(&texts);
    EXPECT_EQ(shown.withAddressAndNick,
              "Copy the key with Address and Nick: \"Bo KEY1\"<bo@x.example>");
    EXPECT_EQ(shown.quoted, "Copy the key as quoted string: \"KEY1\"");
    EXPECT_EQ(shown.plain, "Copy the key as plain text: KEY1");
    // The caption shows the mailto target unescaped and leaves out the anchor markup that is
    // really copied.
    EXPECT_EQ(shown.hyperlink,
              "Copy the key as hyperlink (HTML): mailto:\"Bo KEY1\"<bo@x.example>");

    // A null pointer stands for no key: the captions keep their label and end after the colon and
    // space.
    const KeyCopyCaptions bare = makeKeyCopyCaptions(nullptr);
    EXPECT_EQ(bare.plain, "Copy the key as plain text: ");
    EXPECT_EQ(bare.hyperlink, "Copy the key as hyperlink (HTML): ");
}

TEST(ManagementPages, CurrentListsAndHelpFiles) {
    struct Case {
        ManagementPage page;
        std::string_view currentList;
        std::string_view help;
    };
    const Case cases[] = {
        {ManagementPage::Quarantine, "QUARANTINE", "quarantin.htm"},
        {ManagementPage::Candidates, "CANDIDATES", "index.htm"},
        {ManagementPage::Deleted, "DELETED", "deleted1.htm"},
        {ManagementPage::Logs, "MAILOPTIONS", "deleted2.htm"},
        {ManagementPage::Keys, "KEYS", "keys1.htm"},
        {ManagementPage::Known, "FRIENDS", "known1.htm"},
        {ManagementPage::WelcomeRules, "WELCOME", "rules1.htm"},
        {ManagementPage::BlockList, "BLOCKLIST", "block1.htm"},
        {ManagementPage::IncomingMail, "MAILOPTIONS", "using4.htm"},
        {ManagementPage::OutgoingMail, "MAILOPTIONS", "using5.htm"},
        {ManagementPage::ImportAddresses, "IMPORT", "known3.htm"},
        {ManagementPage::ChallengeResponse, "CHALLENGERESPONSE", "crsettings.htm"},
        {ManagementPage::Tools, "TOOLS", "index.htm"},
        {ManagementPage::Search, "", "search1.htm"},
    };
    // Stops the test before the loop indexes kManagementPages by the case number, and makes a new
    // page fail here until it gets a row.
    ASSERT_EQ(std::size(cases), kManagementPages.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].help);
        EXPECT_EQ(kManagementPages[i], cases[i].page);
        EXPECT_EQ(currentListOf(cases[i].page), cases[i].currentList);
        EXPECT_EQ(helpFileOf(cases[i].page), cases[i].help);
    }
}

}  // namespace
}  // namespace kestrova
