#pragma once

#include "bench.h"
#include "modalobserver.h"
#include "operationrequest.h"
#include "readerlink.h"
#include "readeroperations.h"
#include "samples.h"

#include <string>

class ReportTable;

// Figure 6: what the program costs while a message box waits for OK and the reader floods the
// line. The port stays open until the operator answers, so the flood keeps coming; the program
// should leave it in the line instead of reading it.
class FloodBench : public Bench
{
public:
    explicit FloodBench(int runs);

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    // Port 1, the 8-bit card, address 0 and one character to write.
    OperationRequest request() const;

    int runs_;
    ModalObserver observer_;
    ReaderLink link_;
    ReaderOperations operations_;

    Samples programPercent_;
    Samples processPercent_;
};
