/*
 * Turns the program's arguments and its standard-input lines into settings and calls on the
 * simulator. ParseCommandLine walks the arguments, splits off attached values, rejects names
 * missing from TakesValue's list, and hands each name and value to ApplyOption. ApplyOption writes
 * into the options, the fault details or the fault list. The serial, MAC and IOB3 parsers serve
 * both the command line and RunCommand. RunCommand reuses the fault details parsed at start for
 * every fault it sets or injects.
 */
#include "tools/simulator/SimulatorCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace simulator {
namespace {

// Requires the whole text to be consumed, no overflow (strtoull sets ERANGE) and value <= limit;
// "70000" against limit 65535 fails. A leading sign is refused because strtoull would accept "-1"
// and wrap it to the largest value. `value` is written even when the result is false.
bool ParseUnsigned(const std::string& text, unsigned long long limit, unsigned long long& value, int base = 10)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno only on error, so a stale value from an earlier call must not be read as
    // this one's failure.
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, base);
    return errno == 0 && end != nullptr && *end == '\0' && value <= limit;
}

// Exactly eight characters, so a short form such as "A001" is refused even though it would parse.
bool ParseHex32(const std::string& text, std::uint32_t& value)
{
    unsigned long long parsed;
    if (text.size() != 8 || !ParseUnsigned(text, 0xFFFFFFFFull, parsed, 16))
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Each item must be 1..1048576, and an empty item such as the middle of "10,,20" fails. The list
// is cleared first, so a second --split-at replaces the first rather than adding to it. Empty text
// yields no items and fails.
bool ParseSplitPoints(const std::string& text, std::vector<std::size_t>& points)
{
    std::stringstream in(text);
    std::string item;
    points.clear();
    while (std::getline(in, item, ',')) {
        unsigned long long value;
        if (!ParseUnsigned(item, 1u << 20, value) || value == 0)
            return false;
        points.push_back(static_cast<std::size_t>(value));
    }
    return !points.empty();
}

// A factor of 1 to 100000: at most a day in about a second, so that a record of a few
// seconds still fits every counter.
bool ParseTimeLapse(const std::string& text, double& factor)
{
    // The explicit empty check is needed because strtod on "" leaves end at the terminator, which
    // would otherwise pass. A NaN fails both bounds and is refused.
    errno = 0;
    char* end = nullptr;
    factor = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == '\0' && factor >= 1.0 && factor <= 100000.0;
}

// "KIND" or "KIND:RATE" with RATE in 0..1.
bool ParseFault(const std::string& text, RatedFaultOption& fault)
{
    // Without a colon, substr(0, npos) is the whole text and the rate stays 1. "late:0.25" gives
    // rate 0.25, while "late:" fails because the rate text is empty. The kind is checked before
    // the rate.
    const auto colon = text.find(':');
    const auto kind = FaultFromName(text.substr(0, colon));
    if (!kind)
        return false;
    fault = {*kind, 1.0};
    if (colon == std::string::npos)
        return true;
    const std::string rate = text.substr(colon + 1);
    errno = 0;
    char* end = nullptr;
    fault.rate = std::strtod(rate.c_str(), &end);
    return !rate.empty() && errno == 0 && *end == '\0' && fault.rate >= 0.0 && fault.rate <= 1.0;
}

// Builds "a, b, c" from the known names, putting the separator only between names.
std::string JoinedFaultNames()
{
    std::string names;
    for (const auto& name : FaultNames())
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

// Applies one option that takes a value; false with an error text when the value is bad.
bool ApplyOption(CommandLine& line, const std::string& option, const std::string& value, std::string& error)
{
    // bad() both sets the error text and returns false, so `return bad(...)` ends the call in one
    // step. When any value is rejected, ParseCommandLine drops the whole CommandLine, so partly
    // written fields never escape.
    unsigned long long number = 0;
    const auto bad = [&](const char* what) {
        error = "invalid value '" + value + "' for " + option + ": " + what;
        return false;
    };
    if (option == "--address") {
        line.options.address = value;
    } else if (option == "--port") {
        if (!ParseUnsigned(value, 65535, number))
            return bad("expected a port number 0..65535");
        line.options.port = static_cast<std::uint16_t>(number);
    } else if (option == "--serial") {
        if (!ParseSerial(value, line.options.identity.robotSerialNumber))
            return bad("expected a decimal 32-bit number");
    } else if (option == "--mac") {
        if (!ParseMac(value, line.options.identity))
            return bad("expected six hexadecimal bytes like 00-30-52-55-44-01");
    } else if (option == "--iob3") {
        if (!ParseIob3(value, line.options.identity))
            return bad("expected HIGH-LOW, eight hexadecimal digits each, like 0000A001-12345678");
    } else if (option == "--seed") {
        if (!ParseUnsigned(value, ~0ull, number))
            return bad("expected a non-negative number");
        line.options.seed = number;
    } else if (option == "--ledger") {
        line.options.ledgerPath = value;
    } else if (option == "--ledger-mib") {
        if (!ParseUnsigned(value, 1u << 20, number))
            return bad("expected a size in MiB, 0 for no bound");
        // The limit of 2^20 MiB shifted by 20 is at most 2^40 bytes, well inside 64 bits. 64
        // becomes 67108864 bytes, and 0 stays 0, the "no bound" case.
        line.options.ledgerLimitBytes = static_cast<std::uint64_t>(number) << 20;
    } else if (option == "--values") {
        const auto model = ValueModelFromName(value);
        if (!model)
            return bad("expected robot or pattern");
        line.options.values = *model;
    } else if (option == "--time-lapse") {
        if (!ParseTimeLapse(value, line.options.timeLapse))
            return bad("expected a factor from 1 to 100000");
    } else if (option == "--fault") {
        RatedFaultOption fault;
        if (!ParseFault(value, fault))
            return bad(("expected KIND or KIND:RATE (RATE 0..1), KIND one of " + JoinedFaultNames()).c_str());
        // Each --fault adds one entry, unlike the other options, where a later occurrence
        // overwrites an earlier one.
        line.faults.push_back(fault);
    } else if (option == "--late-ms") {
        if (!ParseUnsigned(value, 600000, number))
            return bad("expected milliseconds 0..600000");
        // The bound of 600000 keeps the cast to int exact.
        line.faultDetails.delayMs = static_cast<int>(number);
    } else if (option == "--split-at") {
        if (!ParseSplitPoints(value, line.faultDetails.splitPoints))
            return bad("expected a comma-separated list of byte offsets above 0");
    } else if (option == "--cut-at") {
        if (!ParseUnsigned(value, 1u << 20, number))
            return bad("expected a byte count");
        line.faultDetails.cutAt = static_cast<std::size_t>(number);
    } else if (option == "--too-long") {
        if (!ParseUnsigned(value, 0xFFFFFFFFull, number))
            return bad("expected a byte count");
        // The bound 0xFFFFFFFF keeps the cast to 32 bits exact, so "4294967295" is kept and
        // "4294967296" is refused.
        line.faultDetails.length = static_cast<std::uint32_t>(number);
    } else if (option == "--short-by") {
        if (!ParseUnsigned(value, 1u << 20, number) || number == 0)
            return bad("expected a byte count above 0");
        line.faultDetails.shortBy = static_cast<std::size_t>(number);
    } else {
        error = "unknown option '" + option + "' (see --help)";
        return false;
    }
    return true;
}

} // namespace

// Unlike ParseUnsigned, a sign is allowed, so "-1" is a valid serial. Empty text is refused
// explicitly because strtoll then consumes nothing. `serial` is written only on success.
bool ParseSerial(const std::string& text, std::int32_t& serial)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    serial = static_cast<std::int32_t>(value);
    return true;
}

