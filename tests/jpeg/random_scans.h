// Random scans for the tests that hold one implementation against another: valid ones with
// coefficients of every size (far beyond what a camera makes, so that every wrap-around is
// taken), and corrupt ones.
#pragma once
#include <random>

#include "tests/jpeg/frame_builder.h"

struct RandomScanOptions {
    int mcuCount = 1;
    int restartInterval = 0; // markers after every this many MCUs (0: none)
    bool oddMarkers = false; // fill bytes, wrong numbers and missing markers
    bool corrupt = false;    // random bits and bytes now and then
};

ScanWriter RandomScan(std::mt19937& random, const RandomScanOptions& options);

// Quantisation tables with values from 1 to 255.
FrameTables RandomTables(std::mt19937& random);
