/*
 * Lists, adds and removes the proxy accounts kept in Accounts.ini without a window.
 * runAccountCommand chooses a subcommand, which checks the form of its arguments before loadData
 * touches the data directory and fills a LoadedData with options and accounts. Add and remove then
 * edit that table in memory and call saveAccounts as their last step, so a refused change never
 * reaches that save. Form errors end in usageError with the usage status, whereas failed loads,
 * checks and saves end in the refused status. An account that could not be read blocks add and
 * remove but not list.
 */
#include "app/account_command.h"

#include <array>
#include <fstream>
#include <ostream>
#include <string_view>
#include <vector>

#include "core/account_editing.h"
#include "core/option_files.h"
#include "core/options.h"
#include "core/password_cipher.h"
#include "core/texts.h"
#include "platform/data_directory.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr std::string_view kProgram = "kestrova: ";
// One field name serves both servers, because --timeout sets the POP3 and the SMTP value together.
constexpr std::string_view kTimeoutField = "Server time-out";
constexpr std::string_view kTakesEffect = "; changes take effect at the next start";

// Returns a copy of its own, so the result does not depend on the text passed in staying alive.
// Empty or blank-only input gives an empty string, which callers use as the sign of a missing
// value.
std::string trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    auto begin = text.find_first_not_of(kBlanks);
    // Without this exit a blank-only text would reach substr with npos as its start, which throws.
    if (begin == std::string_view::npos) {
        return {};
    }
    auto end = text.find_last_not_of(kBlanks);
    // Both positions are inclusive, hence the + 1: for " ab " begin is 1, end is 2 and the length
    // is 2.
    return std::string(text.substr(begin, end - begin + 1));
}

// Messages raised while files are read go to the error stream; questions are never
// asked here. Counts the errors so that an account that failed to load is noticed.
class StreamUserInterface : public UserInterface {
  public:
    // Keeps a reference, so the stream must outlive this object.
    explicit StreamUserInterface(std::ostream& err) : m_err(err) {}

    void showMessage(MessageIcon icon, const std::string& text,
                     const std::string& caption) override {
        m_err << kProgram << text;
        // The caption is added only when it says more than the general error and information
        // titles do.
        if (!caption.empty() && caption != texts::caption::kError &&
            caption != texts::caption::kInformation) {
            m_err << " (" << caption << ")";
        }
        m_err << "\n";
        // Only the error icon counts; other messages are written but do not make loadData think
        // that an account was lost.
        if (icon == MessageIcon::Error) {
            ++m_errors;
        }
    }
    // The answer is false at once and the question is not written, so a command never waits for
    // input here.
    bool askQuestion(const std::string&, const std::string&, QuestionButtons) override {
        return false;
    }
    int errors() const { return m_errors; }

  private:
    std::ostream& m_err;
    int m_errors = 0;
};

struct LoadedData {
    Options options;
    AccountTable accounts;
    // Set by loadData when reading the accounts raised an error message although LoadAccounts
    // itself succeeded.
    bool accountFailedToLoad = false;
};

// What a plain start does before the servers: the directory, the options, the first-start
// files, the accounts. False after the reason has been written.
bool loadData(const DataDirectory& directory, AccountCommandIo& io, LoadedData& data) {
    // An empty string means success, as with the other checks in these functions that return an
    // error text.
    if (auto error = directory.create(); !error.empty()) {
        io.err << kProgram << error << "\n";
        return false;
    }
    StreamUserInterface ui(io.err);
    // The options are kept in data as well, because runAdd later needs the pass phrase settings to
    // encipher a password.
    if (!LoadStartupOptions(data.options, directory, ui)) {
        return false;
    }
    // A default file that cannot be created is reported but does not stop the command.
    for (const auto& failure : CreateDefaultFiles(directory)) {
        io.err << kProgram << "cannot create " << failure << "\n";
    }
    // The count is taken after the options are read, so an error message from that step is not
    // mistaken for a lost account. If the options raised 1 error and the accounts 1 more, the
    // comparison is 2 > 1 and the flag is set; with no further error it is 1 > 1 and stays false.
    int errorsBefore = ui.errors();
    // A false return ends the load altogether; errors raised along with a true return mean a
    // partly filled table, which can be listed but must not be saved.
    if (!LoadAccounts(data.accounts, directory, ui, io.random)) {
        return false;
    }
    data.accountFailedToLoad = ui.errors() > errorsBefore;
    return true;
}

