/*
 * Checks how CheckResultCode turns an integer result into either a plain return value or an
 * exception of a particular class. Check runs one code, catches what comes out and flattens it
 * into a Raised, which the table-driven tests compare with their expected rows. A second, larger
 * table is built through Leaf, which fixes the class hierarchy at compile time and leaves the
 * thrown object to be checked at run time. Codes are negative on failure, and a port that is still
 * loading suppresses the exception. The tests share no mutable state, so they can run in any
 * order.
 */
#include "comm/AdExcept.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "comm/AdStrMap.h"
#include "platform/SystemError.h"

namespace velmora {
namespace {

// What CheckResultCode(nullptr, code) raised, flattened for comparison.
struct Raised {
    // std::type_index has no default constructor, so it needs a starting value; void serves
    // because no exception can have that type.
    std::type_index type = typeid(void);
    std::string text;
    std::int32_t errorCode = 0;
    // Stays false when the call returns normally, which tells "nothing raised" apart from an
    // exception with empty text and code 0.
    bool raised = false;
};

// Runs one code and reports the exception as data. With the default null port no loading state can
// suppress the exception. The value CheckResultCode returns is dropped, so a code that raises
// nothing gives back a Raised with its defaults.
Raised Check(std::int32_t code, const TComponent* port = nullptr) {
    Raised r;
    try {
        // The handlers below run from specific to general. Exception is a base of EAPDException,
        // so placed first it would take those objects too and their ErrorCode would be lost.
        CheckResultCode(port, code);
    } catch (const EAPDException& e) {
        // typeid on a reference to a polymorphic object gives its dynamic type, so an EBadId
        // caught here as EAPDException is still recorded as EBadId.
        r = {typeid(e), e.Message(), e.ErrorCode, true};
    } catch (const EInOutError& e) {
        r = {typeid(e), e.Message(), e.ErrorCode, true};
    } catch (const Exception& e) {
        // No code is read through this base class, so errorCode is 0 here whatever was raised.
        r = {typeid(e), e.Message(), 0, true};
    }
    return r;
}

// Covers three outcomes. A code with its own class keeps its negative value (-2001 stays -2001),
// one in the I/O range becomes a positive system number (-5 gives 5), and the rest give the root
// class with code 0. The rows -1 and -163 sit just outside the I/O rows -2 and -162, while -3002
// and -13804 are gaps between codes that do have classes.
TEST(CheckResultCode, RaisesTheExceptionThatNamesTheFailure) {
    struct Case {
        std::int32_t code;
        // A type_info cannot be copied into a table row; a type_index can, and it compares by
        // type.
        std::type_index type;
        std::string text;
        std::int32_t errorCode;
    };
    const std::string generic = "Zova exception";
    const Case cases[] = {
        {-2001, typeid(EBadId), "ie_BadId - Specified comport doesn't exist", -2001},
        {-2008, typeid(EAlreadyOpen), "ie_Open - device already open", -2008},
        {-3006, typeid(EOutputBufferTooSmall), "Output buffer too small for block", -3006},
        {-5003, typeid(EBadTriggerHandle), "Bad trigger handle", -5003},
        {-7003, typeid(EInternal), MessageForCode(7003), -7003},
        {-6006, typeid(EProtocol), MessageForCode(6006), -6006},
        {-13980, typeid(ERasLoadFail), MessageForCode(13980), -13980},
        // The I/O range: the platform's I/O error with a positive system number.
        {-2, typeid(EInOutError), "File not found", 2},
        {-5, typeid(EInOutError), "File access denied", 5},
        {-162, typeid(EInOutError), "General failure", 162},
        {-87, typeid(EInOutError), CleanSystemMessage(FormatSystemMessage(87)), 87},
        {-50, typeid(EInOutError), CleanSystemMessage(FormatSystemMessage(50)), 50},
        // Codes without a class and outside the I/O range lose their code.
        {-1, typeid(EAPDException), generic, 0},
        {-1001, typeid(EAPDException), generic, 0},
        {-3002, typeid(EAPDException), generic, 0},
        {-163, typeid(EAPDException), generic, 0},
        {-995, typeid(EAPDException), generic, 0},
        {-1450, typeid(EAPDException), generic, 0},
        {-5501, typeid(EAPDException), generic, 0},
        {-6001, typeid(EAPDException), generic, 0},
        {-7009, typeid(EAPDException), generic, 0},
        {-13804, typeid(EAPDException), generic, 0},
        {std::numeric_limits<std::int32_t>::min(), typeid(EAPDException), generic, 0},
    };
    for (const auto& c : cases) {
        Raised r = Check(c.code);
        // ASSERT leaves the whole test at the first code that raises nothing, since the
        // comparisons below would only report default values. Those use EXPECT, so one wrong row
        // does not hide the others. The code is streamed because all rows share these lines.
        ASSERT_TRUE(r.raised) << c.code;
        EXPECT_EQ(r.type, c.type) << c.code << " raised " << r.type.name();
        EXPECT_EQ(r.text, c.text) << c.code;
        EXPECT_EQ(r.errorCode, c.errorCode) << c.code;
    }
}

TEST(CheckResultCode, PutsTheSystemTextOfAnUnlistedIoCodeOnOneLine) {
    Raised r = Check(-87);
    EXPECT_EQ(r.type, std::type_index(typeid(EInOutError)));
    EXPECT_EQ(r.text, CleanSystemMessage(FormatSystemMessage(87)));
    // The comparison above uses CleanSystemMessage on its expected side as well, so it would still
    // hold if line breaks were left in. This checks for them directly.
    EXPECT_EQ(r.text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(r.errorCode, 87);
}

// -8 lies numerically inside the I/O range but is an exception to it: it must surface as the
// memory error, not as EInOutError with number 8.
TEST(CheckResultCode, RaisesOutOfMemoryForMinusEight) {
    EXPECT_THROW(CheckResultCode(nullptr, -8), EOutOfMemory);
    // Only rules out the I/O class. The throw itself is proved by the check above, because an
    // untouched Raised would differ from EInOutError too.
    EXPECT_NE(Check(-8).type, std::type_index(typeid(EInOutError)));
}

TEST(CheckResultCode, ReturnsSuccessAndEveryCodeWhileThePortLoads) {
    for (std::int32_t code : {0, 1, 4096, std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(CheckResultCode(nullptr, code), code);
    }
    TComponent port;
    port.BeginLoading();
    // One code from each kind of outcome, including -8, comes back unchanged: loading suppresses
    // the memory and I/O errors as well as the classes with their own codes.
    for (std::int32_t code : {0, 7, -1, -5, -8, -87, -2001, -7003, -13980}) {
        EXPECT_EQ(CheckResultCode(&port, code), code);
    }
    // Ends the loading state, so the same port object now raises for -2001 again, while a
    // non-negative code such as 12 is still returned.
    port.Loaded();
    EXPECT_THROW(CheckResultCode(&port, -2001), EBadId);
    EXPECT_EQ(CheckResultCode(&port, 12), 12);
}

TEST(EAPDException, CreatesWithCodeOrText) {
    EBadId byCode = EBadId::CreateWithCode(2001);
    // The factory stores the code with the sign it was given, 2001 here, whereas CheckResultCode
    // reports -2001 for the same class. The message lookup gives the same text for either sign.
    EXPECT_EQ(byCode.ErrorCode, 2001);
    EXPECT_EQ(byCode.Message(), MessageForCode(-2001));

    EAPDException byText = EAPDException::CreateWithText("port gone");
    EXPECT_EQ(byText.ErrorCode, 0);
    EXPECT_EQ(byText.Message(), "port gone");

    // A family class can be created directly, not just its leaves, and text alone leaves the code
    // at 0.
    ETrigger family = ETrigger::CreateWithText("trigger");
    EXPECT_EQ(family.ErrorCode, 0);

    // A code without a row gives the system's text, if any, and the most negative
    // code is safe.
    EXPECT_EQ(EAPDException::CreateWithCode(-1450).Message(),
              CleanSystemMessage(FormatSystemMessage(1450)));
    // This value has no positive counterpart in 32 bits, so negating it would overflow. The code
    // must still be stored unchanged.
    EAPDException lowest = EAPDException::CreateWithCode(std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(lowest.ErrorCode, std::numeric_limits<std::int32_t>::min());
}

// One row per code with a class: the class, its family, and a check that the
// raised exception is exactly that class under that family.
struct ClassCase {
    std::int32_t code;
    std::type_index type;
    std::type_index family;
    // A type_index can test equality but not inheritance, so each row carries a function that
    // already knows its family type.
    bool (*isInFamily)(const EAPDException&);
};

// Builds a row and refuses to compile if the declared hierarchy is wrong. For Leaf<EBadId,
// EOpenComm>(-2001), EBadId must name EOpenComm as Inherited, and EOpenComm must name
// EAPDException, so a leaf sits exactly two levels below the root.
template <class E, class Family>
ClassCase Leaf(std::int32_t code) {
    // The second alternative admits a family listed as its own class, as the EProtocol rows need.
    static_assert(std::is_same_v<typename E::Inherited, Family> || std::is_same_v<E, Family>);
    static_assert(std::is_same_v<typename Family::Inherited, EAPDException>);
    static_assert(std::is_base_of_v<Exception, EAPDException>);
    // The lambda captures nothing, so it converts to the plain function pointer in ClassCase. Its
    // dynamic_cast tests the real base classes, independently of the Inherited aliases checked
    // above.
    return {code, typeid(E), typeid(Family),
            [](const EAPDException& e) { return dynamic_cast<const Family*>(&e) != nullptr; }};
}

// Row order does not matter. Adding a row for a new leaf class changes the totals checked in the
// test below; adding another code for a class already listed does not. EInternal appears under
// -1006, -7003, -7006 and -7012 and belongs to EGeneral throughout, so the number range does not
// decide the family.
const ClassCase kClassCases[] = {
    Leaf<EBadArgument, EGeneral>(-1002),
    Leaf<EGotQuitMsg, EGeneral>(-1003),
    Leaf<EBufferTooBig, EGeneral>(-1004),
    Leaf<EPortNotAssigned, EGeneral>(-1005),
    Leaf<EInternal, EGeneral>(-1006),
    Leaf<EModemNotAssigned, EGeneral>(-1007),
    Leaf<EPhonebookNotAssigned, EGeneral>(-1008),
    Leaf<ECannotUseWithWinSock, EGeneral>(-1009),
    Leaf<EBadId, EOpenComm>(-2001),
    Leaf<EBaudRate, EOpenComm>(-2002),
    Leaf<EByteSize, EOpenComm>(-2003),
    Leaf<EDefault, EOpenComm>(-2004),
    Leaf<EHardware, EOpenComm>(-2005),
    Leaf<EMemory, EOpenComm>(-2006),
    Leaf<ECommNotOpen, EOpenComm>(-2007),
    Leaf<EAlreadyOpen, EOpenComm>(-2008),
    Leaf<ENoHandles, EOpenComm>(-2009),
    Leaf<ENoTimers, EOpenComm>(-2010),
    Leaf<ENoPortSelected, EOpenComm>(-2011),
    Leaf<ENotOpenedByTapi, EOpenComm>(-2012),
    Leaf<ENullApi, ESerialIO>(-3001),
    Leaf<ERegisterHandlerFailed, ESerialIO>(-3003),
    Leaf<EPutBlockFail, ESerialIO>(-3004),
    Leaf<EGetBlockFail, ESerialIO>(-3005),
    Leaf<EOutputBufferTooSmall, ESerialIO>(-3006),
    Leaf<EBufferIsEmpty, ESerialIO>(-3007),
    Leaf<ETracingNotEnabled, ESerialIO>(-3008),
    Leaf<ELoggingNotEnabled, ESerialIO>(-3009),
    Leaf<EBaseAddressNotSet, ESerialIO>(-3010),
    Leaf<EModemNotStarted, EModem>(-4001),
    Leaf<EModemBusy, EModem>(-4002),
    Leaf<EModemNotDialing, EModem>(-4003),
    Leaf<ENotDialing, EModem>(-4004),
    Leaf<EAlreadyDialing, EModem>(-4005),
    Leaf<EModemNotResponding, EModem>(-4006),
    Leaf<EModemRejectedCommand, EModem>(-4007),
    Leaf<EModemStatusMismatch, EModem>(-4008),
    Leaf<ENoMoreTriggers, ETrigger>(-5001),
    Leaf<ETriggerTooLong, ETrigger>(-5002),
    Leaf<EBadTriggerHandle, ETrigger>(-5003),
    Leaf<EKeyTooLong, EINI>(-7001),
    Leaf<EDataTooLarge, EINI>(-7002),
    Leaf<EIniWrite, EINI>(-7004),
    Leaf<EIniRead, EINI>(-7005),
    Leaf<ERecordExists, EINI>(-7007),
    Leaf<ERecordNotFound, EINI>(-7008),
    Leaf<EDatabaseFull, EINI>(-7010),
    Leaf<EDatabaseEmpty, EINI>(-7011),
    Leaf<EBadFieldList, EINI>(-7013),
    Leaf<EBadFieldForIndex, EINI>(-7014),
    Leaf<EFaxBadFormat, EFax>(-8001),
    Leaf<EBadGraphicsFormat, EFax>(-8002),
    Leaf<EConvertAbort, EFax>(-8003),
    Leaf<EUnpackAbort, EFax>(-8004),
    Leaf<ECantMakeBitmap, EFax>(-8005),
    Leaf<EInvalidPageNumber, EFax>(-8053),
    Leaf<EFaxBadMachine, EFax>(-8060),
    Leaf<EFaxBadModemResult, EFax>(-8061),
    Leaf<EFaxTrainError, EFax>(-8062),
    Leaf<EFaxInitError, EFax>(-8063),
    Leaf<EFaxBusy, EFax>(-8064),
    Leaf<EFaxVoiceCall, EFax>(-8065),
    Leaf<EFaxDataCall, EFax>(-8066),
    Leaf<EFaxNoDialTone, EFax>(-8067),
    Leaf<EFaxNoCarrier, EFax>(-8068),
    Leaf<EFaxSessionError, EFax>(-8069),
    Leaf<EFaxPageError, EFax>(-8070),
    Leaf<ETapiAllocated, ETapi>(-13801),
    Leaf<ETapiBadDeviceID, ETapi>(-13802),
    Leaf<ETapiBearerModeUnavail, ETapi>(-13803),
    Leaf<ETapiCallUnavail, ETapi>(-13805),
    Leaf<ETapiCompletionOverrun, ETapi>(-13806),
    Leaf<ETapiConferenceFull, ETapi>(-13807),
    Leaf<ETapiDialBilling, ETapi>(-13808),
    Leaf<ETapiDialDialtone, ETapi>(-13809),
    Leaf<ETapiDialPrompt, ETapi>(-13810),
    Leaf<ETapiDialQuiet, ETapi>(-13811),
    Leaf<ETapiIncompatibleApiVersion, ETapi>(-13812),
    Leaf<ETapiIncompatibleExtVersion, ETapi>(-13813),
    Leaf<ETapiIniFileCorrupt, ETapi>(-13814),
    Leaf<ETapiInUse, ETapi>(-13815),
    Leaf<ETapiInvalAddress, ETapi>(-13816),
    Leaf<ETapiInvalAddressID, ETapi>(-13817),
    Leaf<ETapiInvalAddressMode, ETapi>(-13818),
    Leaf<ETapiInvalAddressState, ETapi>(-13819),
    Leaf<ETapiInvalAppHandle, ETapi>(-13820),
    Leaf<ETapiInvalAppName, ETapi>(-13821),
    Leaf<ETapiInvalBearerMode, ETapi>(-13822),
    Leaf<ETapiInvalCallComplMode, ETapi>(-13823),
    Leaf<ETapiInvalCallHandle, ETapi>(-13824),
    Leaf<ETapiInvalCallParams, ETapi>(-13825),
    Leaf<ETapiInvalCallPrivilege, ETapi>(-13826),
    Leaf<ETapiInvalCallSelect, ETapi>(-13827),
    Leaf<ETapiInvalCallState, ETapi>(-13828),
    Leaf<ETapiInvalCallStatelist, ETapi>(-13829),
    Leaf<ETapiInvalCard, ETapi>(-13830),
    Leaf<ETapiInvalCompletionID, ETapi>(-13831),
    Leaf<ETapiInvalConfCallHandle, ETapi>(-13832),
    Leaf<ETapiInvalConsultCallHandle, ETapi>(-13833),
    Leaf<ETapiInvalCountryCode, ETapi>(-13834),
    Leaf<ETapiInvalDeviceClass, ETapi>(-13835),
    Leaf<ETapiInvalDeviceHandle, ETapi>(-13836),
    Leaf<ETapiInvalDialParams, ETapi>(-13837),
    Leaf<ETapiInvalDigitList, ETapi>(-13838),
    Leaf<ETapiInvalDigitMode, ETapi>(-13839),
    Leaf<ETapiInvalDigits, ETapi>(-13840),
    Leaf<ETapiInvalExtVersion, ETapi>(-13841),
    Leaf<ETapiInvalGroupID, ETapi>(-13842),
    Leaf<ETapiInvalLineHandle, ETapi>(-13843),
    Leaf<ETapiInvalLineState, ETapi>(-13844),
    Leaf<ETapiInvalLocation, ETapi>(-13845),
    Leaf<ETapiInvalMediaList, ETapi>(-13846),
    Leaf<ETapiInvalMediaMode, ETapi>(-13847),
    Leaf<ETapiInvalMessageID, ETapi>(-13848),
    Leaf<ETapiInvalParam, ETapi>(-13850),
    Leaf<ETapiInvalParkID, ETapi>(-13851),
    Leaf<ETapiInvalParkMode, ETapi>(-13852),
    Leaf<ETapiInvalPointer, ETapi>(-13853),
    Leaf<ETapiInvalPrivSelect, ETapi>(-13854),
    Leaf<ETapiInvalRate, ETapi>(-13855),
    Leaf<ETapiInvalRequestMode, ETapi>(-13856),
    Leaf<ETapiInvalTerminalID, ETapi>(-13857),
    Leaf<ETapiInvalTerminalMode, ETapi>(-13858),
    Leaf<ETapiInvalTimeout, ETapi>(-13859),
    Leaf<ETapiInvalTone, ETapi>(-13860),
    Leaf<ETapiInvalToneList, ETapi>(-13861),
    Leaf<ETapiInvalToneMode, ETapi>(-13862),
    Leaf<ETapiInvalTransferMode, ETapi>(-13863),
    Leaf<ETapiLineMapperFailed, ETapi>(-13864),
    Leaf<ETapiNoConference, ETapi>(-13865),
    Leaf<ETapiNoDevice, ETapi>(-13866),
    Leaf<ETapiNoDriver, ETapi>(-13867),
    Leaf<ETapiNoMem, ETapi>(-13868),
    Leaf<ETapiNoRequest, ETapi>(-13869),
    Leaf<ETapiNotOwner, ETapi>(-13870),
    Leaf<ETapiNotRegistered, ETapi>(-13871),
    Leaf<ETapiOperationFailed, ETapi>(-13872),
    Leaf<ETapiOperationUnavail, ETapi>(-13873),
    Leaf<ETapiRateUnavail, ETapi>(-13874),
    Leaf<ETapiResourceUnavail, ETapi>(-13875),
    Leaf<ETapiRequestOverrun, ETapi>(-13876),
    Leaf<ETapiStructureTooSmall, ETapi>(-13877),
    Leaf<ETapiTargetNotFound, ETapi>(-13878),
    Leaf<ETapiTargetSelf, ETapi>(-13879),
    Leaf<ETapiUninitialized, ETapi>(-13880),
    Leaf<ETapiUserUserInfoTooBig, ETapi>(-13881),
    Leaf<ETapiReinit, ETapi>(-13882),
    Leaf<ETapiAddressBlocked, ETapi>(-13883),
    Leaf<ETapiBillingRejected, ETapi>(-13884),
    Leaf<ETapiInvalFeature, ETapi>(-13885),
    Leaf<ETapiNoMultipleInstance, ETapi>(-13886),
    Leaf<ETapiBusy, ETapi>(-13928),
    Leaf<ETapiNotSet, ETapi>(-13929),
    Leaf<ETapiNoSelect, ETapi>(-13930),
    Leaf<ETapiLoadFail, ETapi>(-13931),
    Leaf<ETapiGetAddrFail, ETapi>(-13932),
    Leaf<ETapiVoiceNotSupported, ETapi>(-13935),
    Leaf<ETapiWaveFail, ETapi>(-13936),
    Leaf<ETapiTranslateFail, ETapi>(-13942),
    Leaf<ERasLoadFail, ERas>(-13980),
    // Codes that share a class, and the protocol family, which has no leaves and is
    // raised itself.
    Leaf<EInternal, EGeneral>(-7003),
    Leaf<EInternal, EGeneral>(-7006),
    Leaf<EInternal, EGeneral>(-7012),
    Leaf<EProtocol, EProtocol>(-6006),
    Leaf<EProtocol, EProtocol>(-6008),
    Leaf<EProtocol, EProtocol>(-6009),
};

TEST(CheckResultCode, RaisesEveryClassUnderItsFamily) {
    // Sets, so a class reached by several codes counts once: the four EInternal rows add a single
    // leaf.
    std::set<std::type_index> leaves;
    std::set<std::type_index> families;
    for (const auto& c : kClassCases) {
        try {
            CheckResultCode(nullptr, c.code);
            // Reached only if no exception was raised. It records a failure without stopping, so
            // the remaining rows still run.
            ADD_FAILURE() << c.code << " returned";
        } catch (const EAPDException& e) {
            EXPECT_EQ(std::type_index(typeid(e)), c.type) << c.code;
            EXPECT_TRUE(c.isInFamily(e)) << c.code;
            EXPECT_EQ(e.ErrorCode, c.code);
            // The text is looked up by the positive code, for example 13980 for -13980. The
            // largest code in the table fits a 16-bit integer, whose limit is 32767, so the cast
            // loses nothing.
            EXPECT_EQ(e.Message(), MessageForCode(static_cast<std::int16_t>(-c.code)));
            // Needed beside the comparison above, which would also hold if both texts were empty.
            EXPECT_FALSE(e.Message().empty()) << c.code;
        }
        // EProtocol rows have the same type and family, so they count as a family and not as a
        // leaf.
        if (c.type != c.family) leaves.insert(c.type);
        families.insert(c.family);
    }
    // The root, the ten families and 160 leaves.
    EXPECT_EQ(leaves.size(), 160u);
    // EProtocol is among these ten. A missing or extra family shows up here even when every single
    // row passes.
    EXPECT_EQ(families.size(), 10u);
}

}  // namespace
}  // namespace velmora
