/*
 * Wraps another file system so that tests can fail chosen operations and model what a power cut
 * would keep. Most operations take m_mutex, count themselves through CountAndFail, and, when
 * picked to fail, set errno to EIO and return failure before reaching the target. The reader and
 * writer wrappers send their reads, appends, syncs and closes through the same lock and counter.
 * m_entries maps each normalised path to an Entry whose Content the open writer shares, so appends
 * update written and Sync copies written into synced. Directory flushes and CommitMetadata make
 * current entries durable; CutPower rewrites the disk from the durable state.
 */
#include "tests/support/FaultInjectionFileSystem.h"

#include "platform/ForeignFiles.h"
#include "platform/Env.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Keys the model so that "d/./f" and "d/f" reach the same entry.
std::string Normalised(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// Gives the directory that MakeEntriesDurable compares keys against, e.g. "/d/f.txt" gives "/d".
std::string DirectoryOf(const std::string& normalisedPath) { return fs::path(normalisedPath).parent_path().string(); }

// Returns nullptr for a missing path or anything but a regular file; symlink_status does not
// follow links, so a symlink counts as no file. The stat error is ignored.
std::shared_ptr<std::string> ContentFound(const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A write that fails on a real disk may have put some of its bytes down first.
std::size_t TornLength(std::size_t size) { return size > 1 ? size / 2 : 0; }

} // namespace

class FaultInjectionReadableFile final : public platform::ReadableFile {
public:
    FaultInjectionReadableFile(FaultInjectionFileSystem& owner, std::unique_ptr<platform::ReadableFile> real)
        : m_owner(owner), m_real(std::move(real))
    {
    }
    std::uint64_t Size() const override { return m_real->Size(); }
    // got is cleared first so that an injected failure reports no bytes read. The lock is held
    // across the real read, so reads are serialised with every other counted operation.
    bool Read(char* buffer, std::size_t size, std::size_t& got) override
    {
        const std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        got = 0;
        if (m_owner.CountAndFail()) {
            errno = EIO;
            return false;
        }
        return m_real->Read(buffer, size, got);
    }

private:
    FaultInjectionFileSystem& m_owner;
    std::unique_ptr<platform::ReadableFile> m_real;
};

class FaultInjectionWritableFile final : public platform::WritableFile {
public:
    using Content = FaultInjectionFileSystem::Content;

    FaultInjectionWritableFile(FaultInjectionFileSystem& owner, std::unique_ptr<platform::WritableFile> real,
                               std::shared_ptr<Content> content)
        : m_owner(owner), m_real(std::move(real)), m_content(std::move(content))
    {
    }
    const std::string& Path() const override { return m_real->Path(); }

    // An injected failure still puts down a torn prefix, e.g. 10 bytes write 5, before reporting
    // EIO. Under DiskFull with 3 bytes left, a 10-byte append writes 3 and fails with ENOSPC.
    // Every later append then writes 0 bytes, which WriteThrough accepts, and fails the same way.
    bool Append(const char* data, std::size_t size) override
    {
        const std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        if (m_owner.CountAndFail()) {
            WriteThrough(data, TornLength(size));
            errno = EIO;
            return false;
        }
        const std::size_t allowed = m_owner.AppendAllowance(size);
        if (!WriteThrough(data, allowed))
            return false;
        if (allowed < size) {
            errno = ENOSPC;
            return false;
        }
        return true;
    }

    // Promises nothing, so it changes nothing in the model.
    void StartWriteBack() override { m_real->StartWriteBack(); }
    // Neither write-back call is counted or failed.
    void FinishWriteBack() override { m_real->FinishWriteBack(); }

    // synced takes written only after the real sync succeeds. A failed sync leaves the older
    // synced content, which is what CutPower restores.
    bool Sync() override
    {
        const std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        if (m_owner.CountAndFail()) {
            errno = EIO;
            return false;
        }
        if (!m_real->Sync())
            return false;
        m_content->synced = m_content->written;
        return true;
    }

    // The real Close runs even when this call is picked to fail. The result is false if either the
    // real close or the injected fault fails.
    bool Close() override
    {
        const std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        const bool fails = m_owner.CountAndFail();
        // A close that reports an error has closed the file all the same.
        const bool closed = m_real->Close();
        if (fails)
            errno = EIO;
        return closed && !fails;
    }

private:
    // Mirrors each successful real append into written at m_position, growing it when needed. For
    // example, with written of size 8, position 6 and 4 bytes, written grows to 10. After
    // OpenInPlace written is already finalSize long, so writes overwrite it from offset 0.
    bool WriteThrough(const char* data, std::size_t size)
    {
        if (size == 0)
            return true;
        if (!m_real->Append(data, size))
            return false;
        std::string& written = m_content->written;
        if (written.size() < m_position + size)
            written.resize(m_position + size);
        written.replace(m_position, size, data, size);
        m_position += size;
        return true;
    }

    FaultInjectionFileSystem& m_owner;
    std::unique_ptr<platform::WritableFile> m_real;
    std::shared_ptr<Content> m_content;
    // Starts at 0 even when written already holds content, so writes always begin at the file's
    // start.
    std::size_t m_position = 0;
};

FaultInjectionFileSystem::FaultInjectionFileSystem() : FaultInjectionFileSystem(platform::Env::Current().Files()) {}

FaultInjectionFileSystem::FaultInjectionFileSystem(platform::FileSystem& target) : FileSystemWrapper(target) {}

// Callers hold m_mutex. Resetting the count makes the operation number relative to this arming
// call.
void FaultInjectionFileSystem::ArmLocked(Fault fault, int operation)
{
    m_fault = fault;
    m_failAt = operation;
    m_operations = 0;
}

void FaultInjectionFileSystem::UseModel(Model model)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_model = model;
}