// Saving writes all ten slots, so an account that could not be read would vanish.
bool refuseIfAccountLost(const LoadedData& data, AccountCommandIo& io) {
    // Must be called after loadData and before the table is edited. Only add and remove call it,
    // since list saves nothing.
    if (data.accountFailedToLoad) {
        io.err << kProgram
               << "Accounts.ini holds an account that could not be read; nothing was changed, "
                  "since saving would drop it. Correct or remove its section first.\n";
        return true;
    }
    return false;
}

// Writes the whole table in one go. The reason for a failure goes to the error stream through the
// interface object, so callers add no message of their own.
bool saveAccounts(const LoadedData& data, const DataDirectory& directory, AccountCommandIo& io) {
    StreamUserInterface ui(io.err);
    return SaveAccounts(data.accounts, directory, ui);
}

// Writes the reason first and the full usage text after it, then hands back the status so that
// callers can return it directly.
int usageError(AccountCommandIo& io, const std::string& why) {
    io.err << kProgram << why << "\n" << accountUsageText();
    return kAccountCommandUsage;
}

// Adds no program name, unlike usageError; a caller that wants the prefix puts kProgram into the
// message itself.
int refused(AccountCommandIo& io, const std::string& message) {
    io.err << message << "\n";
    return kAccountCommandRefused;
}

// The options of "account add" as given; checks come after loading.
struct AddRequest {
    std::optional<std::string> name;
    std::optional<std::string> pop3Server;
    std::optional<std::string> pop3LocalPort;
    std::optional<std::string> pop3Security;
    std::optional<std::string> smtpServer;
    std::optional<std::string> smtpLocalPort;
    std::optional<std::string> smtpSecurity;
    std::optional<std::string> smtpUser;
    std::optional<std::string> passwordFile;
    std::optional<std::string> fromName;
    std::optional<std::string> fromAddress;
    std::optional<std::string> challengeResponse;
    std::optional<std::string> timeout;
    // The two flags are plain bools since absence and false mean the same for them; the optionals
    // above tell an option not given from one given with an empty value.
    bool passwordPrompt = false;
    bool noVerifyCert = false;
};

// Splits the arguments into options (--name VALUE or --name=VALUE, and flags) and words.
// `valueOptions` maps an option to where its value goes; `flags` likewise. Returns the
// usage error, empty when the arguments are well formed.
struct OptionSpec {
    // Includes the two leading dashes, because parseOptions compares it with the argument as
    // typed.
    std::string_view name;
    // Each entry sets either value or flag. parseOptions looks at flag first and dereferences
    // value when flag is null, so an entry with neither would crash. The targets are written
    // through these pointers and must outlive the parsing.
    std::optional<std::string>* value = nullptr;
    bool* flag = nullptr;
};

// Walks the arguments once and writes each value straight to its target, so a repeated option
// keeps the last value, and targets filled before an error stay filled. Words are collected in
// order, wherever they stand among the options; how many are allowed is for the caller to check.
std::string parseOptions(std::span<const std::string> arguments, std::span<const OptionSpec> specs,
                         std::vector<std::string>& words) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only two dashes start an option; a word such as "-x" is collected like a name.
        if (optionsEnded || !argument.starts_with("--")) {
            words.push_back(argument);
            continue;
        }
        // A lone "--" is dropped and turns all that follows into words, which lets an account name
        // begin with two dashes.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        auto equals = argument.find('=');
        // Without an equals sign the position is npos and substr takes the whole argument. For
        // "--timeout=5" it is 9, which leaves "--timeout" as the name.
        std::string_view name = std::string_view(argument).substr(0, equals);
        const OptionSpec* spec = nullptr;
        for (const auto& candidate : specs) {
            if (candidate.name == name) {
                spec = &candidate;
            }
        }
        if (spec == nullptr) {
            return "unknown option: " + argument;
        }
        if (spec->flag != nullptr) {
            // A flag written as "--no-verify-cert=1" is refused instead of having its value
            // ignored.
            if (equals != std::string::npos) {
                return std::string(name) + " takes no value";
            }
            *spec->flag = true;
        } else if (equals != std::string::npos) {
            *spec->value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            *spec->value = arguments[++i];
        } else {
            // Reached only when the option is the very last argument. Otherwise the next argument
            // is consumed as the value whatever it looks like, even if it begins with two dashes.
            return std::string(name) + " needs a value";
        }
    }
    return {};
}

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; a bare IPv6 address (several colons) is a host.
struct ServerSpec {
    // Held without the square brackets of an IPv6 address; describeServer puts them back for
    // display.
    std::string host;
    // Unset when no port was written, which later selects the default. "host:" gives a port that
    // is present but empty, so it goes to the port check and not to the default.
    std::optional<std::string> port;
};

