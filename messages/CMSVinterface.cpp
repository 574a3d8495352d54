#include "messages/CMSVinterface.h"

#include <new>
#include <vector>

bool CMSVinterface::PostTkMessage(std::string messageKey, std::string detail, std::string text)
{
    if (!m_connection.IsReady())
        return false;
    try {
        // The service shows one parameter text per message, so the item's name goes into it
        // after the date; its one flag stays off.
        const std::vector<std::string> parameterTexts{text + " (" + detail + ")"};
        return m_connection.Post(messageKey, parameterTexts, {false});
    } catch (const std::bad_alloc&) {
        return false;
    }
}
