#pragma once

#include <QtGlobal>

#include <time.h>

// The processor time this process has used (every thread, user and system), in milliseconds: a measure of
// computation that other programs on a busy machine do not lengthen, as they lengthen the wall clock.
inline qint64 ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Processor time used since it was started, as QElapsedTimer measures wall-clock time.
class CpuTimer
{
public:
    void start() { m_start = ProcessCpuMs(); }
    qint64 elapsed() const { return ProcessCpuMs() - m_start; }

private:
    qint64 m_start = ProcessCpuMs();
};
