#pragma once
// Lines with a chosen CRC-32. CRC-32 is affine over GF(2) in the message
// bits, so the four bytes appended to a prefix that give a wanted CRC follow
// from a 32 x 32 linear system.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::testing {

inline uint32_t Crc32Of(std::string_view Text) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(Text.data()), Text.size()));
}

// Prefix plus the four bytes that make its CRC-32 equal Target.
inline std::string ForceCrc32(std::string_view Prefix, uint32_t Target) {
    auto Crc = [&](uint32_t Tail) {
        std::string S(Prefix);
        for (int b = 0; b < 4; ++b) S.push_back(static_cast<char>((Tail >> (8 * b)) & 0xFF));
        return Crc32Of(S);
    };
    // Crc(X) = M X ^ C: column k of M is Crc(bit k) ^ C. Solve M X = Target ^ C
    // by elimination on rows kept as (32 bits of M, 1 bit of the right side).
    const uint32_t C = Crc(0);
    std::array<uint32_t, 32> Column{};
    for (int k = 0; k < 32; ++k) Column[static_cast<size_t>(k)] = Crc(1u << k) ^ C;
    std::array<uint64_t, 32> Row{};  // bits 0..31: coefficients, bit 32: right side
    const uint32_t Right = Target ^ C;
    for (int r = 0; r < 32; ++r) {
        uint64_t R = static_cast<uint64_t>((Right >> r) & 1u) << 32;
        for (int k = 0; k < 32; ++k) R |= static_cast<uint64_t>((Column[static_cast<size_t>(k)] >> r) & 1u) << k;
        Row[static_cast<size_t>(r)] = R;
    }
    for (int k = 0; k < 32; ++k) {
        int Pivot = k;
        while (Pivot < 32 && !((Row[static_cast<size_t>(Pivot)] >> k) & 1u)) ++Pivot;
        if (Pivot == 32) throw std::logic_error("ForceCrc32: singular system");
        std::swap(Row[static_cast<size_t>(k)], Row[static_cast<size_t>(Pivot)]);
        for (int r = 0; r < 32; ++r)
            if (r != k && ((Row[static_cast<size_t>(r)] >> k) & 1u)) Row[static_cast<size_t>(r)] ^= Row[static_cast<size_t>(k)];
    }
    uint32_t Tail = 0;
    for (int k = 0; k < 32; ++k) Tail |= static_cast<uint32_t>((Row[static_cast<size_t>(k)] >> 32) & 1u) << k;
    std::string Out(Prefix);
    for (int b = 0; b < 4; ++b) Out.push_back(static_cast<char>((Tail >> (8 * b)) & 0xFF));
    if (Crc32Of(Out) != Target) throw std::logic_error("ForceCrc32: no solution");
    return Out;
}

// A line other than Line, starting with Prefix, of printable ASCII (so it
// passes unchanged through any text encoding), with Line's CRC-32.
inline std::string CrcTwin(std::string_view Line, std::string_view Prefix) {
    const uint32_t Target = Crc32Of(Line);
    for (int n = 0; n < 100000; ++n) {
        const std::string Candidate = ForceCrc32(std::string(Prefix) + std::to_string(n) + " ", Target);
        bool Printable = true;
        for (const char c : Candidate.substr(Candidate.size() - 4))
            Printable = Printable && c > ' ' && c < 0x7F;
        if (Printable && Candidate != Line) return Candidate;
    }
    throw std::logic_error("CrcTwin: none found");
}

}  // namespace qm::testing
