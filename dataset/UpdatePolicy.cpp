#include "dataset/UpdatePolicy.h"

#include "dataset/Merge.h"
#include "dataset/StoreStamp.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace update_policy {

namespace {

using LoadResult = CDurDataSet::LoadResult;
using HistoryResult = CDurDataSet::HistoryResult;

// The sections and components of the exchange history.
const std::string kRobot = "Robot";
const std::string kCabinet = "Cabinet";
const std::string kNetworkAdapter = "Network Adapter";
const std::string kIob3 = "IOB3";

// Times are compared as the unsigned 32-bit values the files carry, so that a Started
// later than now counts as long ago rather than as negative age.
std::uint32_t Unsigned(std::int32_t seconds) { return static_cast<std::uint32_t>(seconds); }

CDurDataSet ScratchOf(const CDurDataSet& owner)
{
    return CDurDataSet(owner.RobotSerialText, owner.CabinetSerialText, owner.DataPath, owner.BackupPath,
                       owner.TempPath, owner.HistoryPath);
}

void BeginNewSet(CDurDataSet& set)
{
    set.Init(set.RobotSerialText, set.CabinetSerialText, set.DataPath, set.BackupPath, set.TempPath,
             set.HistoryPath);
}

std::string StoredSerial(const DataSetBlock& block, const std::string& part)
{
    return part == kRobotPart ? SerialFieldText(block.RobotSerial) : SerialFieldText(block.CabinetSerial);
}

std::string ConnectedSerial(const CDurDataSet& set, const std::string& part)
{
    return part == kRobotPart ? set.RobotSerialText : set.CabinetSerialText;
}

bool SameRobot(const DataSetBlock& a, const DataSetBlock& b)
{
    return SerialFieldText(a.RobotSerial) == SerialFieldText(b.RobotSerial);
}

bool IsNewerCopy(const DataSetBlock& candidate, const DataSetBlock& than)
{
    return SameDataSet(candidate, than) && ReadStoreStamp(candidate).Generation > ReadStoreStamp(than).Generation;
}

// Each store of a set counts one generation up before anything is written.
void NextGeneration(DataSetBlock& block)
{
    StoreStamp stamp = ReadStoreStamp(block);
    ++stamp.Generation;
    WriteStoreStamp(block, stamp);
}

// Adds the totals of an earlier set (the counters, never the identity) to this block, once:
// a commit that is tried again finds the earlier set in the stamp and adds nothing.
void CarryTotalsOnce(DataSetBlock& into, const DataSetBlock& from)
{
    StoreStamp stamp = ReadStoreStamp(into);
    if (stamp.HasCarried(from))
        return;
    MergeSystem(into.System, from.System);
    for (int axis = 0; axis < kAxisCount; ++axis)
        MergeAxis(into.Axes[axis], from.Axes[axis]);
    stamp.CarriedStarted = from.Started;
    stamp.CarriedConsolidated = from.Consolidated;
    WriteStoreStamp(into, stamp);
}

// The committed data into scratch: the data file, else the backup; of two copies of the same
// set the newer (a commit cut short between the two). False when neither loads.
bool LoadCommitted(const CDurDataSet& owner, CDurDataSet& scratch)
{
    const bool haveData = scratch.Load(owner.DataPath);
    CDurDataSet backup = ScratchOf(owner);
    const bool haveBackup = backup.Load(owner.BackupPath);
    if (haveBackup && (!haveData || IsNewerCopy(backup.Block, scratch.Block)))
        scratch.CopyBlockFrom(backup);
    return haveData || haveBackup;
}

// The block of a set found in the temporary file becomes the newest copy of that set that
// the data file or the backup holds, if either holds one at least as new: a copy in those
// files was written after the temporary one (files of earlier versions count no generations).
void TakeNewestCopy(CDurDataSet& set)
{
    for (const std::string* path : {&set.DataPath, &set.BackupPath}) {
        CDurDataSet copy = ScratchOf(set);
        if (copy.Load(*path) && SameDataSet(copy.Block, set.Block) &&
            ReadStoreStamp(copy.Block).Generation >= ReadStoreStamp(set.Block).Generation)
            set.CopyBlockFrom(copy);
    }
}

// --- Exchange detection

struct Exchange {
    std::string section;
    std::string component;
    std::string serialNumber;
};

struct SplitText {
    std::string head;
    std::string tail;
};

// Splits at position k; the character at k belongs to neither half.
SplitText SplitAt(const std::string& text, std::size_t k)
{
    return {text.substr(0, k), k < text.size() ? text.substr(k + 1) : std::string()};
}

// The text before the first "#" names the network adapter, the text after it the IOB3
// component; a change on one side only is the exchange of that component.
void AddCabinetExchanges(std::vector<Exchange>& exchanges, const std::string& oldText, const std::string& newText)
{
    if (oldText == newText)
        return;
    const std::size_t k = oldText.find('#');
    if (k == std::string::npos || k == 0) {
        exchanges.push_back({kCabinet, kCabinet, newText});
        return;
    }
    const SplitText before = SplitAt(oldText, k);
    const SplitText after = SplitAt(newText, k);
    const bool headChanged = before.head != after.head;
    const bool tailChanged = before.tail != after.tail;
    if (headChanged && tailChanged) {
        exchanges.push_back({kCabinet, kCabinet, newText});
        return;
    }
    if (headChanged)
        exchanges.push_back({kCabinet, kNetworkAdapter, after.head});
    if (tailChanged)
        exchanges.push_back({kCabinet, kIob3, after.tail});
}

// What a set of the given robot and cabinet replaces when it is committed over `replaced`.
std::vector<Exchange> ExchangesAgainst(const DataSetBlock& replaced, const std::string& robot,
                                       const std::string& cabinet)
{
    std::vector<Exchange> exchanges;
    if (SerialFieldText(replaced.RobotSerial) != robot)
        exchanges.push_back({kRobot, kRobot, robot});
    AddCabinetExchanges(exchanges, SerialFieldText(replaced.CabinetSerial), cabinet);
    return exchanges;
}

// The committed set that set replaces: the data file's, else the backup's, passing over
// copies of set itself (a commit cut short may already have put it into one of them).
// Unreadable when a file that is there cannot be read now: the comparison waits for it.
LoadResult LoadReplacedSet(const CDurDataSet& set, CDurDataSet& replaced)
{
    for (const std::string* path : {&set.DataPath, &set.BackupPath}) {
        const LoadResult result = replaced.LoadFrom(*path);
        if (result == LoadResult::Unreadable)
            return result;
        if (result == LoadResult::Loaded && !SameDataSet(replaced.Block, set.Block))
            return result;
    }
    return LoadResult::Absent;
}

// Records the exchanges that the coming of age of set reveals, judged by whom the set itself
// belongs to (at start the connected texts may not be known yet); a set of unknown
// equipment reveals nothing. False when they could not all be recorded now.
bool RecordExchangesOnce(CDurDataSet& set)
{
    StoreStamp stamp = ReadStoreStamp(set.Block);
    if (stamp.ExchangesRecorded)
        return true;
    const std::string robot = SerialFieldText(set.Block.RobotSerial);
    if (!robot.empty()) {
        CDurDataSet replaced = ScratchOf(set);
        const LoadResult found = LoadReplacedSet(set, replaced);
        if (found == LoadResult::Unreadable)
            return false;
        if (found == LoadResult::Loaded) {
            const std::string cabinet = SerialFieldText(set.Block.CabinetSerial);
            for (const Exchange& exchange : ExchangesAgainst(replaced.Block, robot, cabinet))
                if (set.RecordExchange(exchange.section, exchange.component, exchange.serialNumber) ==
                    HistoryResult::Failed)
                    return false;
        }
    }
    stamp.ExchangesRecorded = true;
    WriteStoreStamp(set.Block, stamp);
    return true;
}

// The backup still holding an earlier robot's set that was consolidated before this set
// began: its totals go on in this one. Where the backup is not a data set at all, the data
// file holds the earlier set. False when a file that is there cannot be read now.
bool CarryEarlierTotals(CDurDataSet& set)
{
    CDurDataSet earlier = ScratchOf(set);
    LoadResult result = earlier.LoadFrom(set.BackupPath);
    if (result == LoadResult::Absent)
        result = earlier.LoadFrom(set.DataPath);
    if (result != LoadResult::Loaded)
        return result == LoadResult::Absent;
    if (!SameRobot(earlier.Block, set.Block) && Unsigned(earlier.Block.Consolidated) <= Unsigned(set.Block.Started))
        CarryTotalsOnce(set.Block, earlier.Block);
    return true;
}

// --- Storing

// Each storing step answers whether the set as it is now is kept: some file holds this
// generation of it, so that a start takes it up again (the newest copy wins).

// Backup first, then the data file; the temporary file goes only once both hold the set.
// Where the data file cannot take it, the set is parked; a backup that took it keeps it too.
// Both copies are on the disk before either is renamed into place, and one directory flush
// makes both renames durable: a power cut before it leaves the copies of the previous store,
// one after it this store in both.
bool SaveCommitted(CDurDataSet& set)
{
    NextGeneration(set.Block);
    const int kept = set.SaveInOrder(set.BackupPath, set.DataPath);
    if (kept < 2)
        return set.Save(set.TempPath) || kept == 1;
    // A temporary file is now either an earlier copy of this set or the set of a part that
    // was connected only for a short while; neither may be taken up again. Removing a file
    // that is not there fails harmlessly; a removal that fails is tried at the next store.
    platform::RemoveFile(set.TempPath, platform::FileRole::Own);
    return true;
}

} // namespace

