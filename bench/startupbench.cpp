/*
 * Runs each program as a fresh child process and gathers its figures into Samples, which report
 * later turns into table rows. measure takes the start-up times first, from the two lines the
 * window program prints, and then the idle figures from ProcessProbe, unless startupOnly_ is set;
 * the first failure ends it. setStartupOnly belongs before measure, and report reads the same flag
 * to leave out what was not measured.
 */
#include "startupbench.h"

#include "childprocess.h"
#include "processprobe.h"
#include "reporttable.h"

#include <map>
#include <sstream>

namespace {

// Selects Qt's offscreen platform plugin, so the programs need no display.
const std::vector<std::string> kHeadless = {"QT_QPA_PLATFORM=offscreen"};
const std::string kShown = "shown ";
const std::string kPainted = "painted ";

// Far longer than any start-up here; a window that takes this long is broken, not slow.
constexpr std::chrono::milliseconds kReportLimit{10000};
// How long the program gets to come up before its idle time is counted: ten times the target.
constexpr std::chrono::milliseconds kSettle{1000};

constexpr double kNsPerMs = 1e6;
constexpr double kKbPerMb = 1024.0;

constexpr double kStartupTargetMs = 100.0;
constexpr double kMemoryTargetMb = 45.0;
constexpr int kMsDecimals = 1;
constexpr int kMbDecimals = 1;
constexpr int kRateDecimals = 2;

// The moment a line "<what><nanoseconds>" names, in milliseconds after the child was started.
std::optional<double> msAfterStart(const std::optional<std::string> &line, const std::string &what,
                                   const ChildProcess &child)
{
    // A line that never came and a line that starts otherwise both give nothing, which
    // measureStartup takes as a failed run.
    if (!line || line->compare(0, what.size(), what) != 0)
        return std::nullopt;
    const long long ns = std::stoll(line->substr(what.size()));
    const auto started =
        std::chrono::duration_cast<std::chrono::nanoseconds>(child.startedAt().time_since_epoch())
            .count();
    // The two times must come from the same clock for the difference to mean anything: a start at
    // 5,000,000,000 ns and a line naming 5,080,000,000 give 80.0 ms.
    return double(ns - started) / kNsPerMs;
}

long switchesOf(const ProcessProbe::Thread &thread)
{
    return thread.voluntary + thread.involuntary;
}

} // namespace

StartupBench::StartupBench(int runs, int idleRuns, std::chrono::seconds idleLength,
                           Programs programs)
    : runs_(runs), idleRuns_(idleRuns), idleLength_(idleLength), programs_(std::move(programs))
{}

bool StartupBench::measure()
{
    return measureStartup() && (startupOnly_ || measureIdle());
}

bool StartupBench::measureStartup()
{
    // One pass more than runs_, because the first is thrown away: 10 runs start the program 11
    // times.
    for (int i = 0; i <= runs_; ++i) {
        ChildProcess child;
        if (!child.start(programs_.window, kHeadless, error_))
            return false;
        // Each readLine takes the next line, so the program has to print its shown line before its
        // painted one.
        const std::optional<double> shown =
            msAfterStart(child.readLine(kReportLimit), kShown, child);
        const std::optional<double> painted =
            msAfterStart(child.readLine(kReportLimit), kPainted, child);
        child.stop();
        if (!shown || !painted) {
            error_ = programs_.window + " did not report its window shown and painted";
            return false;
        }
        if (i == 0)
            continue; // warm-up: the first start also fills the system's file cache
        shownMs_.add(*shown);
        paintedMs_.add(*painted);
    }
    return true;
}

bool StartupBench::measureIdle()
{
    std::map<std::string, long> byName;
    for (int i = 0; i < idleRuns_; ++i) {
        ChildProcess child;
        if (!child.start(programs_.cardtest, kHeadless, error_))
            return false;
        child.idle(kSettle);
        const ProcessProbe probe(child.pid());
        // The two snapshots enclose the idle time alone; the switches made while starting up are
        // already in the first and drop out of the difference.
        const std::map<pid_t, ProcessProbe::Thread> before = probe.threads();
        child.idle(idleLength_);
        const std::map<pid_t, ProcessProbe::Thread> after = probe.threads();
        // Read before stop, while there is still a process to ask.
        const std::optional<long> peakKb = probe.peakResidentKb();
        child.stop();
        if (before.empty() || after.empty() || !peakKb) {
            error_ = programs_.cardtest + " did not stay up";
            return false;
        }

        long switches = 0;
        for (const auto &[tid, thread] : after) {
            // Threads are matched by id. One that went from 120 switches to 123 adds 3; one that
            // appeared during the idle time has no earlier count, so all of its switches are
            // added.
            const auto earlier = before.find(tid);
            const long count =
                switchesOf(thread) - (earlier == before.end() ? 0 : switchesOf(earlier->second));
            switches += count;
            // Threads of the same name share one entry, and the map lives outside the loop, so the
            // note shows totals over all idle runs.
            byName[thread.name] += count;
        }
        // The idle length must not be zero. 3 switches over 60 s come to 0.05 per second.
        wakeupsPerSecond_.add(double(switches) / double(idleLength_.count()));
        peakMb_.add(double(*peakKb) / kKbPerMb);
    }

    std::ostringstream detail;
    // Voluntary and involuntary switches of every thread, nothing left out.
    detail << "counted: all switches of every thread over " << idleRuns_ << " x "
           << idleLength_.count() << " s:";
    const char *separator = " ";
    for (const auto &[name, count] : byName) {
        detail << separator << "'" << name << "' " << count;
        separator = ", ";
    }
    wakeupDetail_ = detail.str();
    return true;
}

void StartupBench::report(ReportTable &table) const
{
    using T = ReportTable;
    table.section("Start-up and idle, headless (offscreen)");
    table.add("process start to the window's show event", "ms", shownMs_,
              T::medianBelow(kStartupTargetMs, "< 100"), kMsDecimals);
    table.add("process start to the window's first paint", "ms", paintedMs_, T::reference(),
              kMsDecimals);
    if (startupOnly_)
        return;
    table.add("peak resident memory after start-up (zem-cardtest)", "MB", peakMb_,
              T::medianBelow(kMemoryTargetMb, "< 45"), kMbDecimals);
    // With a limit of 0 and every run tested, a single switch in one run misses the target.
    table.add("context switches per second, idle (zem-cardtest)", "1/s", wakeupsPerSecond_,
              T::allAtMost(0.0, "0, every run"), kRateDecimals);
    table.note(wakeupDetail_);
}
