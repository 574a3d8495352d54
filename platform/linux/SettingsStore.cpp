#include "platform/SettingsStore.h"

#include "platform/Files.h"
#include "platform/LeftoverTemporaries.h"
#include "platform/SettingsLocation.h"
#include "platform/linux/PathWalk.h"
#include "platform/linux/RegistryText.h"
#include "platform/linux/TextEncoding.h"

#include <cstring>
#include <utility>

namespace platform {
namespace {

enum class LoadResult { Read, Missing, Failed };

// Far above any settings file; a larger one is not read, and never rewritten from a part.
constexpr std::size_t kLargestStore = 32u << 20;

// A file that cannot be read whole, or not as text, is a failure: never a store to start
// afresh over. The file is reached as a shared file: through links only root or this
// account made, on the way as at its name.
LoadResult LoadStore(const std::string& path, DecodedText& store)
{
    std::string bytes;
    switch (ReadWholeFile(SettingsFileSystem(), path, FileRole::Shared, bytes, kLargestStore + 1)) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Missing:
        return LoadResult::Missing;
    case ReadStatus::CannotOpen:
    case ReadStatus::ReadFailed:
        return LoadResult::Failed;
    }
    auto decoded = bytes.size() <= kLargestStore ? DecodeText(bytes) : std::nullopt;
    if (!decoded)
        return LoadResult::Failed;
    store = std::move(*decoded);
    return LoadResult::Read;
}

// A reader, a crash or a power cut sees the old store or the new one, never a torn one. The
// file keeps the encoding it was found in, and its owner, group and mode: a start by hand as
// root must leave it readable by the service's account. A missing folder is made on the way,
// which follows no link that another account could have planted.
bool ReplaceStore(const std::string& path, const RegistryText& text, TextEncoding encoding)
{
    const auto content = EncodeText(text.Content(), encoding);
    if (!content)
        return false;
    PlaceOfName place;
    if (OpenDirectoryOf(path, place, MissingDirectories::Create) != WalkResult::Reached)
        return false;
    return ReplaceFileDurably(SettingsFileSystem(), path, FileRole::Shared, *content);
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

StoreValueShape LookUpStoreValue(const std::string& keyPath, const std::string& name)
{
    DecodedText store;
    if (LoadStore(SettingsFilePath(), store) != LoadResult::Read)
        return {};
    const RegistryText text(store.text);
    if (const auto value = text.FindValue(keyPath, name))
        return {StoreValueShape::Kind::Present, value->type, static_cast<std::uint32_t>(value->data.size())};
    if (text.HasEntry(keyPath, name))
        return {StoreValueShape::Kind::NotUnderstood};
    return {};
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

std::size_t RemoveLeftoverStoreTemporaries()
{
    return RemoveLeftoverTemporaries(SettingsFileSystem(), SettingsFilePath(), FileRole::Shared,
                                     LeftoverEntries::FilesOnly);
}

} // namespace platform
