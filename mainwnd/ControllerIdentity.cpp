// The serial texts of the connected robot and cabinet, taken from a system record.

#include "mainwnd/MainWnd.h"

#include "dataset/SerialTexts.h"
#include "link/ControllerClient.h"

#include <cstring>

int CMainWnd::UpdateIdentity(const SystemRecord* record)
{
    unsigned char reply[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    SystemRecord fetched{};
    if (record == nullptr) {
        // At start: one record is fetched and acknowledged here, since no merge follows.
        if (!m_pClient)
            return 0;
        if (m_pClient->IsConnected() == 0 && m_pClient->Connect(m_strHost, m_nPort) == 0)
            return 0;
        if (m_pClient->GetSystemRecord(reply) != 1)
            return 0;
        m_pClient->Acknowledge(1);
        std::memcpy(&fetched, reply, sizeof fetched);
        record = &fetched;
    }
    m_strCabinetSerial = CabinetSerialText(*record);
    m_strRobotSerial = RobotSerialText(*record);
    return 1;
}