void FaultInjectionFileSystem::FailOnceAt(int operation)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ArmLocked(Fault::Once, operation);
}

void FaultInjectionFileSystem::FailFrom(int operation)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ArmLocked(Fault::From, operation);
}

void FaultInjectionFileSystem::DiskFullFromByte(std::uint64_t bytes)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Operation 0 keeps CountAndFail from firing, so only AppendAllowance limits the writes.
    ArmLocked(Fault::DiskFull, 0);
    m_bytesLeft = bytes;
}

void FaultInjectionFileSystem::StopFailing()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The count and m_bytesLeft are left as they are; only the fault kind is cleared.
    m_fault = Fault::None;
}

int FaultInjectionFileSystem::Operations() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_operations;
}

// The count rises even with no fault armed. With Once at 3, only the third operation fails. With
// From at 3, the third and every later one fail. Once at 0 never fires because counting starts at
// 1, and From needs failAt > 0.
bool FaultInjectionFileSystem::CountAndFail()
{
    ++m_operations;
    return (m_fault == Fault::Once && m_operations == m_failAt)
        || (m_fault == Fault::From && m_failAt > 0 && m_operations >= m_failAt);
}

std::size_t FaultInjectionFileSystem::AppendAllowance(std::size_t size)
{
    if (m_fault != Fault::DiskFull)
        return size;
    // For example, 5 bytes left and an 8-byte append allow 5 and leave 0.
    const std::size_t allowed = m_bytesLeft < size ? static_cast<std::size_t>(m_bytesLeft) : size;
    m_bytesLeft -= allowed;
    return allowed;
}

// The first meeting records the disk's bytes as both written and synced, and the same Content as
// both durable and current. A missing file gives nullptr for both.
FaultInjectionFileSystem::Entry& FaultInjectionFileSystem::Touch(const std::string& path)
{
    const std::string key = Normalised(path);
    auto found = m_entries.find(key);
    if (found != m_entries.end())
        return found->second;
    std::shared_ptr<Content> content;
    if (const std::shared_ptr<std::string> bytes = ContentFound(path))
        content = std::make_shared<Content>(Content{*bytes, *bytes, std::nullopt});
    return m_entries[key] = Entry{content, content};
}

// Entries whose disk bytes already equal the durable synced content are left alone. Any other
// entry's file is removed and, if the durable side holds a file, rewritten with its synced bytes.
// Clearing the map lets the next Touch take the restored disk as durable.
void FaultInjectionFileSystem::CutPower()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [path, entry] : m_entries) {
        const std::shared_ptr<std::string> onDisk = ContentFound(path);
        if (entry.durable && onDisk && *onDisk == entry.durable->synced)
            continue; // left as it is, attributes and all
        std::error_code ignored;
        // Removed first: Windows refuses to open a hidden file anew for writing.
        fs::remove(path, ignored);
        if (!entry.durable)
            continue;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(entry.durable->synced.data(), static_cast<std::streamsize>(entry.durable->synced.size()));
    }
    m_entries.clear();
}

void FaultInjectionFileSystem::ForgetUnflushed()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

// Reading changes nothing in the model, so no entry is touched.
platform::ReadStatus FaultInjectionFileSystem::OpenForReading(const std::string& path, platform::FileRole role,
                                                              std::unique_ptr<platform::ReadableFile>& file)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (CountAndFail()) {
        errno = EIO;
        return platform::ReadStatus::CannotOpen;
    }
    std::unique_ptr<platform::ReadableFile> real;
    const platform::ReadStatus status = Target().OpenForReading(path, role, real);
    if (status == platform::ReadStatus::Ok)
        file = std::make_unique<FaultInjectionReadableFile>(*this, std::move(real));
    return status;
}

