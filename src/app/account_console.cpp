/*
 * Reads a secret from the controlling terminal without echo, and tests whether a loopback port
 * accepts connections. For the secret, QuietTerminal changes the terminal and signal handlers for
 * the length of one scope; a signal sets g_interrupted, the read loop ends, and the signal is
 * raised again only after everything is restored.
 */
#include "app/account_console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/net_tcp_client.h"

namespace kestrova {
namespace {

// Set by the handler while a secret is read; the read then ends with EINTR.
volatile std::sig_atomic_t g_interrupted = 0;

// Does no more than set the flag, since little else is allowed inside a signal handler.
void noteInterrupt(int) {
    g_interrupted = 1;
}

// Owns the terminal's descriptor and gives the terminal back its settings and the
// signals their handlers, whatever way the reading ends.
class QuietTerminal {
  public:
    explicit QuietTerminal(int fd) : m_fd(fd) {
        // True only if the settings were saved and echo was switched off, so the destructor never
        // writes back settings it does not have.
        m_quiet = tcgetattr(m_fd, &m_saved) == 0;
        if (m_quiet) {
            termios quiet = m_saved;
            // Only echo is cleared; line editing and Ctrl-C go on working.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            m_quiet = tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
        }
        struct sigaction action {};
        action.sa_handler = noteInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the read must end
        // Cleared before the handlers are installed, so an earlier interrupt cannot end this read.
        g_interrupted = 0;
        sigaction(SIGINT, &action, &m_savedInt);
        sigaction(SIGTERM, &action, &m_savedTerm);
    }
    ~QuietTerminal() {
        if (m_quiet) {
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        }
        // The user's Enter was not echoed, so the line break is written here.
        static_cast<void>(::write(m_fd, "\n", 1));
        ::close(m_fd);
        sigaction(SIGINT, &m_savedInt, nullptr);
        sigaction(SIGTERM, &m_savedTerm, nullptr);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

  private:
    int m_fd;
    bool m_quiet = false;
    termios m_saved{};
    struct sigaction m_savedInt {};
    struct sigaction m_savedTerm {};
};

}  // namespace

std::optional<std::string> readSecretFromTerminal(const std::string& prompt) {
    // Opens the terminal itself, so it works with standard input redirected.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string line;
    bool complete = false;
    {
        QuietTerminal terminal(fd);
        static_cast<void>(::write(fd, prompt.data(), prompt.size()));
        char c = 0;
        while (!g_interrupted) {
            ssize_t got = ::read(fd, &c, 1);
            if (got == 1) {
                if (c == '\n') {
                    complete = true;
                    break;
                }
                line.push_back(c);
            } else if (got == 0 || errno != EINTR) {
                // End of input or a real error stops the loop; after EINTR the loop condition
                // looks at the flag.
                break;
            }
        }
    }
    if (g_interrupted) {
        std::raise(SIGINT);
        return std::nullopt;
    }
    // Enter alone gives an empty string, not nullopt.
    if (!complete && line.empty()) {
        return std::nullopt;
    }
    return line;
}

bool loopbackPortListening(int port) {
    constexpr std::chrono::milliseconds kConnectTimeout{1000};
    auto result = connectTcp("127.0.0.1", port, ConnectionSettings{}, kConnectTimeout);
    return result.connection != nullptr;
}

}  // namespace kestrova
