/*
 * Moves the account table between memory and Accounts.ini and hands out account ids. LoadAccounts
 * resets the slots, reads the named sections into consecutive slots, then makes a second pass that
 * fills in missing ids and switches off challenges an account cannot send. A bad value in one
 * account travels as an AccountReadError to LoadAccounts, which shows it and carries on with the
 * next section. SaveAccounts goes the other way, writing slot i to section i over the content it
 * has just loaded. The slot index is thus the link between memory and file, except during loading,
 * when a separate array remembers where each slot came from.
 */
#include "core/accounts.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "core/option_files.h"
#include "core/texts.h"
#include "platform/data_directory.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// Read and write for the owner only; the file carries the stored SMTPUserPassword of each account.
constexpr unsigned kAccountsFileMode = 0600;
constexpr std::uint32_t kAccountIdBound = 9999;  // ids 0000..9998

std::string sectionName(int index) {
    return "ACCOUNT" + std::to_string(index);
}

// Why one account could not be read; the text becomes the caption of the message.
struct AccountReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Has no fallback value: a missing key and a text that is not a number both throw. For a missing
// key the quoted value in the message is empty, since readString then returns its default.
int readRequiredInt(const IniFile& ini, const std::string& section, std::string_view key) {
    int value = 0;
    if (!ini.tryReadInt(section, key, value)) {
        throw AccountReadError(std::string(texts::msg::kNotValidValuePrefix) +
                               ini.readString(section, key, "") +
                               std::string(texts::msg::kNotValidIntegerSuffix));
    }
    return value;
}

UpstreamSecurity readSecurity(const IniFile& ini, const std::string& section,
                              std::string_view key) {
    // A missing key counts as "none", so a section without it still loads. A text that
    // parseSecurity does not recognise throws instead of falling back to an unsecured connection.
    std::string text = ini.readString(section, key, "none");
    auto security = parseSecurity(text);
    if (!security) {
        throw AccountReadError(std::string(texts::msg::kNotValidValuePrefix) + text +
                               std::string(texts::msg::kNotValidSecuritySuffix));
    }
    return *security;
}

// Fills the record field by field, so an exception leaves it half read and the caller has to reset
// the slot. Ports, time-outs and security names can throw; the other keys have defaults.
void readAccount(const IniFile& ini, const std::string& s, TypeAccountRecord& a) {
    a.SMTPLocalPort = readRequiredInt(ini, s, "SMTPLocalPort");
    a.SMTPServerPort = readRequiredInt(ini, s, "SMTPServerPort");
    a.SMTPServerAddress = ini.readString(s, "SMTPServerAddress", "");
    a.SMTPServerTimeout = readRequiredInt(ini, s, "SMTPServerTimeout");
    a.SMTPAuthFlag = ini.readBool(s, "SMTPAuthFlag", false);
    a.SMTPUserName = ini.readString(s, "SMTPUserName", "");
    a.SMTPUserPassword = ini.readString(s, "SMTPUserPassword", "");
    a.FromName = ini.readString(s, "FromName", "");
    a.FromAddress = ini.readString(s, "FromAddress", "");
    a.MaxSendCount = ini.readInt(s, "MaxSendCount", 999);
    a.SendPause = ini.readInt(s, "SendPause", 2);
    a.QuarantineMaxSize = ini.readInt(s, "QuarantineMaxSize", 100);
    // A missing key replaces the id drawn by resetAccountSlot with an empty text. That empty text
    // is how LoadAccounts later recognises an account that needs a new id.
    a.AccountId = ini.readString(s, "AccountId", "");
    a.POP3LocalPort = readRequiredInt(ini, s, "POP3LocalPort");
    a.POP3ServerPort = readRequiredInt(ini, s, "POP3ServerPort");
    a.POP3ServerAddress = ini.readString(s, "POP3ServerAddress", "");
    a.POP3ServerTimeout = readRequiredInt(ini, s, "POP3ServerTimeout");
    a.EnableCR = ini.readBool(s, "EnableCR", false);
    a.POP3Security = readSecurity(ini, s, "POP3Security");
    a.SMTPSecurity = readSecurity(ini, s, "SMTPSecurity");
    a.POP3VerifyCert = ini.readBool(s, "POP3VerifyCert", true);
    a.SMTPVerifyCert = ini.readBool(s, "SMTPVerifyCert", true);
}

}  // namespace