// The entry is keyed by the real file's path, not by target. On a new key, operator[] creates both
// pointers null, so durable stays null until the directory is flushed.
std::unique_ptr<platform::WritableFile> FaultInjectionFileSystem::CreateBeside(const std::string& target,
                                                                               platform::FileRole role,
                                                                               platform::FileVisibility visibility)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (CountAndFail()) {
        errno = EIO;
        return nullptr;
    }
    std::unique_ptr<platform::WritableFile> real = Target().CreateBeside(target, role, visibility);
    if (!real)
        return nullptr;
    // A new name: nothing of it is durable before its directory is flushed.
    auto content = std::make_shared<Content>();
    Entry& entry = m_entries[Normalised(real->Path())];
    entry.current = content;
    return std::make_unique<FaultInjectionWritableFile>(*this, std::move(real), std::move(content));
}

platform::RenameResult FaultInjectionFileSystem::RenameOver(const std::string& from, const std::string& target)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (CountAndFail()) {
        errno = EIO;
        return platform::RenameResult::Failed;
    }
    // Both names are touched before the real rename, so their prior disk state is recorded as
    // durable.
    Entry& source = Touch(from);
    Entry& destination = Touch(target);
    const platform::RenameResult result = Target().RenameOver(from, target);
    if (result == platform::RenameResult::Renamed) {
        // The written content at the moment of the rename is carried only when the destination
        // held a file, under RenameCarriesData.
        if (m_model == Model::RenameCarriesData && destination.current && source.current)
            source.current->carried = source.current->written;
        destination.current = source.current;
        source.current = nullptr;
    }
    return result;
}

// For each entry in the directory, carried content becomes synced before current turns durable, so
// data carried by a rename becomes durable along with it. Entries left with no file are erased,
// since the disk also has none.
void FaultInjectionFileSystem::MakeEntriesDurable(const std::string* directory)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (directory == nullptr || DirectoryOf(it->first) == *directory) {
            Entry& entry = it->second;
            if (entry.current && entry.current->carried) {
                entry.current->synced = *entry.current->carried;
                entry.current->carried.reset();
            }
            entry.durable = entry.current;
            // A name that is gone for good needs no memory.
            if (!entry.durable) {
                it = m_entries.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void FaultInjectionFileSystem::CommitMetadata()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    MakeEntriesDurable(nullptr);
}

bool FaultInjectionFileSystem::FlushDirectoryOf(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (CountAndFail()) {
        errno = EIO;
        return false;
    }
    if (!Target().FlushDirectoryOf(path))
        return false;
    // The key's parent is compared, so flushing for "/d/f" makes every entry under "/d" durable.
    const std::string directory = DirectoryOf(Normalised(path));
    MakeEntriesDurable(&directory);
    return true;
}

bool FaultInjectionFileSystem::RemoveFile(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (CountAndFail()) {
        errno = EIO;
        return false;
    }
    // Touching before the removal keeps the old content as durable, so CutPower can bring the file
    // back.
    Entry& entry = Touch(path);
    if (!Target().RemoveFile(path))
        return false;
    entry.current = nullptr;
    return true;
}

platform::SetAsideResult FaultInjectionFileSystem::SetAsideIfForeign(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Entry& source = Touch(path);
    // Both names are touched so that a move aside can be undone by CutPower like a rename.
    Entry& destination = Touch(platform::ForeignNameOf(path));
    const platform::SetAsideResult result = Target().SetAsideIfForeign(path);
    if (result == platform::SetAsideResult::SetAside) {
        destination.current = source.current;
        source.current = nullptr;
    }
    return result;
}

void FaultInjectionFileSystem::DiscardTemporary(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = Touch(path);
    Target().DiscardTemporary(path);
    std::error_code error;
    // The model drops the file only if the target's clean-up actually left nothing at the path.
    if (!fs::exists(fs::symlink_status(path, error)))
        entry.current = nullptr;
}

std::unique_ptr<platform::WritableFile> FaultInjectionFileSystem::OpenInPlace(const std::string& path,
                                                                              std::uint64_t finalSize)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (CountAndFail()) {
        errno = EIO;
        return nullptr;
    }
    Entry& entry = Touch(path);
    std::unique_ptr<platform::WritableFile> real = Target().OpenInPlace(path, finalSize);
    if (!real)
        return nullptr;
    if (!entry.current)
        entry.current = std::make_shared<Content>();
    // Resizing truncates written or pads it with zero bytes to finalSize. synced keeps its old
    // content until the writer's Sync succeeds.
    entry.current->written.resize(static_cast<std::size_t>(finalSize));
    return std::make_unique<FaultInjectionWritableFile>(*this, std::move(real), entry.current);
}

} // namespace testsupport
