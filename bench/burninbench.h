#pragma once

#include "bench.h"
#include "rawclient.h"
#include "readersim.h"
#include "samples.h"

#include <cstddef>
#include <string>
#include <vector>

class ReportTable;

// The reader check as a burn-in runs it, zem-cardtest --check-reader --repeat N as a process of
// its own: 100 rounds against the paced emulator, set against the plain POSIX client doing the
// same exchanges on a port opened once, as the burn-in opens its own; and the program's resident
// memory round by round over a long run against the emulator at full speed, with its log, its
// picture and its report all asked for, so that everything the run keeps is in it.
class BurnInBench : public Bench
{
public:
    static constexpr int kPacedRounds = 100;
    // The rounds a memory figure is about; fewer are measured unless more are asked for.
    static constexpr int kMemoryRoundsAbout = 10000;

    // pacedRuns runs of the paced rounds (0: none), and one run of memoryRounds (0: none).
    BurnInBench(int pacedRuns, int memoryRounds, std::string program);

    // False when a run did not end as it should; true, measuring nothing, when the program has
    // no burn-in (see missing()).
    bool measure() override;
    void report(ReportTable &table) const override;

    // Why nothing was measured: the program has no --repeat. Empty when it has.
    std::string missing() const { return missing_; }

private:
    using Exchange = RawClient::Exchange;

    // What one run of the program made of the rounds.
    struct Rounds
    {
        int passed = 0;
        // The resident set after each round, in kilobytes; the last round's is missing when the
        // program ended before it could be read.
        std::vector<long> residentKb;
        // The anonymous part of it at the same moments (see ProcessProbe::anonymousKb()).
        std::vector<long> anonymousKb;
        std::vector<double> roundEndMs;
    };

    bool hasBurnIn();
    bool measurePaced(const std::vector<Exchange> &round);
    bool measureMemory();
    // Runs the program for rounds rounds on device with the further arguments; false, having
    // said why, when it did not pass every one.
    bool runProgram(const std::string &device, int rounds, const std::vector<std::string> &more,
                    Rounds &seen, double &cpuMs);
    bool runClient(const std::vector<Exchange> &round);

    int pacedRuns_;
    int memoryRounds_;
    std::string program_;
    std::string missing_;

    ReaderSim paced_;
    std::size_t exchangesPerRound_ = 0;
    std::size_t programBytes_ = 0;
    std::size_t readerBytes_ = 0;
    Samples ratio_;
    Samples overheadRatio_;
    Samples programOverheadMs_;
    Samples clientOverheadMs_;
    Samples programCpuMsPerRound_;

    int memoryRoundsRun_ = 0;
    int memoryWarmUp_ = 0;
    Samples warmResidentMb_;
    Samples growthMb_;
    Samples projectedGrowthMb_;
    Samples lastResidentMb_;
    Samples anonymousProjectedMb_;
    Samples anonymousGrowthMb_;
    Samples anonymousWarmMb_;
    Samples roundSeconds_;
};
