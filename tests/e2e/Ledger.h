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
        objects.push_back(fields);
        ++at;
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
};

struct Request {
    int connection = 0;
    std::int32_t sequence = 0;
    std::int32_t argument = 0;
};

struct Answer {
    int connection = 0;
    bool positive = false;
    std::int32_t sequence = 0;
    std::int32_t argument = 0;
    bool matched = false;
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
            ledger.requests.push_back({static_cast<int>(Number(f, "connection")),
                                       static_cast<std::int32_t>(Number(f, "sequence")),
                                       static_cast<std::int32_t>(Number(f, "argument"))});
        for (const auto& f : LedgerArray(json, "replies")) {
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
            ledger.replies.push_back(r);
        }
        for (const auto& f : LedgerArray(json, "answers"))
            ledger.answers.push_back({static_cast<int>(Number(f, "connection")), f.at("type") == "ACK",
                                      static_cast<std::int32_t>(Number(f, "sequence")),
                                      static_cast<std::int32_t>(Number(f, "argument")), f.at("matched") == "true"});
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