// Only splits and never reports an error; the port text is judged later by takePort.
ServerSpec splitServer(std::string_view text) {
    std::string value = trimmed(text);
    ServerSpec spec;
    if (value.starts_with('[')) {
        auto close = value.find(']');
        // The bracket form counts only if the text ends at "]" or goes on with a colon. In
        // "[::1]:995" close is 4, the host is the 3 characters from 1, "::1", and the port starts
        // at 6, "995". Anything else, such as "[::1]x", falls through to the colon rule below.
        if (close != std::string::npos && (close + 1 == value.size() || value[close + 1] == ':')) {
            spec.host = value.substr(1, close - 1);
            if (close + 1 < value.size()) {
                spec.port = value.substr(close + 2);
            }
            return spec;
        }
    }
    auto colon = value.find(':');
    // Exactly one colon separates host and port. "::1" has a second colon and is therefore kept
    // whole as a host without a port.
    if (colon != std::string::npos && value.find(':', colon + 1) == std::string::npos) {
        spec.host = value.substr(0, colon);
        spec.port = value.substr(colon + 1);
    } else {
        spec.host = value;
    }
    return spec;
}

// The first line of `file`, trimmed; nullopt when the file cannot be read.
std::optional<std::string> readFirstLine(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::string line;
    // Reading stops at the line feed; a carriage return left by a CRLF file is removed by trimmed.
    std::getline(stream, line);
    // An empty file sets the fail and end bits but not the bad bit, so it yields an empty string
    // and not nullopt.
    if (stream.bad()) {
        return std::nullopt;
    }
    return trimmed(line);
}

// Turns a port option into a number, or the check's message.
std::string takePort(std::string_view field, const std::optional<std::string>& text,
                     int defaultPort, int& port) {
    // The default is stored without a check, so the caller must pass a valid one. On an error the
    // port is left as it was.
    if (!text) {
        port = defaultPort;
        return {};
    }
    if (auto error = checkPortText(field, *text); !error.empty()) {
        return error;
    }
    // The dereference relies on parsePort accepting whatever checkPortText has let through; the
    // two must stay in agreement.
    port = *parsePort(*text);
    return {};
}

// A local port: the one given, else the first free one of the documented range. The
// other local port of the same account (when already known) counts as taken.
std::string takeLocalPort(std::string_view field, const std::optional<std::string>& text,
                          const LoadedData& data, AccountCommandIo& io, int first, int last,
                          int otherPort, int& port) {
    // A port given by the user is checked but not probed for a listener. The default of 0 is never
    // stored on this path, because the text is present.
    if (text) {
        return takePort(field, text, 0, port);
    }
    // The comparison comes first, so the account's own other port is passed over without a
    // connection attempt. An otherPort of 0 means none is known.
    auto listening = [&io, otherPort](int candidate) {
        return candidate == otherPort || io.localPortListening(candidate);
    };
    auto found = findFreeLocalPort(data.accounts, first, last, listening);
    if (!found) {
        // Shows the range by its first two ports and its last one, and names the option to use
        // instead; any range that does not begin at the first POP3 port is taken to be the SMTP
        // one.
        return "No free " + std::string(field) + " among " + std::to_string(first) + ", " +
               std::to_string(first + kLocalPortStep) + ", ..., " + std::to_string(last) +
               "; give one with --" + (first == kFirstPop3LocalPort ? "pop3" : "smtp") +
               "-local-port";
    }
    port = *found;
    return {};
}

