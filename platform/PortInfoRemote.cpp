// Why a remote port did not open, in words a user can act on. Told from the error of
// the last attempt to open the address: connecting again here would hold the caller
// (the window) for as long as the connect may take, and could fail differently.
#include <string>

#include "platform/PortInfo.h"
#include "platform/SerialRfc2217.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"

namespace velmora {

// Turns the error kept from the last open of a remote address into the Kind, Summary and Details
// shown to the user. The address is split into host and port first, then one switch on the error
// number picks the wording; the COM name and address go into the texts so the user sees which link
// is meant. Kind is set only where the port is missing or held, and elsewhere keeps the default of
// TOpenFailure. An error without its own case falls back to the system's message text.
TOpenFailure DiagnoseRemoteOpenFailure(int comNumber, const std::string& address) {
    TOpenFailure f;
    f.Device = address;
    const std::string com = "COM" + std::to_string(comNumber);
    const std::string where = com + " (" + address + ")";
    // An address that does not parse still gets usable texts: the whole address stands in for the
    // host and "?" for the port, so no case below has to test parsed.
    const auto parsed = rfc2217::ParseRemoteAddress(address);
    const std::string host = parsed ? parsed->host : address;
    const std::string port = parsed ? std::to_string(parsed->port) : std::string("?");
    // Rounds milliseconds up to whole seconds, so a short limit is not shown as 0 s: 2500 gives
    // 3499 / 1000 = 3, and 3000 gives 3999 / 1000 = 3.
    const int seconds = (RemotePortTimeout() + 999) / 1000;
    switch (LastRemoteOpenError(address)) {
        // The texts here quote the address as a whole, since there may be no host and port to
        // name.
        case ERROR_INVALID_NETNAME:
            f.Kind = TOpenFailureKind::ofMissing;
            f.Summary = com + ": " + address + " is not a remote port address";
            f.Details = com + " names \"" + address +
                        "\", which is not of the form rfc2217://HOST:PORT or tcp://HOST:PORT "
                        "(PORT from 1 to 65535). Correct the link's text.";
            break;
        case ERROR_BAD_NETPATH:
            f.Kind = TOpenFailureKind::ofMissing;
            f.Summary = where + ": no host named " + host + " is known";
            f.Details = "The name " + host +
                        " could not be resolved. Check its spelling in the link, or give the "
                        "host's address instead.";
            break;
        case ERROR_CONNECTION_REFUSED:
            f.Summary = where + ": " + host + " refused the connection";
            f.Details = host + " answered, but nothing accepts connections on port " + port +
                        ". Is ser2net (or the server) running there, and serving that port?";
            break;
        case ERROR_TIMEOUT:
            f.Summary = where + ": " + host + " did not answer";
            f.Details = "No answer from " + host + " within " + std::to_string(seconds) +
                        " s. The host may be down, or a firewall may drop connections to "
                        "port " +
                        port + ".";
            break;
        case ERROR_HOST_UNREACHABLE:
            f.Summary = where + ": " + host + " cannot be reached";
            f.Details = "The network has no way to " + host +
                        " now: check this computer's connection and the address.";
            break;
        case ERROR_BAD_NET_RESP:
            f.Summary = where + ": the server does not offer serial port control";
            f.Details = "The server on " + host + ":" + port +
                        " accepted the connection but did not agree to RFC 2217. With ser2net, "
                        "serve the port with \"accepter: telnet(rfc2217),tcp," +
                        port + "\"; for a plain TCP port, use tcp://" + host + ":" + port +
                        " instead.";
            break;
        case ERROR_ACCESS_DENIED:
            f.Kind = TOpenFailureKind::ofHeld;
            f.Summary = where + ": the server turned the connection away";
            f.Details = "The server on " + host + ":" + port +
                        " agreed and then closed the connection: ser2net does so while "
                        "another client holds the port. Close the other client and open the "
                        "port again.";
            break;
        case ERROR_UNEXP_NET_ERR:
            f.Summary = where + ": the server broke the protocol";
            f.Details = "The server on " + host + ":" + port +
                        " sent what RFC 2217 does not allow; the line on standard error says "
                        "what.";
            break;
        // No error is held for this address, so there is no failure to explain and the user is
        // told to retry.
        case 0:
            f.Summary = where + " opens now";
            f.Details = "The server on " + host + ":" + port + " answers now; try again.";
            break;
        default:
            f.Summary = where + ": " + FormatSystemMessage(LastRemoteOpenError(address));
            // The system text may end in a line break, which a one-line summary must not have:
            // "\r\n" loses the "\n" first, then the "\r". The emptiness test comes first because
            // back() needs a character.
            while (!f.Summary.empty() && (f.Summary.back() == '\n' || f.Summary.back() == '\r'))
                f.Summary.pop_back();
            // Copied after the trimming, so both texts end the same way.
            f.Details = f.Summary;
            break;
    }
    return f;
}

}  // namespace velmora
