/*
 * Runs the real quarantine admission code in a throwaway directory and collects the ids it
 * generates. The setup builds one account, an empty quarantine list and the other collaborators,
 * then ties them into a single context that every admission shares. The caller's random source
 * goes into that context, so the caller decides where the randomness comes from. Any setup or
 * admission failure throws, so a returned vector has one entry per requested message.
 */
#include "id_sampling.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/accounts.h"
#include "core/options.h"
#include "lists/block_list.h"
#include "lists/mail_log.h"
#include "platform/data_directory.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/quarantine_store.h"
#include "pop3/quarantine_view.h"

namespace kestrova::security {

namespace fs = std::filesystem;

std::vector<AdmissionIds> admitMessages(RandomSource& random, int count) {
    // Each admission syncs its files: on a memory file system thousands of them cost
    // next to nothing.
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string pattern = (base / "kestrova-ids-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on pattern holds the path of the created
    // directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create " + pattern);
    }
    // Declared before the objects that use the directory, so it is destroyed after them, on a
    // throw as well. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    struct Remover {
        fs::path root;
        ~Remover() {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    } remover{pattern};
    const DataDirectory dir(remover.root / "data");
    if (const std::string error = dir.create(); !error.empty()) {
        throw std::runtime_error(error);
    }

    Options options;
    options.incoming.EnableLog = false;
    AccountTable accounts;
    accounts[0].Name = "Home";
    accounts[0].AccountId = "0042";
    accounts[0].FromAddress = "me@home.example";
    QuarantineList list;
    QuarantineView view;
    BlockList blocks;
    MailLogs logs(dir, options);
    HeadlessUserInterface ui;
    QuarantineContext context{list, view, blocks, dir, options, accounts, logs, ui, random};

    std::vector<AdmissionIds> ids;
    for (int i = 0; i < count; ++i) {
        AWorkMsg work;
        work.Header = "From: sender" + std::to_string(i) + "@example.net\r\nSubject: hello";
        work.UniqueId = "uid-" + std::to_string(i);
        work.Size = 100;
        if (!AddToQuarantine(context, work, 0, "held", false, false, 46000)) {
            throw std::runtime_error("admission " + std::to_string(i) + " refused");
        }
        // The new record is read from the end of the list, and its strings are copied before the
        // next admission can move the records.
        const AKarantinMsg& record = list.records().back();
        ids.push_back({record.ChallengeId, record.ChallengeMessageId, record.FileName,
                       record.ChallengeFileName});
    }
    return ids;
}

}  // namespace kestrova::security