bool Park(CDurDataSet& set)
{
    NextGeneration(set.Block);
    return set.Save(set.TempPath);
}

bool Commit(CDurDataSet& set)
{
    if (!RecordExchangesOnce(set) || !CarryEarlierTotals(set))
        return Park(set);
    return SaveCommitted(set);
}

// --- Identity

bool ConnectedPartDiffers(const CDurDataSet& set, const std::string& part)
{
    const std::string connected = ConnectedSerial(set, part);
    return !connected.empty() && connected != StoredSerial(set.Block, part);
}

void TakeUpSetOfConnectedPart(CDurDataSet& set, const std::string& part)
{
    // Asked of the committed files first, so that a temporary file that cannot be read just
    // now does not make a returning robot start over.
    CDurDataSet reference = ScratchOf(set);
    if (!LoadCommitted(set, reference) && !reference.Load(set.TempPath)) {
        BeginNewSet(set);
        return;
    }
    if (StoredSerial(reference.Block, part) == ConnectedSerial(set, part))
        set.CopyBlockFrom(reference);
    else
        BeginNewSet(set);
}

void CheckIdentityOfStoredParts(CDurDataSet& set)
{
    if (set.Block.RobotSerial[0] != '\0')
        set.CheckIdentity(kRobotPart);
    if (set.Block.CabinetSerial[0] != '\0')
        set.CheckIdentity(kCabinetPart);
}

