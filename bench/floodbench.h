#pragma once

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
class FloodBench
{
public:
    explicit FloodBench(int runs);

    bool measure();
    std::string error() const { return error_; }
    void report(ReportTable &table) const;

private:
    // Port 1, the 8-bit card, address 0 and one character to write.
    OperationRequest request() const;

    int runs_;
    ModalObserver observer_;
    ReaderLink link_;
    ReaderOperations operations_;
    std::string error_;

    Samples programPercent_;
    Samples processPercent_;
};
