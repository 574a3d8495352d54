#pragma once
// The serial texts of the robot and cabinet that answered last: the data set is told them
// before every merge, so that a change of equipment starts another set.

#include "dataset/Records.h"

#include <string>

class CControllerClient;

class ControllerIdentity {
public:
    // Asks the connected controller for one system record, only to learn who is connected:
    // its counts are not merged, so it is refused (acknowledged, they would be lost, while
    // refused the controller keeps them for the first full poll). False when no record came;
    // the texts stay as they were then.
    bool AskController(CControllerClient& client);
    // Takes the texts from a record polled for merging; the caller answers the controller.
    void TakeFrom(const SystemRecord& record);
    // Not known yet: both texts empty.
    void Forget();

    const std::string& RobotSerial() const { return m_robotSerial; }
    const std::string& CabinetSerial() const { return m_cabinetSerial; }

private:
    std::string m_robotSerial;   // empty until known
    std::string m_cabinetSerial; // empty until known
};
