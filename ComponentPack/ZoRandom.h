#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

// Random whole numbers from [MinNumber, MaxNumber], drawn freely or each at most once
// until the pool is reset.
class IZoRandom {
public:
    static constexpr std::string_view Guid = "{B4D0C3D7-B663-44F8-AF10-473B60CFC73A}";

    virtual ~IZoRandom() = default;

    virtual int32_t MinNumber() const = 0;
    virtual int32_t MaxNumber() const = 0;
    virtual int32_t NumbersUsed() const = 0;
    virtual int32_t NumbersTotal() const = 0;
    // Writing a bound to a new value moves the other bound along when needed and makes
    // every number free again; writing the current value changes nothing.
    virtual void SetMinNumber(int32_t value) = 0;
    virtual void SetMaxNumber(int32_t value) = 0;
    virtual int32_t NumbersFree() const = 0;
    virtual void Reset() = 0;
    // One draw; 0 when unique drawing has used up every number.
    virtual int32_t GetRandom() = 0;
    virtual bool IsUsed(int32_t Index) const = 0;

protected:
    IZoRandom() = default;
    IZoRandom(const IZoRandom&) = default;
    IZoRandom& operator=(const IZoRandom&) = default;
};

// Each pool has its own generator, seeded at creation, so pools on different threads
// share nothing. A range of more than 2^31 - 1 numbers draws freely but has no numbers
// to draw uniquely (NumbersTotal 0).
class TZoRandom : public IZoRandom {
public:
    TZoRandom();

    int32_t MinNumber() const override { return FMinNumber; }
    int32_t MaxNumber() const override { return FMaxNumber; }
    int32_t NumbersUsed() const override { return FNumbersUsed; }
    int32_t NumbersTotal() const override { return FArrSize; }
    void SetMinNumber(int32_t value) override;
    void SetMaxNumber(int32_t value) override;
    int32_t NumbersFree() const override { return FArrSize - FNumbersUsed; }
    void Reset() override;
    int32_t GetRandom() override;
    bool IsUsed(int32_t Index) const override;

    bool Unique() const { return FUnique; }
    void SetUnique(bool value) { FUnique = value; }

private:
    void Recompute();

    std::vector<bool> FSelected;
    int32_t FArrSize = 0;
    int32_t FNumbersUsed = 0;
    int32_t FMinNumber = 0;
    int32_t FMaxNumber = 0;
    bool FUnique = false;
    std::mt19937 FEngine;
};

std::shared_ptr<IZoRandom> NewRandom();
