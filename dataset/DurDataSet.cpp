#include "dataset/DurDataSet.h"

#include "platform/Clock.h"
#include "platform/Files.h"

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

bool CDurDataSet::Save(const std::string& path) const
{
    // The binary files are no business of someone browsing the data directory.
    return platform::ReplaceFileDurably(path, &Block, sizeof Block, platform::FileVisibility::Hidden);
}

bool CDurDataSet::Load(const std::string& path)
{
    std::string bytes;
    switch (platform::ReadWholeFile(path, bytes, sizeof Block)) {
    case platform::ReadStatus::Ok:
        break;
    case platform::ReadStatus::Missing:
    case platform::ReadStatus::CannotOpen:
        return false;
    case platform::ReadStatus::ReadFailed:
        Init(RobotSerialText, CabinetSerialText, DataPath, BackupPath, TempPath, HistoryPath);
        return false;
    }
    // A partial block is never taken over: its missing part would silently keep whatever
    // the block held before, and the update policy could then save that mix.
    if (bytes.size() < sizeof Block)
        return false;
    std::memcpy(&Block, bytes.data(), sizeof Block);
    return true;
}
