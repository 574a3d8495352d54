#pragma once
// A file system for tests that wraps another (the platform's real one, as a rule): it counts
// every primitive file operation that touches the disk, fails the ones a test names, and
// keeps a model of what a power cut would spare, so that a test can cut the power and see
// exactly what a restarted service reads. The operations that only look pass straight on.
//
// The model: for every file the layer touches, the content last synced and the content
// written; for every directory, its entries as of its last flush and as they are now.
// Files the layer has not touched count as durable as found.
//
// Two models of what a power cut spares, chosen per test:
//   Strict       only what was synced is durable: a file whose rename reached the disk keeps
//                only what was synced of it. What every file system promises; the data set's
//                files are proven against it.
//   RenameCarriesData  as Strict, but a rename over an existing file carries the renamed file's
//                data with it, as ext4 does in its default mode (data=ordered with
//                auto_da_alloc: the journal commit that makes such a rename durable waits for
//                the file's data) and btrfs: when the rename becomes durable, so does the
//                content the file had at the rename. A rename to a name that held no file, or
//                a file created and never renamed, carries nothing.
// In both, a directory's entries become durable only together: at its flush, or at a journal
// commit of the file system's own (CommitMetadata), which makes every directory's entries
// durable as they are.

#include "platform/FileSystemWrapper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class FaultInjectionFileSystem : public platform::FileSystemWrapper {
public:
    // Wraps the file functions' file system of the current environment.
    FaultInjectionFileSystem();
    explicit FaultInjectionFileSystem(platform::FileSystem& target);

    enum class Model { Strict, RenameCarriesData };
    void UseModel(Model model); // Strict until changed

    // Each arming call resets the operation count to 0 and replaces the previous fault.
    void FailOnceAt(int operation);             // 1-based
    void FailFrom(int operation);               // every operation from then on, until StopFailing
    void DiskFullFromByte(std::uint64_t bytes); // appends fail once this many more bytes were appended
    void StopFailing();                         // no fault; the count goes on
    int Operations() const;                     // counted operations since the last arming call

    // Drops everything not flushed, on the real files: unsynced content, and every create,
    // rename or remove whose directory was not flushed since. Afterwards everything on disk
    // counts as durable.
    void CutPower();
    // A journal commit the file system makes by itself (ext4: every five seconds): every
    // create, rename and remove so far becomes durable in every directory, with the data that
    // renames over existing files carry; no other unsynced data.
    void CommitMetadata();
    // Counts everything on disk now as durable, as after a CutPower, without changing a file:
    // for tests that prepare files behind the layer's back between two runs.
    void ForgetUnflushed();

    platform::ReadStatus OpenForReading(const std::string& path, platform::FileRole role,
                                        std::unique_ptr<platform::ReadableFile>& file) override;
    std::unique_ptr<platform::WritableFile> CreateBeside(const std::string& target, platform::FileRole role,
                                                         platform::FileVisibility visibility) override;
    platform::RenameResult RenameOver(const std::string& from, const std::string& target) override;
    bool FlushDirectoryOf(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    // Neither counted nor failed: the suites that sweep faults make no file of another account.
    // A file moved aside moves in the model too.
    platform::SetAsideResult SetAsideIfForeign(const std::string& path) override;
    // A failed save's clean-up: neither counted nor failed, as a test expects none to be left.
    void DiscardTemporary(const std::string& path) override;
    std::unique_ptr<platform::WritableFile> OpenInPlace(const std::string& path, std::uint64_t finalSize) override;

private:
    friend class FaultInjectionWritableFile;
    friend class FaultInjectionReadableFile;

    enum class Fault { None, Once, From, DiskFull };

    // What the layer knows of one file's content.
    struct Content {
        std::string written;
        std::string synced;
        // What a rename over an existing file carries: the content the file had then.
        std::optional<std::string> carried;
    };

    // A directory entry: the file it held at the directory's last flush and the one it holds
    // now; nullptr where there was or is no file.
    struct Entry {
        std::shared_ptr<Content> durable;
        std::shared_ptr<Content> current;
    };

    // Counts one operation; true when it is to fail. Callers hold m_mutex.
    bool CountAndFail();
    // How many of size bytes an append may write before the disk is full; all of them when
    // the disk is not made full.
    std::size_t AppendAllowance(std::size_t size);
    // The entry of path, taken as found on the disk when the layer meets it first.
    Entry& Touch(const std::string& path);
    void ArmLocked(Fault fault, int operation);
    // The entries of directory (of every directory when nullptr) become durable as they are now.
    void MakeEntriesDurable(const std::string* directory);

    mutable std::mutex m_mutex;
    Model m_model = Model::Strict;
    Fault m_fault = Fault::None;
    int m_failAt = 0;
    int m_operations = 0;
    std::uint64_t m_bytesLeft = 0;
    std::map<std::string, Entry> m_entries; // by normalised path
};

} // namespace testsupport
