#pragma once
// Shared pieces of the benchmarks: a scratch folder that lives as long as the process, and the
// generated inputs, made once per size and kept.

#include <QString>

namespace BenchSupport {
// A path in the process's scratch folder.
QString scratchPath(const QString &name);
} // namespace BenchSupport
