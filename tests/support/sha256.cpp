/*
 * Computes a SHA-256 digest in one call. Sha256Hex feeds the whole 64-byte blocks straight from
 * the input to HashBlock, then a padded copy of the rest, and prints the state as hex. The eight
 * state words carry the result from block to block, so blocks must be hashed in order.
 */
#include "tests/support/sha256.h"

#include <array>
#include <cstdint>

// FIPS 180-4, one block of 64 bytes at a time.

namespace {

constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// bits must lie between 1 and 31, as a shift by 32 is undefined for a 32-bit value.
constexpr std::uint32_t Rotate(std::uint32_t value, int bits) { return value >> bits | value << (32 - bits); }

void HashBlock(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
    std::array<std::uint32_t, 64> words{};
    // Words are read high byte first whatever the machine's byte order: 61 62 63 80 becomes
    // 0x61626380.
    for (int at = 0; at < 16; ++at)
        words[at] = std::uint32_t{block[4 * at]} << 24 | std::uint32_t{block[4 * at + 1]} << 16 |
                    std::uint32_t{block[4 * at + 2]} << 8 | std::uint32_t{block[4 * at + 3]};
    // The last term of low and of high is a plain shift, not a rotation; >> binds tighter than ^.
    for (int at = 16; at < 64; ++at) {
        const std::uint32_t low = Rotate(words[at - 15], 7) ^ Rotate(words[at - 15], 18) ^ words[at - 15] >> 3;
        const std::uint32_t high = Rotate(words[at - 2], 17) ^ Rotate(words[at - 2], 19) ^ words[at - 2] >> 10;
        words[at] = words[at - 16] + low + words[at - 7] + high;
    }
    std::array<std::uint32_t, 8> v = state;
    for (int at = 0; at < 64; ++at) {
        const std::uint32_t sum1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
        const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t first = v[7] + sum1 + choice + ROUND_CONSTANTS[at] + words[at];
        const std::uint32_t sum0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t second = sum0 + majority;
        // The list is built in full from the old v before it is assigned, so no element sees a new
        // value.
        v = {first + second, v[0], v[1], v[2], v[3] + first, v[4], v[5], v[6]};
    }
    for (int at = 0; at < 8; ++at) state[at] += v[at];
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // For 100 bytes this is 64, which leaves 36 for the tail.
    const std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64)
        HashBlock(state, reinterpret_cast<const unsigned char*>(bytes.data() + at));
    // The rest, a 1 bit, zeros, and the length in bits, in one block or two.
    std::string tail(bytes.substr(whole));
    // The length needs the last 8 bytes of a block. A rest of 55 bytes grows to 56 and fits one
    // block; a rest of 56 grows to 57, is filled up to 120 and takes two.
    tail += '\x80';
    while (tail.size() % 64 != 56) tail += '\0';
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8) tail += static_cast<char>(bits >> shift & 0xFF);
    for (std::size_t at = 0; at < tail.size(); at += 64)
        HashBlock(state, reinterpret_cast<const unsigned char*>(tail.data() + at));
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    // Each word gives eight digits from the top down, leading zeros included, so the result has 64
    // characters.
    for (const std::uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4) hex += DIGITS[(word >> shift) & 0xF];
    return hex;
}
