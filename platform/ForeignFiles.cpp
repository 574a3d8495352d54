/*
 * Keeps only the latest foreign file recorded, replaced on each call, behind one mutex so that any
 * thread may record or read it; ForeignNameOf appends a fixed suffix.
 */
#include "platform/ForeignFiles.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
ForeignFile g_last;

} // namespace

std::string ForeignNameOf(const std::string& path) { return path + ".foreign"; }

void RecordForeignFile(const std::string& path, ForeignFileFate fate)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_last = ForeignFile{path, fate};
}

ForeignFile LastForeignFile()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_last;
}

} // namespace platform
