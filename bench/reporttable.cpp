/*
 * Collects lines in call order and lays them out as fixed-width text. section, add and note each
 * append one Line to lines_, and nothing is judged or formatted until print or missed walks that
 * vector. A target carries its test as a closure over its limits, so print and missed judge a
 * figure by calling the same function on its samples.
 */
#include "reporttable.h"

#include <iomanip>
#include <sstream>

namespace {

constexpr int kLabelWidth = 68;
constexpr int kNumberWidth = 10;
constexpr int kUnitWidth = 6;
constexpr int kTargetWidth = 20;
constexpr int kIndent = 4;

// Formats in a stream of its own, so that fixed and the precision do not stick to the stream the
// table is printed on.
std::string number(double value, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

} // namespace

ReportTable::Target ReportTable::medianAtMost(double limit, const std::string &text)
{
    return {text, [limit](const Samples &samples) {
                return samples.median() <= limit;
            }};
}

// Strict where medianAtMost is inclusive: with a limit of 100, a median of exactly 100.0 misses
// here and passes there.
ReportTable::Target ReportTable::medianBelow(double limit, const std::string &text)
{
    return {text, [limit](const Samples &samples) {
                return samples.median() < limit;
            }};
}

// Both ends count as inside, and testing the two extremes covers every run between them.
ReportTable::Target ReportTable::allWithin(double low, double high, const std::string &text)
{
    return {text, [low, high](const Samples &samples) {
                return samples.min() >= low && samples.max() <= high;
            }};
}

ReportTable::Target ReportTable::allAtMost(double limit, const std::string &text)
{
    return {text, [limit](const Samples &samples) {
                return samples.max() <= limit;
            }};
}

ReportTable::Target ReportTable::reference()
{
    // The empty Check is what marks a reference: it converts to false, so print writes
    // "(reference)" and missed passes the figure over.
    return {std::string(), Check()};
}

void ReportTable::section(const std::string &title)
{
    ++sections_;
    lines_.push_back(
        {Line::Kind::Section, std::to_string(sections_) + ". " + title, {}, {}, {}, 0});
}

void ReportTable::add(const std::string &label, const std::string &unit, const Samples &samples,
                      const Target &target, int decimals)
{
    // The line keeps its own copy of the samples, so values the caller adds to them later do not
    // reach the table.
    lines_.push_back({Line::Kind::Figure, label, unit, samples, target, decimals});
}

void ReportTable::note(const std::string &text)
{
    lines_.push_back({Line::Kind::Note, text, {}, {}, {}, 0});
}

void ReportTable::print(std::ostream &out) const
{
    out << std::left << std::setw(kLabelWidth) << "figure" << std::right << std::setw(kNumberWidth)
        << "median" << std::setw(kNumberWidth) << "min" << std::setw(kNumberWidth) << "max"
        << "  " << std::left << std::setw(kUnitWidth) << "unit" << std::setw(kTargetWidth)
        << "target"
        << "result\n";
    for (const Line &line : lines_) {
        switch (line.kind) {
        case Line::Kind::Section:
            out << line.label << "\n";
            break;
        case Line::Kind::Note:
            out << std::string(kIndent * 2, ' ') << line.label << "\n";
            break;
        case Line::Kind::Figure: {
            const bool hasTarget = static_cast<bool>(line.target.met);
            std::string result = "(reference)";
            // Emptiness is tested before the target, because empty samples give 0 for median, min
            // and max, and 0 would meet an upper limit.
            if (line.samples.empty())
                result = "no data";
            else if (hasTarget)
                result = line.target.met(line.samples) ? "ok" : "MISSED";
            // setw holds for one insertion only, so each column sets its own. The indent comes off
            // the label's width, 4 + 64 = 68, which keeps the numbers under their headings; a
            // longer label is not cut and pushes its row to the right.
            out << std::string(kIndent, ' ') << std::left << std::setw(kLabelWidth - kIndent)
                << line.label << std::right << std::setw(kNumberWidth)
                << number(line.samples.median(), line.decimals) << std::setw(kNumberWidth)
                << number(line.samples.min(), line.decimals) << std::setw(kNumberWidth)
                << number(line.samples.max(), line.decimals) << "  " << std::left
                << std::setw(kUnitWidth) << line.unit << std::setw(kTargetWidth) << line.target.text
                << result << "\n";
            break;
        }
        }
    }
}

int ReportTable::missed() const
{
    int count = 0;
    for (const Line &line : lines_) {
        // A figure with a target but no samples counts as missed, although print shows it as "no
        // data".
        if (line.kind == Line::Kind::Figure && line.target.met &&
            (line.samples.empty() || !line.target.met(line.samples)))
            ++count;
    }
    return count;
}