// STARTTLS begins as a plain connection on the ordinary port, so only Tls selects the other one:
// for POP3, starttls gives 110 and tls gives 995.
int defaultServerPort(UpstreamSecurity security, int plainPort, int tlsPort) {
    return security == UpstreamSecurity::Tls ? tlsPort : plainPort;
}

// Works in three stages: argument form, then loading and checking against the stored accounts,
// then password and save. The record is built up in a local variable and enters the table only
// through addAccount, so returning early at any earlier point needs no undoing.
int runAdd(std::span<const std::string> arguments, const DataDirectory& directory,
           AccountCommandIo& io) {
    AddRequest request;
    // The entries point into request, which must therefore be declared before them and stay in
    // place until parsing is over.
    const std::array specs = {
        OptionSpec{"--pop3-server", &request.pop3Server},
        OptionSpec{"--pop3-local-port", &request.pop3LocalPort},
        OptionSpec{"--pop3-security", &request.pop3Security},
        OptionSpec{"--smtp-server", &request.smtpServer},
        OptionSpec{"--smtp-local-port", &request.smtpLocalPort},
        OptionSpec{"--smtp-security", &request.smtpSecurity},
        OptionSpec{"--smtp-user", &request.smtpUser},
        OptionSpec{"--smtp-password-file", &request.passwordFile},
        OptionSpec{"--smtp-password-prompt", nullptr, &request.passwordPrompt},
        OptionSpec{"--from-name", &request.fromName},
        OptionSpec{"--from-address", &request.fromAddress},
        OptionSpec{"--challenge-response", &request.challengeResponse},
        OptionSpec{"--timeout", &request.timeout},
        OptionSpec{"--no-verify-cert", nullptr, &request.noVerifyCert},
    };
    std::vector<std::string> words;
    if (auto error = parseOptions(arguments, specs, words); !error.empty()) {
        return usageError(io, error);
    }
    // Exactly one word is allowed, so an unquoted name of two words is refused and the second one
    // is reported.
    if (words.size() != 1) {
        return usageError(io, words.empty() ? "account add needs the account's name"
                                            : "unexpected argument: " + words[1]);
    }
    // Only presence is tested here; an empty host is still possible and is left to the checks that
    // follow loading.
    if (!request.pop3Server || !request.smtpServer) {
        return usageError(io, "account add needs --pop3-server and --smtp-server");
    }
    if (request.passwordFile && request.passwordPrompt) {
        return usageError(io, "give --smtp-password-file or --smtp-password-prompt, not both");
    }
    // A password without a user would be stored while authentication stays as the defaults have
    // it, so the pair is required.
    if ((request.passwordFile || request.passwordPrompt) && !request.smtpUser) {
        return usageError(io, "an SMTP password needs --smtp-user");
    }
    // Starts from the defaults, so a field without an option keeps its default value.
    TypeAccountRecord account = newAccountDefaults();
    account.Name = trimmed(words[0]);
    // Pairs each option with the field it fills, so both follow the same rule. This has to come
    // before the server ports are chosen, because their defaults depend on the security.
    for (auto [option, security] : {std::pair{&request.pop3Security, &account.POP3Security},
                                    std::pair{&request.smtpSecurity, &account.SMTPSecurity}}) {
        if (*option) {
            auto parsed = parseSecurity(**option);
            if (!parsed) {
                return usageError(io, "a security is none, starttls or tls, not " + **option);
            }
            *security = *parsed;
        }
    }
    if (request.challengeResponse) {
        // The comparison is exact, so "On" or "yes" is a usage error.
        if (*request.challengeResponse != "on" && *request.challengeResponse != "off") {
            return usageError(io, "--challenge-response takes on or off");
        }
        account.EnableCR = *request.challengeResponse == "on";
    }

    LoadedData data;
    // Up to here nothing on disk has been touched and errors give the usage status; from here on
    // failures give the refused status.
    if (!loadData(directory, io, data)) {
        return kAccountCommandRefused;
    }
    if (refuseIfAccountLost(data, io)) {
        return kAccountCommandRefused;
    }
    // The name was trimmed above, so the check sees it in the form in which it will be stored.
    if (auto error = checkNewAccountName(data.accounts, account.Name); !error.empty()) {
        return refused(io, error);
    }

    ServerSpec pop3 = splitServer(*request.pop3Server);
    ServerSpec smtp = splitServer(*request.smtpServer);
    account.POP3ServerAddress = pop3.host;
    account.SMTPServerAddress = smtp.host;
    // With --pop3-security tls and a server given as "host", this is 995; "host:1995" overrides it
    // through the port part.
    int pop3Default = defaultServerPort(account.POP3Security, 110, 995);
    int smtpDefault = defaultServerPort(account.SMTPSecurity, 25, 465);
    if (auto error = takePort(texts::msg::kPop3ServerPortField, pop3.port, pop3Default,
                              account.POP3ServerPort);
        !error.empty()) {
        return refused(io, error);
    }
    if (auto error = takePort(texts::msg::kSmtpServerPortField, smtp.port, smtpDefault,
                              account.SMTPServerPort);
        !error.empty()) {
        return refused(io, error);
    }
    // The POP3 port is chosen first, so it has to know an SMTP port the user has fixed: with
    // --smtp-local-port 6110 the search passes over 6110. Text that is no port becomes 0 here and
    // is reported when the SMTP port itself is taken.
    int givenSmtpLocal = request.smtpLocalPort ? parsePort(*request.smtpLocalPort).value_or(0) : 0;
    if (auto error = takeLocalPort(texts::msg::kPop3LocalPortField, request.pop3LocalPort, data, io,
                                   kFirstPop3LocalPort, kLastPop3LocalPort, givenSmtpLocal,
                                   account.POP3LocalPort);
        !error.empty()) {
        return refused(io, error);
    }
    // The POP3 port is settled by now and is passed as the other port, so the search for a default
    // cannot pick it again.
    if (auto error = takeLocalPort(texts::msg::kSmtpLocalPortField, request.smtpLocalPort, data, io,
                                   kFirstSmtpLocalPort, kLastSmtpLocalPort, account.POP3LocalPort,
                                   account.SMTPLocalPort);
        !error.empty()) {
        return refused(io, error);
    }
    if (request.timeout) {
        if (auto error = checkTimeoutText(kTimeoutField, *request.timeout); !error.empty()) {
            return refused(io, error);
        }
        // Safe to dereference only after checkTimeoutText has accepted the same text.
        account.POP3ServerTimeout = *parseTimeout(*request.timeout);
        account.SMTPServerTimeout = account.POP3ServerTimeout;
    }
    // One flag covers both servers; there is no option for only one of them.
    if (request.noVerifyCert) {
        account.POP3VerifyCert = false;
        account.SMTPVerifyCert = false;
    }
    if (request.smtpUser) {
        account.SMTPAuthFlag = true;
        account.SMTPUserName = trimmed(*request.smtpUser);
        // "--smtp-user=" or a blank value is present but empty, and is refused here before any
        // password is asked for.
        if (account.SMTPUserName.empty()) {
            return refused(io, std::string(texts::msg::kSmtpUserField) +
                                   std::string(texts::msg::kRequiredSuffix));
        }
    }
    // An option not given becomes an empty string, the same as one given with blanks only.
    account.FromName = trimmed(request.fromName.value_or(""));
    account.FromAddress = trimmed(request.fromAddress.value_or(""));

    // Everything is checked before the password is asked for.
    int slot = *lowestFreeSlot(data.accounts);
    // Needs the finished record, since it checks the fields together with the other accounts; slot
    // is the place the new account is checked for.
    if (auto error = checkAccountFields(data.accounts, slot, account); !error.empty()) {
        return refused(io, error);
    }

    // Stays unset when neither password option is given, and the password field then keeps its
    // default. An empty line is still a password and is enciphered.
    std::optional<std::string> password;
    if (request.passwordFile) {
        password = readFirstLine(*request.passwordFile);
        if (!password) {
            return refused(io, std::string(kProgram) + "cannot read the password file " +
                                   *request.passwordFile);
        }
    } else if (request.passwordPrompt) {
        // An unset readSecret function is treated like a missing terminal; calling it would throw.
        password = io.readSecret ? io.readSecret("SMTP password for " + account.Name + ": ")
                                 : std::nullopt;
        if (!password) {
            return refused(io, std::string(kProgram) + "no password was read from the terminal");
        }
        // Blanks around the password are dropped, as readFirstLine does, so both sources give the
        // same result for the same text.
        password = trimmed(*password);
    }
    if (password) {
        // The pass phrase comes from the options loaded above, so the stored form belongs to this
        // data directory's settings.
        account.SMTPUserPassword =
            EncipherPassword(*password, effectivePassPhrase(data.options.platform));
    }

    AccountEditResult result = addAccount(data.accounts, account, io.random);
    if (!result.error.empty()) {
        return refused(io, result.error);
    }
    // The first and only write of the accounts in this function; after a failure the success line
    // must not appear.
    if (!saveAccounts(data, directory, io)) {
        return kAccountCommandRefused;
    }
    // Reports from the table by the slot addAccount returned, so the line shows the record as it
    // is held there.
    const TypeAccountRecord& added = data.accounts[result.slot];
    io.out << "Account \"" << added.Name << "\" added in slot " << result.slot
           << " (POP3 local port " << added.POP3LocalPort << ", SMTP local port "
           << added.SMTPLocalPort << ")" << kTakesEffect << ".\n";
    return kAccountCommandDone;
}

