#pragma once
// The simulator's ledger, read back from its JSON, and what it says the service must hold:
// the records it acknowledged, regenerated from seed and generator index and folded with
// the data set's own merge functions in the order the service merged them.

#include "dataset/Merge.h"
#include "dataset/Records.h"
#include "tools/simulator/RecordGenerator.h"
#include "tools/simulator/SimulatorCommandLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The members of one flat JSON object ("name": number, text or true/false).
using JsonFields = std::map<std::string, std::string>;

// The flat object that begins at json[at] ('{'); `at` ends past its '}'.
inline JsonFields ParseFlatObject(const std::string& json, std::size_t& at)
{
    JsonFields fields;
    ++at;
    while (at < json.size() && json[at] != '}') {
        const std::size_t keyStart = json.find('"', at) + 1;
        const std::size_t keyEnd = json.find('"', keyStart);
        std::size_t valueStart = json.find(':', keyEnd) + 1;
        std::size_t valueEnd;
        std::string value;
        if (json[valueStart] == '"') {
            valueEnd = json.find('"', valueStart + 1) + 1;
            value = json.substr(valueStart + 1, valueEnd - valueStart - 2);
        } else {
            valueEnd = json.find_first_of(",}", valueStart);
            value = json.substr(valueStart, valueEnd - valueStart);
        }
        fields[json.substr(keyStart, keyEnd - keyStart)] = value;
        at = valueEnd;
        if (json[at] == ',')
            ++at;
    }
    ++at;
    return fields;
}

// The flat objects of the array `name` in the ledger's JSON.
inline std::vector<JsonFields> LedgerArray(const std::string& json, const std::string& name)
{
    std::vector<JsonFields> objects;
    std::size_t at = json.find("\"" + name + "\":[");
    if (at == std::string::npos)
        return objects;
    at = json.find('[', at) + 1;
    while (at < json.size() && json[at] != ']') {
        if (json[at] != '{') {
            ++at;
            continue;
        }
        objects.push_back(ParseFlatObject(json, at));
    }
    return objects;
}

inline long long Number(const JsonFields& fields, const std::string& name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? 0 : std::stoll(it->second);
}

struct Reply {
    int connection = 0;
    std::int32_t sequence = 0;
    std::int32_t requestArgument = 0;
    std::int32_t recordArgument = 0;
    std::uint64_t generatorIndex = 0;
    simulator::Identity identity;
    std::string fault;
    bool sent = false;
    int acks = 0;
    int naks = 0;

    bool operator==(const Reply&) const = default;
};

struct Request {
    int connection = 0;
    std::int32_t sequence = 0;
    std::int32_t argument = 0;

    bool operator==(const Request&) const = default;
};

struct Answer {
    int connection = 0;
    bool positive = false;
    std::int32_t sequence = 0;
    std::int32_t argument = 0;
    bool matched = false;

    bool operator==(const Answer&) const = default;
};

// One record the service merged: an acknowledged reply, in merge order.
struct MergedRecord {
    const Reply* reply;
    int argument; // 0 the system record, 1..6 the axes
};

struct Ledger {
    std::uint64_t seed = 0;
    int connections = 0;
    std::vector<Request> requests;
    std::vector<Reply> replies;
    std::vector<Answer> answers;

    // The whole ledger as one JSON object, as the simulator's "ledger" command prints it.
    static Ledger Parse(const std::string& json)
    {
        Ledger ledger;
        const std::size_t seed = json.find("\"seed\":");
        if (seed != std::string::npos)
            ledger.seed = std::stoull(json.substr(seed + 7));
        const std::size_t connections = json.find("\"connections\":");
        if (connections != std::string::npos)
            ledger.connections = std::stoi(json.substr(connections + 14));
        for (const auto& f : LedgerArray(json, "requests"))
            ledger.requests.push_back(RequestFrom(f));
        for (const auto& f : LedgerArray(json, "replies"))
            ledger.replies.push_back(ReplyFrom(f));
        for (const auto& f : LedgerArray(json, "answers"))
            ledger.answers.push_back(AnswerFrom(f));
        return ledger;
    }

    // The ledger file: a line of JSON an event, folded in order. A last line without its
    // newline is still being written and is left for the next read.
    static Ledger ParseLines(const std::string& text)
    {
        Ledger ledger;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            std::size_t object = text.find('{', at);
            if (object >= end)
                continue;
            ledger.Fold(ParseFlatObject(text, object));
        }
        return ledger;
    }

    const Reply* FindReply(int connection, std::int32_t sequence) const
    {
        for (const Reply& r : replies)
            if (r.connection == connection && r.sequence == sequence && r.sent)
                return &r;
        return nullptr;
    }

    // The argument of the first request the client sent on connection after its frame
    // number sequence; -1 if none followed.
    std::int32_t NextRequestArgument(int connection, std::int32_t sequence) const
    {
        const Request* next = nullptr;
        for (const Request& r : requests)
            if (r.connection == connection && r.sequence > sequence && (!next || r.sequence < next->sequence))
                next = &r;
        return next ? next->argument : -1;
    }

    // The records the service merged, in its order. Every ACK follows a merge, except the
    // one for the system record that only tells the service who is connected at start: a
    // poll's system record is followed by the request for the first axis, that one is not.
    std::vector<MergedRecord> Merged() const
    {
        std::vector<const Answer*> acks;
        for (const Answer& a : answers)
            if (a.positive && a.matched)
                acks.push_back(&a);
        std::sort(acks.begin(), acks.end(), [](const Answer* a, const Answer* b) {
            return a->connection != b->connection ? a->connection < b->connection : a->sequence < b->sequence;
        });
        std::vector<MergedRecord> merged;
        for (const Answer* a : acks) {
            const Reply* reply = FindReply(a->connection, a->argument);
            if (!reply)
                continue;
            if (reply->recordArgument == 0 && NextRequestArgument(a->connection, a->sequence) != 1)
                continue;
            merged.push_back({reply, reply->recordArgument});
        }
        return merged;
    }

    int RequestsFor(std::int32_t argument) const
    {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                               [&](const Request& r) { return r.argument == argument; }));
    }
    std::map<std::string, int> FaultsByKind() const
    {
        std::map<std::string, int> faults;
        for (const Reply& r : replies)
            if (r.fault != "none")
                ++faults[r.fault];
        return faults;
    }
    int MostAcksOfOneReply() const
    {
        int most = 0;
        for (const Reply& r : replies)
            most = std::max(most, r.acks);
        return most;
    }

