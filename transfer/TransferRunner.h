// File transfer without a window, for scripts and test benches:
//
//   velmora --send FILE... --protocol raw|xmodem|xmodem-1k|ymodem|zmodem PORT
//   velmora --receive DIR --protocol xmodem|ymodem|zmodem PORT
//
// XMODEM receive takes a file name instead of a folder (it carries no names). The
// port's line comes from the rest of the command line (--baud, --line, --flow) or
// the port's stored settings: the caller applies those (configure). A received file
// whose name exists already is saved under a new one ("name.1"), and the message
// says so; nothing is ever written over. Progress goes to standard error when it is
// a terminal. Exit status 0 only when every file went through whole; otherwise one
// line saying why, and 1 (2 for a mistake on the command line). Ctrl+C cancels with
// the protocol's own cancel.
//
// Runs on the program's main thread, which is the com port's thread; the protocol
// runs on a worker thread that ends before the port is closed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/Transfer.h"

namespace velmora {

class TApdCustomComPort;

struct TTransferRequest {
    bool Sending = false;
    std::vector<std::string> Files;  // sending
    std::string Target;              // receiving: the folder (a file for XMODEM)
    TProtocol Protocol = TProtocol::Raw;
};

enum class TTransferArguments { None, Transfer, Mistake };

// Takes --send, --receive and --protocol with their values out of args, leaving
// the port and the line options for the program's own parser. None when neither
// --send nor --receive is there (args untouched); Mistake with error set when the
// request cannot be run.
TTransferArguments TakeTransferArguments(std::vector<std::string>& args, TTransferRequest& request,
                                         std::string& error);

// Opens COM comNumber, lets configure set its line, runs the transfer and closes
// the port. Returns the exit status; messages go to standard error.
int RunTransfer(const TTransferRequest& request, int comNumber,
                const std::function<void(TApdCustomComPort&)>& configure);

}  // namespace velmora