// Seventeen characters are six two-digit hex pairs at offsets 0, 3, …, 15 plus five separators at
// 3i+2. Each separator may be '-' or ':' independently, so mixed forms pass. The bytes are
// gathered locally, so the identity is left unchanged on any failure.
bool ParseMac(const std::string& text, Identity& identity)
{
    if (text.size() != 17)
        return false;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        unsigned long long byte;
        if ((i < 5 && text[3 * i + 2] != '-' && text[3 * i + 2] != ':') || !ParseUnsigned(text.substr(3 * i, 2), 255, byte, 16))
            return false;
        mac[i] = static_cast<std::uint8_t>(byte);
    }
    identity.adapterMac = mac;
    return true;
}

// The halves sit at offsets 0..7 and 9..16 around a '-' at offset 8. Both fields are written only
// after both halves parse.
bool ParseIob3(const std::string& text, Identity& identity)
{
    std::uint32_t high, low;
    if (text.size() != 17 || text[8] != '-' || !ParseHex32(text.substr(0, 8), high) || !ParseHex32(text.substr(9), low))
        return false;
    identity.iob3High = high;
    identity.iob3Low = low;
    return true;
}

namespace {

// This list must name exactly the options ApplyOption handles. A name missing here is reported as
// unknown before ApplyOption sees it; --help, -h and --version are the only flags without a value.
bool TakesValue(const std::string& option)
{
    static const char* const kValueOptions[] = {"--address",  "--port",       "--serial",   "--mac",
                                                "--iob3",     "--seed",       "--ledger",   "--ledger-mib",
                                                "--values",   "--time-lapse", "--fault",    "--late-ms",
                                                "--split-at", "--cut-at",     "--too-long", "--short-by"};
    for (const char* known : kValueOptions)
        if (option == known)
            return true;
    return false;
}

} // namespace

