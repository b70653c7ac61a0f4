/*
 * Holds a number of catalogue texts that look like mistakes to their present wording, so that a
 * well-meant correction fails here. One local table pairs each constant with a literal copy of its
 * text, and one loop compares the pairs. Some constants, such as msg::kCantTransferDataPop3 and
 * names::kReviewButtonSkipAll, are also checked in texts_areas_test.cpp, so a wanted change
 * touches both.
 */
#include "core/texts.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace kestrova {
namespace {

// Texts whose oddities (doubled blanks, "\n\r", misspellings, trailing blanks) are part
// of what the user sees and must survive any tidying of the catalogue.
TEST(TextsTest, TrickyTextsStayExactlyAsTheyAre) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view expected;
    };
    namespace t = texts;
    // The order within a line break matters: "\n\r" in the transfer failures is LF then CR, "\r\n"
    // in the thank-you text is CR then LF. The built-in template runs its sentences together, as
    // in "letter so that owner of %email% can read your mail?You will", and a blank put between
    // them fails the test.
    const std::array cases = {
        Case{"save chages", t::msg::kDoYouWantToSaveChages, "Do you want to save chages?"},
        Case{"case sensivity label", t::names::option_pages::kSearchCaseSensivity,
             "Search case sensitivity "},
        Case{"double blank in My key", t::names::option_pages::kAddMyKey,
             "Add \"My key for him\"  to sender address"},
        Case{"double blank in spoiled flag", t::names::option_pages::kSpoiledFlag,
             "Send challenges for messages with spoiled keys and \"Welcome\" rules  to confirm "
             "delivery"},
        Case{"two trailing blanks", t::names::option_pages::kAddToKnown,
             "Add to known addresses list  "},
        Case{"trailing blank", t::names::option_pages::kDontGenerateKey,
             "Don't generate a new key "},
        Case{"avaliable", t::names::option_pages::kNotShowConnectionError,
             "Don't fire an error window if your mail server isn't avaliable"},
        Case{"extention", t::names::option_pages::kFileExtention, "File extention for messages:"},
        Case{"servers break", t::msg::kCantStartServersBreak, "\n\r"},
        Case{"thank you", t::msg::kThankYouForTrying,
             "Thank you for trying \"Kestrova\"\r\nPlease, create one proxy account at least."},
        Case{"account colon", t::msg::kErrorReadingAccount,
             "Error reading information about account:"},
        Case{"built-in template", t::stored::kBuiltInChallengeTemplate,
             "Your message for %email% has been received and is being held by \"Kestrova\".Could "
             "you please REPLY this letter so that owner of %email% can read your mail?You will "
             "only have to do this once."},
        Case{"pop3 transfer", t::msg::kCantTransferDataPop3,
             "Can't transfer data between mail client and POP3 server.\n\rAccount name: "},
        Case{"smtp transfer", t::msg::kCantTransferDataSmtp,
             "Can't transfer data between mail client and SMTP server.\n\rAccount name: "},
        Case{"skip all", t::names::kReviewButtonSkipAll, "Skip  All"},
        Case{"server timeout", t::caption::kServerTimeoutShort, "Server timeout:  Short"},
        Case{"hole message", t::caption::kAskBeforeShowingWholeMessage,
             "Ask before showing the hole message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch is noted and the loop goes on, so one run shows each text that changed, under
        // the name traced above.
        EXPECT_EQ(c.text, c.expected);
    }
}

}  // namespace
}  // namespace kestrova
