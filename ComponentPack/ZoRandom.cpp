/*
 * Draws random numbers from an inclusive range and, in unique mode, marks each drawn number in a
 * table indexed by its distance from the minimum. Changing a bound or calling Reset rebuilds that
 * table, which frees every number again.
 */
#include "ComponentPack/ZoRandom.h"

#include <chrono>
#include <limits>

namespace {

// Clock and random device together: a fresh seed even where one of them is weak.
std::mt19937 FreshEngine() {
    const auto ticks =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::random_device device;
    std::seed_seq seed{static_cast<uint32_t>(ticks),
                       static_cast<uint32_t>(ticks >> 32),
                       device(),
                       device(),
                       device(),
                       device()};
    return std::mt19937(seed);
}

} // namespace

TZoRandom::TZoRandom() : FEngine(FreshEngine()) {}

void TZoRandom::SetMinNumber(int32_t value) {
    if (value == FMinNumber)
        return;
    FMinNumber = value;
    if (FMaxNumber < value)
        FMaxNumber = value;
    Recompute();
}

void TZoRandom::SetMaxNumber(int32_t value) {
    if (value == FMaxNumber)
        return;
    FMaxNumber = value;
    if (FMinNumber > value)
        FMinNumber = value;
    Recompute();
}

void TZoRandom::Reset() {
    Recompute();
}

void TZoRandom::Recompute() {
    // Worked out in 64 bits because the full int32_t range holds 2^32 numbers. For -2 to 3 the
    // size is 3 + 2 + 1 = 6.
    const int64_t size = int64_t{FMaxNumber} - FMinNumber + 1;
    if (size <= std::numeric_limits<int32_t>::max()) {
        FArrSize = static_cast<int32_t>(size);
        FSelected.assign(static_cast<size_t>(size), false);
    } else {
        FArrSize = 0;
        FSelected.clear();
    }
    FNumbersUsed = 0;
}

int32_t TZoRandom::GetRandom() {
    // For a range too large for the table both counts are 0, so unique drawing stops here and
    // FSelected is never indexed while empty.
    if (FUnique && FNumbersUsed == FArrSize)
        return 0;
    std::uniform_int_distribution<int64_t> offset(0, int64_t{FMaxNumber} - FMinNumber);
    // Unique drawing repeats until it hits a free number. The check above guarantees that one is
    // left, but draws take more tries as the pool fills: with 1 of 100 free, about 100 on average.
    for (;;) {
        const int64_t k = offset(FEngine);
        const auto candidate = static_cast<int32_t>(FMinNumber + k);
        if (!FUnique)
            return candidate;
        auto bit = FSelected[static_cast<size_t>(k)];
        if (!bit) {
            bit = true;
            ++FNumbersUsed;
            return candidate;
        }
    }
}

bool TZoRandom::IsUsed(int32_t Index) const {
    if (Index < FMinNumber || Index > FMaxNumber)
        return false;
    const auto k = static_cast<size_t>(int64_t{Index} - FMinNumber);
    // The size test covers ranges for which no table is kept; their numbers count as unused.
    return k < FSelected.size() && FSelected[k];
}

std::shared_ptr<IZoRandom> NewRandom() {
    return std::make_shared<TZoRandom>();
}
