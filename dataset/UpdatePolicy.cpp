// The storage policy of the data set. A set begun less than two days ago lives only in the
// temporary file, so that a robot or cabinet connected for a short while leaves no trace in
// the committed files; once older it is committed to the backup and the data file, and at
// that moment the identity of the committed data is compared with the connected equipment
// to record component exchanges.
//
// Scratch sets carry this set's texts and paths and live for one operation; they are
// saved only where a step says so.

#include "dataset/DurDataSet.h"

#include "dataset/Merge.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <cstdint>
#include <string>

namespace {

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
    return part == kRobot ? SerialFieldText(block.RobotSerial) : SerialFieldText(block.CabinetSerial);
}

std::string ConnectedSerial(const CDurDataSet& set, const std::string& part)
{
    return part == kRobot ? set.RobotSerialText : set.CabinetSerialText;
}

bool SameRobot(const DataSetBlock& a, const DataSetBlock& b)
{
    return SerialFieldText(a.RobotSerial) == SerialFieldText(b.RobotSerial);
}

// Adds the totals of an earlier set (the counters, never the identity) to this block.
void CarryTotals(DataSetBlock& into, const DataSetBlock& from)
{
    MergeSystem(into.System, from.System);
    for (int axis = 0; axis < kAxisCount; ++axis)
        MergeAxis(into.Axes[axis], from.Axes[axis]);
}

// The committed data into scratch: the data file, else the backup. False when neither loads.
bool LoadCommitted(const CDurDataSet& owner, CDurDataSet& scratch)
{
    if (scratch.Load(owner.DataPath))
        return true;
    CDurDataSet backup = ScratchOf(owner);
    if (!backup.Load(owner.BackupPath))
        return false;
    scratch.CopyBlockFrom(backup);
    return true;
}

// --- Exchange detection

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
void RecordCabinetExchange(CDurDataSet& set, const std::string& oldText)
{
    const std::string& newText = set.CabinetSerialText;
    if (oldText == newText)
        return;
    const std::size_t k = oldText.find('#');
    if (k == std::string::npos || k == 0) {
        set.RecordExchange(kCabinet, kCabinet, newText);
        return;
    }
    const SplitText before = SplitAt(oldText, k);
    const SplitText after = SplitAt(newText, k);
    const bool headChanged = before.head != after.head;
    const bool tailChanged = before.tail != after.tail;
    if (headChanged && tailChanged) {
        set.RecordExchange(kCabinet, kCabinet, newText);
        return;
    }
    if (headChanged)
        set.RecordExchange(kCabinet, kNetworkAdapter, after.head);
    if (tailChanged)
        set.RecordExchange(kCabinet, kIob3, after.tail);
}

// Compares the committed data with the connected equipment; nothing to compare when
// neither the data file nor the backup loads.
void RecordExchanges(CDurDataSet& set)
{
    CDurDataSet reference = ScratchOf(set);
    if (!LoadCommitted(set, reference))
        return;
    if (SerialFieldText(reference.Block.RobotSerial) != set.RobotSerialText)
        set.RecordExchange(kRobot, kRobot, set.RobotSerialText);
    RecordCabinetExchange(set, SerialFieldText(reference.Block.CabinetSerial));
}

// The backup still holding an earlier robot's set that was consolidated before this set
// began: its totals go on in this one.
void CarryBackupTotals(CDurDataSet& set)
{
    CDurDataSet backup = ScratchOf(set);
    if (!backup.Load(set.BackupPath) || SameRobot(backup.Block, set.Block))
        return;
    if (Unsigned(backup.Block.Consolidated) <= Unsigned(set.Block.Started))
        CarryTotals(set.Block, backup.Block);
}

// A temporary set that came of age without a complete cycle committing it: the exchanges
// it reveals, judged by whom the set itself belongs to (the connected texts may not be
// known yet at start). A set of unknown equipment reveals nothing.
void RecordExchangesOfTemporarySet(const CDurDataSet& owner, const CDurDataSet& temporary)
{
    const std::string robotText = SerialFieldText(temporary.Block.RobotSerial);
    if (robotText.empty())
        return;
    CDurDataSet comingOfAge(robotText, SerialFieldText(temporary.Block.CabinetSerial), owner.DataPath,
                            owner.BackupPath, owner.TempPath, owner.HistoryPath);
    comingOfAge.CopyBlockFrom(temporary);
    RecordExchanges(comingOfAge);
}

// --- Reconcile steps. Each returns true when its file decided the block.

void CheckStoredIdentity(CDurDataSet& set)
{
    if (set.Block.RobotSerial[0] != '\0')
        set.CheckIdentity(kRobot);
    if (set.Block.CabinetSerial[0] != '\0')
        set.CheckIdentity(kCabinet);
}

