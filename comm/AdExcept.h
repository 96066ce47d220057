// The exception family of the serial layer and CheckResultCode, which turns a
// negative result code into the exception that names the failure.
//
// EAPDException is the root; ten family classes derive from it, one per range of
// codes, and every named failure derives from its family and adds nothing. 171
// classes in all. Construction looks up the code's text (comm/AdStrMap.h) and may
// happen on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Component.h"
#include "platform/Exceptions.h"

namespace velmora {

// Failures of the serial layer are raised as objects of this class or of a class derived from it,
// so a handler can choose how widely to catch: one named failure, a whole family such as
// EOpenComm, or everything here through EAPDException. The derived classes inherit both
// constructors and differ only in type, so the type and ErrorCode carry the meaning, not extra
// fields. CheckResultCode also raises EInOutError and EOutOfMemory, which are not declared in this
// family; code that must survive every failed call has to catch those as well, or catch a common
// base, as the com port does with std::exception.
class EAPDException : public Exception {
  public:
    using Inherited = Exception;
    // An empty type that picks the constructor at compile time. Derived classes find it by name
    // through their base, and since they inherit the constructors, the same pair of tags works at
    // every level. The tagged constructors have to stay non-explicit: the factories return a
    // braced list, and that form of initialisation rejects an explicit constructor.
    struct WithCodeTag {};
    // Selects the constructor that takes the message as given. It suits messages built at run
    // time, such as one naming the port and its device path, which a fixed text per code cannot
    // express.
    struct WithTextTag {};

    // ErrorCode := code; message := the text of |code|.
    EAPDException(WithCodeTag, std::int32_t code);
    // ErrorCode := 0; message := text.
    EAPDException(WithTextTag, std::string text);

    // Builds the exception and returns it by value; nothing is raised until the caller writes
    // throw in front of it. A throw uses the static type of its operand, so each derived class
    // declares its own version that hides this one: ENoPortSelected::CreateWithCode gives an
    // ENoPortSelected, which a handler for EOpenComm also catches, whereas this version gives a
    // plain EAPDException. The code is not checked against the class, so the caller must pair them
    // correctly: EBadId belongs with -2001, and passing -2008 would compile and carry the text of
    // the other failure.
    static EAPDException CreateWithCode(std::int32_t code) { return {WithCodeTag{}, code}; }
    // The result has ErrorCode 0 even when the class stands for one particular code. A caller
    // whose handlers look at the code must set it before throwing, as RaiseNamedOpenFailure does:
    // it makes an EBadId with its own message, stores errBadId in ErrorCode and then throws.
    // CheckResultCode leaves the 0 in place for codes it does not recognise, so the original
    // number cannot be read back from that exception.
    static EAPDException CreateWithText(std::string text) {
        // The text arrives by value and is moved on, so a temporary message built by the caller is
        // not copied at this step.
        return {WithTextTag{}, std::move(text)};
    }