int runRemove(std::span<const std::string> arguments, const DataDirectory& directory,
              AccountCommandIo& io) {
    std::vector<std::string> words;
    // With no known options any argument that starts with two dashes is an error, except a lone
    // "--", after which a name may start that way.
    if (auto error = parseOptions(arguments, {}, words); !error.empty()) {
        return usageError(io, error);
    }
    if (words.size() != 1) {
        return usageError(io, words.empty() ? "account remove needs the account's name"
                                            : "unexpected argument: " + words[1]);
    }
    LoadedData data;
    if (!loadData(directory, io, data)) {
        return kAccountCommandRefused;
    }
    if (refuseIfAccountLost(data, io)) {
        return kAccountCommandRefused;
    }
    // Trimmed as in runAdd, so a name typed with the same outer blanks finds the stored one.
    std::string name = trimmed(words[0]);
    AccountEditResult result = removeAccount(data.accounts, name);
    if (!result.error.empty()) {
        return refused(io, result.error);
    }
    if (!saveAccounts(data, directory, io)) {
        return kAccountCommandRefused;
    }
    // Uses the local name, because the record has already been removed from the table.
    io.out << "Account \"" << name << "\" removed from slot " << result.slot << kTakesEffect
           << ".\n";
    return kAccountCommandDone;
}

