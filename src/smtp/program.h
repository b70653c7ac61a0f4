#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/program_state.h"
#include "core/startup.h"
#include "headers/charset_modules.h"
#include "lists/block_list.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/mail_log.h"
#include "lists/site_registration.h"
#include "lists/welcome_rule_list.h"
#include "platform/browser_history.h"
#include "platform/net_debug_trace.h"
#include "platform/online_watch.h"
#include "pop3/candidate_view.h"
#include "pop3/candidates_store.h"
#include "pop3/challenge_sender.h"
#include "pop3/delivery_error_signatures.h"
#include "pop3/header_cache.h"
#include "pop3/incoming_lists.h"
#include "pop3/pop3_context.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"
#include "pop3/sent_list.h"
#include "smtp/outgoing_header.h"
#include "smtp/proxy_servers.h"
#include "smtp/smtp_relay.h"

namespace kestrova {

// The running program: the core state, the shared lists, the logs and the listening
// servers, with the start-up, mode and shutdown sequences. Start-up, setMode and shutDown
// run on one thread (the user-interface thread); sessions run on their own.
class Program {
  public:
    enum class StartResult {
        Running,    // the start mode was entered (it may be Stop)
        NoAccount,  // slot 0 holds no account: stays in Stop
        Failed,     // an option file or Accounts.ini could not be read (shown): end now
    };

    // `browser` null: the user's own browser history. `hooks` and the bridge must outlive
    // the program.
    Program(DataDirectory directory, UserInterface& ui, RandomSource& random, StartupHooks& hooks,
            std::unique_ptr<BrowserHistory> browser = nullptr);
    // Stops the servers, the challenge senders and the online watch if shutDown() did not.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Loads everything in its order and enters the start mode ListenAtStartUp.
    StartResult startUp();
    // A mode command; false when the servers could not be started (the mode stays).
    // Entering "On Duty", "Ask me" or "Sleep" (re)starts the challenge senders of the
    // accounts with challenge/response on; "Stop" asks every sender to end.
    bool setMode(Mode mode);
    // Stops the online watch and the servers, waits for the challenge senders, saves the
    // changed lists, flushes the outgoing then the incoming log and purges old trash
    // files. Returns the process's exit code: 1 when a connection thread did not end in
    // time, 0 otherwise.
    int shutDown();
    // After a successful restore the files on disk are the restored ones: from this call
    // on, the save points and shutDown() leave the keys, known addressees, "Welcome" rules,
    // block list and Accounts.ini unwritten, while the quarantine, the sent-messages list and the
    // candidates are still saved and the logs flushed. Call before shutDown().
    void keepRestoredFiles() { m_restoreEnded = true; }
    // True once keepRestoredFiles() was called; the window's shutdown hooks skip their own
    // saves (unsaved edits, grid columns, window placement) then.
    bool restoreEnded() const { return m_restoreEnded; }

    // "Start sending challenges": every account's sender runs a cycle at once.
    void sendChallengesNow() { m_sendNow.setAll(); }
    const SendNowRequests& sendNowRequests() const { return m_sendNow; }
    // The challenge sender of a slot, or null when none was started for it.
    const TSendQueryThread* challengeSender(int slot) const {
        return m_senders.at(static_cast<std::size_t>(slot)).get();
    }
    OnlineWatch& onlineWatch() { return m_onlineWatch; }

    // The save point after a session: writes every list that has unsaved changes, in
    // the documented order (keys, known addressees, "Welcome" rules, quarantine, block
    // list, sent-messages list, candidates), and brings the quarantine's view in line
    // when it was written.
    void saveChangedLists();

