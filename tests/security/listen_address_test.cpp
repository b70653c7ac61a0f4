#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "program_rig.h"

namespace kestrova::security {
namespace {

// The local addresses listening on TCP `port`, as the kernel lists them in
// /proc/net/tcp and /proc/net/tcp6 ("127.0.0.1", "0.0.0.0", "::", ...).
std::vector<std::string> listeningAddresses(int port) {
    std::vector<std::string> found;
    for (const bool six : {false, true}) {
        std::ifstream table(six ? "/proc/net/tcp6" : "/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the column names
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            if (state != "0A" || colon == std::string::npos ||
                std::stoi(local.substr(colon + 1), nullptr, 16) != port) {
                continue;
            }
            // The address is written as 32-bit words in host order.
            const std::string hex = local.substr(0, colon);
            std::array<unsigned char, 16> bytes{};
            for (std::size_t word = 0; word < hex.size() / 8; ++word) {
                const std::uint32_t value =
                    static_cast<std::uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
                std::memcpy(bytes.data() + word * 4, &value, 4);
            }
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(six ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
            found.emplace_back(text);
        }
    }
    return found;
}

// Whether a plain TCP connection to `address`:`port` is accepted.
bool accepts(const std::string& address, int port) {
    const bool six = address.find(':') != std::string::npos;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (six) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) {
            return false;
        }
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET, address.c_str(), &in4->sin_addr) != 1) {
            return false;
        }
        length = sizeof *in4;
    }
    FileDescriptor fd(::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return false;
    }
    // Local addresses answer a closed port with a reset at once, so a blocking connect
    // does not wait.
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

// Every address of this machine's interfaces (IPv6 link-local ones left out, as they
// need a scope), loopback included.
std::vector<std::string> machineAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return addresses;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                        sizeof text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) {
                continue;
            }
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

bool ipv6LoopbackUsable() {
    FileDescriptor fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The listeners sit on the configured address only: the kernel shows no other socket
// on their ports, and every other address of the machine (other loopback addresses,
// ::1, the network interfaces) refuses a connection to them.
TEST(ListenAddress, ListenersSitOnTheConfiguredAddressOnly) {
    struct Case {
        const char* name;
        std::string setting;  // the [General] line, empty for none
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"default", "", "127.0.0.1"},
        {"empty value", "ListenAddress=\r\n", "127.0.0.1"},
        {"blank value", "ListenAddress=   \r\n", "127.0.0.1"},
        {"another loopback address", "ListenAddress=127.0.0.2\r\n", "127.0.0.2"},
    };
    std::vector<std::string> probes = machineAddresses();
    for (const char* extra : {"127.0.0.1", "127.0.0.2", "127.1.2.3"}) {
        probes.emplace_back(extra);
    }
    if (ipv6LoopbackUsable()) {
        probes.emplace_back("::1");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRig rig;
        rig.general = c.setting;
        rig.start();
        for (const int port : {rig.pop3Local(), rig.smtpLocal()}) {
            SCOPED_TRACE("port " + std::to_string(port));
            EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{c.expected});
            for (const std::string& probe : probes) {
                EXPECT_EQ(accepts(probe, port), probe == c.expected) << "connecting to " << probe;
            }
        }
        EXPECT_EQ(rig.stop(), 0);
    }
}

// A listen address that cannot be used stops the listeners from starting instead of
// falling back to every interface.
TEST(ListenAddress, AnUnusableAddressListensNowhere) {
    for (const char* setting :
         {"ListenAddress=not an address\r\n", "ListenAddress=192.0.2.1\r\n"}) {
        SCOPED_TRACE(setting);
        ProgramRig rig;
        rig.general = setting;
        rig.start();
        EXPECT_FALSE(rig.program().servers().AnyServerActive());
        for (const int port : {rig.pop3Local(), rig.smtpLocal()}) {
            EXPECT_TRUE(listeningAddresses(port).empty()) << "port " << port;
        }
        EXPECT_EQ(rig.stop(), 0);
    }
}

}  // namespace
}  // namespace kestrova::security
