/*
 * Checks the table that maps numeric result codes to message texts, the lookup over it, and the
 * cleaning of texts that come from the operating system. The arrays at the top are an independent
 * copy of the expected codes, signs and texts, and the table tests compare them with the table in
 * both directions. The lookup tests build on that: a code with a row and a text must give that
 * text under either sign, while other codes go to the system's message, cleaned. Expected system
 * texts are computed at run time through the same formatting and cleaning calls, so no platform
 * wording is fixed here. The cleaning function is then tested alone on literal strings.
 */
#include "comm/AdStrMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "comm/OoMisc.h"
#include "platform/SystemError.h"

namespace velmora {
namespace {

// Pairs a named constant with its number written out again, so that renumbering the constant fails
// the test even if the table follows it.
struct NamedRow {
    std::int32_t constant;
    std::int32_t code;
    const char* text;
};

// Rows without a named constant: only number and text can be compared, and the sign of the number
// is part of what is checked.
struct GivenRow {
    std::int32_t code;
    const char* text;
};

// Named result codes with their values and texts.
const NamedRow kNamedRows[] = {
    {errOK, 0, "OK"},
    {errBadHandle, -1001, "Bad handle passed to com function"},
    {errBadArgument, -1002, "Bad argument passed to function"},
    {errGotQuitMsg, -1003, "Got quit message"},
    {errBufferTooBig, -1004, "Terminal buffer greater than 65521"},
    {errPortNotAssigned, -1005, "ComPort component not assigned"},
    {errInternal, -1006, "Internal error creating window class"},
    {errModemNotAssigned, -1007, "Modem component not assigned"},
    {errPhonebookNotAssigned, -1008, "Phonebook component not assigned"},
    {errCannotUseWithWinSock, -1009, "Component not compatible with WinSock"},
    {errBadId, -2001, "ie_BadId - Specified comport doesn't exist"},
    {errBaudRate, -2002, "ie_Baudrate - unsupported baud rate"},
    {errByteSize, -2003, "ie_Bytesize - invalid byte size"},
    {errDefault, -2004, "ie_Default - error in default parameters"},
    {errHardware, -2005, "ie_Hardware - Specified comport in use"},
    {errMemory, -2006, "ie_Memory - unable to allocate queues"},
    {errCommNotOpen, -2007, "ie_NOpen - device not open"},
    {errAlreadyOpen, -2008, "ie_Open - device already open"},
    {errNoHandles, -2009, "No more handles, can't open port"},
    {errNoTimers, -2010, "No timers available"},
    {errNoPortSelected, -2011, "The ComNumber property of the TApdComPort has not been set"},
    {errNotOpenedByTapi, -2012, "Comport was not opened by Tapi"},
    {errNullApi, -3001, "No device layer specified"},
    {errNotSupported, -3002, "Function not supported by driver"},
    {errRegisterHandlerFailed, -3003, "EnableCommNotification failed"},
    {errPutBlockFail, -3004, "Failed to put entire block"},
    {errGetBlockFail, -3005, "Failed to get entire block"},
    {errOutputBufferTooSmall, -3006, "Output buffer too small for block"},
    {errBufferIsEmpty, -3007, "Buffer is empty"},
    {errTracingNotEnabled, -3008, "Tracing not enabled"},
    {errLoggingNotEnabled, -3009, "Logging not enabled"},
    {errBaseAddressNotSet, -3010, "Base address not set"},
    {errNoMoreTriggers, -5001, "No more trigger slots"},
    {errTriggerTooLong, -5002, "Data trigger too long"},
    {errBadTriggerHandle, -5003, "Bad trigger handle"},
};

// The file, disk and device range.
const GivenRow kIoRows[] = {
    {-2, "File not found"},
    {-3, "Path not found"},
    {-4, "Too many open files"},
    {-5, "File access denied"},
    {-6, "Invalid file handle"},
    {-8, "Insufficient memory"},
    {-15, "Invalid drive"},
    {-18, "No more files"},
    {-100, "Attempt to read beyond end of file"},
    {-101, "Disk is full"},
    {-102, "File/device not assigned"},
    {-103, "File/device not open"},
    {-104, "File/device not open for input"},
    {-105, "File/device not open for output"},
    {-150, "Disk is write-protected"},
    {-151, "Unknown disk unit"},
    {-152, "Drive is not ready"},
    {-153, "Unknown command"},
    {-154, "Data error"},
    {-155, "Bad request structure length"},
    {-156, "Seek error"},
    {-157, "Unknown media type"},
    {-158, "Disk sector not found"},
    {-159, "Printer is out of paper"},
    {-160, "Device write error"},
    {-161, "Device read error"},
    {-162, "General failure"},
};

// Fixed texts of the dispatch log and the telnet option names; 15100 is empty.
const GivenRow kLogRows[] = {
    {15001, "No event"},
    {15002, "Dispatch"},
    {15003, "Trigger"},
    {15004, "Error"},
    {15005, "Thread"},
    {15006, "TrigAllc"},
    {15007, "TrigDisp"},
    {15008, "TrgHdAlc"},
    {15009, "TrgHdDsp"},
    {15010, "TrDatChg"},
    {15011, "Telnet"},
    {15012, "Fax"},
    {15013, "XModem"},
    {15014, "YModem"},
    {15015, "ZModem"},
    {15016, "Kermit"},
    {15017, "Ascii"},
    {15018, "BPlus"},
    {15019, "Packet"},
    {15020, "User"},
    {15021, "Script"},
    {15100, ""},
    {15101, "ReadCom"},
    {15102, "WriteCom"},
    {15103, "Line status"},
    {15104, "Modem status"},
    {15105, "Avail"},
    {15106, "Timer"},
    {15107, "Data"},
    {15108, "Status"},
    {15109, "Start"},
    {15110, "Exit"},
    {15111, "Sleep"},
    {15112, "Wake"},
    {15113, "Data"},
    {15114, "Timer"},
    {15115, "Status"},
    {15116, "Avail"},
    {15117, "Window"},
    {15118, "Procedure"},
    {15119, "Method"},
    {15501, "Time      Type      SubType       Data      OtherData"},
    {15502, "--------  --------  ------------  --------  ---------"},
    {15601, "DCTS "},
    {15602, "DDSR "},
    {15603, "TERI "},
    {15604, "DDCD "},
    {15605, "CTS "},
    {15606, "DSR "},
    {15607, "RI "},
    {15608, "DCD "},
    {15700, "Binary"},
    {15701, "Echo"},
    {15702, "Reconnection"},
    {15703, "Supress Go Ahead"},
    {15704, "Approx Msg Size"},
    {15705, "Status"},
    {15706, "Timing Mark"},
    {15707, "Remote Trans & Echo"},
    {15708, "Output Line Width"},
    {15709, "Output Page Size"},
    {15710, "Output C/R Disp"},
    {15711, "Output Horz Tabs"},
    {15712, "Output Horz Tab Disp"},
    {15713, "Output FF Disp"},
    {15714, "Output Vert Tabs"},
    {15715, "Output Vert Tab Disp"},
    {15716, "Output Linefeed Disp"},
    {15717, "Extended ASCII"},
    {15718, "Logout"},
    {15719, "Byte Macro"},
    {15720, "Data Entry Terminal"},
    {15721, "SUPDUP"},
    {15722, "SUPDUP Output"},
    {15723, "Send Location"},
    {15724, "Terminal Type"},
    {15725, "End of Record"},
    {15726, "TACACS User ID"},
    {15727, "Output Marking"},
    {15728, "Terminal Loc Num"},
    {15729, "Telnet3270 Regime"},
    {15730, "X.3 PAD"},
    {15731, "Neg Window Size"},
    {15732, "Terminal Speed"},
    {15733, "Flow Control"},
    {15734, "LineMode"},
    {15735, "X Display Location"},
    {15736, "Environment"},
    {15737, "Authentication"},
    {15738, "Telnet code 38"},
    {15739, "New Environment"},
    {15740, "Telnet code 40"},
    {15741, "Telnet code 41"},
    {15742, "Character Set"},
};

// Rows present only for their code (subjects this system does not contain); their
// texts are free, their codes and signs are not. Inclusive ranges.
struct CodeRange {
    // The numerically smaller end, so a negative range starts with the larger magnitude: {-13959,
    // -13950} stands for ten codes. With the ends swapped the expanding loop would add nothing.
    std::int32_t first;
    std::int32_t last;
};
// Together these ranges hold 736 codes; with the 35 named, 27 I/O and 94 log rows that makes the
// 892 rows the table must have. A row added to the table needs an entry in exactly one of these
// arrays, and the count and possibly the last code in the sorting test must follow. Signs can
// differ between neighbours: 13933 is positive although -13934 and -13932 around it are negative.
const CodeRange kListedRanges[] = {
    {-13980, -13980}, {-13959, -13950}, {-13945, -13934}, {-13932, -13928}, {-13886, -13850},
    {-13848, -13805}, {-13803, -13801}, {-8500, -8500},   {-8340, -8340},   {-8332, -8330},
    {-8322, -8320},   {-8318, -8310},   {-8305, -8300},   {-8103, -8100},   {-8092, -8087},
    {-8085, -8085},   {-8083, -8080},   {-8075, -8060},   {-8055, -8050},   {-8005, -8001},
    {-7502, -7500},   {-7014, -7001},   {-6016, -6001},   {-5506, -5501},   {-4021, -4020},
    {-4017, -4001},   {4101, 4101},     {4200, 4213},     {4301, 4312},     {4401, 4403},
    {4500, 4523},     {4550, 4553},     {4599, 4611},     {4630, 4633},     {4660, 4671},
    {4700, 4728},     {4730, 4730},     {4801, 4808},     {4820, 4828},     {4830, 4832},
    {4840, 4843},     {9001, 9007},     {10000, 10000},   {10004, 10004},   {10009, 10009},
    {10013, 10013},   {10014, 10014},   {10022, 10022},   {10024, 10024},   {10035, 10071},
    {10091, 10093},   {10101, 10101},   {11001, 11004},   {13501, 13516},   {13533, 13557},
    {13565, 13565},   {13597, 13601},   {13650, 13670},   {13933, 13933},   {15120, 15351},
};

// Negating the smallest 32-bit value would overflow; the codes compared here stay far from it,
// with 15742 as the largest magnitude.
std::int32_t Abs(std::int32_t v) {
    return v < 0 ? -v : v;
}

// A plain scan on the signed code, independent of the lookup under test, so an error in the search
// cannot hide or fake an error in the table.
std::string TableText(std::int32_t code) {
    for (const auto& row : MessageNumberTable) {
        if (row.code == code) return std::string(row.text);
    }
    // This failure does not stop the test. It is also the one sign of a missing row 15100, since
    // the empty string returned below equals that row's expected text.
    ADD_FAILURE() << "no row with code " << code;
    return {};
}

TEST(MessageNumberTable, IsSortedByAbsoluteCodeWithoutDuplicatesFromZeroTo15742) {
    // Fatal on purpose: with fewer rows, index 891 below would read past the end of the table.
    ASSERT_EQ(std::size(MessageNumberTable), 892u);
    EXPECT_EQ(MessageNumberTable[0].code, 0);
    EXPECT_EQ(MessageNumberTable[891].code, 15742);
    for (std::size_t i = 1; i < MessageNumberCount; ++i) {
        // The strict comparison rules out equal codes and also a pair such as 5 and -5, which a
        // lookup that ignores the sign could not tell apart.
        EXPECT_LT(Abs(MessageNumberTable[i - 1].code), Abs(MessageNumberTable[i].code))
            << "rows " << i - 1 << " and " << i;
    }
    std::vector<std::int32_t> empty;
    for (const auto& row : MessageNumberTable) {
        EXPECT_LE(row.text.size(), MaxMessageLength) << row.code;
        if (row.text.empty()) empty.push_back(row.code);
    }
    // Compared as a list in table order, so 4200 comes before 15100. These two rows are the ones
    // for which the lookup asks the system instead.
    EXPECT_EQ(empty, (std::vector<std::int32_t>{4200, 15100}));
}

TEST(MessageNumberTable, HoldsExactlyTheGivenAndListedCodesWithTheirSigns) {
    std::set<std::int32_t> expected;
    for (const auto& r : kNamedRows) expected.insert(r.code);
    for (const auto& r : kIoRows) expected.insert(r.code);
    for (const auto& r : kLogRows) expected.insert(r.code);
    for (const auto& range : kListedRanges) {
        for (std::int32_t c = range.first; c <= range.last; ++c) {
            // The insertion reports false when the code is already there, whether from an earlier
            // range or from one of the three arrays above, so the ranges must overlap neither.
            EXPECT_TRUE(expected.insert(c).second) << c << " listed twice";
        }
    }
    std::set<std::int32_t> actual;
    for (const auto& row : MessageNumberTable) actual.insert(row.code);
    // The sets hold signed values, so a row with the right number and the wrong sign shows up as
    // one code missing and another unexpected. Repeated table rows would merge here; the sorting
    // test catches those.
    EXPECT_EQ(actual, expected);
}

TEST(MessageNumberTable, GivenRowsHaveTheirExactTexts) {
    for (const auto& r : kNamedRows) {
        // Checks the constant against the literal number, while the next line checks the table's
        // text for that number.
        EXPECT_EQ(r.constant, r.code) << r.text;
        EXPECT_EQ(TableText(r.code), r.text) << r.code;
    }
    for (const auto& r : kIoRows) EXPECT_EQ(TableText(r.code), r.text) << r.code;
    for (const auto& r : kLogRows) EXPECT_EQ(TableText(r.code), r.text) << r.code;
}

TEST(MessageForCode, FindsEveryRowWithEitherSign) {
    // Walks the binary search to every row, first and last included.
    for (const auto& row : MessageNumberTable) {
        // For an empty text the lookup returns the system's message, so comparing with the row
        // would be wrong; the fallback test covers these codes.
        if (row.text.empty()) continue;
        // The lookup takes 16-bit codes. Nothing is lost in the cast, because the largest
        // magnitude, 15742, is below 32767.
        auto code = static_cast<std::int16_t>(row.code);
        EXPECT_EQ(MessageForCode(code), row.text) << row.code;
        // Negation widens the value to int, hence the second cast. Row -1001 is thus looked up as
        // -1001 and as 1001, and both must give its text.
        EXPECT_EQ(MessageForCode(static_cast<std::int16_t>(-code)), row.text) << row.code;
    }
    EXPECT_EQ(MessageForCode(2001), "ie_BadId - Specified comport doesn't exist");
    EXPECT_EQ(MessageForCode(-2001), MessageForCode(2001));
    EXPECT_EQ(MessageForCode(0), "OK");
}

TEST(MessageForCode, KeepsTableTextsAsTheyStand) {
    // Runs of spaces and trailing spaces in the log's texts are part of the layout.
    EXPECT_EQ(MessageForCode(15501), "Time      Type      SubType       Data      OtherData");
    // Table texts must not pass through the system message cleaning, which would shrink these runs
    // of spaces to one and break the column alignment.
    EXPECT_EQ(MessageForCode(15502), "--------  --------  ------------  --------  ---------");
    EXPECT_EQ(MessageForCode(15607), "RI ");
}

// The system's text for an error as the message tables give it: on one line.
std::string SystemText(std::uint32_t error) {
    // Not the place to check wording: an error shared by formatting and cleaning would appear on
    // both sides of a comparison, which is why cleaning has its own tests with literal results.
    return CleanSystemMessage(FormatSystemMessage(error));
}

TEST(MessageForCode, FallsBackToTheSystemTextOnOneLine) {
    struct Case {
        // As wide as the lookup's parameter, so -32768 can be passed; its magnitude, 32768, does
        // not fit in 16 bits.
        std::int16_t code;
        std::string expected;
    };
    // The pair 87 and -87 shows that the sign is dropped before the system is asked. Code 5 finds
    // the row stored as -5, and 15743 lies just past the last row.
    const Case cases[] = {
        // No row: the system's text (its wording is the platform's own), its closing
        // line break left as one space.
        {87, SystemText(87)},
        {-87, SystemText(87)},
        {1167, SystemText(1167)},
        // A row wins over the system's text.
        {5, "File access denied"},
        // Rows with an empty text ask the system.
        {4200, SystemText(4200)},
        {15100, SystemText(15100)},
        // No row: whatever the system has, which for these may be nothing at all.
        {7, SystemText(7)},
        {15743, ""},
        {-32768, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageForCode(c.code), c.expected) << c.code;
    // Without this, a system that returned nothing for 87 would let the comparisons above pass
    // with empty strings on both sides.
    ASSERT_FALSE(FormatSystemMessage(87).empty());
    EXPECT_EQ(MessageForCode(87), CleanSystemMessage(FormatSystemMessage(87)));
}

TEST(CleanSystemMessage, PutsTextOnOneLineWithSingleSpaces) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each character below 32 counts as a space and a run of spaces becomes one, so CR and LF at
    // the end leave a single space. Nothing is trimmed: leading and trailing runs also keep one.
    // The explicit length 8 carries the embedded NUL into the string, where the bare literal would
    // end after three characters. The bytes 0xC3 and 0xA9 are negative where char is signed, so
    // the test for control characters has to treat them as unsigned.
    const Case cases[] = {
        {"Access is denied.\r\n", "Access is denied. "},
        {"first line\r\nsecond line\r\n", "first line second line "},
        {"tab\tand\t\ttabs", "tab and tabs"},
        {"  leading and    inner   ", " leading and inner "},
        {std::string("nul\0byte", 8), "nul byte"},
        {"caf\xc3\xa9 \x7f", "caf\xc3\xa9 \x7f"},  // only characters below 32 change
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanSystemMessage(c.in), c.out) << c.in;
}

TEST(CleanSystemMessage, CutsTo255CharactersBeforeCleaning) {
    // Of 300 characters 255 remain. In the second check 257 go in, and the cut removes exactly the
    // CR and LF.
    std::string longText(300, 'x');
    EXPECT_EQ(CleanSystemMessage(longText), std::string(255, 'x'));
    // A line break that lies beyond the cut leaves no trailing space.
    EXPECT_EQ(CleanSystemMessage(std::string(255, 'y') + "\r\n"), std::string(255, 'y'));
}

}  // namespace
}  // namespace velmora
