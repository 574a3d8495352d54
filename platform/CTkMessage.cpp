/*
 * Starts each message with null strings and empty VARIANTs, so the destructor can free every field
 * even if it was never filled; ReleaseRef counts down atomically and deletes at zero.
 */
#include "platform/CTkMessage.h"

namespace platform {

CTkMessage::CTkMessage() : NVB_OvcLib::TKMessage{}
{
    senderName = nullptr;
    senderModule = nullptr;
    messageKey = nullptr;
    VariantInit(&parameterTexts);
    VariantInit(&parameterFlags);
}

CTkMessage::~CTkMessage()
{
    SysFreeString(senderName);
    SysFreeString(senderModule);
    SysFreeString(messageKey);
    VariantClear(&parameterTexts);
    VariantClear(&parameterFlags);
}

std::int32_t CTkMessage::ReleaseRef(CTkMessage* message)
{
    if (!message)
        return 0;
    // The decrement's own result decides the deletion, so only the caller that reaches zero
    // deletes.
    const std::int32_t remaining = --message->m_references;
    if (remaining == 0)
        delete message;
    return remaining;
}

} // namespace platform
