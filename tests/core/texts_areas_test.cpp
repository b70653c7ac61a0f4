// The interface texts of the incoming, outgoing, management and maintenance areas, checked
// byte for byte where a slip is easy to make and hard to see: doubled blanks, "\n\r" against
// "\r\n", trailing blanks, the program's own misspellings and embedded double quotes.
// Including the whole catalogue also proves that all area headers compile together.

#include "core/texts.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>

namespace kestrova::texts {
namespace {

// One row of the table: the catalogue's text next to the text it must be. The views carry their
// own length, so the comparison below covers the length and every byte, and a blank at either end
// counts.
struct ExactCase {
    // Goes into the trace of a failing row. Texts that differ only in a line break look alike in a
    // report, and this label tells which one broke.
    const char* what;
    // Refers to the catalogue constant itself and not to a copy of its text, so a renamed or
    // removed constant stops the build rather than leaving a stale row.
    std::string_view actual;
    // A hex escape takes in each hex digit that follows it: \x22 directly before "Challenge" would
    // be read as \x22C, as C is a hex digit. The literal is therefore split after the escape when
    // the next character is a digit or a letter from A to F, as in "Challenge", "From:", "Delete"
    // and "Black"; before Q, K or T no split is needed. Keep to this when adding a row.
    std::string_view expected;
};

// Expected texts spell line breaks as hex escapes so that their order is explicit.
constexpr std::array kExactCases{
    // "\n\r" after the headline, CR LF elsewhere.
    ExactCase{"POP3 transfer failure", msg::kCantTransferDataPop3,
              "Can't transfer data between mail client and POP3 server.\x0A\x0D"
              "Account name: "},
    ExactCase{"SMTP transfer failure", msg::kCantTransferDataSmtp,
              "Can't transfer data between mail client and SMTP server.\x0A\x0D"
              "Account name: "},
    ExactCase{"mail check failure", msg::kErrorCheckingInputMessages,
              "Error checking input messages.\x0A\x0D"
              "Account name: "},
    ExactCase{"delete failure", msg::kCantDeleteMessage,
              "Can't delete message.\x0A\x0D"
              "Message Id: "},
    ExactCase{"line break before a reason", msg::kLineBreakBeforeReason, "\x0A\x0D"},
    ExactCase{"line break before a connect failure", msg::kLineBreakBeforeConnectFailure,
              "\x0D\x0A"},
    ExactCase{"unreadable headers box", msg::kCantReadHeadersOfNewMessages,
              "Can't read headers of new messages!\x0D\x0A"
              "These message(s) will be ignored!\x0D\x0A"
              "Found errors: "},
    ExactCase{"unreadable headers log line", log::kCantReadHeadersOfNewMessages,
              "Can't read headers of new messages! These message(s) will be ignored! Errors: "},
    ExactCase{"server without UIDL", msg::kServerDoesNotSupportUidl,
              "Your POP3 server doesn't support the UIDL command! Work of the "
              "\x22"
              "Challenge/Response"
              "\x22"
              " system is impossible!\x0D\x0A"
              "Account name: "},
    ExactCase{"bad quarantine slot", msg::kBadFormatOfQuarantineFile,
              "Bad format of \x22Quarantine\x22 file.\x0D\x0A"
              "Record will be deleted. Error in line \u2116 "},
    ExactCase{"header processing failure", log::kCantProcessMessageHeader,
              "Can't process message's header.\x0D\x0A"},
    ExactCase{"known addressee's key change warning", msg::kDoYouReallyWantToChangeKey,
              "Do you really want to change the key?\x0D\x0A"
              "It can make impossible receiving mail from the \x22Known addressee\x22!"},
    ExactCase{"challenge/response needs SMTP fields",
              msg::kFillOutgoingMailFieldsToEnableChallenges,
              "In order to enable \x22"
              "Challenge/Response\x22 system\x0D\x0A"
              "you should fill \x22Outgoing mail (SMTP)\x22 fields.\x0D\x0A"
              "It would be fine to test connection."},
    ExactCase{"restore line break is a lone CR", msg::kRestoreLineBreak, "\x0D"},

    // Doubled blanks.
    ExactCase{"review button quick view", names::kReviewButtonQuickView, "Quick  View"},
    ExactCase{"review button skip all", names::kReviewButtonSkipAll, "Skip  All"},
    ExactCase{"challenge refused as undeliverable", log::kChallengeUserUnknown,
              "Message will be deleted from quarantine because of error: User unknown  or "
              "Can't check MX records"},
    ExactCase{"key-choice dialog title", caption::kKeyForNewKnownWindow,
              "How create a  key for the new \x22Known\x22"},
    ExactCase{"server timeout label", caption::kServerTimeoutShort, "Server timeout:  Short"},
    ExactCase{"restore group of the URL lists", names::kRestoreGroupUrlLists,
              "Exclusions list for  auto-detect registration"},

    // The close warning names the button with one blank although the button has two.
    ExactCase{"close warning", msg::kPressProcessOrSkipAll,
              "You should press one of the buttons: \x22Process\x22 or \x22Skip All\x22!"},

    // Leading and trailing blanks.
    ExactCase{"challenge header intro", stored::kChallengeHeaderOfYourMessage,
              " Header of your message: "},
    ExactCase{"default address frame", caption::kDefaultAddressFrame,
              " Your default E-Mail address and nickname "},
    ExactCase{"POP3 frame has no leading blank", caption::kIncomingMailFrame,
              "Incoming mail (POP3) "},
    ExactCase{"search results title", caption::kSearchResultsFor, " Search results for: "},
    ExactCase{"rows found", caption::kSearchRowsFound, " row(s) are found"},
    ExactCase{"default key mark", names::kDefaultKeyMark, " Default key"},
    ExactCase{"review search label", caption::kDateFromToSubjectContainsLabel,
              "Date, \x22"
              "From:\x22, \x22To:\x22, \x22Subject:\x22 contains: "},

    // The program's own spellings.
    ExactCase{"state 1", names::kQuarantineStateWaitingForResponse, "Waiting for responce"},
    ExactCase{"state 0", names::kQuarantineStateChallengeNotSentYet, "Challenge didn't send yet"},
    ExactCase{"right key", log::kRightKeyReceived,
              "Received message with rigth key. \x22"
              "From:\x22 "},
    ExactCase{"placeholder subject", stored::kPlaceholderSubjectLine,
              "Subject: Error: No header avaliable"},
    ExactCase{"too big for analyze", log::kDeliveryErrorTooBig,
              "Deleted delivery error message. It's too big for analyze. \x22"
              "From:\x22 "},
    ExactCase{"vanished quarantine message", log::kQuarantineMessageNotInMailbox,
              "Can't found quarantine message in the post box. It will be deleted. \x22"
              "From:\x22 "},
    ExactCase{"pulled and got", log::kPulledFromQuarantineToBeGot,
              "Message is pulled from quarantine and It will be get. \x22"
              "From:\x22 "},
    ExactCase{"existing key log line", log::kUnknownAddresseeAddedWithExistingKey,
              "Added unknown addressee. A existing key was selected. His E-mail: "},
    ExactCase{"whole message", caption::kAskBeforeShowingWholeMessage,
              "Ask before showing the hole message"},
    ExactCase{"timeout check", msg::kTimeoutTooSmall, "Timeout should not be less then 120 sec."},
    ExactCase{"backcopy created", msg::kBackcopyCreated,
              "The backcopy's been created succesfully."},
    ExactCase{"second wizard step", caption::kStep2Of2, "Step 2 of 2"},

    // Embedded double quotes.
    ExactCase{"state 7", names::kQuarantineStateDeleteCommandSent,
              "\x22"
              "Delete\x22 command's been sent"},
    ExactCase{"state 8", names::kQuarantineStateGetCommandSent, "\x22Get\x22 command's been sent"},
    ExactCase{"spoiled key log line", log::kSpoiledKeyMarkedToBeViewed,
              "Message with \x22spoiled\x22 key is marked to be viewed. \x22"
              "From:\x22 "},
    ExactCase{"known log line", log::kKnownMarkedBig,
              "Message from \x22Known\x22 is marked to view by its big size. \x22Known\x22: "},
    ExactCase{"new-addressee question", msg::kWhatShouldBeDoneWithNewAddressee,
              "What should be done by the \x22Kestrova\x22?"},
    ExactCase{"block record note", caption::kStringToSearchNote,
              "in fields \x22"
              "From\x22, \x22Sender\x22"},
    ExactCase{"Bat question", msg::kAreTheBatAddressesCopied,
              "Are you sure that \x22The Bat's\x22 addresses have been copied?"},
    ExactCase{"rule import box", names::kImportCreateRules,
              "Create \x22Welcome\x22 rule for each address (field \x22"
              "From:\x22)"},
    ExactCase{"black list group", names::kRestoreGroupBlackList,
              "\x22"
              "Black\x22 list"},

    // Texts a value is appended to directly.
    ExactCase{"quarantine size exceeded", log::kQuarantineSizeExceeded,
              "Quarantine size's exceeded. The message will be deleted. From:"},
    ExactCase{"challenge error", log::kErrorSendingChallenge, "Error sending challenge:"},
    ExactCase{"sender missed", log::kSenderMissed,
              "Message will be deleted because sender is missed"},

    // Replies the POP3 session sends itself.
    ExactCase{"bad command", msg::kPop3ReplyBadCommand, "-ERR bad command: "},
    ExactCase{"bad command CAPA", msg::kPop3ReplyBadCommandCapa, "-ERR bad command: CAPA"},
    ExactCase{"no such message", msg::kPop3ReplyNoSuchMessage, "-ERR no such message"},
    ExactCase{"bad parameter", msg::kPop3ReplyBadParameter, "-ERR bad parameter"},
    ExactCase{"positive prefix", msg::kPop3ReplyOkPrefix, "+OK "},

    // Fixed challenge lines and pieces.
    ExactCase{"challenge subject", stored::kChallengeSubjectField, "Subject: RE:"},
    ExactCase{"challenge marker", stored::kChallengeMarkerLine, "X-CR-Challenge: Yes"},
    ExactCase{"charset parameter", stored::kChallengeCharsetParameter, "; charset="},
    ExactCase{"HTML header start", stored::kChallengeHtmlHeaderStart, "<br><pre>=="},
    ExactCase{"mailer name", stored::kXMailerProductName, "Kestrova "},
    ExactCase{"hyperlink start", stored::kHyperlinkStart, "<a href='mailto:"},
};

// Runs the whole table through one comparison. The expected side is written out by hand, so a
// change on one side alone shows up here; a wanted change of wording has to be made in both
// places.
TEST(TextsAreasTest, TrickyTextsAreExact) {
    for (const ExactCase& c : kExactCases) {
        SCOPED_TRACE(c.what);
        // EXPECT lets the loop go on after a mismatch, so one run lists each broken text. A lost
        // blank already shows in the length: "Skip  All" has nine characters, "Skip All" eight.
        EXPECT_EQ(c.actual, c.expected);
    }
}

// An escape written twice over ("\\r") would leave a backslash in the text; none of these
// texts holds one.
TEST(TextsAreasTest, NoTextHoldsABackslash) {
    // Looks at the catalogue's side only. If the same doubled escape had been typed into both
    // columns, the comparison above would pass; here it fails, since "\\r" is two characters, a
    // backslash and an r, where "\r" is the single byte 0D.
    for (const ExactCase& c : kExactCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual.find('\\'), std::string_view::npos);
    }
}

// A log phrase that a sender is appended to must end in "From:" and one blank, or the
// address runs into the quote or gets two blanks.
TEST(TextsAreasTest, SenderLogPhrasesEndInOneBlank) {
    // The list is kept by hand: a new phrase that a sender is appended to is checked only once it
    // is named here. Phrases with another ending cannot join, such as
    // log::kQuarantineSizeExceeded, which ends in From: without quotes or blank, and
    // log::kKnownMarkedBig, which ends in "Known": and a blank.
    constexpr std::array phrases{
        log::kDisabledKeyQuarantined,
        log::kDisabledKeyDeleted,
        log::kDisabledKeyMarkedBig,
        log::kDisabledKeyReceived,
        log::kExpiredKeyQuarantined,
        log::kExpiredKeyDeleted,
        log::kExpiredKeyMarkedBig,
        log::kExpiredKeyReceived,
        log::kRightKeyMarkedBig,
        log::kRightKeyReceived,
        log::kSpoiledKeyMarkedBig,
        log::kSpoiledKeyReceived,
        log::kSpoiledKeyQuarantined,
        log::kSpoiledKeyMarkedToBeViewed,
        log::kWrongKeyQuarantined,
        log::kWrongKeyDeleted,
        log::kWrongKeyMarkedBig,
        log::kWrongKeyReceived,
        log::kKnownQuarantined,
        log::kUnknownQuarantined,
        log::kNoKeyMarkedToBeDeleted,
        log::kNoKeyDeleted,
        log::kChallengeDeliveryErrorDeleted,
        log::kQuarantinedForChallengeDeliveryError,
        log::kDeliveryErrorDownloadFailed,
        log::kNonFatalDeliveryErrorDeleted,
        log::kUnmotivatedDeliveryErrorDeleted,
        log::kAddedToQuarantineByUser,
        log::kAnswerToChallengeDeleted,
        log::kAnswerToOwnMessageMarkedBig,
        log::kAnswerToOwnMessageReceived,
        log::kPulledFromQuarantineToBeViewed,
        log::kQuarantineLifeExpired,
        log::kMarkedQuarantineLifeExpired,
    };
    for (std::string_view phrase : phrases) {
        // The phrases have no label of their own, so the text itself names the failing one in the
        // report.
        SCOPED_TRACE(phrase);
        // The ending is eight characters long: a quote, the five of From:, a quote and one blank.
        // An address appended to it then stands one blank after the quote.
        EXPECT_TRUE(phrase.ends_with("\"From:\" ")) << "phrase must end in \"From:\" and a blank";
        // Tells the two slips apart: a phrase without its blank fails only the check above, one
        // with two blanks fails both.
        EXPECT_FALSE(phrase.ends_with("  "));
    }
}

// The state texts are looked up by letter; two letters sharing a text would hide a state.
TEST(TextsAreasTest, QuarantineStateTextsAreDistinct) {
    // Twelve texts, one for each state constant named here. A state added to the catalogue must be
    // added to this list too, or a text it shares with another state goes unnoticed by this test.
    constexpr std::array states{
        names::kQuarantineStateChallengeNotSentYet, names::kQuarantineStateWaitingForResponse,
        names::kQuarantineStateAddressBlocked,      names::kQuarantineStateWillBeDelivered,
        names::kQuarantineStateWillBeDeleted,       names::kQuarantineStateChallengePutOff,
        names::kQuarantineStateWillBeShownToUser,   names::kQuarantineStateDeleteCommandSent,
        names::kQuarantineStateGetCommandSent,      names::kQuarantineStateStoredByUser,
        names::kQuarantineStateMarkedToBeDeleted,   names::kQuarantineStateUnknown,
    };
    // The set compares the characters and not the addresses, so two constants that spell the same
    // text fall together into one element.
    const std::set<std::string_view> distinct(states.begin(), states.end());
    // With twelve different texts both sizes are 12; one shared text would leave 11 in the set.
    // Comparing with states.size() keeps the check right when the list grows.
    EXPECT_EQ(distinct.size(), states.size());
}

// The restore dialog offers nine groups, each picked by its caption.
TEST(TextsAreasTest, RestoreGroupsAreDistinct) {
    // The second group takes its caption from kPageWelcomeRules, a constant without the
    // kRestoreGroup prefix of the other eight. Changing that constant changes a group of the
    // restore dialog as well.
    constexpr std::array groups{
        names::kRestoreGroupKeysAndKnown,      names::kPageWelcomeRules,
        names::kRestoreGroupBlackList,         names::kRestoreGroupProxyAccounts,
        names::kRestoreGroupChallengeSettings, names::kRestoreGroupGeneralSettings,
        names::kRestoreGroupMailSettings,      names::kRestoreGroupScreenSettings,
        names::kRestoreGroupUrlLists,
    };
    const std::set<std::string_view> distinct(groups.begin(), groups.end());
    // Nine captions must give nine elements; eight would mean that one caption stands for two
    // groups, and a pick by caption could not tell them apart.
    EXPECT_EQ(distinct.size(), groups.size());
    // This caption has no row in kExactCases, so its exact text, quotes included, is fixed here.
    EXPECT_EQ(names::kPageWelcomeRules, "\"Welcome\" rules");
}

}  // namespace
}  // namespace kestrova::texts

