// voroziver-inspect: shows what a binary data file (data, backup or temporary file) holds.

#include "tools/inspector/BlockJson.h"

#include "dataset/Records.h"
#include "platform/Files.h"

#include "ProgramVersion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Exit statuses as kUsage documents them.
constexpr int kExitOk = 0;
constexpr int kExitNotABlock = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: voroziver-inspect FILE\n"
    "       voroziver-inspect --help | --version\n"
    "\n"
    "Prints the data block in FILE (DURdat.bin, DURdat.bak or $DURtmp.bin) as one JSON\n"
    "object on standard output, every field under its export name where the export has one:\n"
    "Started, Consolidated,\n"
    "RobotSerial, CabinetSerial; ROBOT with PWUDCOT ... TES2QS, AT, OTE and MSG-R (M01..M20);\n"
    "Identity: robot serial number, adapter address and IOB3 identifier decoded from\n"
    "RobotSerial and CabinetSerial; RecordIdentity: the same fields as the stored system\n"
    "record holds them (never merged: what the set began with);\n"
    "SystemTrailerSlot; AXIS with AXIS-01 .. AXIS-06 (MRS-V, MTq-T, ..., MxT-nn, MSG-Ann),\n"
    "gear and bearing types by name (GTYPE TEIJIN, ZF94, ZF98; BTYPE BEAR-BALLROLL,\n"
    "BEAR-CROSSROLL) with their values under the export's names (TE, TEOT, TEUT, FE, AFE,\n"
    "RFE); what the export leaves out for a type, or an unknown code, under NotExported.\n"
    "\n"
    "Exit status: 0 printed; 1 the file is not a data block (unreadable, or not exactly\n"
    "1954 bytes long; the reason goes to standard error); 2 wrong arguments.\n";

// Reads at most one byte more than a block and rejects any size other than exactly
// sizeof(DataSetBlock). It then copies the bytes into a block and prints the block's JSON. Every
// failure goes to standard error with the path and returns kExitNotABlock.
int Inspect(const std::string& path)
{
    std::string bytes;
    // One byte more than a block, to tell a longer file from a block.
    switch (platform::ReadWholeFile(path, platform::FileRole::Shared, bytes, sizeof(DataSetBlock) + 1)) {
    case platform::ReadStatus::Ok:
        break;
    case platform::ReadStatus::Missing:
        std::fprintf(stderr, "voroziver-inspect: %s: not a data block: no such regular file\n", path.c_str());
        return kExitNotABlock;
    case platform::ReadStatus::CannotOpen:
        // errno still holds the system's reason: nothing after the failed open sets it.
        std::fprintf(stderr, "voroziver-inspect: %s: not a data block: cannot open the file: %s\n", path.c_str(),
                     std::strerror(errno));
        return kExitNotABlock;
    case platform::ReadStatus::ReadFailed:
        std::fprintf(stderr, "voroziver-inspect: %s: not a data block: reading the file failed\n", path.c_str());
        return kExitNotABlock;
    }
    if (bytes.size() != sizeof(DataSetBlock)) {
        // A longer file is read only up to the limit, so its size shows as block size plus one.
        // For that case the message says "more than" the block size instead of printing the read
        // count; a shorter file is reported with its real size.
        std::fprintf(stderr, "voroziver-inspect: %s: not a data block: %s%zu bytes, a data block is exactly %zu\n",
                     path.c_str(), bytes.size() > sizeof(DataSetBlock) ? "more than " : "",
                     bytes.size() > sizeof(DataSetBlock) ? sizeof(DataSetBlock) : bytes.size(),
                     sizeof(DataSetBlock));
        return kExitNotABlock;
    }
    DataSetBlock block;
    // The block is filled in the in-memory layout of DataSetBlock, byte for byte, with no
    // per-field conversion.
    std::memcpy(&block, bytes.data(), sizeof block);
    // The path as given on the command line becomes the JSON's "File" member.
    std::printf("%s\n", BlockToJson(block, path).c_str());
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // --help, -h and --version are recognised only as the sole argument.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("voroziver-inspect %s\n", kProgramVersion);
        return kExitOk;
    }
    // Any other argument count, or one argument beginning with '-', is a usage error with status
    // 2. A file whose name starts with '-' must therefore be given with a path prefix such as
    // "./".
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    return Inspect(argv[1]);
}
