#include "bytedifference.h"

#include <algorithm>

std::optional<ByteDifference> ByteDifference::between(int from, const QByteArray &expected,
                                                      const QByteArray &found)
{
    std::optional<ByteDifference> difference;
    const qsizetype length = std::max(expected.size(), found.size());
    for (qsizetype i = 0; i < length; ++i) {
        // A byte missing on one side differs from any byte on the other; it is shown as 0.
        const uchar want = i < expected.size() ? static_cast<uchar>(expected.at(i)) : 0;
        const uchar got = i < found.size() ? static_cast<uchar>(found.at(i)) : 0;
        const bool alike = i < expected.size() && i < found.size() && want == got;
        if (alike)
            continue;
        if (!difference)
            difference = ByteDifference{from + static_cast<int>(i), want, got, 0};
        ++difference->count;
    }
    return difference;
}