int runList(std::span<const std::string> arguments, const DataDirectory& directory,
            AccountCommandIo& io) {
    // Takes no arguments at all, not even "--", and so does not need parseOptions.
    if (!arguments.empty()) {
        return usageError(io, "unexpected argument: " + arguments[0]);
    }
    LoadedData data;
    // Listing goes through the same preparation as the other commands, so it too can create the
    // directory and its default files. If an account could not be read, the rest are still shown
    // and the status is that of success.
    if (!loadData(directory, io, data)) {
        return kAccountCommandRefused;
    }
    bool any = false;
    for (int slot = 0; slot < kAccountSlotCount; ++slot) {
        // An empty name marks a free slot. Slots need not be filled without gaps, so the loop
        // visits them all.
        if (!data.accounts[slot].Name.empty()) {
            io.out << describeAccount(slot, data.accounts[slot]) << "\n";
            any = true;
        }
    }
    if (!any) {
        io.out << "No proxy accounts.\n";
    }
    return kAccountCommandDone;
}

std::string describeServer(int localPort, const std::string& host, int port,
                           UpstreamSecurity security, bool verifyCert) {
    std::string text = "local " + std::to_string(localPort) + " -> ";
    // A host with a colon is an IPv6 address and gets its brackets back, so the port stays
    // distinct: "::1" with port 995 becomes "[::1]:995".
    text += host.find(':') == std::string::npos ? host : "[" + host + "]";
    text += ":" + std::to_string(port) + " (" + std::string(securityName(security));
    // Without security no certificate is exchanged, so the setting is mentioned only where it has
    // an effect.
    if (security != UpstreamSecurity::None && !verifyCert) {
        text += ", no certificate check";
    }
    return text + ")";
}

}  // namespace

