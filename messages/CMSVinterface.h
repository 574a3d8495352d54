#pragma once
// The connection to the controller installation's message service. It connects once, at
// construction; when that fails, the object stays not ready for its whole life and every
// posting is refused at once, so a service that appears later is not used in this run.

#include "platform/MessageService.h"

#include <string>

class CMSVinterface {
public:
    CMSVinterface() = default;
    virtual ~CMSVinterface() = default;
    CMSVinterface(const CMSVinterface&) = delete;
    CMSVinterface& operator=(const CMSVinterface&) = delete;

    // Posts messageKey with the one parameter text `text (detail)`. False when the object is
    // not ready, the service refuses the message, or memory runs out.
    bool PostTkMessage(std::string messageKey, std::string detail, std::string text);

    bool IsReady() const { return m_connection.IsReady(); }
    // What the service or its runtime said when connecting or posting last failed.
    const platform::MessageServiceFailure& LastFailure() const { return m_connection.LastFailure(); }

private:
    platform::MessageServiceConnection m_connection;
};
