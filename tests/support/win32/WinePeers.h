// Network peers for the Windows tests of remote ports: started on the Linux side by
// tests/support/wine/wine-ports.py (Wine's sockets are the host's), ended when the
// test program ends.
#pragma once

#include <string>

namespace velmora::test {

// "rfc2217": an RFC 2217 server over a loop-back line (what the client writes comes
// back), for one connection. "echo": a plain TCP peer that sends back what it gets.
// Returns the TCP port on 127.0.0.1 it listens on; throws when it cannot start.
int StartWinePeer(const std::string& kind);

}  // namespace velmora::test