// Builds one line without a line break; runList adds it. Both servers go through describeServer
// and so have the same layout.
std::string describeAccount(int slot, const TypeAccountRecord& account) {
    std::string line =
        std::to_string(slot) + " " + account.Name + ": POP3 " +
        describeServer(account.POP3LocalPort, account.POP3ServerAddress, account.POP3ServerPort,
                       account.POP3Security, account.POP3VerifyCert) +
        "; SMTP " +
        describeServer(account.SMTPLocalPort, account.SMTPServerAddress, account.SMTPServerPort,
                       account.SMTPSecurity, account.SMTPVerifyCert);
    // The flag decides, not the name: a user name stored while authentication is off is not shown.
    line += account.SMTPAuthFlag ? ", user " + account.SMTPUserName : ", no authentication";
    line += account.EnableCR ? "; challenge/response on" : "; challenge/response off";
    return line;
}

int runAccountCommand(std::span<const std::string> arguments, const DataDirectory& directory,
                      AccountCommandIo& io) {
    if (arguments.empty()) {
        return usageError(io, "account needs list, add or remove");
    }
    // Help is looked for in all arguments before a command is chosen, so "add NAME --help" prints
    // the text and changes nothing. This also holds where the word stands as an option's value.
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            io.out << accountUsageText();
            return kAccountCommandDone;
        }
    }
    const std::string& command = arguments[0];
    // Valid because the empty case has returned above; for a lone "list" the rest is an empty
    // span.
    auto rest = arguments.subspan(1);
    if (command == "list") {
        return runList(rest, directory, io);
    }
    if (command == "add") {
        return runAdd(rest, directory, io);
    }
    if (command == "remove") {
        return runRemove(rest, directory, io);
    }
    return usageError(io, "unknown account command: " + command);
}

// Goes to the output stream for --help and to the error stream after a usage error. The ports,
// ranges and defaults are written out as plain text, so a change to the numbers in runAdd or to
// the port constants has to be repeated here.
std::string accountUsageText() {
    return "Usage: kestrova [--data-dir DIR] account list\n"
           "       kestrova [--data-dir DIR] account add NAME --pop3-server HOST[:PORT]\n"
           "                --smtp-server HOST[:PORT] [options]\n"
           "       kestrova [--data-dir DIR] account remove NAME\n"
           "\n"
           "Edits the proxy accounts in Accounts.ini with the checks of the options dialog.\n"
           "A running Kestrova is not told: changes take effect at the next start. Stop\n"
           "it first: while it runs it may write Accounts.ini again.\n"
           "\n"
           "Options of add:\n"
           "  --pop3-server HOST[:PORT]    the real POP3 server (port 110, 995 with tls)\n"
           "  --smtp-server HOST[:PORT]    the real SMTP server (port 25, 465 with tls)\n"
           "  --pop3-local-port N          where the mail client fetches mail (default:\n"
           "                               the first free of 6110, 6120, ..., 6210)\n"
           "  --smtp-local-port N          where the mail client sends mail (default:\n"
           "                               the first free of 6025, 6035, ..., 6095)\n"
           "  --pop3-security none|starttls|tls\n"
           "  --smtp-security none|starttls|tls   how the real server is reached\n"
           "                               (default none)\n"
           "  --no-verify-cert             accept any server certificate\n"
           "  --smtp-user USER             authenticate at the real SMTP server\n"
           "  --smtp-password-file FILE    its password: the first line of FILE\n"
           "  --smtp-password-prompt       its password: asked on the terminal\n"
           "  --from-name TEXT             sender name of challenges\n"
           "  --from-address ADDR          sender address of challenges\n"
           "  --challenge-response on|off  challenges for unknown senders (default off;\n"
           "                               needs --from-address)\n"
           "  --timeout MINUTES            server time-outs, 1..1440 (default 1)\n"
           "\n"
           "The password is never taken from the command line. Exit status: 0 done,\n"
           "1 refused (the reason is on stderr), 2 usage error.\n";
}

}  // namespace kestrova