// Draws until the id is unused. At most nine other slots can hold an id, against 9999 possible
// values, so a repeat draw is rare.
std::string newAccountId(const AccountTable& table, int slot, RandomSource& random) {
    for (;;) {
        std::string id = std::to_string(random.below(kAccountIdBound));
        // Pads on the left to four digits: 42 becomes "42", and two zeros are inserted to give
        // "0042". The bound keeps the text at four digits or fewer, so the subtraction cannot go
        // below zero.
        id.insert(0, 4 - id.size(), '0');
        bool taken = false;
        for (int i = 0; i < kAccountSlotCount; ++i) {
            // Ids in free slots do not count, because resetAccountSlot leaves one in each slot it
            // resets. The slot's own old id does not block a draw either.
            if (i != slot && !table[i].Name.empty() && table[i].AccountId == id) {
                taken = true;
            }
        }
        if (!taken) {
            return id;
        }
    }
}

void resetAccountSlot(AccountTable& table, int slot, RandomSource& random) {
    // at() throws std::out_of_range for a bad index, before anything is changed.
    TypeAccountRecord& account = table.at(slot);
    // Taken out first because the assignment below would set it to 0.
    int quarantineMaxSize = account.QuarantineMaxSize;
    account = TypeAccountRecord{};
    account.QuarantineMaxSize = quarantineMaxSize;
    account.AccountId = newAccountId(table, slot, random);
}

bool LoadAccounts(AccountTable& table, const DataDirectory& directory, UserInterface& ui,
                  RandomSource& random) {
    // The reset comes before the file is opened, so even when loading fails the table holds no
    // accounts from an earlier load.
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        resetAccountSlot(table, slot, random);
    }
    auto file = directory.file(std::string(kAccountsIniFile));
    IniFile ini;
    if (!ini.load(file)) {
        ui.showError(std::string(texts::msg::kErrorReadingAccountsIni),
                     std::string(texts::caption::kError));
        return false;
    }

    // Section each loaded slot came from, for writing back a generated AccountId.
    std::array<int, kAccountSlotCount> sourceSection{};
    // `fill` is the next slot and `n` the section being read. With only ACCOUNT2 and ACCOUNT5
    // named, they land in slots 0 and 1, and sourceSection holds 2 and 5. `fill` never passes `n`,
    // so it stays inside the table.
    int fill = 0;
    for (int n = 0; n < kAccountSlotCount; ++n) {
        std::string section = sectionName(n);
        std::string name = ini.readString(section, "NAME", "");
        if (name.empty()) {
            continue;
        }
        TypeAccountRecord& account = table[fill];
        account.Name = name;
        try {
            readAccount(ini, section, account);
            sourceSection[fill] = n;
        } catch (const AccountReadError& error) {
            ui.showError(std::string(texts::msg::kErrorReadingAccount) + name, error.what());
            // Clears the name along with the fields read so far, which makes the slot free again.
            // `fill` still advances, so the failed account leaves a gap and the next one takes the
            // following slot. Such a failure does not change the return value.
            resetAccountSlot(table, fill, random);
        }
        ++fill;
    }

    // Ids are generated once every stored id is known, so a new one never repeats one.
    bool generated = false;
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        TypeAccountRecord& account = table[slot];
        if (account.Name.empty()) {
            continue;
        }
        if (account.AccountId.empty()) {
            account.AccountId = newAccountId(table, slot, random);
            // The id goes to the section the account was read from, not to the one matching its
            // slot: in the example above, slot 1 writes to ACCOUNT5. Using the slot number would
            // put the id into another section.
            ini.writeString(sectionName(sourceSection[slot]), "AccountId", account.AccountId);
            generated = true;
        }
        if (!CanChallenge(account)) {
            // Changes only the record in memory; the save below writes back nothing but new ids.
            // The stored key keeps its value until SaveAccounts writes the table.
            account.EnableCR = false;
        }
    }
    if (generated) {
        // The id stays in effect for this run even when it cannot be written.
        ini.save(file, kAccountsFileMode);
    }
    return true;
}