namespace kestrova::texts {
namespace {

// The incoming log window finds the kept copies a line speaks of by these phrases; each must
// be exactly what the mail check logs, or the window never finds the copies.
TEST(TextsAreasTest, LogWindowPhrasesAreTheLoggedOnes) {
    // The lines that count as reports of a deleted message, each named by its catalogue constant,
    // so a log line and the window's phrase that drift apart make the lookup below fail. Entries
    // the window does not look for do no harm, because the check runs one way, from the window's
    // phrases to this set.
    const std::set<std::string_view> deletionLines{
        log::kNoKeyDeleted,
        log::kWrongKeyDeleted,
        log::kExpiredKeyDeleted,
        log::kDisabledKeyDeleted,
        log::kQuarantineSizeExceeded,
        log::kSenderMissed,
        log::kSenderBlocked,
        log::kAnswerToChallengeDeleted,
        log::kDeliveryErrorTooBig,
        log::kQuarantinedForChallengeDeliveryError,
        log::kUnmotivatedDeliveryErrorDeleted,
        log::kChallengeUserUnknown,
        log::kQuarantineMessageNotInMailbox,
        log::kNonFatalDeliveryErrorDeleted,
        log::kQuarantineLifeExpired,
    };
    // No step of the mail check writes this one; the window still looks for it.
    constexpr std::string_view kNeverLogged = "Deleted message from known addressee. \"From:\" ";
    for (std::string_view phrase : log::kRelatedTrashPhrases) {
        SCOPED_TRACE(phrase);
        // The exemption compares the whole text, trailing blank included. Should the entry in the
        // window's list change by one character, it would no longer be exempt and would be looked
        // up like the others.
        if (phrase != kNeverLogged) {
            // contains() asks for the whole text, not for a part of it. A phrase that has lost its
            // last blank fails here, though a search for it in a log line would still succeed.
            EXPECT_TRUE(deletionLines.contains(phrase));
        }
    }

    // The lines that report a message put into quarantine. log::kSpoiledWelcomeRuleQuarantined
    // stands here but not among the sender phrases checked earlier, so those tests do not hold it
    // to the "From:" ending.
    const std::set<std::string_view> quarantineLines{
        log::kWrongKeyQuarantined,
        log::kDisabledKeyQuarantined,
        log::kExpiredKeyQuarantined,
        log::kSpoiledKeyQuarantined,
        log::kSpoiledWelcomeRuleQuarantined,
        log::kKnownQuarantined,
        log::kUnknownQuarantined,
    };
    // No phrase is exempt here: each one the window uses for quarantined copies must be a line of
    // the set, character for character.
    for (std::string_view phrase : log::kRelatedQuarantinePhrases) {
        SCOPED_TRACE(phrase);
        EXPECT_TRUE(quarantineLines.contains(phrase));
    }
}

}  // namespace
}  // namespace kestrova::texts
