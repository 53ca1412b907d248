#include "tests/os2/test_support.h"
#include <atomic>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// What a started thread found out about itself.
struct ThreadReport {
    std::atomic<bool> done{false};
    ULONG argument = 0;
    TID thread = 0;
    size_t stackSize = 0;
    bool pastExit = false;
    int nice = 0;
};

ThreadReport Report;

void ReportItself(ULONG argument) {
    Report.argument = argument;
    Report.thread = static_cast<TID>(gettid());
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &Report.stackSize);
        pthread_attr_destroy(&attributes);
    }
    Report.done = true;
}

void EndItself(ULONG) {
    Report.done = true;
    DosExit(EXIT_THREAD, 0);
    Report.pastExit = true;
}

void LowerItsPriority(ULONG) {
    DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0);
    Report.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    Report.done = true;
}

void AwaitReport() {
    while (!Report.done) {
        DosSleep(1);
    }
}

TEST(Threads, AThreadRunsAtOnceWithItsArgumentAndAStackOfAtLeastOneMebibyte) {
    Report.done = false;
    TID thread = 0;
    ASSERT_EQ(DosCreateThread(&thread, ReportItself, 4242, STACK_COMMITTED, 8192), NO_ERROR);
    AwaitReport();
    EXPECT_EQ(Report.argument, 4242U);
    EXPECT_EQ(Report.thread, thread) << "the id is the kernel's thread id";
    EXPECT_GE(Report.stackSize, 1024U * 1024U);
}

TEST(Threads, ExitThreadEndsOnlyTheCallingThread) {
    Report.done = false;
    Report.pastExit = false;
    TID thread = 0;
    ASSERT_EQ(DosCreateThread(&thread, EndItself, 0, 0, 0), NO_ERROR);
    AwaitReport();
    DosSleep(20);
    EXPECT_FALSE(Report.pastExit);
}

TEST(Threads, SetPriorityChangesTheThreadsNiceValueAndNeverFails) {
    Report.done = false;
    TID thread = 0;
    ASSERT_EQ(DosCreateThread(&thread, LowerItsPriority, 0, 0, 0), NO_ERROR);
    AwaitReport();
    EXPECT_EQ(Report.nice, 15);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, 10, 0), NO_ERROR);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 0), NO_ERROR);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 0x7FFFFFF0), NO_ERROR)
        << "no such thread";
}

TEST(Threads, BadArgumentsGiveFailureCodes) {
    TID thread = 0;
    EXPECT_EQ(DosCreateThread(nullptr, ReportItself, 0, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(&thread, nullptr, 0, 0, 0), ERROR_INVALID_PARAMETER);
}

TEST(Threads, SleepLastsAtLeastItsTime) {
    timespec start;
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(DosSleep(30), NO_ERROR);
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long elapsed = (end.tv_sec - start.tv_sec) * 1000000000LL + end.tv_nsec - start.tv_nsec;
    EXPECT_GE(elapsed, 30000000LL);
    EXPECT_EQ(DosSleep(0), NO_ERROR);
}

} // namespace
