#pragma once
// The connection to the controller installation's message service. It connects once, at
// construction; when that fails, the object stays not ready for its whole life and every
// posting is refused at once, so a service that appears later is not used in this run.

#include "platform/Com.h"
#include "platform/ComOvcLib.h"
#include "platform/ComPtr.h"

#include <string>
#include <vector>

// What the service or the runtime said when an operation failed; kept for inspection only.
struct ComFailure {
    HRESULT code = S_OK;
    std::string description; // from the interface's error information, where it offers some
};

class CMSVinterface {
public:
    CMSVinterface();
    virtual ~CMSVinterface();
    CMSVinterface(const CMSVinterface&) = delete;
    CMSVinterface& operator=(const CMSVinterface&) = delete;

    // Posts messageKey with the one parameter text `text (detail)`. False when the object is
    // not ready, the service refuses the message, or memory runs out.
    bool PostTkMessage(std::string messageKey, std::string detail, std::string text);

    bool IsReady() const { return m_ready; }
    const ComFailure& LastFailure() const { return m_lastFailure; }

    // A one-dimensional array (lower bound 0) of the values in destination, which is
    // initialised first; false, with destination empty, when the array cannot be built.
    static bool StringsToVariant(const std::vector<std::string>& strings, VARIANT& destination);
    static bool FlagsToVariant(const std::vector<bool>& flags, VARIANT& destination);

private:
    void Connect();
    platform::ComPtr<NVB_OvcLib::IOvcServiceFactory> StartServiceFactory(REFCLSID clsid);
    platform::ComPtr<IUnknown> CreateSyncMessageService();
    bool Post(NVB_OvcLib::TKMessage& message);

    bool m_ready = false;
    platform::ComPtr<NVB_OvcLib::IOvcServiceFactory> m_serviceFactory;
    platform::ComPtr<IUnknown> m_serviceObject;
    platform::ComPtr<NVB_OvcLib::ISyncMessage> m_syncMessage;
    ComFailure m_lastFailure;
};