private:
    static Request RequestFrom(const JsonFields& f)
    {
        return {static_cast<int>(Number(f, "connection")), static_cast<std::int32_t>(Number(f, "sequence")),
                static_cast<std::int32_t>(Number(f, "argument"))};
    }
    static Reply ReplyFrom(const JsonFields& f)
    {
        Reply r;
        r.connection = static_cast<int>(Number(f, "connection"));
        r.sequence = static_cast<std::int32_t>(Number(f, "sequence"));
        r.requestArgument = static_cast<std::int32_t>(Number(f, "requestArgument"));
        r.recordArgument = static_cast<std::int32_t>(Number(f, "recordArgument"));
        r.generatorIndex = static_cast<std::uint64_t>(Number(f, "generatorIndex"));
        r.identity.robotSerialNumber = static_cast<std::int32_t>(Number(f, "robotSerialNumber"));
        simulator::ParseMac(f.at("adapterMac"), r.identity);
        simulator::ParseIob3(f.at("iob3"), r.identity);
        r.fault = f.at("fault");
        r.sent = f.at("sent") == "true";
        r.acks = static_cast<int>(Number(f, "acks"));
        r.naks = static_cast<int>(Number(f, "naks"));
        return r;
    }
    static Answer AnswerFrom(const JsonFields& f)
    {
        return {static_cast<int>(Number(f, "connection")), f.at("type") == "ACK",
                static_cast<std::int32_t>(Number(f, "sequence")), static_cast<std::int32_t>(Number(f, "argument")),
                f.at("matched") == "true"};
    }

    // One event of the ledger file. Replies are numbered by their place; a "sent" or an
    // answer names the reply it changes.
    void Fold(const JsonFields& event)
    {
        const std::string kind = event.count("event") ? event.at("event") : "";
        const auto replyAt = [&]() -> Reply* {
            const long long index = event.count("reply") ? Number(event, "reply") : -1;
            return index >= 0 && static_cast<std::size_t>(index) < replies.size() ? &replies[index] : nullptr;
        };
        if (kind == "start") {
            seed = static_cast<std::uint64_t>(Number(event, "seed"));
        } else if (kind == "connection") {
            connections = std::max(connections, static_cast<int>(Number(event, "connection")));
        } else if (kind == "request") {
            requests.push_back(RequestFrom(event));
        } else if (kind == "reply") {
            replies.push_back(ReplyFrom(event));
        } else if (kind == "sent") {
            if (Reply* reply = replyAt())
                reply->sent = true;
        } else if (kind == "answer") {
            answers.push_back(AnswerFrom(event));
            if (Reply* reply = replyAt(); reply && answers.back().matched)
                ++(answers.back().positive ? reply->acks : reply->naks);
        }
    }
};

// Folds one merged record into the totals, as the service does.
inline void FoldRecord(DataSetBlock& totals, std::uint64_t seed, const MergedRecord& record)
{
    const std::vector<std::uint8_t> bytes =
        simulator::GenerateRecordBytes(seed, record.reply->generatorIndex, record.argument, record.reply->identity);
    if (record.argument == 0) {
        SystemRecord polled;
        std::memcpy(&polled, bytes.data(), sizeof polled);
        MergeSystem(totals.System, polled);
    } else {
        AxisRecord polled;
        std::memcpy(&polled, bytes.data(), sizeof polled);
        MergeAxis(totals.Axes[record.argument - 1], polled);
    }
}

// Complete polls: a merged system record followed by the six merged axis records on the
// same connection; a poll cut short leaves its records out.
inline std::vector<std::vector<MergedRecord>> CompletePolls(const std::vector<MergedRecord>& merged)
{
    std::vector<std::vector<MergedRecord>> polls;
    std::vector<MergedRecord> current;
    for (const MergedRecord& m : merged) {
        if (m.argument == 0)
            current.clear();
        if (m.argument != static_cast<int>(current.size()) ||
            (!current.empty() && current.front().reply->connection != m.reply->connection)) {
            current.clear();
            continue;
        }
        current.push_back(m);
        if (current.size() == 7) {
            polls.push_back(current);
            current.clear();
        }
    }
    return polls;
}

} // namespace e2e
