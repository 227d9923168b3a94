#pragma once

#include "imageobserver.h"
#include "imagetransfer.h"
#include "readerlink.h"
#include "readersim.h"
#include "samples.h"

#include <string>

class ReportTable;

// Whole-card images at 9600 baud: saving and loading 8 KB through the program's own transfer
// and link, each run against the plain POSIX client doing the same exchanges on the same paced
// emulator, the two taking turns block by block. 8 KB is over a minute of line time each way,
// so the runs are few.
class ImageBench : private ImageObserver
{
public:
    explicit ImageBench(int runs);

    bool start(std::string &error);
    // Runs every scenario. False when one did not end as it should (see error()).
    bool measure();
    // Only the save of the whole 8 KB in one run, the program's time beside the client's: what
    // a check that spans the whole run (such as the one for a line out of step) costs it.
    bool measureWholeSave();
    std::string error() const { return error_; }

    void report(ReportTable &table) const;
    void reportWholeSave(ReportTable &table) const;

private:
    // Program / plain client, one figure per run.
    void measureSave();
    void measureLoad();
    void measureWholeSaveRuns();
    bool expect(bool condition, const std::string &what);

    void progressed(int done, int total) override;

    int runs_;
    ReaderSim paced_;
    ReaderLink link_;
    ImageTransfer transfer_;
    std::string error_;

    Samples saveRatio_;
    Samples loadRatio_;
    Samples saveProgramS_;
    Samples loadProgramS_;
    Samples wholeSaveRatio_;
    Samples wholeSaveProgramS_;
    Samples wholeSaveClientS_;
};