bool SaveAccounts(const AccountTable& table, const DataDirectory& directory, UserInterface& ui) {
    auto file = directory.file(std::string(kAccountsIniFile));
    IniFile ini;
    // The existing file is loaded first so that keys not written below survive. If it cannot be
    // loaded, nothing is saved, and the error is shown as for a failed write.
    bool ok = ini.load(file);
    if (ok) {
        for (int i = 0; i < kAccountSlotCount; ++i) {
            const TypeAccountRecord& a = table[i];
            std::string s = sectionName(i);
            // A cleared slot writes an empty NAME, which makes LoadAccounts skip that section next
            // time, whatever its other keys hold.
            ini.writeString(s, "NAME", a.Name);
            ini.writeInt(s, "SMTPLocalPort", a.SMTPLocalPort);
            ini.writeInt(s, "SMTPServerPort", a.SMTPServerPort);
            ini.writeString(s, "SMTPServerAddress", a.SMTPServerAddress);
            ini.writeInt(s, "SMTPServerTimeout", a.SMTPServerTimeout);
            ini.writeBool(s, "SMTPAuthFlag", a.SMTPAuthFlag);
            ini.writeString(s, "SMTPUserName", a.SMTPUserName);
            ini.writeString(s, "SMTPUserPassword", a.SMTPUserPassword);
            ini.writeInt(s, "POP3LocalPort", a.POP3LocalPort);
            ini.writeInt(s, "POP3ServerPort", a.POP3ServerPort);
            ini.writeString(s, "POP3ServerAddress", a.POP3ServerAddress);
            ini.writeInt(s, "POP3ServerTimeout", a.POP3ServerTimeout);
            ini.writeString(s, "FromName", a.FromName);
            ini.writeString(s, "FromAddress", a.FromAddress);
            ini.writeString(s, "AccountId", a.AccountId);
            ini.writeBool(s, "EnableCR", a.EnableCR);
            ini.writeInt(s, "MaxSendCount", a.MaxSendCount);
            ini.writeInt(s, "SendPause", a.SendPause);
            ini.writeInt(s, "QuarantineMaxSize", a.QuarantineMaxSize);
            ini.writeString(s, "POP3Security", securityName(a.POP3Security));
            ini.writeBool(s, "POP3VerifyCert", a.POP3VerifyCert);
            ini.writeString(s, "SMTPSecurity", securityName(a.SMTPSecurity));
            ini.writeBool(s, "SMTPVerifyCert", a.SMTPVerifyCert);
        }
        ok = ini.save(file, kAccountsFileMode);
    }
    if (!ok) {
        ui.showError(std::string(texts::msg::kCantSaveAccountsIni),
                     std::string(texts::caption::kError));
    }
    return ok;
}

// The user name matters only with SMTPAuthFlag set. LoadAccounts and checkAccountFields both use
// this test, the first to switch EnableCR off and the second to refuse the account.
bool CanChallenge(const TypeAccountRecord& account) {
    return !account.FromAddress.empty() && !account.SMTPServerAddress.empty() &&
           account.SMTPServerPort >= 1 && (!account.SMTPAuthFlag || !account.SMTPUserName.empty());
}

bool CanChallenge(const AccountTable& table, int index) {
    // Unlike the record version, this one can throw: at() rejects an index outside the table.
    return CanChallenge(table.at(index));
}

}  // namespace kestrova