    ProgramState& state() { return m_state; }
    const Options& options() const { return m_state.options; }
    const AccountTable& accounts() const { return m_state.accounts; }
    const ModeState& modes() const { return m_state.modes; }
    KeyList& keys() { return m_keys; }
    KnownList& known() { return m_known; }
    WelcomeRuleList& welcomeRules() { return m_welcomeRules; }
    BlockList& blockList() { return m_blockList; }
    QuarantineList& quarantine() { return m_quarantine; }
    QuarantineView& quarantineView() { return m_quarantineView; }
    // What the quarantine operations need, bound to this program's lists.
    QuarantineContext& quarantineContext() { return m_quarantineContext; }
    SentList& sentList() { return m_sentList; }
    const DeliveryErrorSignatures& deliveryErrorSignatures() const { return m_deliveryErrors; }
    CandidatesStore& candidates() { return m_candidates; }
    // Filled at start-up; read and changed only on the user-interface thread.
    CandidateView& candidateView() { return m_candidateView; }
    MailLogs& logs() { return m_logs; }
    SiteRegistration& sites() { return m_sites; }
    ProxyServers& servers() { return *m_servers; }

    // Trusted certificates for the upstream connections instead of the system store
    // (tests); set before startUp().
    void setTlsCaFile(const std::string& file);

  private:
    void loadLists();
    void afterPop3Session(int accountIndex);
    void afterSmtpSession(int accountIndex);
    // The save point at the end of a session. When another save point is already waiting
    // to begin, it returns at once: that one begins after this call and writes this
    // session's changes too. So a busy proxy keeps at most one session thread waiting
    // here instead of one per ended session, and mail checks are not starved of the
    // list locks by a queue of saves.
    void saveAfterSession();
    // The body of the save point; the caller holds m_saveMutex.
    void writeChangedLists();
    void disableChallenges(int accountIndex);
    // Starts a sender for every named slot with EnableCR on that has none running.
    void startChallengeSenders();
    // Asks every sender to end; with `wait`, also waits until they have.
    void stopChallengeSenders(bool wait);

    // First, so that the lists loaded at start-up already decode with the modules held.
    CharsetModules m_charsetModules;
    ProgramState m_state;
    StartupHooks& m_hooks;
    std::unique_ptr<BrowserHistory> m_browser;
    KeyList m_keys;
    KnownList m_known;
    WelcomeRuleList m_welcomeRules;
    BlockList m_blockList;
    SiteRegistration m_sites;
    MailLogs m_logs;
    QuarantineList m_quarantine;
    QuarantineView m_quarantineView;
    QuarantineContext m_quarantineContext;  // after everything it refers to
    CandidatesStore m_candidates;
    SentList m_sentList;
    DeliveryErrorSignatures m_deliveryErrors;
    CandidateView m_candidateView;
    IncomingLists m_incomingLists;  // after every list it refers to
    std::mutex m_saveMutex;         // one save point at a time
    std::mutex m_saveWaitMutex;     // guards m_saveWaiting
    bool m_saveWaiting = false;     // a session's save point waits for m_saveMutex
    std::mutex m_accountsSaveMutex;
    std::shared_ptr<DebugTrace> m_incomingTrace = std::make_shared<DebugTrace>();
    std::shared_ptr<DebugTrace> m_outgoingTrace = std::make_shared<DebugTrace>();
    HeaderCache m_headerCache;  // before the context that refers to it
    std::shared_ptr<Pop3Context> m_pop3Context;
    std::shared_ptr<SmtpRelayContext> m_smtpContext;
    OnlineWatch m_onlineWatch;
    SendNowRequests m_sendNow;
    ChallengeSenderContext m_senderContext;  // after everything it refers to
    std::array<std::unique_ptr<TSendQueryThread>, kAccountSlotCount> m_senders;
    std::unique_ptr<OutgoingContext> m_outgoing;
    std::unique_ptr<ProxyServers> m_servers;  // stopped before what sessions read
    std::jthread m_lookupWarmUp;              // last: ends before the lists it reads
    bool m_shutDown = false;
    std::atomic<bool> m_restoreEnded{false};
};

}  // namespace kestrova