// --help and --version only set flags and parsing continues, so a bad later argument still fails
// the whole line. Anything not starting with "--" is refused, apart from "-h".
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error)
{
    CommandLine line;
    // The robot model is the default the help text names, set before any --values can override it.
    line.options.values = ValueModel::Robot;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        if (option == "--help" || option == "-h") {
            line.help = true;
            continue;
        }
        if (option == "--version") {
            line.version = true;
            continue;
        }
        if (option.rfind("--", 0) != 0) {
            error = "unexpected argument '" + option + "' (see --help)";
            return std::nullopt;
        }
        std::string value;
        // Only the first '=' splits, so "--ledger=a=b" names the file "a=b". "--port=" gives an
        // empty value, which the port parser refuses.
        const auto equals = option.find('=');
        const bool valueAttached = equals != std::string::npos;
        if (valueAttached) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        // Checked before a value is looked for, so that a mistyped last option is not
        // reported as one that lacks its value.
        if (!TakesValue(option)) {
            error = "unknown option '" + option + "' (see --help)";
            return std::nullopt;
        }
        if (!valueAttached) {
            if (i + 1 == arguments.size()) {
                error = "option " + option + " needs a value (see --help)";
                return std::nullopt;
            }
            // The next argument is taken verbatim, even if it begins with "--", so "--ledger
            // --port" names a ledger file "--port".
            value = arguments[++i];
        }
        if (!ApplyOption(line, option, value, error))
            return std::nullopt;
    }
    return line;
}

// Help text only; the defaults it lists must stay in step with the option types, since the value
// model is the only default ParseCommandLine sets.
std::string HelpText(const std::string& programName)
{
    return "Usage: " + programName +
        " [OPTION]...\n"
        "Plays the controller's real-time side for VORoziver on a TCP address: answers every\n"
        "request frame with one data reply (a system record or an axis record), and keeps a\n"
        "ledger of the replies it sent and the ACK/NAK frames that came back.\n"
        "\n"
        "On start it prints one line 'listening ADDRESS:PORT' on standard output.\n"
        "\n"
        "Options (VALUE may also follow '='):\n"
        "  --address ADDR     IPv4 address to listen on (default 127.0.0.1)\n"
        "  --port PORT        TCP port; 0 picks a free one (default 0)\n"
        "  --serial N         robot serial number, decimal (default 4711)\n"
        "  --mac XX-XX-XX-XX-XX-XX\n"
        "                     network adapter address (default 00-30-52-55-44-01)\n"
        "  --iob3 HIGH-LOW    IOB3 identifier, 8 hex digits each (default 0000A001-12345678)\n"
        "  --seed N           seed of the record values and the fault draws (default 1)\n"
        "  --values MODEL     what the records carry (default robot):\n"
        "                       robot    a robot that runs with the clock: time counters grow\n"
        "                                by the time since the last record, never faster;\n"
        "                                events and messages at steady rates an hour; gear\n"
        "                                and bearing types fixed per robot serial\n"
        "                       pattern  the test pattern: every case the service must merge\n"
        "                                (unknown part codes, zero weights, carries), up to a\n"
        "                                minute of running per record whenever asked\n"
        "  --time-lapse F     the robot runs F times as fast as the clock (1 to 100000;\n"
        "                     default 1, real time; 60 is an hour a minute)\n"
        "  --ledger FILE      write the ledger to FILE as it grows, one line of JSON an event\n"
        "  --ledger-mib N     keep FILE below N MiB (default 64): when full it becomes FILE.1,\n"
        "                     replacing the one before, and FILE begins anew; 0: no bound\n"
        "  --fault KIND[:RATE]\n"
        "                     misbehave on every reply, or on each with probability RATE\n"
        "                     (0..1); may be given more than once. KIND is one of:\n"
        "                       late             the right reply, --late-ms later (default 1500)\n"
        "                       wrong-argument   a reply for the next argument\n"
        "                       argument-7       a reply carrying argument 7\n"
        "                       wrong-magic      a reply header with a wrong magic\n"
        "                       wrong-type       a reply header with type 9\n"
        "                       too-long         a header announcing --too-long bytes (default 2000)\n"
        "                       short-payload    a payload --short-by bytes short (default 1)\n"
        "                       split            the reply written in pieces at --split-at\n"
        "                       close-mid-frame  --cut-at bytes (default 30), then close\n"
        "                       reset-mid-frame  --cut-at bytes, then a connection reset\n"
        "                       silence          no reply\n"
        "                       poisoned-value   an axis record with a mean that is not a number\n"
        "                       none             behave\n"
        "  --late-ms MS       delay of a late reply\n"
        "  --split-at LIST    comma-separated offsets in the frame where a new write begins\n"
        "  --cut-at N         bytes of the frame sent before a close or reset\n"
        "  --too-long N       payload length announced by a too-long header\n"
        "  --short-by N       bytes missing from a short payload\n"
        "  -h, --help         show this text and exit\n"
        "  --version          show the version and exit\n"
        "\n"
        "Commands on standard input, one per line, while it runs:\n"
        "  identity SERIAL MAC HIGH-LOW   change the whole identity\n"
        "  serial N | mac XX-..-XX | iob3 HIGH-LOW   change one part of it\n"
        "  fault KIND[:RATE]              replace the faults (fault none: behave)\n"
        "  inject KIND [COUNT]            misbehave on the next COUNT replies (default 1)\n"
        "  drop | reset                   end the current connection, orderly or by reset\n"
        "  ledger                         print the ledger as one line of JSON\n"
        "  quit                           stop and exit\n"
        "Every command answers 'ok' or 'error: ...'. End of input leaves it running;\n"
        "stop it with SIGTERM or Ctrl-C.\n"
        "\n"
        "Exit status: 0 after quit, 2 for bad options, 1 if the address cannot be bound.\n";
}

