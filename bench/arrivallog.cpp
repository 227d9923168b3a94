/*
 * Time points go from the emulator's callback into one mutex-guarded vector that take() swaps out
 * whole, so none is lost or counted twice; the callback refers to the log, which must outlive the
 * listening.
 */
#include "arrivallog.h"

#include "readersim.h"

ArrivalLog::Listening::Listening(ArrivalLog &log, ReaderSim &sim) : sim_(sim)
{
    sim_.setCommandObserver([&log](const std::string &) { log.note(Moment::Clock::now()); });
}

ArrivalLog::Listening::~Listening()
{
    sim_.setCommandObserver(nullptr);
}

void ArrivalLog::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.clear();
}

ArrivalLog::Arrivals ArrivalLog::take()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Arrivals taken;
    taken.swap(arrivals_);
    return taken;
}

void ArrivalLog::note(Moment::Clock::time_point when)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(when);
}
