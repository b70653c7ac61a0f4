#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pop3/fake_pop3_link.h"
#include "pop3/mail_check.h"
#include "pop3/quarantine_record.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova::test {

// A mail check of account 0 of the fixture over a scripted server link: what the check
// sends is in server->written(), what it reads is queued with server->lines.addLines().
class ScriptedCheck {
  public:
    explicit ScriptedCheck(IncomingListsFixture& fixture)
        : context(fixture.accounts, fixture.options, fixture.ui),
          link(server),
          check(state, link, context, fixture.lists) {
        context.lists = &fixture.lists;
    }

    // A message of the work list with `header`, server number `number` and `size`.
    AWorkMsg& add(std::string header, int number = 1, int size = 2000, std::string uid = {}) {
        AWorkMsg message;
        message.ServerNumber = number;
        message.Header = std::move(header);
        message.Size = size;
        message.UniqueId = uid.empty() ? "uid-" + std::to_string(number) : std::move(uid);
        state.WorkList.push_back(std::move(message));
        return state.WorkList.back();
    }

    // Lines the server will send, in order.
    void serve(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            server->lines.addLine(line);
        }
    }

    std::shared_ptr<FakePeer> server = std::make_shared<FakePeer>();
    Pop3Context context;
    TPOP3ConnectionState state;
    FakePop3Link link;
    MailCheck check;
};

// A live quarantine record of account `accountId` in `state`, appended to the list.
inline AKarantinMsg& addRecord(IncomingListsFixture& fixture, std::string accountId,
                               std::string sender, char state, std::string challengeId = {},
                               std::string messageId = {}) {
    auto held = fixture.quarantine.lock();
    AKarantinMsg record;
    record.Recno = static_cast<std::int32_t>(fixture.quarantine.records().size()) + 1;
    record.AccountId = std::move(accountId);
    record.SenderAddress = sender;
    record.ReplyAddress = std::move(sender);
    record.MsgState = state;
    record.UniqueId = "held-" + std::to_string(record.Recno);
    record.ChallengeId = challengeId.empty() ? "TMP00000" + std::to_string(record.Recno % 10)
                                             : std::move(challengeId);
    record.ChallengeMessageId = messageId.empty()
                                    ? "<c" + std::to_string(record.Recno) + "@kestrova>"
                                    : std::move(messageId);
    record.KarantinDate = fixture.now;
    record.KarantinLifeTime = 30;
    fixture.quarantine.records().push_back(std::move(record));
    return fixture.quarantine.records().back();
}

}  // namespace kestrova::test
