#pragma once
// A stand-in for the controller's real-time side: listens on a TCP address, answers each
// request frame with one data reply under its own sequence numbers, can misbehave on
// purpose, and keeps a ledger of everything it received and sent. One connection is
// served at a time; a closed connection makes it accept the next.

#include "tools/simulator/Faults.h"
#include "tools/simulator/Ledger.h"
#include "tools/simulator/SimulatedRecords.h"
#include "tools/simulator/SimulatedRobot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simulator {

struct SimulatorOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0; // 0 picks a free port; Port() tells which
    Identity identity;
    std::uint64_t seed = 1;
    std::string ledgerPath; // when set, the ledger is written there as it grows, a line of JSON an event
    // The file is kept below this size: once a line would pass it, the file becomes
    // ledgerPath + ".1" (replacing the one before) and a new one begins. 0: no bound.
    std::uint64_t ledgerLimitBytes = 64ull << 20;
    // The suites that start the simulator in-process check the service against the test
    // pattern; the program plays the robot unless told otherwise.
    ValueModel values = ValueModel::Pattern;
    // How many times as fast as the clock the simulated robot runs (ValueModel::Robot).
    double timeLapse = 1.0;
};

class ControllerSimulator {
public:
    explicit ControllerSimulator(SimulatorOptions options = {});
    ~ControllerSimulator(); // stops
    ControllerSimulator(const ControllerSimulator&) = delete;
    ControllerSimulator& operator=(const ControllerSimulator&) = delete;

    // Binds and starts serving; false if the address cannot be bound or the ledger file
    // cannot be written.
    bool Start();
    bool LedgerFileFailed() const; // why Start failed, if it did
    // Closes every socket and ends the serving thread; a reply still waiting is dropped.
    void Stop();
    std::uint16_t Port() const;
    const std::string& Address() const;

    // Takes effect with the next system reply.
    void SetIdentity(const Identity& identity);
    Identity GetIdentity() const;

    // The next `count` replies misbehave as `fault` says (after any injected before).
    void InjectFault(const FaultSpec& fault, int count = 1);
    // Each reply misbehaves with this probability, drawn from the seed; rates are tried in
    // the order they were set, and injected faults go first.
    void SetFaultRate(const FaultSpec& fault, double rate);
    void ClearFaults();
    // Ends the current connection at once (or the next one, if none is being served yet),
    // orderly or by reset.
    void DropConnection(bool reset);

    Ledger GetLedger() const;
    std::string LedgerJson() const;
    // Waits until the condition holds for the ledger; false after timeoutMs.
    bool WaitUntil(const std::function<bool(const Ledger&)>& condition, int timeoutMs) const;
    // The record bytes a reply carried (or would have): 394 for a system reply, 228 for an axis.
    std::vector<std::uint8_t> RecordBytes(const LedgerReply& reply) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace simulator