    // Holds the result code with its negative sign, for example -2011 for ENoPortSelected, while 0
    // means that only a text was given. The EInOutError raised by CheckResultCode uses the
    // opposite sign: a result of -5 arrives there as ErrorCode 5, so a handler that deals with
    // both kinds must not compare the two numbers directly. The field is public and writable so
    // that a code can be added to an exception made from a text; changing it later does not alter
    // the message, which was settled at construction.
    std::int32_t ErrorCode = 0;
};

// Declares Name deriving from Parent with nothing added but constructors of its
// own type, so that Name::CreateWithCode raises a Name.
#define VELMORA_APD_EXCEPTION(Name, Parent)                                                       \
    class Name : public Parent {                                                                  \
      public:                                                                                     \
        using Inherited = Parent;                                                                 \
        using Parent::Parent;                                                                     \
        static Name CreateWithCode(std::int32_t code) { return {WithCodeTag{}, code}; }           \
        static Name CreateWithText(std::string text) { return {WithTextTag{}, std::move(text)}; } \
    };

// Families, one per range of result codes.
VELMORA_APD_EXCEPTION(EGeneral, EAPDException)   // general misuse and internal failures
VELMORA_APD_EXCEPTION(EOpenComm, EAPDException)  // opening the port
VELMORA_APD_EXCEPTION(ESerialIO, EAPDException)  // serial input/output
VELMORA_APD_EXCEPTION(EModem, EAPDException)     // modem and dialer
VELMORA_APD_EXCEPTION(ETrigger, EAPDException)   // triggers
VELMORA_APD_EXCEPTION(EProtocol, EAPDException)  // file-transfer protocols
VELMORA_APD_EXCEPTION(EINI, EAPDException)       // the INI-file record store
VELMORA_APD_EXCEPTION(EFax, EAPDException)       // fax conversion, viewing, calls and printing
VELMORA_APD_EXCEPTION(ETapi, EAPDException)      // telephony
VELMORA_APD_EXCEPTION(ERas, EAPDException)       // remote access

// EGeneral
VELMORA_APD_EXCEPTION(EBadArgument, EGeneral)           // -1002
VELMORA_APD_EXCEPTION(EGotQuitMsg, EGeneral)            // -1003
VELMORA_APD_EXCEPTION(EBufferTooBig, EGeneral)          // -1004
VELMORA_APD_EXCEPTION(EPortNotAssigned, EGeneral)       // -1005
VELMORA_APD_EXCEPTION(EInternal, EGeneral)              // -1006
VELMORA_APD_EXCEPTION(EModemNotAssigned, EGeneral)      // -1007
VELMORA_APD_EXCEPTION(EPhonebookNotAssigned, EGeneral)  // -1008
VELMORA_APD_EXCEPTION(ECannotUseWithWinSock, EGeneral)  // -1009

// EOpenComm
VELMORA_APD_EXCEPTION(EBadId, EOpenComm)            // -2001
VELMORA_APD_EXCEPTION(EBaudRate, EOpenComm)         // -2002
VELMORA_APD_EXCEPTION(EByteSize, EOpenComm)         // -2003
VELMORA_APD_EXCEPTION(EDefault, EOpenComm)          // -2004
VELMORA_APD_EXCEPTION(EHardware, EOpenComm)         // -2005
VELMORA_APD_EXCEPTION(EMemory, EOpenComm)           // -2006
VELMORA_APD_EXCEPTION(ECommNotOpen, EOpenComm)      // -2007
VELMORA_APD_EXCEPTION(EAlreadyOpen, EOpenComm)      // -2008
VELMORA_APD_EXCEPTION(ENoHandles, EOpenComm)        // -2009
VELMORA_APD_EXCEPTION(ENoTimers, EOpenComm)         // -2010
VELMORA_APD_EXCEPTION(ENoPortSelected, EOpenComm)   // -2011
VELMORA_APD_EXCEPTION(ENotOpenedByTapi, EOpenComm)  // -2012

// ESerialIO
VELMORA_APD_EXCEPTION(ENullApi, ESerialIO)                // -3001
VELMORA_APD_EXCEPTION(ERegisterHandlerFailed, ESerialIO)  // -3003
VELMORA_APD_EXCEPTION(EPutBlockFail, ESerialIO)           // -3004
VELMORA_APD_EXCEPTION(EGetBlockFail, ESerialIO)           // -3005
VELMORA_APD_EXCEPTION(EOutputBufferTooSmall, ESerialIO)   // -3006
VELMORA_APD_EXCEPTION(EBufferIsEmpty, ESerialIO)          // -3007
VELMORA_APD_EXCEPTION(ETracingNotEnabled, ESerialIO)      // -3008
VELMORA_APD_EXCEPTION(ELoggingNotEnabled, ESerialIO)      // -3009
VELMORA_APD_EXCEPTION(EBaseAddressNotSet, ESerialIO)      // -3010

// EModem
VELMORA_APD_EXCEPTION(EModemNotStarted, EModem)       // -4001
VELMORA_APD_EXCEPTION(EModemBusy, EModem)             // -4002
VELMORA_APD_EXCEPTION(EModemNotDialing, EModem)       // -4003
VELMORA_APD_EXCEPTION(ENotDialing, EModem)            // -4004
VELMORA_APD_EXCEPTION(EAlreadyDialing, EModem)        // -4005
VELMORA_APD_EXCEPTION(EModemNotResponding, EModem)    // -4006
VELMORA_APD_EXCEPTION(EModemRejectedCommand, EModem)  // -4007
VELMORA_APD_EXCEPTION(EModemStatusMismatch, EModem)   // -4008

// ETrigger
VELMORA_APD_EXCEPTION(ENoMoreTriggers, ETrigger)    // -5001
VELMORA_APD_EXCEPTION(ETriggerTooLong, ETrigger)    // -5002
VELMORA_APD_EXCEPTION(EBadTriggerHandle, ETrigger)  // -5003

// EINI
VELMORA_APD_EXCEPTION(EKeyTooLong, EINI)        // -7001
VELMORA_APD_EXCEPTION(EDataTooLarge, EINI)      // -7002
VELMORA_APD_EXCEPTION(EIniWrite, EINI)          // -7004
VELMORA_APD_EXCEPTION(EIniRead, EINI)           // -7005
VELMORA_APD_EXCEPTION(ERecordExists, EINI)      // -7007
VELMORA_APD_EXCEPTION(ERecordNotFound, EINI)    // -7008
VELMORA_APD_EXCEPTION(EDatabaseFull, EINI)      // -7010
VELMORA_APD_EXCEPTION(EDatabaseEmpty, EINI)     // -7011
VELMORA_APD_EXCEPTION(EBadFieldList, EINI)      // -7013
VELMORA_APD_EXCEPTION(EBadFieldForIndex, EINI)  // -7014

// EFax
VELMORA_APD_EXCEPTION(EFaxBadFormat, EFax)       // -8001
VELMORA_APD_EXCEPTION(EBadGraphicsFormat, EFax)  // -8002
VELMORA_APD_EXCEPTION(EConvertAbort, EFax)       // -8003
VELMORA_APD_EXCEPTION(EUnpackAbort, EFax)        // -8004
VELMORA_APD_EXCEPTION(ECantMakeBitmap, EFax)     // -8005
VELMORA_APD_EXCEPTION(EInvalidPageNumber, EFax)  // -8053
VELMORA_APD_EXCEPTION(EFaxBadMachine, EFax)      // -8060
VELMORA_APD_EXCEPTION(EFaxBadModemResult, EFax)  // -8061
VELMORA_APD_EXCEPTION(EFaxTrainError, EFax)      // -8062
VELMORA_APD_EXCEPTION(EFaxInitError, EFax)       // -8063
VELMORA_APD_EXCEPTION(EFaxBusy, EFax)            // -8064
VELMORA_APD_EXCEPTION(EFaxVoiceCall, EFax)       // -8065
VELMORA_APD_EXCEPTION(EFaxDataCall, EFax)        // -8066
VELMORA_APD_EXCEPTION(EFaxNoDialTone, EFax)      // -8067
VELMORA_APD_EXCEPTION(EFaxNoCarrier, EFax)       // -8068
VELMORA_APD_EXCEPTION(EFaxSessionError, EFax)    // -8069
VELMORA_APD_EXCEPTION(EFaxPageError, EFax)       // -8070

// ETapi
VELMORA_APD_EXCEPTION(ETapiAllocated, ETapi)               // -13801
VELMORA_APD_EXCEPTION(ETapiBadDeviceID, ETapi)             // -13802
VELMORA_APD_EXCEPTION(ETapiBearerModeUnavail, ETapi)       // -13803
VELMORA_APD_EXCEPTION(ETapiCallUnavail, ETapi)             // -13805
VELMORA_APD_EXCEPTION(ETapiCompletionOverrun, ETapi)       // -13806
VELMORA_APD_EXCEPTION(ETapiConferenceFull, ETapi)          // -13807
VELMORA_APD_EXCEPTION(ETapiDialBilling, ETapi)             // -13808
VELMORA_APD_EXCEPTION(ETapiDialDialtone, ETapi)            // -13809
VELMORA_APD_EXCEPTION(ETapiDialPrompt, ETapi)              // -13810
VELMORA_APD_EXCEPTION(ETapiDialQuiet, ETapi)               // -13811
VELMORA_APD_EXCEPTION(ETapiIncompatibleApiVersion, ETapi)  // -13812
VELMORA_APD_EXCEPTION(ETapiIncompatibleExtVersion, ETapi)  // -13813
VELMORA_APD_EXCEPTION(ETapiIniFileCorrupt, ETapi)          // -13814
VELMORA_APD_EXCEPTION(ETapiInUse, ETapi)                   // -13815
VELMORA_APD_EXCEPTION(ETapiInvalAddress, ETapi)            // -13816
VELMORA_APD_EXCEPTION(ETapiInvalAddressID, ETapi)          // -13817
VELMORA_APD_EXCEPTION(ETapiInvalAddressMode, ETapi)        // -13818
VELMORA_APD_EXCEPTION(ETapiInvalAddressState, ETapi)       // -13819
VELMORA_APD_EXCEPTION(ETapiInvalAppHandle, ETapi)          // -13820
VELMORA_APD_EXCEPTION(ETapiInvalAppName, ETapi)            // -13821
VELMORA_APD_EXCEPTION(ETapiInvalBearerMode, ETapi)         // -13822
VELMORA_APD_EXCEPTION(ETapiInvalCallComplMode, ETapi)      // -13823
VELMORA_APD_EXCEPTION(ETapiInvalCallHandle, ETapi)         // -13824
VELMORA_APD_EXCEPTION(ETapiInvalCallParams, ETapi)         // -13825
VELMORA_APD_EXCEPTION(ETapiInvalCallPrivilege, ETapi)      // -13826
VELMORA_APD_EXCEPTION(ETapiInvalCallSelect, ETapi)         // -13827
VELMORA_APD_EXCEPTION(ETapiInvalCallState, ETapi)          // -13828
VELMORA_APD_EXCEPTION(ETapiInvalCallStatelist, ETapi)      // -13829
VELMORA_APD_EXCEPTION(ETapiInvalCard, ETapi)               // -13830
VELMORA_APD_EXCEPTION(ETapiInvalCompletionID, ETapi)       // -13831
VELMORA_APD_EXCEPTION(ETapiInvalConfCallHandle, ETapi)     // -13832
VELMORA_APD_EXCEPTION(ETapiInvalConsultCallHandle, ETapi)  // -13833
VELMORA_APD_EXCEPTION(ETapiInvalCountryCode, ETapi)        // -13834
VELMORA_APD_EXCEPTION(ETapiInvalDeviceClass, ETapi)        // -13835
VELMORA_APD_EXCEPTION(ETapiInvalDeviceHandle, ETapi)       // -13836
VELMORA_APD_EXCEPTION(ETapiInvalDialParams, ETapi)         // -13837
VELMORA_APD_EXCEPTION(ETapiInvalDigitList, ETapi)          // -13838
VELMORA_APD_EXCEPTION(ETapiInvalDigitMode, ETapi)          // -13839
VELMORA_APD_EXCEPTION(ETapiInvalDigits, ETapi)             // -13840
VELMORA_APD_EXCEPTION(ETapiInvalExtVersion, ETapi)         // -13841
VELMORA_APD_EXCEPTION(ETapiInvalGroupID, ETapi)            // -13842
VELMORA_APD_EXCEPTION(ETapiInvalLineHandle, ETapi)         // -13843
VELMORA_APD_EXCEPTION(ETapiInvalLineState, ETapi)          // -13844
VELMORA_APD_EXCEPTION(ETapiInvalLocation, ETapi)           // -13845
VELMORA_APD_EXCEPTION(ETapiInvalMediaList, ETapi)          // -13846
VELMORA_APD_EXCEPTION(ETapiInvalMediaMode, ETapi)          // -13847
VELMORA_APD_EXCEPTION(ETapiInvalMessageID, ETapi)          // -13848
VELMORA_APD_EXCEPTION(ETapiInvalParam, ETapi)              // -13850
VELMORA_APD_EXCEPTION(ETapiInvalParkID, ETapi)             // -13851
VELMORA_APD_EXCEPTION(ETapiInvalParkMode, ETapi)           // -13852
VELMORA_APD_EXCEPTION(ETapiInvalPointer, ETapi)            // -13853
VELMORA_APD_EXCEPTION(ETapiInvalPrivSelect, ETapi)         // -13854
VELMORA_APD_EXCEPTION(ETapiInvalRate, ETapi)               // -13855
VELMORA_APD_EXCEPTION(ETapiInvalRequestMode, ETapi)        // -13856
VELMORA_APD_EXCEPTION(ETapiInvalTerminalID, ETapi)         // -13857
VELMORA_APD_EXCEPTION(ETapiInvalTerminalMode, ETapi)       // -13858
VELMORA_APD_EXCEPTION(ETapiInvalTimeout, ETapi)            // -13859
VELMORA_APD_EXCEPTION(ETapiInvalTone, ETapi)               // -13860
VELMORA_APD_EXCEPTION(ETapiInvalToneList, ETapi)           // -13861
VELMORA_APD_EXCEPTION(ETapiInvalToneMode, ETapi)           // -13862
VELMORA_APD_EXCEPTION(ETapiInvalTransferMode, ETapi)       // -13863
VELMORA_APD_EXCEPTION(ETapiLineMapperFailed, ETapi)        // -13864
VELMORA_APD_EXCEPTION(ETapiNoConference, ETapi)            // -13865
VELMORA_APD_EXCEPTION(ETapiNoDevice, ETapi)                // -13866
VELMORA_APD_EXCEPTION(ETapiNoDriver, ETapi)                // -13867
VELMORA_APD_EXCEPTION(ETapiNoMem, ETapi)                   // -13868
VELMORA_APD_EXCEPTION(ETapiNoRequest, ETapi)               // -13869
VELMORA_APD_EXCEPTION(ETapiNotOwner, ETapi)                // -13870
VELMORA_APD_EXCEPTION(ETapiNotRegistered, ETapi)           // -13871
VELMORA_APD_EXCEPTION(ETapiOperationFailed, ETapi)         // -13872
VELMORA_APD_EXCEPTION(ETapiOperationUnavail, ETapi)        // -13873
VELMORA_APD_EXCEPTION(ETapiRateUnavail, ETapi)             // -13874
VELMORA_APD_EXCEPTION(ETapiResourceUnavail, ETapi)         // -13875
VELMORA_APD_EXCEPTION(ETapiRequestOverrun, ETapi)          // -13876
VELMORA_APD_EXCEPTION(ETapiStructureTooSmall, ETapi)       // -13877
VELMORA_APD_EXCEPTION(ETapiTargetNotFound, ETapi)          // -13878
VELMORA_APD_EXCEPTION(ETapiTargetSelf, ETapi)              // -13879
VELMORA_APD_EXCEPTION(ETapiUninitialized, ETapi)           // -13880
VELMORA_APD_EXCEPTION(ETapiUserUserInfoTooBig, ETapi)      // -13881
VELMORA_APD_EXCEPTION(ETapiReinit, ETapi)                  // -13882
VELMORA_APD_EXCEPTION(ETapiAddressBlocked, ETapi)          // -13883
VELMORA_APD_EXCEPTION(ETapiBillingRejected, ETapi)         // -13884
VELMORA_APD_EXCEPTION(ETapiInvalFeature, ETapi)            // -13885
VELMORA_APD_EXCEPTION(ETapiNoMultipleInstance, ETapi)      // -13886
VELMORA_APD_EXCEPTION(ETapiBusy, ETapi)                    // -13928
VELMORA_APD_EXCEPTION(ETapiNotSet, ETapi)                  // -13929
VELMORA_APD_EXCEPTION(ETapiNoSelect, ETapi)                // -13930
VELMORA_APD_EXCEPTION(ETapiLoadFail, ETapi)                // -13931
VELMORA_APD_EXCEPTION(ETapiGetAddrFail, ETapi)             // -13932
VELMORA_APD_EXCEPTION(ETapiVoiceNotSupported, ETapi)       // -13935
VELMORA_APD_EXCEPTION(ETapiWaveFail, ETapi)                // -13936
VELMORA_APD_EXCEPTION(ETapiTranslateFail, ETapi)           // -13942

// ERas
VELMORA_APD_EXCEPTION(ERasLoadFail, ERas)  // -13980

#undef VELMORA_APD_EXCEPTION

// The text raised for negative codes that have neither a class nor a place in the
// I/O range; the code itself is not kept (ErrorCode 0).
inline constexpr const char* GenericApdExceptionText = "Zova exception";

// Returns code when it is not negative, or when port is being loaded from its
// form description (nullptr: no port). Otherwise raises and does not return:
//   - a code with a class of its own: that class, CreateWithCode(code);
//   - -162 .. -2: EInOutError with the code's text and ErrorCode -code, except -8,
//     which raises EOutOfMemory;
//   - anything else: EAPDException::CreateWithText(GenericApdExceptionText).
// Runs on the caller's thread (for the com port, the GUI thread).
std::int32_t CheckResultCode(const TComponent* port, std::int32_t code);

}  // namespace velmora
