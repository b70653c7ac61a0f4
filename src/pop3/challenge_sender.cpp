/*
 * Delivers the stored challenges of one account by SMTP from a background thread. run() alternates
 * between waiting in ticks and calling cycle(), which copies the account data, gathers the file
 * names of unsent challenges, configures the client and hands over to sendingPass(). That sends
 * file after file and moves the matching quarantine records on. SMTP calls are made outside the
 * quarantine lock, so the records are checked again after each send. The file and error lists
 * belong to the worker thread; other threads reach it through the stop request, the atomic flags
 * and the client's interrupt.
 */
#include "pop3/challenge_sender.h"
#include "pop3/pop3_command.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/options.h"
#include "core/password_cipher.h"
#include "core/texts.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "lists/mail_log.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/online_watch.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_store.h"
#include "pop3/sent_list.h"

namespace kestrova {

namespace {

namespace state = quarantine_state;

constexpr int kDefaultMaxSendCount = 999;
constexpr int kSecondsPerMinute = 60;
constexpr std::chrono::minutes kFallbackTimeout{1};
constexpr std::chrono::milliseconds kStopPoll{20};

// Only these two spellings count as local. For any other address cycle() asks the online watch, if
// there is one, before it connects.
bool isLocalServer(std::string_view address) {
    return address == "127.0.0.1" || upperAscii(address) == "LOCALHOST";
}

// A stored challenge read back for sending.
struct StoredChallenge {
    std::string from;
    std::string to;
    std::string message;  // without the closing "." line
};

// The challenge file as a message: a header ended by an empty line, with a From: and a
// To: address; the closing "." line is taken off (the SMTP client adds its own end).
std::optional<StoredChallenge> readChallenge(const std::filesystem::path& file) {
    auto content = readWholeFile(file);
    if (!content) {
        // The caller makes no difference between a file that cannot be read and one that is
        // malformed: an empty result gets the file removed.
        return std::nullopt;
    }
    std::string& text = *content;
    for (const std::string_view end : {"\r\n.\r\n", "\n.\n"}) {
        if (text.ends_with(end)) {
            // Keeps the line break in front of the dot. For "\r\n.\r\n" the size is 5 and the dot
            // stands at 2, so 3 bytes go; for "\n.\n" it is 3 and 1, so 2 bytes go.
            text.resize(text.size() - end.size() + end.find('.'));
            break;
        }
    }
    // The CR LF form is searched through the whole text before the bare LF form is tried. The
    // header view then ends before the line break of its last field.
    std::size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        headerEnd = text.find("\n\n");
    }
    if (headerEnd == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view header(text.data(), headerEnd);
    StoredChallenge challenge;
    challenge.from = ExtractEmailAddress(GetHeaderField(header, "FROM:").value);
    challenge.to = ExtractEmailAddress(GetHeaderField(header, "TO:").value);
    if (challenge.from.empty() || challenge.to.empty()) {
        return std::nullopt;
    }
    // Moved last: `header` points into this text, so both addresses have to be extracted before.
    challenge.message = std::move(text);
    return challenge;
}

// A refusal that says the recipient cannot be reached at all; only a permanent one counts,
// a temporary "user unknown" may well pass later.
bool isUndeliverable(const SmtpResult& result) {
    if (!result.permanent()) {
        return false;
    }
    // Servers word their refusals freely, so known phrases are searched in any letter case. A
    // permanent refusal worded differently counts as an ordinary failure, and its file is tried
    // again later.
    const std::string text = upperAscii(result.text);
    return text.find("USER UNKNOWN") != std::string::npos ||
           text.find("CHECK MX RECORDS") != std::string::npos;
}

// A server reply can span several lines; this keeps it on one line in the log. CR LF becomes two
// spaces.
std::string withoutLineBreaks(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

// Nothing notifies this condition and its predicate stays false, so the wait ends either after
// m_tick or through the stop token. A plain sleep could not be cut short.
void RealSenderTicks::sleepTick(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, m_tick, [] { return false; });
}

// Starts no thread and connects nowhere; the client gets its real settings from cycle(). The
// context is kept by reference, so later changes to its options and accounts are seen by the
// running thread.
TSendQueryThread::TSendQueryThread(ChallengeSenderContext& context, std::string accountId,
                                   int maxSendCount, int sendPause)
    : m_context(context),
      m_accountId(std::move(accountId)),
      m_maxSendCount(maxSendCount < 1 ? kDefaultMaxSendCount : maxSendCount),
      m_sendPause(sendPause < 1 ? 1 : sendPause),
      m_ticks(context.ticks ? context.ticks : std::make_shared<RealSenderTicks>()),
      m_client(SmtpSettings{}) {}

// The explicit stop is needed although jthread joins by itself: m_running and m_cyclesBegun are
// declared after m_thread and would be destroyed before that join, while the worker still writes
// to them.
TSendQueryThread::~TSendQueryThread() {
    stop();
}

void TSendQueryThread::start() {
    // A thread that has ended stays joinable until it is joined, so joinable() alone does not tell
    // whether it still works. One that has ended or was asked to end is joined here before a new
    // one takes its place.
    if (m_thread.joinable()) {
        if (!m_thread.get_stop_token().stop_requested() && running()) {
            return;
        }
        stop();
    }
    // Set before the thread exists. Set afterwards, it could overwrite the false of a worker that
    // has already ended, and stop() would then loop forever.
    m_running = true;
    m_thread = std::jthread([this](std::stop_token stop) {
        run(stop);
        m_running = false;
    });
}

// The request also runs the stop callback registered in run(), on the calling thread, and so
// interrupts the SMTP client.
void TSendQueryThread::requestStop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
    }
}