// --- Taking the set up at start. Each step returns true when its file decided the block.

namespace {

// A young temporary file is the set; an old one came of age without a complete commit (the
// system was not running, or a commit was cut short) and is committed here. A commit cut
// short may have left a newer copy of the set in the backup or the data file.
bool TakeUpTemporaryFile(CDurDataSet& set)
{
    CDurDataSet temporary = ScratchOf(set);
    if (!temporary.Load(set.TempPath))
        return false;
    set.CopyBlockFrom(temporary);
    TakeNewestCopy(set);
    if (set.IsYoung())
        return true;
    set.MarkConsolidated();
    Commit(set);
    return true;
}

// Data file and backup belong to different robots: carry the backup's totals when it was
// consolidated before the data file's set began, else keep whichever covers the longer span.
void SettleDisagreement(CDurDataSet& data, const CDurDataSet& backup)
{
    const DataSetBlock& d = data.Block;
    const DataSetBlock& b = backup.Block;
    if (Unsigned(b.Consolidated) <= Unsigned(d.Started)) {
        CarryTotalsOnce(data.Block, b);
        return;
    }
    const std::uint32_t dataSpan = Unsigned(d.Consolidated) - Unsigned(d.Started);
    const std::uint32_t backupSpan = Unsigned(b.Consolidated) - Unsigned(b.Started);
    if (dataSpan > backupSpan)
        return;
    data.CopyBlockFrom(backup);
}

bool TakeUpDataFile(CDurDataSet& set)
{
    CDurDataSet data = ScratchOf(set);
    if (!data.Load(set.DataPath))
        return false;
    CDurDataSet backup = ScratchOf(set);
    if (!backup.Load(set.BackupPath)) {
        // The data file alone is still the committed set. Leaving the start block in place
        // would let a new set begin and, two days later, overwrite these totals.
        set.CopyBlockFrom(data);
        return true;
    }
    if (SameRobot(data.Block, backup.Block)) {
        set.CopyBlockFrom(IsNewerCopy(backup.Block, data.Block) ? backup : data);
        return true;
    }
    SettleDisagreement(data, backup);
    data.MarkConsolidated();
    set.CopyBlockFrom(data);
    SaveCommitted(set);
    return true;
}

bool TakeUpBackupFile(CDurDataSet& set)
{
    CDurDataSet backup = ScratchOf(set);
    if (!backup.Load(set.BackupPath))
        return false;
    set.CopyBlockFrom(backup);
    SaveCommitted(set);
    return true;
}

void BeginFirstSet(CDurDataSet& set)
{
    CDurDataSet fresh = ScratchOf(set);
    fresh.MarkConsolidated();
    set.CopyBlockFrom(fresh);
    Park(set);
}

} // namespace

void TakeUpSetFromFiles(CDurDataSet& set)
{
    if (!TakeUpTemporaryFile(set) && !TakeUpDataFile(set) && !TakeUpBackupFile(set))
        BeginFirstSet(set);
}

} // namespace update_policy
