/*
 * Builds the program's lists, contexts and servers, and runs them from start-up to exit. The
 * constructor ties the members together by reference and hands the session contexts callbacks into
 * this object; startUp then loads the files in a fixed order and enters the start mode. Sessions
 * report back through afterPop3Session and afterSmtpSession, which save changed lists and flush a
 * log. setMode starts or ends the challenge senders along with the mode, and shutDown stops
 * whatever changes the lists before it saves them a last time.
 */
#include "smtp/program.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>

#include "core/option_files.h"
#include "lists/block_list_operations.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/trash.h"
#include "lists/welcome_file.h"
#include "platform/user_interface.h"
#include "platform/version.h"
#include "pop3/pop3_listener_events.h"

namespace kestrova {

namespace {

constexpr std::string_view kCandidatesFileName = "Candidates.dat";

std::string upperTrimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    std::string result(first == std::string_view::npos ? std::string_view{}
                                                       : text.substr(first, last - first + 1));
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here. The
// contexts keep references to other members, so moving a declaration in the header can bind or use
// something not yet built.
Program::Program(DataDirectory directory, UserInterface& ui, RandomSource& random,
                 StartupHooks& hooks, std::unique_ptr<BrowserHistory> browser)
    : m_state(std::move(directory), ui, random),
      m_hooks(hooks),
      m_browser(browser ? std::move(browser)
                        : std::make_unique<LinuxBrowserHistory>(userHomeDirectory(),
                                                                m_state.directory.temp())),
      m_sites(*m_browser, m_state.directory, m_state.options, ui),
      m_logs(m_state.directory, m_state.options),
      m_quarantineContext{m_quarantine,    m_quarantineView, m_blockList, m_state.directory,
                          m_state.options, m_state.accounts, m_logs,      ui,
                          random},
      m_candidates(m_state.directory.file(std::string(kCandidatesFileName)), m_state.options, ui),
      m_sentList(m_state.directory.file(std::string(kSentListFileName)), m_state.options, ui),
      m_incomingLists{m_keys,         m_known,
                      m_welcomeRules, m_sites,
                      m_logs,         m_quarantineContext,
                      m_candidates,   m_sentList,
                      m_state.modes,  [this](int index) { disableChallenges(index); }},
      m_senderContext{.accounts = m_state.accounts,
                      .options = m_state.options,
                      .dir = m_state.directory,
                      .quarantine = m_quarantine,
                      .sentList = m_sentList,
                      .logs = m_logs,
                      .ui = ui,
                      .sendNow = m_sendNow,
                      .onlineWatch = &m_onlineWatch,
                      .quarantineShown = [this] { ShowQuarantine(m_quarantineContext, true); },
                      .trace = m_outgoingTrace} {
    m_pop3Context = std::make_shared<Pop3Context>(m_state.accounts, m_state.options, ui);
    m_pop3Context->lists = &m_incomingLists;
    m_pop3Context->headerCache = &m_headerCache;
    m_incomingLists.deliveryErrors = &m_deliveryErrors;
    m_pop3Context->trace = m_incomingTrace;
    // The callback captures `this`, so sessions have to end before the program object goes;
    // shutDown and the destructor stop the servers for that reason.
    m_pop3Context->afterSession = [this](int index) { afterPop3Session(index); };
    m_smtpContext = std::make_shared<SmtpRelayContext>(m_state.accounts, m_state.options, ui);
    m_smtpContext->trace = m_outgoingTrace;
    m_smtpContext->afterSession = [this](int index) { afterSmtpSession(index); };
    // The SMTP context gets a plain pointer to this object. m_outgoing is declared before
    // m_servers and so is destroyed after it, which keeps the pointer valid as long as the servers
    // exist.
    m_outgoing = std::make_unique<OutgoingContext>(m_keys, m_known, m_logs, m_sentList,
                                                   m_state.options, m_state.modes, ui, random);
    m_smtpContext->outgoing = m_outgoing.get();
    ProxyServerSetup setup{makePop3ListenerEvents(m_pop3Context),
                           makeSmtpRelayEvents(m_smtpContext),
                           pop3ListenerSettings(),
                           smtpListenerSettings(),
                           m_incomingTrace,
                           m_outgoingTrace};
    // Comes last because the listener events in `setup` are made from the two finished contexts.
    m_servers =
        std::make_unique<ProxyServers>(m_state.directory, m_state.accounts, m_state.options, ui,
                                       m_state.modes.TerminationTimedOut, std::move(setup));
}

// Covers a program that ends without shutDown, for example after a failed start. It stops the same
// threads but doesn't call saveChangedLists or flush the logs itself.
Program::~Program() {
    if (!m_shutDown) {
        m_onlineWatch.stop();
        m_servers->StopServers();
        stopChallengeSenders(true);
    }
}

// Upstream connections are made from three places, the POP3 sessions, the SMTP sessions and the
// challenge senders, and each has its own copy of the setting.
void Program::setTlsCaFile(const std::string& file) {
    m_pop3Context->tlsCaFile = file;
    m_smtpContext->tlsCaFile = file;
    m_senderContext.tlsCaFile = file;
}

// The order matters: start-up options come before what is set from them, the known addressees
// before loadLists, and the accounts before the senders. A Failed return leaves before any sender
// or mode is started.
Program::StartResult Program::startUp() {
    Options& options = m_state.options;
    UserInterface& ui = m_state.ui;
    m_hooks.showSplash(kVersionText);
    if (!LoadStartupOptions(options, m_state.directory, ui)) {
        return StartResult::Failed;
    }
    // Out-of-range values (a hand-edited file) read as no cache or a few GiB at most.
    m_headerCache.setCapacity(
        static_cast<std::size_t>(std::clamp(options.platform.HeaderCacheMB, 0, 4096)) * 1024 *
        1024);
    PrepareTempDirectory(m_state.directory, ui);
    m_hooks.createWindows();

    m_sites.OpenUrlHistory();
    m_sites.LoadUrlExclusions();
    m_sites.LoadUrlPrefixes();
    m_state.modes.FilteringActive = false;
    m_state.modes.AskMeMode = false;
    m_state.modes.SleepMode = false;
    // A default file that can't be created is shown to the user but doesn't end the start-up.
    for (const auto& failure : CreateDefaultFiles(m_state.directory)) {
        ui.showError(failure);
    }
    // FirstRun as the options had it before loading the keys clears it in the file.
    const bool firstRun = options.FirstRun;
    LoadKeys(m_keys, m_state.directory, options, ui, m_state.random);
    LoadWelcomeRules(m_welcomeRules, m_state.directory, ui, options.platform.LegacyCodePage);
    LoadKnown(m_known, m_state.directory, ui, options.platform.LegacyCodePage);
    if (!LoadAccounts(m_state.accounts, m_state.directory, ui, m_state.random)) {
        return StartResult::Failed;
    }
    if (!LoadMailOptions(options, m_state.directory, ui)) {
        return StartResult::Failed;
    }
    // Done before startChallengeSenders, so that no sender begins with a request already pending.
    m_sendNow.clearAll();
    loadLists();
    // The look-up indexes are built while the program goes on starting, not in the first
    // check (a check that comes sooner waits for them under the lists' locks).
    m_lookupWarmUp = std::jthread([this] {
        m_keys.prepareLookups();
        m_known.prepareLookups();
        m_welcomeRules.prepareLookups();
        m_blockList.prepareLookups();
    });
    PurgeTrash(m_state.directory, options);
    m_onlineWatch.start(checkOnlinePeriodSeconds(options.general));
    // The phrases of permanent delivery failures ship with the program; a user's own
    // copy is never replaced.
    InstallDefaultDeliveryErrorTemplates(m_state.directory);
    // Read after the installation above, so the first start already finds the file it has just put
    // there.
    m_deliveryErrors.LoadDeliveryErrorSignatures(
        m_state.directory.file(std::string(kDeliveryErrorTemplatesFileName)), ui);
    m_hooks.listsLoaded();
    // The senders run from the loading of the accounts; the start mode "Stop" ends them.
    startChallengeSenders();

    StartResult result = StartResult::Running;
    // Slot 0 alone decides: with its name empty no mode is entered, even if a later slot holds an
    // account.
    if (!m_state.accounts[0].Name.empty()) {
        setMode(startModeOf(options.general));
    } else {
        m_hooks.noAccount();
        result = StartResult::NoAccount;
        // The hook is called on a first run only, and its answer decides whether the accounts file
        // is written.
        if (firstRun && m_hooks.firstRunWithoutAccount()) {
            SaveAccounts(m_state.accounts, m_state.directory, ui);
        }
    }
    m_hooks.startUpFinished(firstRun);
    return result;
}

// Needs m_known loaded already. Its addresses go into a hash set first, so that the block list's
// questions about known addresses don't each walk the whole list.
void Program::loadLists() {
    std::unordered_set<std::string> knownAddresses;
    for (const AFriend& known : m_known.snapshot()) {
        knownAddresses.insert(upperTrimmed(known.FriendEMail));
    }
    LoadBlockList(m_blockList, m_state.directory, m_state.options, m_state.ui,
                  [&knownAddresses](std::string_view address) {
                      // Both sides pass through upperTrimmed; without that, a difference in letter
                      // case or blanks would make a known address look unknown.
                      return knownAddresses.contains(upperTrimmed(address));
                  });
    LoadQuarantine(m_quarantineContext);
    m_candidates.LoadCandidates(&m_candidateView);
    m_sentList.LoadSentList();
    // Expiry works on the loaded entries, so it follows the load. The quarantine is likewise shown
    // only after it has been loaded and its folder cleaned.
    m_sentList.ExpireSentList();
    CleanQuarantineFolder(m_quarantineContext);
    ShowQuarantine(m_quarantineContext, true);
}

// When the servers refuse the mode, the method returns before it touches the senders or tells the
// hook, so these still match the old mode.
bool Program::setMode(Mode mode) {
    if (!SetMode(m_state.modes, *m_servers, mode)) {
        return false;
    }
    if (mode == Mode::Stop) {
        // Doesn't wait, so a sender in the middle of its work can't hold up the user-interface
        // thread.
        stopChallengeSenders(false);
    } else {
        // After a "Stop" the senders would otherwise stay ended until the next start.
        startChallengeSenders();
    }
    m_hooks.modeEntered(mode);
    return true;
}

// Can be called at any time on the user-interface thread: slots already served are left alone, so
// the call in startUp and the one in setMode don't start a sender twice.
void Program::startChallengeSenders() {
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        const TypeAccountRecord& account = m_state.accounts[static_cast<std::size_t>(slot)];
        auto& sender = m_senders[static_cast<std::size_t>(slot)];
        if (account.Name.empty() || !account.EnableCR) {
            continue;
        }
        // A sender is kept only if it runs, hasn't been asked to stop and still belongs to the
        // account in this slot. After "Stop" and a quick "On Duty" the old one may still be
        // running with its stop requested; it is replaced, since it would soon end.
        if (sender && sender->running() && !sender->stopRequested() &&
            sender->accountId() == account.AccountId) {
            continue;
        }
        // Waits for the old sender to end before the new one is made, so two never work for one
        // slot at once.
        if (sender) {
            sender->stop();
        }
        sender = std::make_unique<TSendQueryThread>(m_senderContext, account.AccountId,
                                                    account.MaxSendCount, account.SendPause);
        sender->start();
    }
}

// Every sender is asked before the first is waited for. They wind down side by side, and the wait
// lasts about as long as the slowest one instead of the sum of all.
void Program::stopChallengeSenders(bool wait) {
    for (auto& sender : m_senders) {
        if (sender) {
            sender->requestStop();
        }
    }
    if (wait) {
        for (auto& sender : m_senders) {
            if (sender) {
                sender->stop();
            }
        }
    }
}

// Unlike saveAfterSession this never returns early: it waits for a save in progress and then
// writes, which the last save in shutDown relies on.
void Program::saveChangedLists() {
    std::lock_guard saving(m_saveMutex);
    writeChangedLists();
}

void Program::writeChangedLists() {
    UserInterface& ui = m_state.ui;
    // Restored files must reach the next start as restored.
    const bool restored = m_restoreEnded;
    if (!restored && m_keys.changed()) {
        SaveKeys(m_keys, m_state.directory, ui);
    }
    if (!restored && m_known.changed()) {
        SaveKnown(m_known, m_state.directory, ui);
    }
    if (!restored && m_welcomeRules.changed()) {
        SaveWelcomeRules(m_welcomeRules, m_state.directory, ui);
    }
    // Not tied to `restored`: the quarantine, the sent list and the candidates are written after a
    // restore too.
    if (m_quarantine.changed()) {
        FlushQuarantine(m_quarantine, m_state.directory, ui);
        ShowQuarantine(m_quarantineContext, true);
    }
    if (!restored && m_blockList.changed()) {
        SaveBlockList(m_blockList, m_state.directory, ui);
    }
    if (m_sentList.changed()) {
        m_sentList.FlushSentList();
    }
    if (m_candidates.changed()) {
        m_candidates.FlushCandidates();
    }
}

void Program::saveAfterSession() {
    {
        // This lock is released before m_saveMutex is requested. Kept until then, it would
        // deadlock with the block below, which takes the two in the opposite order.
        std::lock_guard waiting(m_saveWaitMutex);
        if (m_saveWaiting) {
            return;
        }
        m_saveWaiting = true;
    }
    std::lock_guard saving(m_saveMutex);
    {
        // The flag is cleared before the writing starts. A session that ends during the writing
        // may have changed a list already written, so it must find the flag down and queue its own
        // save. Example: A writes, B waits, C returns at once; B then writes for both, and D,
        // ending meanwhile, waits in turn.
        std::lock_guard waiting(m_saveWaitMutex);
        m_saveWaiting = false;
    }
    writeChangedLists();
}

void Program::afterPop3Session(int /*accountIndex*/) {
    saveAfterSession();
    FlushIncomingLog(m_logs);
    // A mail check that got through shows the computer may be online again.
    if (!m_onlineWatch.isOnline()) {
        m_onlineWatch.checkNow();
    }
}

// Challenge/response needs unique ids from the server; without them it is switched off
// for the account and the accounts file saved.
void Program::disableChallenges(int accountIndex) {
    // Sessions on different threads can get here together; the mutex keeps them from writing the
    // accounts file at the same time. An index out of range, negative ones included, makes at()
    // throw.
    std::lock_guard held(m_accountsSaveMutex);
    m_state.accounts.at(static_cast<std::size_t>(accountIndex)).EnableCR = false;
    // After a restore the switch still takes effect in memory, and just the file is left as
    // restored.
    if (!m_restoreEnded) {
        SaveAccounts(m_state.accounts, m_state.directory, m_state.ui);
    }
}

void Program::afterSmtpSession(int /*accountIndex*/) {
    saveAfterSession();
    FlushOutgoingLog(m_logs);
}

int Program::shutDown() {
    // The watch, the servers and the senders stop first because they can still change lists or
    // write to the logs; anything changed after the save below would be lost.
    m_onlineWatch.stop();
    m_hooks.beforeStopServers();
    m_servers->StopServers();
    // The senders change the quarantine and the sent list: they end before the saves.
    stopChallengeSenders(true);
    // Set once the threads have ended, so the destructor doesn't stop them again.
    m_shutDown = true;
    m_hooks.afterStopServers();
    saveChangedLists();
    m_hooks.afterListsSaved();
    FlushOutgoingLog(m_logs);
    FlushIncomingLog(m_logs);
    PurgeTrash(m_state.directory, m_state.options);
    // The constructor handed this same flag to ProxyServers, so it has its final value only after
    // StopServers.
    return m_state.modes.TerminationTimedOut ? 1 : 0;
}

}  // namespace kestrova