// Turns false again once stop() has joined the thread, because there is then no thread left to
// ask.
bool TSendQueryThread::stopRequested() const {
    return m_thread.joinable() && m_thread.get_stop_token().stop_requested();
}

// Must not be called on the worker itself, for example from a callback in the context: m_running
// would never turn false and the loop would not end. m_thread has no lock, so starting and
// stopping belong to one controlling thread.
void TSendQueryThread::stop() {
    if (!m_thread.joinable()) {
        return;
    }
    m_thread.request_stop();
    // A connection may be set up after the stop callback ran; keep interrupting until
    // the thread has seen the request.
    while (m_running.load()) {
        m_client.interrupt();
        std::this_thread::sleep_for(kStopPoll);
    }
    m_thread.join();
}

// Emptying the error list is what gives failed files another chance, since sendingPass() skips
// every name found there.
void TSendQueryThread::clearLists() {
    m_files.clear();
    m_errors.clear();
}

bool TSendQueryThread::tick(std::stop_token stop) {
    m_ticks->sleepTick(stop);
    if (stop.stop_requested()) {
        return false;
    }
    // With errorListTicks at 600 the 600th tick clears the lists and starts the count again. Ticks
    // of waiting and of pausing both count; time spent inside a cycle does not.
    if (--m_countdown <= 0) {
        clearLists();
        m_countdown = m_context.errorListTicks;
    }
    return true;
}

int TSendQueryThread::findSlot() const {
    // Searched anew in each cycle, so an account that moved to another slot or was removed is
    // noticed. A slot without a name counts as unused, and the first match wins.
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        const TypeAccountRecord& account = m_context.accounts[static_cast<std::size_t>(slot)];
        if (!account.Name.empty() && account.AccountId == m_accountId) {
            return slot;
        }
    }
    return -1;
}

// Only looks at the request; cycle() takes it. The EnableCR test matches cycle(), which returns
// before taking the request when EnableCR is off: without it, a pending request would cut every
// wait down to one tick.
bool TSendQueryThread::sendNowWanted() const {
    if (m_context.options.challenge.NotSendChallenges) {
        return false;
    }
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        const TypeAccountRecord& account = m_context.accounts[static_cast<std::size_t>(slot)];
        if (!account.Name.empty() && account.AccountId == m_accountId && account.EnableCR &&
            m_context.sendNow.isSet(slot)) {
            return true;
        }
    }
    return false;
}

