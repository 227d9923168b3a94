#pragma once

#include "bench.h"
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
class ImageBench : public Bench, private ImageObserver
{
public:
    explicit ImageBench(int runs);

    // Only the save of the whole 8 KB in one run, the program's time beside the client's: what
    // a check that spans the whole run (such as the one for a line out of step) costs it.
    // measure() runs nothing else and report() shows only its rows.
    void setWholeSaveOnly(bool wholeSaveOnly) { wholeSaveOnly_ = wholeSaveOnly; }

    bool measure() override;
    void report(ReportTable &table) const override;

private:
    // Program / plain client, one figure per run.
    void measureSave();
    void measureLoad();
    void measureWholeSave();
    void reportWholeSave(ReportTable &table) const;

    void progressed(int done, int total) override;

    int runs_;
    bool wholeSaveOnly_ = false;
    ReaderSim paced_;
    ReaderLink link_;
    ImageTransfer transfer_;

    Samples saveRatio_;
    Samples loadRatio_;
    Samples saveProgramS_;
    Samples loadProgramS_;
    Samples wholeSaveRatio_;
    Samples wholeSaveProgramS_;
    Samples wholeSaveClientS_;
};
