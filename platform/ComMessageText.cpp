// A posted message in plain terms and as one log line: the same on every platform, since it
// reads only the message's own fields through the automation calls of the seam.
#include "platform/ComMessageService.h"

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kFileTimeEpochOffset = 11644473600; // 1601 to 1970, in seconds
constexpr std::int64_t kSecondsPerDay = 86400;

// The elements of a one-dimensional array of elementType held by value, or null when the
// VARIANT holds anything else.
const void* ArrayElements(const VARIANT& value, VARTYPE elementType, std::int32_t& lowerBound, ULONG& count)
{
    SAFEARRAY* array = value.parray;
    VARTYPE actual = VT_EMPTY;
    if (value.vt != (VT_ARRAY | elementType) || !array || SafeArrayGetDim(array) != 1 ||
        FAILED(SafeArrayGetVartype(array, &actual)) || actual != elementType)
        return nullptr;
    lowerBound = array->rgsabound[0].lLbound;
    count = array->rgsabound[0].cElements;
    return array->pvData;
}

void DecodeTexts(const VARIANT& value, PostedMessage& out)
{
    out.textsType = value.vt;
    ULONG count = 0;
    const auto* texts = static_cast<const BSTR*>(ArrayElements(value, VT_BSTR, out.textsLowerBound, count));
    for (ULONG i = 0; texts && i < count; ++i)
        out.texts.push_back(BstrToAnsi(texts[i]));
}

void DecodeFlags(const VARIANT& value, PostedMessage& out)
{
    out.flagsType = value.vt;
    ULONG count = 0;
    const auto* flags = static_cast<const VARIANT_BOOL*>(ArrayElements(value, VT_BOOL, out.flagsLowerBound, count));
    if (flags)
        out.flags.assign(flags, flags + count);
}

void AppendQuoted(std::string& line, const std::string& text)
{
    line += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            line += '\\';
            line += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += '"';
}

// The value already is local time, so it is broken down as it stands, without a zone: the
// proleptic Gregorian date of its day count, and the time of day.
std::string FormatFileTime(std::uint64_t fileTime)
{
    const std::int64_t seconds = static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond) - kFileTimeEpochOffset;
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t secondOfDay = seconds % kSecondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    // Days since 1970-01-01 to year, month, day (eras of 400 years from 0000-03-01).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64] = {};
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60));
    return text;
}

} // namespace

PostedMessage DecodeTkMessage(const NVB_OvcLib::TKMessage& message)
{
    PostedMessage out;
    out.timeStamp = (static_cast<std::uint64_t>(message.timeStamp.dwHighDateTime) << 32) | message.timeStamp.dwLowDateTime;
    out.field1 = message.field1;
    out.field2 = message.field2;
    out.field3 = message.field3;
    out.field4 = message.field4;
    out.senderName = BstrToAnsi(message.senderName);
    out.senderModule = BstrToAnsi(message.senderModule);
    out.field5 = message.field5;
    out.messageKey = BstrToAnsi(message.messageKey);
    DecodeTexts(message.parameterTexts, out);
    DecodeFlags(message.parameterFlags, out);
    return out;
}

std::string FormatMessageLine(const PostedMessage& message)
{
    std::string line = "time=" + FormatFileTime(message.timeStamp) + " key=";
    AppendQuoted(line, message.messageKey);
    for (const std::string& text : message.texts) {
        line += " text=";
        AppendQuoted(line, text);
    }
    return line;
}

} // namespace platform