void TSendQueryThread::run(std::stop_token stop) {
    // Lets a stop request break off a blocking SMTP call. If the stop was requested before this
    // point, the callback runs right here.
    const std::stop_callback interrupter(stop, [this] { m_client.interrupt(); });
    // An empty id would also match records whose AccountId is empty, so the thread ends at once.
    if (m_accountId.empty()) {
        return;
    }
    clearLists();
    m_countdown = m_context.errorListTicks;
    for (;;) {
        // Waiting; at least one tick, so that a zero wait does not spin.
        const int waitTicks =
            std::max(1, m_context.options.challenge.PauseBetweenTrySendChallenges);
        for (int i = 0; i < waitTicks; ++i) {
            if (!tick(stop)) {
                clearLists();
                return;
            }
            // Checked after the tick, so a request that is already pending still costs one tick.
            if (sendNowWanted()) {
                break;
            }
        }
        // Repeats only when a send-now request arrives during the pause; that cycle then starts
        // without the outer wait. Otherwise both waits add up: with 60 ticks of waiting and a
        // SendPause of 2, cycles lie 60 + 120 = 180 ticks apart, plus the time they take.
        for (bool again = true; again;) {
            again = false;
            ++m_cyclesBegun;
            // A cycle that ends in Wait has not tried to connect, so the pause is skipped and only
            // the outer wait follows.
            if (m_context.options.challenge.NotSendChallenges || cycle(stop) == CycleEnd::Wait) {
                break;
            }
            const int pauseTicks = m_sendPause * kSecondsPerMinute;
            for (int i = 0; i < pauseTicks; ++i) {
                if (!tick(stop)) {
                    clearLists();
                    return;
                }
                if (sendNowWanted()) {
                    again = true;
                    break;
                }
            }
        }
        if (stop.stop_requested()) {
            clearLists();
            return;
        }
    }
}

TSendQueryThread::CycleEnd TSendQueryThread::cycle(std::stop_token stop) {
    const int slot = findSlot();
    if (slot < 0) {
        return CycleEnd::Pause;
    }
    // A copy: the table is read without a lock and its texts are replaced whole.
    const TypeAccountRecord account = m_context.accounts[static_cast<std::size_t>(slot)];
    if (!account.EnableCR) {
        return CycleEnd::Wait;
    }
    const std::string host(trimBlanks(account.SMTPServerAddress));
    const bool local = isLocalServer(account.SMTPServerAddress);
    // The request is taken whatever the server, so that it triggers one cycle only.
    if (m_context.sendNow.take(slot)) {
        // A send-now request also releases files held back by earlier errors. The result of the
        // online check is not consulted here: the cycle goes on to connect in any case.
        clearLists();
        if (!local && m_context.onlineWatch != nullptr) {
            m_context.onlineWatch->checkNow();
        }
    } else if (!local && m_context.onlineWatch != nullptr && !m_context.onlineWatch->isOnline()) {
        return CycleEnd::Wait;
    }

    {
        // Names are copied and the lock is released before any network work, so a slow server does
        // not block other users of the quarantine. Records sharing a file list it twice; once the
        // first send has succeeded, the second finds the file gone.
        const auto held = m_context.quarantine.lock();
        m_files.clear();
        for (const AKarantinMsg& record : m_context.quarantine.records()) {
            if (record.isLive() && record.AccountId == m_accountId &&
                record.MsgState == state::kChallengeNotSent && !record.ChallengeFileName.empty()) {
                m_files.push_back(record.ChallengeFileName);
            }
        }
    }

    m_client.disconnect();
    SmtpSettings settings;
    settings.host = host;
    settings.port = account.SMTPServerPort;
    settings.security = account.SMTPSecurity;
    settings.tls = TlsOptions{account.SMTPVerifyCert, m_context.tlsCaFile};
    // The account's timeout is in minutes: 2 becomes 120000 ms. Zero or a negative value gives the
    // fallback of one minute.
    settings.timeout =
        account.SMTPServerTimeout > 0
            ? std::chrono::milliseconds(std::chrono::minutes(account.SMTPServerTimeout))
            : std::chrono::milliseconds(kFallbackTimeout);
    settings.authenticate = account.SMTPAuthFlag;
    if (account.SMTPAuthFlag) {
        settings.user = account.SMTPUserName;
        settings.password = DecipherPassword(account.SMTPUserPassword,
                                             effectivePassPhrase(m_context.options.platform));
    }
    settings.trace = m_context.trace;
    m_client.setSettings(std::move(settings));

    if (m_files.empty() || stop.stop_requested()) {
        return CycleEnd::Wait;
    }
    // Connection and authentication failures send nothing; the next cycle tries again.
    if (m_client.connect().ok() && !stop.stop_requested()) {
        sendingPass(stop, account);
    }
    // Also done after a failed connect. The row id has to equal the one built in sendingPass(), or
    // the row would stay on screen.
    m_context.ui.removeProgressRow(ProgressRowId{m_accountId, '2', true});
    if (m_context.quarantineShown) {
        m_context.quarantineShown();
    }
    // QUIT is one more exchange with the server, so it is left out when the thread should end;
    // disconnect() follows either way.
    if (m_client.connected() && !stop.stop_requested()) {
        m_client.quit();
    }
    m_client.disconnect();
    return CycleEnd::Pause;
}

