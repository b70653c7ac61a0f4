#pragma once

#include <optional>
#include <string>

namespace kestrova {

// The real terminal and network behind AccountCommandIo.

// Writes `prompt` to the controlling terminal and reads one line from it with echo off,
// restoring the terminal afterwards. nullopt when there is no terminal, on end of input,
// or when the reading is interrupted (Ctrl-C restores the terminal before the signal
// takes its usual course).
std::optional<std::string> readSecretFromTerminal(const std::string& prompt);

// True when a TCP connection to 127.0.0.1:port is accepted.
bool loopbackPortListening(int port);

}  // namespace kestrova
