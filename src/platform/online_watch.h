#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace kestrova {

// The network-presence watch: decides on a thread of its own, every interval and at once
// on request, whether the computer is online; the challenge senders read the answer.
// start(), stop() and the destructor belong to one thread; isOnline(), checkNow() and
// running() may be called from any thread.
class OnlineWatch {
  public:
    // True when the computer is online. Runs on the watch's thread.
    using Probe = std::function<bool()>;

    // `unit` is the length of one second of the interval (tests shorten it).
    explicit OnlineWatch(Probe probe = defaultOnlineProbe,
                         std::chrono::milliseconds unit = std::chrono::seconds(1));
    // Stops the watch.
    ~OnlineWatch();
    OnlineWatch(const OnlineWatch&) = delete;
    OnlineWatch& operator=(const OnlineWatch&) = delete;

    // Checks at once and then every `intervalSeconds` (clamped by onlineCheckInterval).
    // A running watch is restarted with the new interval.
    void start(int intervalSeconds);
    // Ends the thread; isOnline() keeps its last answer.
    void stop();
    bool running() const;
    // The interval of the last start(), in seconds.
    int intervalSeconds() const { return m_interval.load(); }

    // The last answer; true until the first check has answered.
    bool isOnline() const { return m_online.load(); }
    // Asks for a check at once; the answer arrives later through isOnline(). Without a
    // running watch it checks on the calling thread.
    void checkNow();
    // Checks made so far.
    std::size_t checks() const { return m_checks.load(); }

    // The interval in effect for `seconds`: itself when 5..3600, otherwise 60.
    static int onlineCheckInterval(int seconds);

    // Online when /proc/net/route or /proc/net/ipv6_route names a default route, or when
    // /etc/resolv.conf names a name server that is not on this machine.
    static bool defaultOnlineProbe();
    // The parts of the default probe, on the texts of those files.
    static bool hasIpv4DefaultRoute(std::string_view procNetRoute);
    static bool hasIpv6DefaultRoute(std::string_view procNetIpv6Route);
    static bool hasRemoteNameServer(std::string_view resolvConf);

  private:
    void run(int intervalSeconds);
    void check();

    Probe m_probe;
    std::chrono::milliseconds m_unit;
    std::atomic<bool> m_online{true};
    std::atomic<std::size_t> m_checks{0};
    std::atomic<int> m_interval{60};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_checkRequested = false;
    bool m_active = false;  // between start() and the end of stop()
    std::thread m_thread;
};

}  // namespace kestrova
