#pragma once
// Files of another account under the names of the service's own files. The data directory
// is writable by the web server's account too: a copy of a data file it took earlier and put
// back under the file's name while the service was stopped would roll the totals back. So
// an own file counts only when this account, root or the directory's owner owns it (no other
// account can make a file root's, and the directory's owner may replace any of its entries
// anyway; it is the service's account, whose files a start by hand as root takes up). Another account's file there reads as missing, and the service never writes
// over it or deletes it: before a write or a removal of the name, the file is moved aside
// to ForeignNameOf(name).

#include <string>

namespace platform {

// Where another account's file at path is moved: one fixed name, so that a file planted
// again and again replaces its earlier copy there instead of piling up copies.
std::string ForeignNameOf(const std::string& path);

// What became of a foreign file the file functions met.
enum class ForeignFileFate {
    NotRead,  // a read took it for no file; it stays until the name is written or removed
    SetAside, // moved to ForeignNameOf(path) before a write or a removal of path
    InTheWay, // could not be moved: the write or removal of path failed, and it stays
};

struct ForeignFile {
    std::string path; // empty: none met since the start
    ForeignFileFate fate = ForeignFileFate::NotRead;
};

// The file functions record every foreign file they meet; the latest one is kept, for the
// service's state line. Safe from any thread.
void RecordForeignFile(const std::string& path, ForeignFileFate fate);
ForeignFile LastForeignFile();

} // namespace platform
