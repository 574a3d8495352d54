#include "dataset/DurDataSet.h"

#include "dataset/BlockChecks.h"
#include "dataset/UpdatePolicy.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <cstdint>
#include <cstring>
#include <utility>

CDurDataSet::CDurDataSet() : CDurDataSet({}, {}, {}, {}, {}, {}) {}

CDurDataSet::CDurDataSet(std::string robotText, std::string cabinetText, std::string dataPath,
                         std::string backupPath, std::string tempPath, std::string historyPath)
{
    Block.Reset({}, {});
    Init(std::move(robotText), std::move(cabinetText), std::move(dataPath), std::move(backupPath),
         std::move(tempPath), std::move(historyPath));
}

void CDurDataSet::Init(std::string robotText, std::string cabinetText, std::string dataPath,
                       std::string backupPath, std::string tempPath, std::string historyPath)
{
    DataPath = std::move(dataPath);
    BackupPath = std::move(backupPath);
    TempPath = std::move(tempPath);
    HistoryPath = std::move(historyPath);
    SetSerials(std::move(robotText), std::move(cabinetText));
    Block = DataSetBlock{};
    Block.Reset(RobotSerialText, CabinetSerialText);
}

void CDurDataSet::SetSerials(std::string robotText, std::string cabinetText)
{
    RobotSerialText = std::move(robotText);
    CabinetSerialText = std::move(cabinetText);
}

void CDurDataSet::MarkStarted() { Block.Started = platform::CurrentTime(); }

void CDurDataSet::MarkConsolidated() { Block.Consolidated = platform::CurrentTime(); }

void CDurDataSet::CopyBlockFrom(const CDurDataSet& other) { Block = other.Block; }

bool CDurDataSet::IsYoung() const
{
    // Unsigned, as the files carry the times, so that a Started later than now counts as long
    // ago rather than as a negative age.
    const std::uint32_t age =
        static_cast<std::uint32_t>(platform::CurrentTime()) - static_cast<std::uint32_t>(Block.Started);
    return age <= kProbationSeconds;
}

void CDurDataSet::CheckIdentity(const std::string& part)
{
    if (part != update_policy::kRobotPart && part != update_policy::kCabinetPart)
        return;
    if (update_policy::ConnectedPartDiffers(*this, part))
        update_policy::TakeUpSetOfConnectedPart(*this, part);
}

bool CDurDataSet::StoreAndCommit()
{
    m_blockIsCurrent = true;
    return IsYoung() ? update_policy::Park(*this) : update_policy::Commit(*this);
}

bool CDurDataSet::IdentityChanges() const
{
    return update_policy::ConnectedPartDiffers(*this, update_policy::kRobotPart) ||
        update_policy::ConnectedPartDiffers(*this, update_policy::kCabinetPart);
}

void CDurDataSet::Reconcile()
{
    update_policy::CheckIdentityOfStoredParts(*this);
    // Once the system works on this set, the files hold at best what it held at its last
    // store: taking the set from them again would drop what was polled since.
    if (!m_blockIsCurrent)
        update_policy::TakeUpSetFromFiles(*this);
    update_policy::CheckIdentityOfStoredParts(*this);
    m_blockIsCurrent = true;
}

CDurDataSet::HistoryResult CDurDataSet::RecordExchange(const std::string& section, const std::string& component,
                                                       const std::string& serialNumber)
{
    if (m_history == nullptr)
        return HistoryResult::Unavailable;
    return m_history->Record(HistoryPath, Block, section, component, serialNumber);
}

bool CDurDataSet::Save(const std::string& path) const
{
    // The binary files are no business of someone browsing the data directory.
    return platform::ReplaceFileDurably(path, platform::FileRole::Own, &Block, sizeof Block, platform::FileVisibility::Hidden);
}

int CDurDataSet::SaveInOrder(const std::string& first, const std::string& second) const
{
    const platform::FileReplacement copies[] = {
        {first, platform::FileRole::Own, &Block, sizeof Block, platform::FileVisibility::Hidden},
        {second, platform::FileRole::Own, &Block, sizeof Block, platform::FileVisibility::Hidden},
    };
    return static_cast<int>(platform::ReplaceFilesDurably(copies));
}

CDurDataSet::LoadResult CDurDataSet::LoadFrom(const std::string& path)
{
    std::string bytes;
    // One byte more than a block, to tell a longer file from a block.
    switch (platform::ReadWholeFile(path, platform::FileRole::Own, bytes, sizeof Block + 1)) {
    case platform::ReadStatus::Ok:
        break;
    case platform::ReadStatus::Missing:
        return LoadResult::Absent;
    case platform::ReadStatus::CannotOpen:
        return LoadResult::Unreadable;
    case platform::ReadStatus::ReadFailed:
        Init(RobotSerialText, CabinetSerialText, DataPath, BackupPath, TempPath, HistoryPath);
        return LoadResult::Unreadable;
    }
    // A file of another size, or with content the system never writes, is not taken for a
    // data set: it could replace good totals with nonsense.
    if (bytes.size() != sizeof Block)
        return LoadResult::Absent;
    DataSetBlock candidate;
    std::memcpy(&candidate, bytes.data(), sizeof candidate);
    if (!IsPlausibleBlock(candidate, platform::CurrentTime64()))
        return LoadResult::Absent;
    Block = candidate;
    return LoadResult::Loaded;
}
