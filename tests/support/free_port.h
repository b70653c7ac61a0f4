#pragma once

namespace kestrova::test {

// A loopback port nobody listened on at the moment of asking.
int freeLoopbackPort();

}  // namespace kestrova::test
