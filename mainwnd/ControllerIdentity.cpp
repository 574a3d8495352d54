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
        // At start, before the data set is taken up from its files, a record is fetched only
        // to learn who is connected.
        if (!ConnectIfNeeded())
            return 0;
        if (m_pClient->GetSystemRecord(reply) != 1)
            return 0;
        // Its counts are not merged, so it is refused: acknowledged, they would be lost,
        // while refused the controller keeps them for the first full poll.
        m_pClient->Acknowledge(0);
        std::memcpy(&fetched, reply, sizeof fetched);
        record = &fetched;
    }
    m_strCabinetSerial = CabinetSerialText(*record);
    m_strRobotSerial = RobotSerialText(*record);
    return 1;
}
