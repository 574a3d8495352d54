#include "platform/Files.h"

#include "platform/FileFaultCounter.h"

#include <algorithm>
#include <windows.h>

namespace platform {
namespace {

// One ReadFile or WriteFile call moves at most this much, well inside a DWORD.
constexpr std::size_t kLargestTransfer = 1 << 20;

// Every open here shares reading and writing, so that the web front end can read the files
// at any time; delete sharing lets a reader's open survive a rename over the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An injected fault looks like a device error to the caller.
bool FaultHere()
{
    if (!FileOperationFails())
        return false;
    ::SetLastError(ERROR_IO_DEVICE);
    return true;
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle()
    {
        if (IsOpen())
            ::CloseHandle(m_handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool Close()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != FALSE;
    }

private:
    HANDLE m_handle;
};

HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD attributes)
{
    if (FaultHere())
        return INVALID_HANDLE_VALUE;
    return ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
}

bool ReadSome(HANDLE file, char* buffer, std::size_t size, DWORD& got)
{
    got = 0;
    if (FaultHere())
        return false;
    return ::ReadFile(file, buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &got, nullptr) != FALSE;
}

bool WriteSome(HANDLE file, const char* data, std::size_t size, DWORD& written)
{
    written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (FaultHere()) {
        // A torn write: part of the bytes reach the file before the failure.
        DWORD ignored = 0;
        if (chunk > 1)
            ::WriteFile(file, data, chunk / 2, &ignored, nullptr);
        ::SetLastError(ERROR_IO_DEVICE);
        return false;
    }
    return ::WriteFile(file, data, chunk, &written, nullptr) != FALSE;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteSome(file, data, size, written) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool Flush(HANDLE file) { return !FaultHere() && ::FlushFileBuffers(file) != FALSE; }

// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk: the directory flush of
// the other platform is part of it.
bool RenameOver(const std::string& from, const std::string& to)
{
    return !FaultHere() && ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// A temporary left behind by a crash may carry the hidden attribute, which an open that
// creates the file anew without that attribute would be refused for.
void RemoveLeftover(const std::string& path)
{
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(path.c_str());
}

bool WriteNewFile(const std::string& path, const char* data, std::size_t size, DWORD attributes)
{
    RemoveLeftover(path);
    FileHandle file(OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS, attributes));
    if (!file.IsOpen())
        return false;
    if (!WriteAll(file.Get(), data, size) || !Flush(file.Get()))
        return false;
    return file.Close();
}

// The rename was refused because a reader holds the file open without delete sharing.
bool HeldByReader(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// Writes the content over the existing file, from its start, and cuts it to that length.
// A reader sees the change happen, but the save goes through while the front end reads.
bool WriteInPlace(const std::string& path, const char* data, std::size_t size)
{
    FileHandle file(OpenFile(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (!file.IsOpen())
        return false;
    if (!WriteAll(file.Get(), data, size) || !::SetEndOfFile(file.Get()) || !Flush(file.Get()))
        return false;
    return file.Close();
}

} // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes)
{
    contents.clear();
    FileHandle file(OpenFile(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN));
    if (!file.IsOpen()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                              : ReadStatus::CannotOpen;
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return ReadStatus::Missing;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0)
        return ReadStatus::CannotOpen;

    const std::size_t expected = static_cast<std::size_t>(
        std::min<unsigned long long>(static_cast<unsigned long long>(size.QuadPart), maxBytes));
    contents.resize(expected);
    std::size_t done = 0;
    while (done < expected) {
        DWORD got = 0;
        if (!ReadSome(file.Get(), contents.data() + done, expected - done, got) || got == 0) {
            contents.clear();
            return ReadStatus::ReadFailed;
        }
        done += got;
    }
    return ReadStatus::Ok;
}

bool ReplaceFileDurably(const std::string& path, const void* data, std::size_t size, FileVisibility visibility)
{
    const std::string temporary = path + ".new";
    const char* bytes = static_cast<const char*>(data);
    const DWORD attributes = visibility == FileVisibility::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    if (!WriteNewFile(temporary, bytes, size, attributes)) {
        RemoveLeftover(temporary);
        return false;
    }
    if (RenameOver(temporary, path))
        return true;
    const bool replaced = HeldByReader(::GetLastError()) && WriteInPlace(path, bytes, size);
    RemoveLeftover(temporary);
    return replaced;
}

bool ReplaceFileDurably(const std::string& path, std::string_view data)
{
    return ReplaceFileDurably(path, data.data(), data.size());
}

bool RemoveFile(const std::string& path)
{
    return !FaultHere() && ::DeleteFileA(path.c_str()) != FALSE;
}

} // namespace platform
