#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "core/option_files.h"
#include "core/options.h"
#include "lists/key_list.h"
#include "lists/keys_file.h"
#include "platform/random_source.h"
#include "program_rig.h"

namespace kestrova::security {
namespace {

// Sets the process's file creation mask for one scope.
class UmaskGuard {
  public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

  private:
    mode_t m_old;
};

std::string octal(int mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// Whether `mode` lets anyone but the owner read or write: a secret's file must not.
bool openToOthers(int mode) {
    return mode < 0 || (mode & 077) != 0;
}

// Files holding credentials (the stored SMTP password, the cipher's pass phrase, the
// keys, everything exchanged with the servers) are the user's alone: created so however
// permissive the umask, kept so by every rewrite, and a file that was left open by
// hand is narrowed by the next save, its backup with it.
TEST(SecretFiles, AreCreatedAndRewrittenForTheOwnerOnly) {
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}}) {
        SCOPED_TRACE("umask " + octal(static_cast<int>(mask)));
        const UmaskGuard guard(mask);

        // A first start creates the data directory and the option files.
        ProgramRig rig;
        rig.general = "SaveDebugInfo=1\r\n";
        rig.start();
        ASSERT_EQ(rig.stop(), 0);
        for (const auto& folder :
             {rig.dir().root(), rig.dir().quarantine(), rig.dir().trash(), rig.dir().temp()}) {
            EXPECT_EQ(modeOf(folder), 0700) << folder;
        }
        for (const char* name : {"DebugIncomingMail.log", "DebugOutgoingMail.log"}) {
            EXPECT_EQ(modeOf(rig.dir().file(name)), 0600) << name;
        }

        // Option files left open by hand, as an earlier version or the user left them.
        for (const char* name : {"Accounts.ini", "Kestrova.ini"}) {
            ASSERT_EQ(::chmod(rig.dir().file(name).c_str(), 0644), 0) << name;
        }
        ScriptedUserInterface ui;
        AccountTable accounts;
        ASSERT_TRUE(LoadAccounts(accounts, rig.dir(), ui, systemRandom()));
        accounts[0].SMTPUserPassword = "stored form";
        Options options;
        ASSERT_TRUE(LoadStartupOptions(options, rig.dir(), ui));
        // The first-run load creates the purpose keys and writes Keys.dat.
        options.FirstRun = true;
        KeyList keys;
        LoadKeys(keys, rig.dir(), options, ui, systemRandom());
        ASSERT_FALSE(keys.snapshot().empty());
        ASSERT_EQ(::chmod(rig.dir().file("Keys.dat").c_str(), 0644), 0);
        // Two saves each: the first narrows the file and moves the open one to the backup,
        // the second rewrites a private file.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("save " + std::to_string(round));
            ASSERT_TRUE(SaveAccounts(accounts, rig.dir(), ui));
            ASSERT_TRUE(SaveGeneralOptions(options, rig.dir(), ui));
            keys.setChanged(true);
            ASSERT_TRUE(SaveKeys(keys, rig.dir(), ui));
            for (const char* name : {"Accounts.ini", "Accounts.bak", "Kestrova.ini", "Kestrova.bak",
                                     "Keys.dat", "Keys.bak"}) {
                const int mode = modeOf(rig.dir().file(name));
                EXPECT_FALSE(openToOthers(mode)) << name << " is " << octal(mode);
            }
            EXPECT_EQ(modeOf(rig.dir().file("Accounts.ini")), 0600);
        }
    }
}

}  // namespace
}  // namespace kestrova::security
