/*
 * Learns and keeps the serial texts of the connected controller. AskController polls one system
 * record and refuses it, TakeFrom copies the texts from any record, and Forget empties both texts.
 */
#include "mainwnd/ControllerIdentity.h"

#include "dataset/SerialTexts.h"
#include "link/ControllerClient.h"

#include <cstring>

bool ControllerIdentity::AskController(CControllerClient& client)
{
    unsigned char reply[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    if (client.GetSystemRecord(reply) != 1)
        return false;
    // The record is refused with 0, so the controller keeps its counts for the next full poll.
    client.Acknowledge(0);
    SystemRecord record{};
    std::memcpy(&record, reply, sizeof record);
    TakeFrom(record);
    return true;
}

void ControllerIdentity::TakeFrom(const SystemRecord& record)
{
    m_cabinetSerial = CabinetSerialText(record);
    m_robotSerial = RobotSerialText(record);
}

void ControllerIdentity::Forget()
{
    m_robotSerial.clear();
    m_cabinetSerial.clear();
}
