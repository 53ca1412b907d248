/*
 * Writes random scans MCU by MCU: two luminance blocks, two chrominance blocks, then optional
 * damage and, where one is due, a restart marker. RandomBlock draws values and hands them to the
 * ScanWriter as codes, and RandomScan returns the finished writer. All draws come from the
 * caller's one generator, so adding, removing or reordering a draw changes everything after it for
 * the same seed.
 */
#include "tests/jpeg/random_scans.h"

#include "jpeg/table_set.h"

namespace {

// Both ends are included.
int Uniform(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// A nonzero value of a random size from 1 to `maxSize` bits, small sizes more often.
int32_t RandomValue(std::mt19937& random, int maxSize) {
    const int size =
        Uniform(random, 0, 3) == 0 ? Uniform(random, 1, maxSize) : Uniform(random, 1, 3);
    // Exactly `size` bits with the top one set: size 3 gives 4 to 7.
    const int32_t magnitude = Uniform(random, 1 << (size - 1), (1 << size) - 1);
    return Uniform(random, 0, 1) == 0 ? magnitude : -magnitude;
}

void RandomBlock(std::mt19937& random, const TableSet& set, ScanWriter& scan) {
    scan.Dc(set, Uniform(random, 0, 2) == 0 ? 0 : RandomValue(random, 11));
    int k = 1;
    const int last = Uniform(random, 0, 4) == 0 ? 63 : Uniform(random, 0, 20);
    while (k <= last) {
        if (k + 15 <= 63 && Uniform(random, 0, 15) == 0) {
            scan.Zrl(set);
            k += 16;
            continue;
        }
        // The run is cut so that the coefficient lands on position 63 at the latest: at k = 60 a
        // run of 15 becomes 3.
        const int run = std::min(Uniform(random, 0, 3) == 0 ? Uniform(random, 0, 15) : 0, 63 - k);
        scan.Ac(set, run, RandomValue(random, 10));
        k += run + 1;
    }
    // A block whose last coefficient or ZRL reaches position 63 is complete and takes no
    // end-of-block code.
    if (k <= 63) {
        scan.Eob(set);
    }
}

void RandomMarker(std::mt19937& random, int number, bool odd, ScanWriter& scan) {
    // 0 is a correct marker, 1 puts fill bytes before it, 2 draws its number at random (possibly
    // the right one) and 3 leaves it out.
    const int kind = odd ? Uniform(random, 0, 3) : 0;
    if (kind == 3) {
        return; // missing
    }
    scan.PadWithOnes();
    if (kind == 1) {
        for (int fill = Uniform(random, 1, 3); fill > 0; --fill) {
            scan.RawByte(0xFF);
        }
    }
    scan.RawByte(0xFF);
    scan.RawByte(static_cast<uint8_t>(0xD0 + (kind == 2 ? Uniform(random, 0, 7) : number % 8)));
}

} // namespace

ScanWriter RandomScan(std::mt19937& random, const RandomScanOptions& options) {
    ScanWriter scan;
    for (int mcu = 1; mcu <= options.mcuCount; ++mcu) {
        RandomBlock(random, LumaTableSet, scan);
        RandomBlock(random, LumaTableSet, scan);
        RandomBlock(random, ChromaTableSet, scan);
        RandomBlock(random, ChromaTableSet, scan);
        if (options.corrupt && Uniform(random, 0, 7) == 0) {
            if (Uniform(random, 0, 1) == 0) {
                scan.PutBits(static_cast<uint32_t>(random()), Uniform(random, 1, 16));
            } else {
                scan.RawByte(static_cast<uint8_t>(random()));
            }
        }
        // No marker follows the last MCU. Numbers start at 0: with an interval of 4, MCU 4 gets FF
        // D0, and MCU 36, number 8, gets FF D0 again.
        if (options.restartInterval > 0 && mcu % options.restartInterval == 0 &&
            mcu < options.mcuCount) {
            RandomMarker(random, mcu / options.restartInterval - 1, options.oddMarkers, scan);
        }
    }
    return scan;
}

FrameTables RandomTables(std::mt19937& random) {
    FrameTables tables;
    for (int i = 0; i < 64; ++i) {
        tables.luma[i] = static_cast<uint8_t>(Uniform(random, 1, 255));
        tables.chroma[i] = static_cast<uint8_t>(Uniform(random, 1, 255));
    }
    return tables;
}
