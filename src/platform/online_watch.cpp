/*
 * Keeps an up-to-date answer to whether the computer is online by running a probe on a background
 * thread. start() launches a loop that probes, then sleeps until the interval ends, a check is
 * requested or stop() is called. The flags that steer the loop are guarded by one mutex and paired
 * with a condition variable, while the answer and the counter are atomics that readers take
 * without the lock. The default probe reads the system's route tables and resolver settings and
 * sends nothing over the network.
 */
#include "platform/online_watch.h"

#include <arpa/inet.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace kestrova {

namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

std::vector<std::string> wordsOf(std::string_view line) {
    std::istringstream stream{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

template <typename LineVisitor>
bool anyLine(std::string_view text, LineVisitor visit) {
    // A last line without a line break is visited too: find gives npos, min cuts it to the size,
    // and `start` then passes the end and stops the loop.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (visit(text.substr(start, end - start))) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool parseHex(const std::string& text, unsigned long& value) {
    try {
        std::size_t used = 0;
        value = std::stoul(text, &used, 16);
        // stoul stops at the first character it can't use, so "00zz" would give 0; comparing the
        // length rejects it. Empty or too large text throws and also gives false.
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool isZeroHex(const std::string& text) {
    return !text.empty() && text.find_first_not_of('0') == std::string::npos;
}

bool isLocalAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

}  // namespace

OnlineWatch::OnlineWatch(Probe probe, std::chrono::milliseconds unit)
    : m_probe(std::move(probe)), m_unit(unit) {}

OnlineWatch::~OnlineWatch() {
    stop();
}

// A value out of range gives 60, not the nearest bound: 4 becomes 60 rather than 5.
int OnlineWatch::onlineCheckInterval(int seconds) {
    return seconds >= 5 && seconds <= 3600 ? seconds : 60;
}

void OnlineWatch::start(int intervalSeconds) {
    // The old thread has to be joined first, since assigning to a joinable std::thread ends the
    // program.
    stop();
    m_interval = onlineCheckInterval(intervalSeconds);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_checkRequested = false;
        m_active = true;
    }
    m_thread = std::thread([this, interval = m_interval.load()] { run(interval); });
}

void OnlineWatch::stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that the loop can't test its condition, miss the change and then
        // sleep through the wake-up.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without the mutex, which the loop needs to finish. A probe in progress is waited for.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_active = false;
}

bool OnlineWatch::running() const {
    std::lock_guard lock(m_mutex);
    return m_active && !m_stopping;
}

void OnlineWatch::checkNow() {
    {
        std::lock_guard lock(m_mutex);
        if (m_active && !m_stopping) {
            m_checkRequested = true;
            m_wake.notify_all();
            return;
        }
    }
    check();
}

// Called without m_mutex held, so a slow probe does not block running() or checkNow(). An empty
// probe counts as online. The answer is stored before the counter rises, so whoever sees the new
// count also sees an answer at least that recent.
void OnlineWatch::check() {
    m_online = m_probe ? m_probe() : true;
    ++m_checks;
}

void OnlineWatch::run(int intervalSeconds) {
    const auto interval = m_unit * intervalSeconds;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Cleared before the probe, not after it: a request that arrives while the probe runs
        // stays set, and the wait below returns at once for another check.
        m_checkRequested = false;
        lock.unlock();
        check();
        lock.lock();
        m_wake.wait_for(lock, interval, [this] { return m_stopping || m_checkRequested; });
    }
}

// A default route has a destination and a mask of zeros. Flags 0003 pass, as bit 0x0001 is set and
// 0x0200 is not. The title line fails because "Destination" is not made of zeros.
bool OnlineWatch::hasIpv4DefaultRoute(std::string_view procNetRoute) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line is a title.
    return anyLine(procNetRoute, [](std::string_view line) {
        const auto words = wordsOf(line);
        unsigned long flags = 0;
        return words.size() >= 8 && isZeroHex(words[1]) && isZeroHex(words[7]) &&
               parseHex(words[3], flags) && (flags & kRouteUp) != 0 &&
               (flags & kRouteReject) == 0 && words[0] != "lo";
    });
}

bool OnlineWatch::hasIpv6DefaultRoute(std::string_view procNetIpv6Route) {
    // destination, prefix length, source, prefix length, next hop, metric, references,
    // use, flags, device.
    return anyLine(procNetIpv6Route, [](std::string_view line) {
        const auto words = wordsOf(line);
        unsigned long flags = 0;
        // The kernel can list an all-zero reject entry on lo even without a network, hence the
        // tests of the reject flag and the device.
        return words.size() >= 10 && isZeroHex(words[0]) && isZeroHex(words[1]) &&
               parseHex(words[8], flags) && (flags & kRouteUp) != 0 &&
               (flags & kRouteReject) == 0 && words[9] != "lo";
    });
}

// A word that does not parse as an address, such as one with a zone suffix, is not seen as local
// and so counts as remote.
bool OnlineWatch::hasRemoteNameServer(std::string_view resolvConf) {
    return anyLine(resolvConf, [](std::string_view line) {
        const auto words = wordsOf(line);
        return words.size() >= 2 && words[0] == "nameserver" && !isLocalAddress(words[1]);
    });
}

bool OnlineWatch::defaultOnlineProbe() {
    // A file that can't be read counts as having no route, and the next source is asked.
    if (const auto routes = readWholeFile("/proc/net/route");
        routes && hasIpv4DefaultRoute(*routes)) {
        return true;
    }
    if (const auto routes = readWholeFile("/proc/net/ipv6_route");
        routes && hasIpv6DefaultRoute(*routes)) {
        return true;
    }
    const auto resolvConf = readWholeFile("/etc/resolv.conf");
    return resolvConf && hasRemoteNameServer(*resolvConf);
}

}  // namespace kestrova
