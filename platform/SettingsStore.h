#pragma once
// The settings store: keys and values under HKEY_LOCAL_MACHINE. Key paths are given below
// that root, with backslashes ("Software\\Orvanta\\VORoziver"); key paths and value names
// compare without regard to case.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Registry value types the system writes.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2; // read as it stands, never expanded
constexpr std::uint32_t kRegDword = 4;

// Copies the data of a value into destination. size holds the capacity on entry and the
// number of bytes stored on success. A string's data is its characters and a terminating
// zero. False when the key or value is missing or unreadable, or when the data is larger
// than the capacity (then nothing is stored).
bool QueryStoreValue(const std::string& keyPath, const std::string& name, void* destination,
                     std::uint32_t& size);

// What stands under a value's name, without its data: whether a value is there at all, so
// that a start fills in only what is missing and never writes over what an administrator
// wrote, however wrong.
struct StoreValueShape {
    enum class Kind {
        Missing,       // no such value or key, or the store cannot be read
        NotUnderstood, // an entry of that name whose data the store cannot read (Linux file only)
        Present,
    };
    Kind kind = Kind::Missing;
    std::uint32_t type = 0; // with Present: kRegSz, kRegDword or another registry type
    std::uint32_t size = 0; // with Present: the bytes a query copies out (a text's zero included)
};
StoreValueShape LookUpStoreValue(const std::string& keyPath, const std::string& name);

// Creates the key if it does not exist. False when the store cannot be written.
bool CreateStoreKey(const std::string& keyPath);

// Sets a value of an existing key, replacing what it held. type is kRegSz (data is the
// characters, up to the first zero byte or size) or kRegDword (size is 4). False when
// the key is missing, the type or data cannot be stored, or the store cannot be written.
bool SetStoreValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                   const void* data, std::uint32_t size);

// Removes what rewrites of the store, cut short by a kill or a power cut, left beside its
// file: regular files under the names of their temporaries, nothing else (the registry of
// Windows leaves none). Only at start, once this process holds the single-instance lock, as
// another instance's rewrite in flight would lose its temporary. Returns how many went.
std::size_t RemoveLeftoverStoreTemporaries();

} // namespace platform
