#include "platform/SettingsStore.h"

#include "platform/SettingsLocation.h"
#include "platform/linux/RegistryText.h"
#include "platform/linux/TextEncoding.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

enum class LoadResult { Read, Missing, Failed };

// A file that cannot be read whole, or not as text, is a failure: never a store to start
// afresh over.
LoadResult LoadStore(const std::string& path, DecodedText& store)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return LoadResult::Failed;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto decoded = DecodeText(bytes);
    if (!decoded)
        return LoadResult::Failed;
    store = std::move(*decoded);
    return LoadResult::Read;
}

bool WriteAll(int fd, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A reader, a crash or a power cut sees the old store or the new one, never a torn one. The
// file keeps the encoding it was found in.
bool ReplaceStore(const std::string& path, const RegistryText& text, TextEncoding encoding)
{
    const auto content = EncodeText(text.Content(), encoding);
    if (!content)
        return false;

    std::filesystem::path target(path);
    const std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);

    mode_t mode = 0644;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, *content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncDirectory(directory);
}

} // namespace

bool QueryStoreValue(const std::string& keyPath, const std::string& name, void* destination,
                     std::uint32_t& size)
{
    DecodedText store;
    if (LoadStore(SettingsFilePath(), store) != LoadResult::Read)
        return false;
    const auto value = RegistryText(store.text).FindValue(keyPath, name);
    if (!value || value->data.size() > size)
        return false;
    std::memcpy(destination, value->data.data(), value->data.size());
    size = static_cast<std::uint32_t>(value->data.size());
    return true;
}

bool CreateStoreKey(const std::string& keyPath)
{
    const std::string path = SettingsFilePath();
    DecodedText store; // a missing file starts as empty 8-bit text
    if (LoadStore(path, store) == LoadResult::Failed)
        return false;
    RegistryText text(store.text);
    if (text.HasKey(keyPath))
        return true;
    text.AddKey(keyPath);
    return ReplaceStore(path, text, store.encoding);
}

bool SetStoreValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                   const void* data, std::uint32_t size)
{
    if ((type == kRegDword && size != 4) || name.find_first_of("\r\n") != std::string::npos)
        return false;
    const StoredValue value{type, std::string(static_cast<const char*>(data), size)};
    if (!RegistryText::RenderValue(value))
        return false;

    const std::string path = SettingsFilePath();
    DecodedText store;
    if (LoadStore(path, store) != LoadResult::Read)
        return false;
    RegistryText text(store.text);
    if (!text.HasKey(keyPath))
        return false;
    if (!text.SetValue(keyPath, name, value))
        return true; // already holds exactly this
    return ReplaceStore(path, text, store.encoding);
}

} // namespace platform
