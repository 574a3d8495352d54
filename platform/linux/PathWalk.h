#pragma once
// The way to a file the service reads or writes. The directories above it are opened one at
// a time from the root (or the working directory), each without following a link, so that a
// link on the way is looked at before anything passes through it: an account that owns a
// directory on the way (the monitoring agent's account owns the metrics file's) could
// otherwise swap a directory below it for a link and lead a root-run service's writes into
// any directory. The opened directory then serves every step at the file's name (*at calls),
// so that the way cannot change between the look and the use.

#include "platform/linux/FileDescriptor.h"

#include <string>
#include <sys/stat.h>

namespace platform {

// More links in a row than an administrator makes; a longer chain or a loop is refused.
constexpr int kLinkHops = 8;

enum class WalkResult {
    Reached,
    Missing, // a directory on the way does not exist, or is no directory
    Refused, // a link on the way that another account could have planted, or a chain too long
    Failed,  // a directory on the way cannot be opened: no access, an I/O error
};

enum class MissingDirectories { Fail, Create };

// Where a path's last name lives: its directory, opened as a path only (O_PATH), and the name.
struct PlaceOfName {
    FileDescriptor directory;
    std::string name; // empty when the path ends in a slash
};

// Opens the directory that holds path's last name. A link on the way is followed only when it
// is trusted (IsTrustedLink); a link at the last name is the caller's to judge. With Create,
// a directory missing on the way is made (mode 0755) as the walk reaches it.
WalkResult OpenDirectoryOf(const std::string& path, PlaceOfName& place,
                           MissingDirectories missing = MissingDirectories::Fail);

// The kernel's rule for links in sticky directories, applied everywhere: root or this account
// made it, never whoever else can write in a directory. A link with a second name is refused
// too: another account can give a link of root's a name in its own directory where the
// system allows hard links to files it does not own.
bool IsTrustedLink(const struct stat& link);

// Root, or the account this process runs as.
bool IsTrustedOwner(uid_t owner);

} // namespace platform