// A young temporary file is the set; an old one came of age without a complete cycle
// (the system was not running, say) and is committed here.
bool TakeUpTemporaryFile(CDurDataSet& set)
{
    CDurDataSet temporary = ScratchOf(set);
    if (!temporary.Load(set.TempPath))
        return false;
    if (temporary.IsYoung()) {
        set.CopyBlockFrom(temporary);
        return true;
    }
    // Committed here, the set must still record its exchanges: this happens when the system
    // was stopped as the set came of age, or when it came of age between the storing step
    // and this reconciliation; the storing step would then find no temporary file.
    RecordExchangesOfTemporarySet(set, temporary);
    CDurDataSet data = ScratchOf(set);
    data.CopyBlockFrom(temporary);
    data.MarkConsolidated();
    data.Save(set.DataPath);
    data.Save(set.BackupPath);
    // Only once the set is committed may its temporary file go: a crash before this point
    // finds the file again at the next start and commits it then.
    platform::RemoveFile(set.TempPath);
    set.CopyBlockFrom(data);
    return true;
}

// Data file and backup belong to different robots: carry the backup's totals when it was
// consolidated before the data file's set began, else keep whichever covers the longer span.
void SettleDisagreement(CDurDataSet& data, const CDurDataSet& backup)
{
    const DataSetBlock& d = data.Block;
    const DataSetBlock& b = backup.Block;
    if (Unsigned(b.Consolidated) <= Unsigned(d.Started)) {
        CarryTotals(data.Block, b);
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
        set.CopyBlockFrom(data);
        return true;
    }
    SettleDisagreement(data, backup);
    data.MarkConsolidated();
    data.Save(set.DataPath);
    data.Save(set.BackupPath);
    set.CopyBlockFrom(data);
    return true;
}

bool TakeUpBackupFile(CDurDataSet& set)
{
    CDurDataSet backup = ScratchOf(set);
    if (!backup.Load(set.BackupPath))
        return false;
    CDurDataSet data = ScratchOf(set);
    data.CopyBlockFrom(backup);
    data.Save(set.DataPath);
    data.Save(set.BackupPath);
    set.CopyBlockFrom(data);
    return true;
}

void BeginFirstSet(CDurDataSet& set)
{
    CDurDataSet fresh = ScratchOf(set);
    fresh.MarkConsolidated();
    fresh.Save(set.TempPath);
    set.CopyBlockFrom(fresh);
}

} // namespace

bool CDurDataSet::IsYoung() const
{
    const std::uint32_t age = Unsigned(platform::CurrentTime()) - Unsigned(Block.Started);
    return age <= kProbationSeconds;
}

void CDurDataSet::CheckIdentity(const std::string& part)
{
    if (part != kRobot && part != kCabinet)
        return;
    const std::string connected = ConnectedSerial(*this, part);
    // An identity not yet determined (controller unreachable at start) must never restart
    // the set: the stored totals stay until a poll tells who is connected.
    if (connected.empty() || connected == StoredSerial(Block, part))
        return;
    CDurDataSet temporary = ScratchOf(*this);
    if (!temporary.Load(TempPath)) {
        BeginNewSet(*this);
        return;
    }
    // A young set exists, so the stored data of a part that returns within the probation
    // are still on disk: take them up again instead of starting over.
    CDurDataSet reference = ScratchOf(*this);
    if (!LoadCommitted(*this, reference))
        reference.CopyBlockFrom(temporary);
    if (StoredSerial(reference.Block, part) == connected)
        CopyBlockFrom(reference);
    else
        BeginNewSet(*this);
}

void CDurDataSet::StoreAndCommit()
{
    if (IsYoung()) {
        Save(TempPath);
        return;
    }
    CDurDataSet temporary = ScratchOf(*this);
    const bool comingOfAge = temporary.Load(TempPath);
    if (comingOfAge)
        RecordExchanges(*this);
    CarryBackupTotals(*this);
    Save(BackupPath);
    Save(DataPath);
    // The temporary file goes last: until both committed files hold the set, a crash
    // leaves it for the next start to commit, instead of losing the set or mixing the
    // backup of one robot with the data file of another.
    if (comingOfAge)
        platform::RemoveFile(TempPath);
}

void CDurDataSet::Reconcile()
{
    CheckStoredIdentity(*this);
    if (!TakeUpTemporaryFile(*this) && !TakeUpDataFile(*this) && !TakeUpBackupFile(*this))
        BeginFirstSet(*this);
    CheckStoredIdentity(*this);
}
