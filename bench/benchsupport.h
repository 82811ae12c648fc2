#pragma once
// Shared pieces of the benchmarks: a scratch folder that lives as long as the process, and the
// generated inputs, made once per size and kept.

#include <QString>

namespace BenchSupport {
// A path in the process's scratch folder.
QString scratchPath(const QString &name);

// Standard output into the scratch file of that name for as long as it lives, so that what a
// logging figure writes there costs what a file costs and leaves the report readable.
class StdoutToScratch
{
public:
    explicit StdoutToScratch(const QString &name);
    ~StdoutToScratch();
    StdoutToScratch(const StdoutToScratch &) = delete;
    StdoutToScratch &operator=(const StdoutToScratch &) = delete;

private:
    int m_saved = -1;
};
} // namespace BenchSupport