// Works on a copy of the current identity, so serial, mac and iob3 change one part and keep the
// rest. SetIdentity runs only after every part parses, so a failed command changes nothing. Errors
// still return true; only "quit" returns false.
bool RunCommand(ControllerSimulator& simulator, const CommandLine& settings, const std::string& line, std::string& reply)
{
    std::istringstream in(line);
    std::string command, first, second, third;
    in >> command >> first >> second >> third;
    reply = "ok";
    Identity identity = simulator.GetIdentity();
    const auto fail = [&](const std::string& text) { reply = "error: " + text; return true; };
    // A blank line answers "ok" and does nothing.
    if (command.empty())
        return true;
    if (command == "quit")
        return false;
    if (command == "ledger") {
        reply = simulator.LedgerJson();
    } else if (command == "identity") {
        if (!ParseSerial(first, identity.robotSerialNumber) || !ParseMac(second, identity) || !ParseIob3(third, identity))
            return fail("usage: identity SERIAL XX-XX-XX-XX-XX-XX HIGH-LOW");
        simulator.SetIdentity(identity);
    } else if (command == "serial") {
        if (!ParseSerial(first, identity.robotSerialNumber))
            return fail("usage: serial N");
        simulator.SetIdentity(identity);
    } else if (command == "mac") {
        if (!ParseMac(first, identity))
            return fail("usage: mac XX-XX-XX-XX-XX-XX");
        simulator.SetIdentity(identity);
    } else if (command == "iob3") {
        if (!ParseIob3(first, identity))
            return fail("usage: iob3 HIGH-LOW");
        simulator.SetIdentity(identity);
    } else if (command == "fault" || command == "inject") {
        RatedFaultOption fault;
        if (!ParseFault(first, fault))
            return fail("unknown fault '" + first + "'; one of " + JoinedFaultNames());
        // Starts from the details given at start, so a late fault set here uses the --late-ms
        // value, and so on.
        FaultSpec spec = settings.faultDetails;
        spec.kind = fault.kind;
        if (command == "inject") {
            unsigned long long count = 1;
            // COUNT defaults to 1 and is at most 1000000, so the int cast is exact. A rate given
            // with inject parses but is not used.
            if (!second.empty() && !ParseUnsigned(second, 1000000, count))
                return fail("usage: inject KIND [COUNT]");
            simulator.InjectFault(spec, static_cast<int>(count));
        } else {
            // "fault" replaces every fault: all are cleared, then one is set unless the kind is
            // None, so "fault none" leaves the simulator behaving.
            simulator.ClearFaults();
            if (fault.kind != FaultKind::None)
                simulator.SetFaultRate(spec, fault.rate);
        }
    } else if (command == "drop" || command == "reset") {
        simulator.DropConnection(command == "reset");
    } else {
        return fail("unknown command '" + command + "'");
    }
    return true;
}

} // namespace simulator
