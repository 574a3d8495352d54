#pragma once
// The persistent service-life data set of the one robot and cabinet this system serves:
// one data block in memory, the paths of the three binary files that hold copies of it and
// of the exchange history, and the serial texts of the controller now connected.
//
// The serial texts describe who is connected now and are set from outside at every poll;
// the serial fields inside Block record whom the stored data belongs to.
//
// Its update policy (when a set is stored, committed, taken up or begun anew) is carried out
// by the steps of dataset/UpdatePolicy.h, which the members below call. The files written
// from the set for others (the export, the exchange history) are written by the layer above,
// from Block: the set only hands the exchanges it reveals to the history
// its owner gives it.

#include "dataset/ExchangeHistory.h"
#include "dataset/Records.h"

#include <string>

class CDurDataSet {
public:
    // A set begun now with empty texts and paths.
    CDurDataSet();
    // A set begun now for the given texts and paths; the scratch sets of the update policy
    // are built this way from the owning set's texts and paths.
    CDurDataSet(std::string robotText, std::string cabinetText, std::string dataPath, std::string backupPath,
                std::string tempPath, std::string historyPath);
    virtual ~CDurDataSet() = default;

    CDurDataSet(const CDurDataSet&) = default;
    CDurDataSet& operator=(const CDurDataSet&) = default;

    // Sets paths and texts and begins a new block: all zero, Started = now, the serial
    // fields from the texts (cut to 49 characters).
    void Init(std::string robotText, std::string cabinetText, std::string dataPath, std::string backupPath,
              std::string tempPath, std::string historyPath);

    // The texts of the controller now connected; Block is not touched.
    void SetSerials(std::string robotText, std::string cabinetText);

    void MarkStarted();      // Started = now
    void MarkConsolidated(); // Consolidated = now

    // All 1,954 bytes of the other set's block; paths and texts stay.
    void CopyBlockFrom(const CDurDataSet& other);

    // --- Update policy: a set lives in the temporary file while it is young and is
    // committed to the backup and data file once it is older than the probation period.

    // A set is young while at most this many seconds have passed since Started.
    static constexpr std::uint32_t kProbationSeconds = 172800;
    bool IsYoung() const;

    // part "Robot" or "Cabinet": when the connected part differs from the one the block
    // belongs to, takes up the returning part's stored block or begins a new set. Does
    // nothing while the connected part's serial text is empty (identity not yet known).
    void CheckIdentity(const std::string& part);
    // Saves a young set to the temporary file; commits an old one to backup and data file,
    // recording the exchanges a set that has just come of age reveals. True when the set as
    // it is now is kept in a file that a start takes it up from; false when no file could
    // take it (a full disk, a file system gone read-only), and the set lives in memory only.
    bool StoreAndCommit();
    // True when CheckIdentity would take up another set: a connected part is known and is
    // not the one the block belongs to.
    bool IdentityChanges() const;
    // At start, before the set in memory is the one the system works on (no Reconcile or
    // StoreAndCommit yet), it takes the set up from the temporary, data or backup file, or
    // begins the first set when none holds one. Afterwards it only checks the identity of
    // each part whose serial Block holds (CheckIdentity), as it also does before and after
    // taking the set up: the files never take back the set the system works on, as a save
    // that failed leaves the newer data in memory and the next store writes it.
    void Reconcile();

    using HistoryResult = ExchangeHistory::Result;
    // The history the commit records exchanges into; not owned. Copies of the set share it;
    // a set without one finds no history to add to (HistoryResult::Unavailable).
    void SetExchangeHistory(ExchangeHistory* history) { m_history = history; }
    // Records one exchange of this set (Block, HistoryPath) in the history; see
    // ExchangeHistory::Record.
    HistoryResult RecordExchange(const std::string& section, const std::string& component,
                                 const std::string& serialNumber);

    // Replaces the file at path with Block, atomically and durably: afterwards the file
    // holds exactly the 1,954 bytes of Block, or, when false is returned, what it held
    // before (or nothing, if it did not exist).
    bool Save(const std::string& path) const;
    // Saves Block as Save does to first, then to second, with one flush of their directory
    // for both renames. Returns how many of them, first first, now hold Block durably; a file
    // not counted holds what it held before.
    int SaveInOrder(const std::string& first, const std::string& second) const;

    // What loading a file gave.
    enum class LoadResult {
        Loaded,     // Block holds the file's block
        Absent,     // no such file, not a regular file, or not a plausible block of exactly
                    // one block's size: it counts as missing
        Unreadable, // there, but it could not be read now; it may read later
    };
    // Takes the file's block into Block when the file is exactly one plausible block long;
    // otherwise Block stays, except that a read that fails part-way begins a new block (Init
    // with this set's own texts and paths).
    LoadResult LoadFrom(const std::string& path);
    bool Load(const std::string& path) { return LoadFrom(path) == LoadResult::Loaded; }

    DataSetBlock Block{};
    std::string DataPath;
    std::string BackupPath;
    std::string TempPath;
    std::string HistoryPath;
    std::string RobotSerialText;
    std::string CabinetSerialText;

private:
    // Block is the set the system works on (taken up at start, or stored since): newer than
    // or equal to every copy in the files.
    bool m_blockIsCurrent = false;
    ExchangeHistory* m_history = nullptr;
};
