// The real file system on Windows: CreateFileA and its companions. Every open shares
// reading and writing, so that the web front end can read the files at any time; delete
// sharing lets a reader's open survive a rename over the file. Every call holds the
// directories on its path's way (DirectoryChain.h) while it acts.

#include "platform/FileSystem.h"
#include "platform/ForeignFiles.h"
#include "platform/TemporaryName.h"
#include "platform/SystemServices.h"
#include "platform/win32/DirectoryChain.h"
#include "platform/win32/FileOwner.h"

#include <algorithm>
#include <windows.h>

namespace platform {
namespace {

// One ReadFile or WriteFile call moves at most this much, well inside a DWORD.
constexpr std::size_t kLargestTransfer = 1 << 20;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kNameAttempts = 100;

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
    HANDLE Release()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    bool Close()
    {
        const HANDLE handle = Release();
        return handle != INVALID_HANDLE_VALUE && ::CloseHandle(handle) != FALSE;
    }

private:
    HANDLE m_handle;
};

class Win32ReadableFile final : public ReadableFile {
public:
    Win32ReadableFile(HANDLE handle, std::uint64_t size) : m_file(handle), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(char* buffer, std::size_t size, std::size_t& got) override
    {
        DWORD read = 0;
        const bool ok =
            ::ReadFile(m_file.Get(), buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &read, nullptr) != FALSE;
        got = read;
        return ok;
    }

private:
    FileHandle m_file;
    std::uint64_t m_size;
};

class Win32WritableFile final : public WritableFile {
public:
    Win32WritableFile(HANDLE handle, std::string path) : m_file(handle), m_path(std::move(path)) {}
    const std::string& Path() const override { return m_path; }
    bool Append(const char* data, std::size_t size) override
    {
        while (size > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min(size, kLargestTransfer));
            if (!::WriteFile(m_file.Get(), data, chunk, &written, nullptr) || written == 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    }
    bool Sync() override { return ::FlushFileBuffers(m_file.Get()) != FALSE; }
    bool Close() override { return m_file.Close(); }

private:
    FileHandle m_file;
    std::string m_path;
};

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The replace was refused because a reader holds the file open without delete sharing.
bool HeldByReader(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// A directory cannot be opened as a file; where a file is expected it counts as none.
bool IsDirectory(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A directory, a directory link or a junction is no file; any other reparse point is a link
// whose removal takes the entry, never what it names.
DirectoryEntry::Kind KindOf(DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return DirectoryEntry::Kind::Other;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? DirectoryEntry::Kind::Link
                                                            : DirectoryEntry::Kind::File;
}

bool IsReparsePoint(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// An own file opened at a reparse point opens the point itself, which is no file of ours;
// a name sharing its file with another hard link could lead to any file of the volume.
bool IsForeignEntry(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return !::GetFileInformationByHandle(handle, &information)
           || (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || information.nNumberOfLinks > 1;
}

// The full path of the file a handle has open, without the \\?\ prefix; empty on failure.
std::string FinalPathOf(HANDLE handle)
{
    char path[MAX_PATH + 8] = {};
    const DWORD length = ::GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof path)
        return "";
    std::string text(path, length);
    const std::string prefix = "\\\\?\\";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

// A file on the disk at path, itself and not a link or a directory, owned by another account.
bool IsForeignFile(const std::string& path)
{
    FileHandle handle(::CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    return handle.IsOpen() && ::GetFileType(handle.Get()) == FILE_TYPE_DISK
        && ::GetFileInformationByHandle(handle.Get(), &information)
        && (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0
        && win32::IsOwnedByAnotherAccount(handle.Get());
}

class Win32FileSystem final : public FileSystem {
public:
    // Making a symbolic link on Windows takes a privilege only administrators hold, so a
    // shared file's link is followed; an own file's never.
    ReadStatus OpenForReading(const std::string& path, FileRole role, std::unique_ptr<ReadableFile>& file) override
    {
        const win32::DirectoryChain way(path);
        if (!way.IsHeld())
            return way.Result() == win32::DirectoryChain::Status::Missing ? ReadStatus::Missing
                                                                         : ReadStatus::CannotOpen;
        const DWORD ownFlags = role == FileRole::Own ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
        FileHandle handle(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | ownFlags, nullptr));
        if (!handle.IsOpen()) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || IsDirectory(path))
                return ReadStatus::Missing;
            return ReadStatus::CannotOpen;
        }
        LARGE_INTEGER size{};
        // A pipe or a device where a file is expected counts as no file at all.
        if (::GetFileType(handle.Get()) != FILE_TYPE_DISK)
            return ReadStatus::Missing;
        if (role == FileRole::Own && IsForeignEntry(handle.Get()))
            return ReadStatus::Missing;
        if (role == FileRole::Own && win32::IsOwnedByAnotherAccount(handle.Get())) {
            RecordForeignFile(path, ForeignFileFate::NotRead);
            return ReadStatus::Missing;
        }
        if (!::GetFileSizeEx(handle.Get(), &size) || size.QuadPart < 0)
            return ReadStatus::CannotOpen;
        file = std::make_unique<Win32ReadableFile>(handle.Release(), static_cast<std::uint64_t>(size.QuadPart));
        return ReadStatus::Ok;
    }

    // A replace at a link's own name would put a file in the link's place, so a shared
    // file's link leads the rewrite to the file it names.
    std::string ContentPathOf(const std::string& path, FileRole role) override
    {
        if (role == FileRole::Own || !IsReparsePoint(path))
            return path;
        FileHandle handle(::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
        const std::string target = handle.IsOpen() ? FinalPathOf(handle.Get()) : std::string();
        return target.empty() ? path : target;
    }

    // A new file is this process's; the replace that follows keeps the security of the file
    // it replaces, which for an own file is this account's once a foreign one went aside.
    std::unique_ptr<WritableFile> CreateBeside(const std::string& target, FileRole,
                                               FileVisibility visibility) override
    {
        const win32::DirectoryChain way(target);
        if (!way.IsHeld())
            return nullptr;
        const DWORD attributes = visibility == FileVisibility::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string name = TemporaryNameBeside(target);
            const HANDLE handle =
                ::CreateFileA(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, attributes, nullptr);
            if (handle != INVALID_HANDLE_VALUE)
                return std::make_unique<Win32WritableFile>(handle, std::move(name));
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return nullptr;
        }
        return nullptr;
    }

    // ReplaceFileA keeps the replaced file's attributes and security descriptor; a target
    // that does not exist yet is moved to, write-through.
    RenameResult RenameOver(const std::string& from, const std::string& target) override
    {
        const win32::DirectoryChain fromWay(from), targetWay(target);
        if (!fromWay.IsHeld() || !targetWay.IsHeld())
            return RenameResult::Failed;
        // A link still standing at the name was not to be followed (ContentPathOf leads a
        // followed one's rewrite to its target): it is replaced itself, never written through.
        if (IsReparsePoint(target))
            return ::MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? RenameResult::Renamed
                       : RenameResult::Failed;
        if (Exists(target)) {
            if (::ReplaceFileA(target.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
                return RenameResult::Renamed;
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND)
                return HeldByReader(error) ? RenameResult::HeldByReader : RenameResult::Failed;
        }
        return ::MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? RenameResult::Renamed
                                                                                   : RenameResult::Failed;
    }

    // Flushing a directory handle writes the directory's entries, the replace's among them.
    bool FlushDirectoryOf(const std::string& path) override
    {
        const std::string::size_type slash = path.find_last_of("\\/");
        std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
        if (directory.empty() || directory.back() == ':')
            directory += '\\';
        const win32::DirectoryChain way(path);
        if (!way.IsHeld())
            return false;
        FileHandle handle(::CreateFileA(directory.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return handle.IsOpen() && ::FlushFileBuffers(handle.Get()) != FALSE;
    }

    bool RemoveFile(const std::string& path) override
    {
        const win32::DirectoryChain way(path);
        return way.IsHeld() && ::DeleteFileA(path.c_str()) != FALSE;
    }

    SetAsideResult SetAsideIfForeign(const std::string& path) override
    {
        // A way that cannot be held holds nothing to move; the write there fails by itself.
        const win32::DirectoryChain way(path);
        if (!way.IsHeld() || !IsForeignFile(path))
            return SetAsideResult::NotForeign;
        const bool moved = ::MoveFileExA(path.c_str(), ForeignNameOf(path).c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            != FALSE;
        RecordForeignFile(path, moved ? ForeignFileFate::SetAside : ForeignFileFate::InTheWay);
        return moved ? SetAsideResult::SetAside : SetAsideResult::Failed;
    }

    bool ListEntriesBeside(const std::string& path, std::vector<DirectoryEntry>& entries) override
    {
        const std::string::size_type end = path.find_last_of("\\/:");
        const std::string prefix = end == std::string::npos ? std::string() : path.substr(0, end + 1);
        const win32::DirectoryChain way(path);
        if (!way.IsHeld())
            return false;
        WIN32_FIND_DATAA found{};
        const HANDLE search = ::FindFirstFileA((prefix + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                entries.push_back(DirectoryEntry{prefix + name, KindOf(found.dwFileAttributes)});
        } while (::FindNextFileA(search, &found));
        const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
        ::FindClose(search);
        return complete;
    }

    void DiscardTemporary(const std::string& path) override { (void)RemoveFile(path); }

    std::unique_ptr<WritableFile> OpenInPlace(const std::string& path, std::uint64_t finalSize) override
    {
        const win32::DirectoryChain way(path);
        if (!way.IsHeld())
            return nullptr;
        FileHandle handle(::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(finalSize);
        const LARGE_INTEGER start{};
        if (!handle.IsOpen() || !::SetFilePointerEx(handle.Get(), end, nullptr, FILE_BEGIN)
            || !::SetEndOfFile(handle.Get()) || !::SetFilePointerEx(handle.Get(), start, nullptr, FILE_BEGIN))
            return nullptr;
        return std::make_unique<Win32WritableFile>(handle.Release(), path);
    }
};

} // namespace

bool IsFullPath(const std::string& path)
{
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const bool drive = path.size() > 3 && isLetter(path[0]) && path[1] == ':' && isSeparator(path[2]);
    const bool share = path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]);
    return drive || share;
}

FileSystem& SystemFileSystem()
{
    static Win32FileSystem real;
    return real;
}

} // namespace platform
