#include "simseed.h"

#include <limits>
#include <random>

std::uint64_t freshSeed()
{
    std::random_device device;
    constexpr int kDeviceBits = std::numeric_limits<std::random_device::result_type>::digits;
    std::uint64_t seed = 0;
    for (int bits = 0; bits < std::numeric_limits<std::uint64_t>::digits; bits += kDeviceBits)
        seed = (seed << kDeviceBits) | device();
    return seed;
}

std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream)
{
    // SplitMix64's step and finaliser (Steele, Lea and Flood): neighbouring inputs give outputs
    // that share nothing, which an engine seeded with them then keeps apart.
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
    constexpr std::uint64_t kMix1 = 0xBF58476D1CE4E5B9ULL;
    constexpr std::uint64_t kMix2 = 0x94D049BB133111EBULL;
    constexpr int kShift1 = 30;
    constexpr int kShift2 = 27;
    constexpr int kShift3 = 31;
    std::uint64_t z = seed + kGolden * (stream + 1);
    z = (z ^ (z >> kShift1)) * kMix1;
    z = (z ^ (z >> kShift2)) * kMix2;
    return z ^ (z >> kShift3);
}
