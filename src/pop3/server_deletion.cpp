#include "pop3/server_deletion.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "core/texts/pop3.h"
#include "headers/header_field.h"
#include "lists/mail_log.h"
#include "lists/trash.h"
#include "pop3/incoming_lists.h"
#include "pop3/mail_check.h"
#include "pop3/mailbox_listing.h"
#include "pop3/quarantine_store.h"
#include "pop3/server_reader.h"

namespace kestrova {

namespace {

using Step = ServerReader::Step;

enum class DeletionOutcome {
    Deleted,
    Kept,              // the server refused, or the full copy could not be kept (reported)
    ConnectionClosed,  // the connection ended; no later deletion can be sent
};

// Stands in for a header the server would not give, so that the trash copy still says
// what it is.
constexpr std::string_view kPlaceholderHeader =
    "FROM: unknown-sender@header.unavailable\r\n"
    "Subject: Error: No header avaliable\r\n"
    "\r\n";

void showDeleteError(const MailCheck& check, const AWorkMsg& message, std::string_view reason) {
    check.context.ui.showError(std::string(texts::msg::kCantDeleteMessage) +
                                   std::to_string(message.ServerNumber) + "\n" + "\r" +
                                   std::string(reason),
                               std::string(texts::caption::kError));
}

// A failed connection ends the deletions; a peer that closed ends them without a word.
DeletionOutcome connectionEnded(MailCheck& check, const AWorkMsg& message,
                                const LineStatus& failure) {
    check.stopped = check.stopped || failure.silent;
    if (failure.error != LineError::Closed && !failure.silent) {
        showDeleteError(check, message, failure.text);
    }
    return DeletionOutcome::ConnectionClosed;
}

// Fetches the header of a message the check did not read. False only when the
// connection ended.
bool fetchMissingHeader(MailCheck& check, AWorkMsg& message, ServerReader& reader) {
    check.progress(texts::progress::kDownloadingMissingMessageHeader);
    std::string reply;
    std::string header;
    Step step = reader.command("TOP " + std::to_string(message.ServerNumber) + " 0", reply);
    if (step == Step::Ok) {
        step = reader.readData([&](std::string_view line) {
            header += line;
            header += "\r\n";
        });
    }
    if (step == Step::Ok) {
        message.Header = normalizeLineEnds(header);
        return true;
    }
    message.Header = std::string(kPlaceholderHeader);
    if (step == Step::Failed) {
        showCheckError(check, reader.failure());
        return false;
    }
    check.context.ui.showError(std::string(texts::msg::kErrorCheckingInputMessages) +
                                   check.account.Name + "\n" + "\r" + reply,
                               std::string(texts::caption::kError));
    return true;
}

void logHeaderCopyNotSaved(const MailCheck& check, const std::string& sender) {
    LogIncoming(check.lists.logs, LogImportance::High,
                std::string(texts::log::kHeaderCopyNotSaved) + sender);
}

enum class CopyOutcome { Kept, NotKept, ConnectionEnded };

// RETR streamed into a new trash file, one line in memory at a time. The data is read
// to its end even when the file fails, so the connection stays in step.
CopyOutcome copyWholeMessageToTrash(MailCheck& check, AWorkMsg& message, ServerReader& reader) {
    std::string reply;
    const Step step = reader.command("RETR " + std::to_string(message.ServerNumber), reply);
    if (step == Step::Failed) {
        return CopyOutcome::ConnectionEnded;
    }
    if (step == Step::Refused) {
        return CopyOutcome::NotKept;
    }
    bool ended = false;
    bool failed = false;
    std::string piece;
    const TrashChunkSource source = [&]() -> std::optional<std::string_view> {
        if (ended) {
            return std::string_view();
        }
        if (reader.readLine(piece) != Step::Ok) {
            failed = true;
            return std::nullopt;
        }
        if (piece == ".") {
            ended = true;
            return std::string_view();
        }
        if (piece.starts_with('.')) {
            piece.erase(0, 1);
        }
        piece += "\r\n";
        return std::string_view(piece);
    };
    const bool kept =
        SaveStreamToTrash(check.lists.quarantine.dir, source, check.lists.quarantine.random);
    while (!ended && !failed) {
        if (reader.readLine(piece) != Step::Ok) {
            failed = true;
        } else if (piece == ".") {
            ended = true;
        }
    }
    if (failed) {
        return CopyOutcome::ConnectionEnded;
    }
    return kept ? CopyOutcome::Kept : CopyOutcome::NotKept;
}

const std::string& deletionMode(const MailCheck& check) {
    return check.options.incoming.DeleteOthers;
}

// The whole message goes to the trash before its DELE.
bool keepsWholeCopy(const MailCheck& check, const AWorkMsg& message) {
    return deletionMode(check) == "M" && !isBigMessage(check.options, message.Size);
}

// Its header goes to the trash once the server has taken its DELE.
bool keepsHeaderCopy(const MailCheck& check, const AWorkMsg& message) {
    const std::string& mode = deletionMode(check);
    return mode == "S" || (mode == "M" && isBigMessage(check.options, message.Size));
}

// A deletion with commands of its own before its DELE: the header the check did not
// read, or the whole copy for the trash.
bool needsRoundTripsFirst(const MailCheck& check, const AWorkMsg& message) {
    return message.Header.empty() || keepsWholeCopy(check, message);
}

// Everything before the DELE: the missing header fetched, the whole copy kept. The
// outcome when the deletion ends there; nothing when its DELE is to be sent.
std::optional<DeletionOutcome> prepareDeletion(MailCheck& check, AWorkMsg& message,
                                               ServerReader& reader) {
    if (message.Header.empty() && !fetchMissingHeader(check, message, reader)) {
        return DeletionOutcome::ConnectionClosed;
    }
    if (!keepsWholeCopy(check, message)) {
        return std::nullopt;
    }
    const CopyOutcome copy = copyWholeMessageToTrash(check, message, reader);
    if (copy != CopyOutcome::Kept) {
        // Also when the connection ended: the message stays, and the log says why.
        LogIncoming(
            check.lists.logs, LogImportance::High,
            std::string(texts::log::kKeptAtServerWithoutTrashCopy) + SenderAddress(message.Header));
    }
    if (copy == CopyOutcome::ConnectionEnded) {
        return connectionEnded(check, message, reader.failure());
    }
    if (copy == CopyOutcome::NotKept) {
        return DeletionOutcome::Kept;
    }
    return std::nullopt;
}

std::string deleteCommand(const AWorkMsg& message) {
    return "DELE " + std::to_string(message.ServerNumber);
}

// What the server's answer to the DELE (or the failure to get one) means for `message`.
DeletionOutcome settleDeletion(MailCheck& check, AWorkMsg& message, Step step,
                               const std::string& reply, const LineStatus& failure,
                               std::vector<UnsyncedHeaderCopy>& headerCopies) {
    if (step == Step::Failed) {
        return connectionEnded(check, message, failure);
    }
    if (step == Step::Refused) {
        showDeleteError(check, message, reply);
        return DeletionOutcome::Kept;
    }
    check.state.EngineDeletions.push_back(message.ServerNumber);
    if (keepsHeaderCopy(check, message) && message.SaveCopy) {
        if (auto file = WriteTextToTrash(check.lists.quarantine.dir, message.Header,
                                         check.lists.quarantine.random)) {
            headerCopies.push_back({std::move(*file), &message});
        } else {
            logHeaderCopyNotSaved(check, SenderAddress(message.Header));
        }
    }
    return DeletionOutcome::Deleted;
}

// One deletion, its answer waited for.
DeletionOutcome deleteOne(MailCheck& check, AWorkMsg& message,
                          std::vector<UnsyncedHeaderCopy>& headerCopies) {
    ServerReader reader(check.server, check.timeout);
    if (const std::optional<DeletionOutcome> early = prepareDeletion(check, message, reader)) {
        return *early;
    }
    std::string reply;
    const Step step = reader.command(deleteCommand(message), reply);
    return settleDeletion(check, message, step, reply, reader.failure(), headerCopies);
}

}  // namespace

ServerDeletions::ServerDeletions(MailCheck& check, std::vector<UnsyncedHeaderCopy>& headerCopies)
    : m_check(check), m_headerCopies(headerCopies) {}

bool ServerDeletions::add(AWorkMsg& message) {
    if (m_ended) {
        return false;
    }
    if (!m_check.state.ServerPipelining || needsRoundTripsFirst(m_check, message)) {
        // Its own commands must not meet answers still owed to earlier DELEs.
        if (!finish()) {
            return false;
        }
        m_ended = deleteOne(m_check, message, m_headerCopies) == DeletionOutcome::ConnectionClosed;
        return !m_ended;
    }
    if (LineStatus sent = m_check.server.writeLine(deleteCommand(message)); !sent.ok()) {
        // The answers already on their way come first, as one at a time they would have.
        if (finish()) {
            connectionEnded(m_check, message, sent);
            m_ended = true;
        }
        return false;
    }
    m_inFlight.push_back(&message);
    return m_inFlight.size() < kPipelineDepth || readOldest();
}

bool ServerDeletions::finish() {
    while (!m_ended && !m_inFlight.empty()) {
        readOldest();
    }
    return !m_ended;
}

bool ServerDeletions::readOldest() {
    AWorkMsg& message = *m_inFlight.front();
    m_inFlight.pop_front();
    ServerReader reader(m_check.server, m_check.timeout);
    std::string reply;
    const Step step = reader.reply(reply);
    if (settleDeletion(m_check, message, step, reply, reader.failure(), m_headerCopies) ==
        DeletionOutcome::ConnectionClosed) {
        m_ended = true;
        m_inFlight.clear();  // never answered; without QUIT the server deletes none of them
    }
    return !m_ended;
}

void SyncHeaderCopies(MailCheck& check, std::vector<UnsyncedHeaderCopy>& headerCopies) {
    std::vector<std::filesystem::path> files;
    files.reserve(headerCopies.size());
    for (const UnsyncedHeaderCopy& copy : headerCopies) {
        files.push_back(copy.file);
    }
    const std::vector<std::filesystem::path> failed = SyncTrashFiles(files);
    for (const UnsyncedHeaderCopy& copy : headerCopies) {
        if (std::find(failed.begin(), failed.end(), copy.file) != failed.end()) {
            std::error_code ignored;
            std::filesystem::remove(copy.file, ignored);
            logHeaderCopyNotSaved(check, SenderAddress(copy.message->Header));
        }
    }
    headerCopies.clear();
}

}  // namespace kestrova
