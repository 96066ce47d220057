/*
 * Turns the negative result codes of the com port library into C++ exceptions and lets other
 * results through. A code is looked up by binary search in a constant table whose rows pair it
 * with a function that throws one particular class; codes without a row fall to a band of
 * input/output errors, and what is left becomes a generic exception with a fixed text. The search
 * relies on the table's descending order, which is checked at compile time. The message text of a
 * coded exception comes from the string map, looked up by the code's magnitude.
 */
#include "comm/AdExcept.h"

#include <algorithm>
#include <iterator>

#include "comm/AdStrMap.h"

namespace velmora {

namespace {

std::string TextForCode(std::int32_t code) {
    // |code| may not fit in 32 bits (the most negative code); the text lookup
    // takes the low 16 bits of the absolute value.
    std::int64_t magnitude = code < 0 ? -static_cast<std::int64_t>(code) : code;
    // The cast keeps 16 bits: -13801 looks up 13801, while the most negative code has magnitude
    // 2147483648, whose low 16 bits are 0, and so looks up 0.
    return MessageForCode(static_cast<std::int16_t>(magnitude));
}

// Gives every exception class a function of one and the same signature, so that a table row can
// hold it as a plain pointer. The throw names E itself, so handlers for that class or its bases
// match.
template <class E>
[[noreturn]] void Raise(std::int32_t code) {
    throw E::CreateWithCode(code);
}

// One row of the lookup table. Both members are compile-time constants, which lets the order of
// the whole table be checked during the build.
struct ClassForCode {
    std::int32_t code;
    void (*raise)(std::int32_t);
};

// Every code with a class of its own, in descending order (-1002 first). EInternal
// also stands for three record-store codes; the protocol family has no leaves and
// is raised itself for three codes.
constexpr ClassForCode kClasses[] = {
    {-1002, &Raise<EBadArgument>},
    {-1003, &Raise<EGotQuitMsg>},
    {-1004, &Raise<EBufferTooBig>},
    {-1005, &Raise<EPortNotAssigned>},
    {-1006, &Raise<EInternal>},
    {-1007, &Raise<EModemNotAssigned>},
    {-1008, &Raise<EPhonebookNotAssigned>},
    {-1009, &Raise<ECannotUseWithWinSock>},
    {-2001, &Raise<EBadId>},
    {-2002, &Raise<EBaudRate>},
    {-2003, &Raise<EByteSize>},
    {-2004, &Raise<EDefault>},
    {-2005, &Raise<EHardware>},
    {-2006, &Raise<EMemory>},
    {-2007, &Raise<ECommNotOpen>},
    {-2008, &Raise<EAlreadyOpen>},
    {-2009, &Raise<ENoHandles>},
    {-2010, &Raise<ENoTimers>},
    {-2011, &Raise<ENoPortSelected>},
    {-2012, &Raise<ENotOpenedByTapi>},
    {-3001, &Raise<ENullApi>},
    {-3003, &Raise<ERegisterHandlerFailed>},
    {-3004, &Raise<EPutBlockFail>},
    {-3005, &Raise<EGetBlockFail>},
    {-3006, &Raise<EOutputBufferTooSmall>},
    {-3007, &Raise<EBufferIsEmpty>},
    {-3008, &Raise<ETracingNotEnabled>},
    {-3009, &Raise<ELoggingNotEnabled>},
    {-3010, &Raise<EBaseAddressNotSet>},
    {-4001, &Raise<EModemNotStarted>},
    {-4002, &Raise<EModemBusy>},
    {-4003, &Raise<EModemNotDialing>},
    {-4004, &Raise<ENotDialing>},
    {-4005, &Raise<EAlreadyDialing>},
    {-4006, &Raise<EModemNotResponding>},
    {-4007, &Raise<EModemRejectedCommand>},
    {-4008, &Raise<EModemStatusMismatch>},
    {-5001, &Raise<ENoMoreTriggers>},
    {-5002, &Raise<ETriggerTooLong>},
    {-5003, &Raise<EBadTriggerHandle>},
    {-6006, &Raise<EProtocol>},
    {-6008, &Raise<EProtocol>},
    {-6009, &Raise<EProtocol>},
    {-7001, &Raise<EKeyTooLong>},
    {-7002, &Raise<EDataTooLarge>},
    {-7003, &Raise<EInternal>},
    {-7004, &Raise<EIniWrite>},
    {-7005, &Raise<EIniRead>},
    {-7006, &Raise<EInternal>},
    {-7007, &Raise<ERecordExists>},
    {-7008, &Raise<ERecordNotFound>},
    {-7010, &Raise<EDatabaseFull>},
    {-7011, &Raise<EDatabaseEmpty>},
    {-7012, &Raise<EInternal>},
    {-7013, &Raise<EBadFieldList>},
    {-7014, &Raise<EBadFieldForIndex>},
    {-8001, &Raise<EFaxBadFormat>},
    {-8002, &Raise<EBadGraphicsFormat>},
    {-8003, &Raise<EConvertAbort>},
    {-8004, &Raise<EUnpackAbort>},
    {-8005, &Raise<ECantMakeBitmap>},
    {-8053, &Raise<EInvalidPageNumber>},
    {-8060, &Raise<EFaxBadMachine>},
    {-8061, &Raise<EFaxBadModemResult>},
    {-8062, &Raise<EFaxTrainError>},
    {-8063, &Raise<EFaxInitError>},
    {-8064, &Raise<EFaxBusy>},
    {-8065, &Raise<EFaxVoiceCall>},
    {-8066, &Raise<EFaxDataCall>},
    {-8067, &Raise<EFaxNoDialTone>},
    {-8068, &Raise<EFaxNoCarrier>},
    {-8069, &Raise<EFaxSessionError>},
    {-8070, &Raise<EFaxPageError>},
    {-13801, &Raise<ETapiAllocated>},
    {-13802, &Raise<ETapiBadDeviceID>},
    {-13803, &Raise<ETapiBearerModeUnavail>},
    {-13805, &Raise<ETapiCallUnavail>},
    {-13806, &Raise<ETapiCompletionOverrun>},
    {-13807, &Raise<ETapiConferenceFull>},
    {-13808, &Raise<ETapiDialBilling>},
    {-13809, &Raise<ETapiDialDialtone>},
    {-13810, &Raise<ETapiDialPrompt>},
    {-13811, &Raise<ETapiDialQuiet>},
    {-13812, &Raise<ETapiIncompatibleApiVersion>},
    {-13813, &Raise<ETapiIncompatibleExtVersion>},
    {-13814, &Raise<ETapiIniFileCorrupt>},
    {-13815, &Raise<ETapiInUse>},
    {-13816, &Raise<ETapiInvalAddress>},
    {-13817, &Raise<ETapiInvalAddressID>},
    {-13818, &Raise<ETapiInvalAddressMode>},
    {-13819, &Raise<ETapiInvalAddressState>},
    {-13820, &Raise<ETapiInvalAppHandle>},
    {-13821, &Raise<ETapiInvalAppName>},
    {-13822, &Raise<ETapiInvalBearerMode>},
    {-13823, &Raise<ETapiInvalCallComplMode>},
    {-13824, &Raise<ETapiInvalCallHandle>},
    {-13825, &Raise<ETapiInvalCallParams>},
    {-13826, &Raise<ETapiInvalCallPrivilege>},
    {-13827, &Raise<ETapiInvalCallSelect>},
    {-13828, &Raise<ETapiInvalCallState>},
    {-13829, &Raise<ETapiInvalCallStatelist>},
    {-13830, &Raise<ETapiInvalCard>},
    {-13831, &Raise<ETapiInvalCompletionID>},
    {-13832, &Raise<ETapiInvalConfCallHandle>},
    {-13833, &Raise<ETapiInvalConsultCallHandle>},
    {-13834, &Raise<ETapiInvalCountryCode>},
    {-13835, &Raise<ETapiInvalDeviceClass>},
    {-13836, &Raise<ETapiInvalDeviceHandle>},
    {-13837, &Raise<ETapiInvalDialParams>},
    {-13838, &Raise<ETapiInvalDigitList>},
    {-13839, &Raise<ETapiInvalDigitMode>},
    {-13840, &Raise<ETapiInvalDigits>},
    {-13841, &Raise<ETapiInvalExtVersion>},
    {-13842, &Raise<ETapiInvalGroupID>},
    {-13843, &Raise<ETapiInvalLineHandle>},
    {-13844, &Raise<ETapiInvalLineState>},
    {-13845, &Raise<ETapiInvalLocation>},
    {-13846, &Raise<ETapiInvalMediaList>},
    {-13847, &Raise<ETapiInvalMediaMode>},
    {-13848, &Raise<ETapiInvalMessageID>},
    {-13850, &Raise<ETapiInvalParam>},
    {-13851, &Raise<ETapiInvalParkID>},
    {-13852, &Raise<ETapiInvalParkMode>},
    {-13853, &Raise<ETapiInvalPointer>},
    {-13854, &Raise<ETapiInvalPrivSelect>},
    {-13855, &Raise<ETapiInvalRate>},
    {-13856, &Raise<ETapiInvalRequestMode>},
    {-13857, &Raise<ETapiInvalTerminalID>},
    {-13858, &Raise<ETapiInvalTerminalMode>},
    {-13859, &Raise<ETapiInvalTimeout>},
    {-13860, &Raise<ETapiInvalTone>},
    {-13861, &Raise<ETapiInvalToneList>},
    {-13862, &Raise<ETapiInvalToneMode>},
    {-13863, &Raise<ETapiInvalTransferMode>},
    {-13864, &Raise<ETapiLineMapperFailed>},
    {-13865, &Raise<ETapiNoConference>},
    {-13866, &Raise<ETapiNoDevice>},
    {-13867, &Raise<ETapiNoDriver>},
    {-13868, &Raise<ETapiNoMem>},
    {-13869, &Raise<ETapiNoRequest>},
    {-13870, &Raise<ETapiNotOwner>},
    {-13871, &Raise<ETapiNotRegistered>},
    {-13872, &Raise<ETapiOperationFailed>},
    {-13873, &Raise<ETapiOperationUnavail>},
    {-13874, &Raise<ETapiRateUnavail>},
    {-13875, &Raise<ETapiResourceUnavail>},
    {-13876, &Raise<ETapiRequestOverrun>},
    {-13877, &Raise<ETapiStructureTooSmall>},
    {-13878, &Raise<ETapiTargetNotFound>},
    {-13879, &Raise<ETapiTargetSelf>},
    {-13880, &Raise<ETapiUninitialized>},
    {-13881, &Raise<ETapiUserUserInfoTooBig>},
    {-13882, &Raise<ETapiReinit>},
    {-13883, &Raise<ETapiAddressBlocked>},
    {-13884, &Raise<ETapiBillingRejected>},
    {-13885, &Raise<ETapiInvalFeature>},
    {-13886, &Raise<ETapiNoMultipleInstance>},
    {-13928, &Raise<ETapiBusy>},
    {-13929, &Raise<ETapiNotSet>},
    {-13930, &Raise<ETapiNoSelect>},
    {-13931, &Raise<ETapiLoadFail>},
    {-13932, &Raise<ETapiGetAddrFail>},
    {-13935, &Raise<ETapiVoiceNotSupported>},
    {-13936, &Raise<ETapiWaveFail>},
    {-13942, &Raise<ETapiTranslateFail>},
    {-13980, &Raise<ERasLoadFail>},
};

// Compares each row with the one before it. Equality fails too, so a code entered twice stops the
// build just as a misplaced one does: -1002 followed by -1003 passes, -1003 followed by -1003 does
// not.
constexpr bool Descending() {
    for (std::size_t i = 1; i < std::size(kClasses); ++i) {
        if (kClasses[i - 1].code <= kClasses[i].code) return false;
    }
    return true;
}
static_assert(Descending(), "kClasses must be sorted by code, descending");

// Both ends of this band are inclusive, and "first" is the numerically larger one, since the codes
// run downwards. The band lies wholly above -1002, the table's first row, so the two never
// overlap.
constexpr std::int32_t kFirstIoCode = -2;
constexpr std::int32_t kLastIoCode = -162;
constexpr std::int32_t kOutOfMemoryCode = -8;

}  // namespace

// The text is built from a shortened magnitude, but ErrorCode keeps the code whole and with its
// sign.
EAPDException::EAPDException(WithCodeTag, std::int32_t code)
    : Exception(TextForCode(code)), ErrorCode(code) {}

EAPDException::EAPDException(WithTextTag, std::string text) : Exception(std::move(text)) {}

// Can be wrapped around a call that yields a count or an error: zero and positive values come back
// unchanged, negative ones throw. The exception is a port that is still loading, where the
// negative code is returned, so a caller that runs during loading must still be ready for it. A
// null port gets no such leniency.
std::int32_t CheckResultCode(const TComponent* port, std::int32_t code) {
    if (code >= 0) return code;
    // While a form is being built from its description, property setters run
    // before the device exists; their failures are not the user's to see.
    if (port != nullptr && port->IsLoading()) return code;

    // Because the rows descend, "comes before" means a greater code, and the search stops at the
    // first row not greater than the one sought. For -3002, which has no row, it stops at -3003.
    auto it =
        std::lower_bound(std::begin(kClasses), std::end(kClasses), code,
                         [](const ClassForCode& row, std::int32_t c) { return row.code > c; });
    // The search may stop at a neighbour or past the last row (-14000 does), so the end is tested
    // before the row is read, and the code must match exactly. The call throws and does not come
    // back here.
    if (it != std::end(kClasses) && it->code == code) it->raise(code);

    if (code <= kFirstIoCode && code >= kLastIoCode) {
        // Out of memory lies inside the band, so it has to be picked out before the general case
        // below.
        if (code == kOutOfMemoryCode) throw EOutOfMemory();
        // The exception gets the positive number: -5 is passed as 5. The band's limits keep the
        // negation from overflowing.
        throw EInOutError(TextForCode(code), -code);
    }
    // Reached by negative codes with neither a row nor a place in the band, such as -1, -163 or
    // -13804. Only the generic text is passed on, not the code.
    throw EAPDException::CreateWithText(GenericApdExceptionText);
}

}  // namespace velmora
