/*
 * Runs a child program and turns its lines of output into samples. The child has to be started
 * first; its lines are then read one by one up to "done". readFigures is readUntilDone with a
 * callback that files each value under its name.
 */
#include "timerprogram.h"

#include <optional>
#include <utility>

TimerProgram::TimerProgram(std::string program, int runs, std::vector<std::string> environment)
    : program_(std::move(program)), environment_(std::move(environment))
{
    environment_.insert(environment_.begin(),
                        {"QT_QPA_PLATFORM=offscreen", "ZEM_BENCH_RUNS=" + std::to_string(runs)});
}

bool TimerProgram::start(std::string &error)
{
    return child_.start(program_, environment_, error);
}

bool TimerProgram::readUntilDone(std::chrono::milliseconds limit, const std::string &timed,
                                 const Take &take, std::string &error)
{
    for (;;) {
        // The limit is handed over afresh for each line, not spread over the whole run.
        const std::optional<std::string> line = child_.readLine(limit);
        if (!line) {
            error = program_ + " stopped before it reported every " + timed;
            return false;
        }
        if (*line == "done")
            return true;
        if (!take(*line)) {
            error = program_ + " reported '" + *line + "'";
            return false;
        }
    }
}

bool TimerProgram::readFigures(std::chrono::milliseconds limit, const std::string &timed,
                               const std::map<std::string, Samples *> &figures, std::string &error)
{
    return readUntilDone(
        limit, timed,
        [&](const std::string &line) {
            const std::size_t space = line.find(' ');
            const auto figure = figures.find(line.substr(0, space));
            // Without a space the lookup above took the whole line as the name; refusing it here
            // keeps space + 1 from wrapping round to 0.
            if (space == std::string::npos || figure == figures.end())
                return false;
            figure->second->add(std::stod(line.substr(space + 1)));
            return true;
        },
        error);
}
