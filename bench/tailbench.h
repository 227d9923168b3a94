#pragma once

#include "bench.h"
#include "benchobserver.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "readersim.h"
#include "samples.h"
#include "setasidetrace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ReportTable;

// The wait for the rest of a reply that may go on, as the program's dump makes it at 9600 baud:
// the real operation through the real link against the paced emulator, once with nothing after
// the dump's 256 bytes and once with a memory whose 0x0D ends the dump early while the rest of
// the memory still comes. What it shows is what the wait costs and that it ends when it should.
class TailBench : public Bench
{
public:
    explicit TailBench(int runs);

    // Runs both scenarios. False when one did not end as it should (see error()).
    bool measure() override;

    void report(ReportTable &table) const override;

private:
    // The figures of one scenario, run by run.
    struct Figure
    {
        std::string what;
        // The byte whose arrival ends the reply, as the labels name it.
        std::string replyEndsWith;
        // From the readyRead that brought that byte to the wait box going.
        Samples replyEndAfterByteMs;
        Samples toReplyEndMs;
        Samples toClosedMs;
        // From the wait box going to the port closed: what the wait costs.
        Samples waitMs;
        // From the readyRead that brought the last byte of all to the port closed, less the
        // quiet the program waits for.
        Samples closedOverMs;
        // From the end of the wait to the port closed.
        Samples closeMs;
        Samples waitCpuMs;
        Samples setAsideBytes;
    };

    // Dumps the memory, with the rest of it after the reply's end set aside: every byte after
    // the first carriage return, or none.
    void measureScenario(const std::vector<std::uint8_t> &memory, Figure &figure);

    int runs_;
    ReaderSim paced_;
    BenchObserver observer_;
    // Before the link, which is told of it, so that it outlives the link.
    SetAsideTrace trace_;
    ReaderLink link_;
    ReaderOperations operations_;

    Figure plain_;
    Figure carriageReturn_;
};
