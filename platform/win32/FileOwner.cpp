/*
 * Decides from a file's security descriptor whether its owner lies outside the trusted set: the
 * local system account, the Administrators group, and this process token's user or default owner.
 * A descriptor that cannot be read counts as no verdict and gives false. A token that cannot be
 * opened makes the owner count as this process's.
 */
#include "platform/win32/FileOwner.h"

#include <aclapi.h>

#include <vector>

namespace platform::win32 {
namespace {

// One SID of this process's token: its user (TokenUser) or the owner it gives new objects
// (TokenOwner); both structures begin with the SID's pointer.
bool TokenNames(HANDLE token, TOKEN_INFORMATION_CLASS what, PSID sid)
{
    // The sizing call fails on purpose and reports the needed size; zero means the information
    // cannot be read at all.
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0)
        return false;
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, what, buffer.data(), size, &size))
        return false;
    PSID named = nullptr;
    if (what == TokenUser)
        named = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    else
        named = reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    return named != nullptr && ::EqualSid(named, sid) != FALSE;
}

bool IsThisProcess(PSID sid)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return true; // no verdict: see the header
    // Either SID counts, since new files get the token's default owner, which need not be its
    // user.
    const bool ours = TokenNames(token, TokenUser, sid) || TokenNames(token, TokenOwner, sid);
    ::CloseHandle(token);
    return ours;
}

bool IsTrustedOwner(PSID owner)
{
    return ::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)
        || IsThisProcess(owner);
}

} // namespace

bool IsOwnedByAnotherAccount(HANDLE handle)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor)
        != ERROR_SUCCESS)
        return false;
    // The owner SID points into the descriptor, so it is tested before LocalFree releases it.
    const bool foreign = owner != nullptr && ::IsValidSid(owner) && !IsTrustedOwner(owner);
    ::LocalFree(descriptor);
    return foreign;
}

} // namespace platform::win32
