/*
 * Encodes record values into fixed-size byte images. Each encoder fills a zeroed buffer of the
 * record's size by writing every field at a fixed offset, little-endian. Bytes no field covers
 * stay zero: the system reply's trailer sits in the last two of its 394 bytes, and the axis record
 * leaves everything after its message counters zero up to 228.
 */
#include "tools/simulator/SimulatedRecords.h"

#include <cstring>

namespace simulator {
namespace {

class ByteWriter {
public:
    // The buffer is zero-filled up front. at() throws std::out_of_range for any write past its end
    // instead of growing the buffer.
    explicit ByteWriter(std::size_t size) : m_bytes(size, 0) {}

    void U32(std::size_t offset, std::uint32_t value)
    {
        // Least significant byte first: 0x11223344 is written as 44 33 22 11.
        for (std::size_t i = 0; i < 4; ++i)
            m_bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // Written as its two's-complement bits, so -1 becomes FF FF FF FF.
    void I32(std::size_t offset, std::int32_t value) { U32(offset, static_cast<std::uint32_t>(value)); }
    void U16(std::size_t offset, std::uint16_t value)
    {
        m_bytes.at(offset) = static_cast<std::uint8_t>(value);
        m_bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
    }
    void F64(std::size_t offset, double value)
    {
        // memcpy copies the double's bit pattern. The low word goes first, so all eight bytes end
        // up little-endian.
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        U32(offset, static_cast<std::uint32_t>(bits));
        U32(offset + 4, static_cast<std::uint32_t>(bits >> 32));
    }
    void Bytes(std::size_t offset, const std::uint8_t* data, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            m_bytes.at(offset + i) = data[i];
    }
    // Moves the buffer out, which leaves the writer empty; it is called once, last.
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace

std::vector<std::uint8_t> EncodeSystemReply(const SystemValues& v)
{
    ByteWriter w(kSystemReplySize);
    w.I32(0, v.PWUDCOT);
    w.I32(4, v.PWUOT);
    w.I32(8, v.CT);
    w.U32(12, v.CTms);
    w.I32(16, v.MT);
    w.U32(20, v.MTms);
    w.I32(24, v.ES);
    w.I32(28, v.QS);
    w.I32(32, v.ERS);
    w.I32(36, v.ORS);
    w.I32(40, v.SCB);
    w.I32(44, v.TES2QS);
    for (std::size_t i = 0; i < v.MSG_R.size(); ++i)
        w.I32(48 + 4 * i, v.MSG_R[i]);
    w.I32(128, v.identity.robotSerialNumber);
    // The MAC bytes are copied as they stand, in array order. The IOB3 low word precedes the high
    // one.
    w.Bytes(132, v.identity.adapterMac.data(), v.identity.adapterMac.size());
    w.U32(138, v.identity.iob3Low);
    w.U32(142, v.identity.iob3High);
    w.Bytes(146, v.reserved.data(), v.reserved.size());
    w.U16(392, v.trailer);
    return w.Take();
}

std::vector<std::uint8_t> EncodeAxisRecord(const AxisValues& v)
{
    ByteWriter w(kAxisRecordSize);
    w.I32(0, v.SRVOT);
    w.I32(4, v.SRVCT);
    w.I32(8, v.MT);
    w.U32(12, v.MTms);
    w.F64(16, v.MRS_V);
    w.F64(24, v.MRS_T);
    w.F64(32, v.MRA_V);
    w.F64(40, v.MRA_T);
    w.F64(48, v.MTq_V);
    w.F64(56, v.MTq_T);
    w.F64(64, v.MTP);
    for (std::size_t i = 0; i < v.MxT.size(); ++i)
        w.F64(72 + 8 * i, v.MxT[i]);
    w.I32(96, v.GTYPE);
    // The offsets are packed, so this double starts at 100, which is not a multiple of 8. Writing
    // byte by byte keeps alignment from mattering.
    w.F64(100, v.TE);
    w.F64(108, v.TEOT);
    w.I32(116, v.BTYPE);
    w.F64(120, v.FE);
    w.F64(128, v.RFE);
    w.F64(136, v.SBD);
    w.I32(144, v.AR);
    // The counters run 4 bytes apart from offset 148.
    for (std::size_t i = 0; i < v.MSG_A.size(); ++i)
        w.I32(148 + 4 * i, v.MSG_A[i]);
    return w.Take();
}

} // namespace simulator