// The pointer leads into m_errors and holds only until the next insertion or clearing; null means
// the file has no recorded failure.
TSendQueryThread::SendError* TSendQueryThread::findError(const std::string& fileName) {
    const auto found = std::find_if(m_errors.begin(), m_errors.end(),
                                    [&](const SendError& e) { return e.fileName == fileName; });
    return found == m_errors.end() ? nullptr : &*found;
}

void TSendQueryThread::sendingPass(std::stop_token stop, const TypeAccountRecord& account) {
    QuarantineList& quarantine = m_context.quarantine;
    const ProgressRowId row{m_accountId, '2', true};
    const std::vector<std::string> files = m_files;
    // With 5 files, 2 of them held back after errors, the row counts up to 3/3. Signed, because
    // the error list may name files no longer waiting, and an unsigned difference could wrap
    // around.
    const long total = static_cast<long>(files.size()) - static_cast<long>(m_errors.size());
    int attempts = 0;
    int shown = 0;
    bool handled = false;
    bool errorCounted = false;

    for (const std::string& fileName : files) {
        if (stop.stop_requested()) {
            break;
        }
        // One failure is enough to hold a file back until the error list is cleared, by the
        // countdown or by a send-now request.
        if (findError(fileName) == nullptr) {
            const auto file = m_context.dir.quarantine() / fileName;
            // Passed so that the filesystem calls report failure instead of throwing; an exception
            // leaving the thread function would end the program.
            std::error_code missing;
            if (std::filesystem::exists(file, missing)) {
                ++shown;
                m_context.ui.setProgressRow(row, std::string(texts::progress::kSendingChallenges),
                                            std::to_string(shown) + "/" + std::to_string(total));
                const auto challenge = readChallenge(file);
                if (!challenge) {
                    std::filesystem::remove(file, missing);
                    LogOutgoing(m_context.logs, LogImportance::High,
                                std::string(texts::log::kBadChallengeFile) + fileName);
                    const auto held = quarantine.lock();
                    for (AKarantinMsg& record : quarantine.records()) {
                        if (record.isLive() && record.AccountId == m_accountId &&
                            record.MsgState == state::kChallengeNotSent &&
                            record.ChallengeFileName == fileName) {
                            // The record stays in its unsent state, but cycle() passes over
                            // records without a file name, so the removed file is not asked for
                            // again.
                            record.ChallengeFileName.clear();
                            record.Modified = true;
                            quarantine.setChanged(true);
                        }
                    }
                    continue;
                }

                // Counted before the result is known, so failed sends use up the limit too, while
                // missing and malformed files do not.
                ++attempts;
                const SmtpResult result =
                    m_client.send(challenge->from, {challenge->to}, challenge->message);
                const bool undeliverable = !result.ok() && isUndeliverable(result);
                if (!result.ok() && !undeliverable) {
                    errorCounted = true;
                    const std::string text = withoutLineBreaks(result.text);
                    SendError* error = findError(fileName);
                    if (error != nullptr) {
                        ++error->count;
                    } else {
                        m_errors.push_back({fileName, 1});
                        error = &m_errors.back();
                    }
                    if (error->count <= 2) {
                        LogOutgoing(m_context.logs, LogImportance::High,
                                    std::string(texts::log::kErrorSendingChallenge) + text +
                                        std::string(texts::log::kChallengeErrorSeparator) +
                                        std::string(texts::log::kChallengeErrorAccount) +
                                        account.Name +
                                        std::string(texts::log::kChallengeErrorSeparator) +
                                        std::string(texts::log::kChallengeErrorFile) + fileName);
                    }
                } else {
                    // Delivered and undeliverable share this branch because both settle the
                    // challenge: the records leave the unsent state and the file goes.
                    handled = true;
                    // A copy, because the record may be used only under the lock and the sent list
                    // is filled after its release. If several records match, the last one is
                    // entered.
                    std::optional<AKarantinMsg> sent;
                    {
                        const auto held = quarantine.lock();
                        for (AKarantinMsg& record : quarantine.records()) {
                            // Tested again because the lock was free during the send: a record
                            // that has changed state in the meantime is left as it is.
                            if (!record.isLive() || record.AccountId != m_accountId ||
                                record.MsgState != state::kChallengeNotSent ||
                                record.ChallengeFileName != fileName) {
                                continue;
                            }
                            if (undeliverable) {
                                SetQuarantineState(quarantine, record, state::kWillBeDeleted);
                                LogOutgoing(m_context.logs, LogImportance::Low,
                                            texts::log::kChallengeUserUnknown);
                            } else {
                                SetQuarantineState(quarantine, record, state::kWaitingForResponse);
                                record.ChallengeSent = '1';
                                record.ChallengeFileName.clear();
                                record.ChellengeSentDate = m_context.today();
                                LogOutgoing(
                                    m_context.logs, LogImportance::Low,
                                    std::string(texts::log::kChallengeSent) + record.ReplyAddress);
                                sent = record;
                            }
                        }
                        // Removed even if no record matches any more, since the server has given
                        // its final answer on this file.
                        std::filesystem::remove(file, missing);
                        quarantine.setChanged(true);
                    }
                    // The sent-messages lock comes before the quarantine lock, never after.
                    if (sent) {
                        m_context.sentList.AddSentRecord(sent->ChallengeId,
                                                         sent->ChallengeMessageId, challenge->from,
                                                         sent->SenderAddress, true);
                    }
                }
                // A lost connection fails every later file alike; they wait for the next
                // cycle instead of the error list.
                if (!result.ok() && !m_client.connected()) {
                    break;
                }
            }
            // Cancelling ends this pass only. Files not yet tried stay on disk and are gathered
            // again by the next cycle.
            if (m_context.ui.isTaskCancelled(row)) {
                m_context.ui.removeProgressRow(row);
                break;
            }
        }
        // Tested after the send: with a limit of 3 the third attempt still goes out and then the
        // loop ends. The constructor makes the limit at least 1.
        if (attempts >= m_maxSendCount) {
            break;
        }
    }

    // changed() also covers a pass that sent nothing but cleared the name of a malformed file.
    // Both flushes run after the locks taken above have been released.
    if (handled || quarantine.changed()) {
        FlushQuarantine(quarantine, m_context.dir, m_context.ui);
        m_context.sentList.FlushSentList();
    }
    if (handled || errorCounted) {
        FlushOutgoingLog(m_context.logs);
    }
}

}  // namespace kestrova
