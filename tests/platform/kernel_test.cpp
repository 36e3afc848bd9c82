// Kernel services: the tick count and sleep (and their test hook), threads, the global heap
// and its setting for large blocks, the command line handed to WinMain.
#include "platform_test_support.h"
#include "win32.h"
#include "win32_test.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <malloc.h>
#endif

namespace {

// Waits, up to a time limit, until the condition holds.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    // steady_clock is used so that wall-clock changes cannot shorten or stretch the wait.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Yields rather than calling Sleep, so the wait never goes through the layer's clock,
        // which a test may have replaced with a fake.
        std::this_thread::yield();
    }
    return true;
}

// Clears the clock hook at scope end. A failed assertion that leaves the test early therefore
// still hands the real tick count and Sleep to the tests that follow.
struct ClockRestore {
    ~ClockRestore() { platform_test_set_clock(nullptr, nullptr); }
};

}  // namespace

TEST(Clock, TestHookReplacesTickAndSleep)
{
    ClockRestore restore;
    // 16 below the 32-bit wrap. After 110 ms of sleeps the fake reads 110 - 16 = 94.
    DWORD fake = 0xFFFFFFF0u;  // just before the wrap
    std::vector<DWORD> sleeps;
    // The hook's sleep only records the request and advances the fake counter, so Sleep returns at
    // once.
    platform_test_set_clock([&] { return fake; },
                            [&](DWORD ms) {
                                sleeps.push_back(ms);
                                fake += ms;
                            });
    DWORD start = GetTickCount();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    Sleep(10);
    Sleep(100);
    EXPECT_EQ(sleeps, (std::vector<DWORD>{10, 100}));
    EXPECT_EQ(GetTickCount(), 94u);  // wrapped
    // Unsigned 32-bit subtraction of 0xFFFFFFF0 from 94 wraps to 110, the total slept.
    EXPECT_EQ(DWORD(GetTickCount() - start), 110u);  // differences survive the wrap

    platform_test_set_clock(nullptr, nullptr);
    DWORD real = GetTickCount();
    Sleep(0);
    // A difference far below a minute shows that both readings come from the real clock and not
    // from the fake counter.
    EXPECT_LT(DWORD(GetTickCount() - real), 60000u);  // the real clock is back
}

TEST(Clock, RealSleepLetsTheTickCountAdvance)
{
    DWORD start = GetTickCount();
    Sleep(25);
    // Only a lower bound is checked, since the scheduler may oversleep.
    EXPECT_GE(DWORD(GetTickCount() - start), 25u);
}

namespace {

// State shared by the test and a worker thread. Every field is atomic because both sides read and
// write it without a lock.
struct Worker {
    std::atomic<bool> release{false};
    std::atomic<DWORD> seen_id{0};
    std::atomic<HANDLE> own_handle{nullptr};
    std::atomic<BOOL> closed_own{FALSE};
};

DWORD WINAPI waiting_worker(LPVOID raw)
{
    auto* w = static_cast<Worker*>(raw);
    w->seen_id = GetCurrentThreadId();
    // Blocks until the test sets release, so the test can inspect the thread while it is still
    // running.
    eventually([w] { return w->release.load(); });
    // Becomes the thread's exit code, which the test reads back through GetExitCodeThread.
    return 42;
}

DWORD WINAPI self_closing_worker(LPVOID raw)
{
    // The shape of the converter's worker: it closes its own handle before it ends.
    auto* w = static_cast<Worker*>(raw);
    // The test stores the handle only after CreateThread returns, so the worker must wait for it
    // before closing it.
    eventually([w] { return w->own_handle.load() != nullptr; });
    w->closed_own = CloseHandle(w->own_handle.load());
    w->release = true;
    return 0;
}

}  // namespace

TEST(Threads, RunWaitAndExitCode)
{
    Worker w;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, waiting_worker, &w, 0, &id);
    ASSERT_NE(thread, nullptr);
    // seen_id is written on the worker. Waiting until it is nonzero makes the comparison with
    // CreateThread's id see that write.
    ASSERT_TRUE(eventually([&] { return w.seen_id.load() != 0; }));
    EXPECT_EQ(w.seen_id.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // While blocked on release the worker reads as STILL_ACTIVE, and a zero-timeout wait times
    // out.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    w.release = true;
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
    // Closing the same handle a second time fails with ERROR_INVALID_HANDLE, and waiting on it
    // fails too.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(Threads, AThreadMayCloseItsOwnHandle)
{
    Worker w;
    // A 64 KiB stack size and a null id pointer are both accepted.
    HANDLE thread = CreateThread(nullptr, 64 * 1024, self_closing_worker, &w, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    w.own_handle = thread;
    // The worker sets release only after its CloseHandle, so closed_own is read once it holds that
    // result.
    ASSERT_TRUE(eventually([&] { return w.release.load(); }));
    EXPECT_TRUE(w.closed_own.load());
    // CREATE_SUSPENDED is refused: the call returns null.
    EXPECT_EQ(CreateThread(nullptr, 0, self_closing_worker, &w, CREATE_SUSPENDED, nullptr),
              nullptr);
}

TEST(GlobalHeap, FixedBlocks)
{
    // GPTR gives a fixed block filled with zeros, checked here byte by byte.
    auto* block = static_cast<unsigned char*>(GlobalAlloc(GPTR, 4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(block[i], 0) << i;
    // GlobalFree returns null on success.
    EXPECT_EQ(GlobalFree(block), nullptr);
    // A zero-byte fixed block still gets a non-null pointer.
    void* plain = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_NE(plain, nullptr);
    GlobalFree(plain);
    // A movable block is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GlobalAlloc(0x0002 /* movable */, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(HeapDeathTest, KeptFreedMemoryServesTheNextLargeBlock)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the setting is glibc's allocator's";
#else
    // AddressSanitizer replaces glibc's malloc, so mallinfo2 would not reflect the setting under
    // test.
    if (dlsym(RTLD_DEFAULT, "__asan_init") != nullptr)
        GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, and with it the setting";
    // The threadsafe style starts the child by re-running the binary rather than forking a process
    // that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A 48 MiB block is past glibc's own mapping threshold: left alone it gets a mapping of its
    // own, given back when freed. Each case runs in a child, since the setting is the process's.
    for (bool keep : {false, true}) {
        // In the child, hblks counts blocks with a mapping of their own, so a change across malloc
        // shows that the block got one. After free, an arena at least as large as the block shows
        // that the memory stayed in the heap. The child exits 0 only when both facts match the
        // setting.
        EXPECT_EXIT(
            {
                if (keep)
                    platform_keep_freed_memory();
                const size_t size = size_t(48) << 20;
                const size_t mappings = mallinfo2().hblks;
                void* block = std::malloc(size);
                if (block == nullptr)
                    std::_Exit(3);
                const bool mapped = mallinfo2().hblks != mappings;
                std::free(block);
                const bool kept = mallinfo2().arena >= size;
                std::_Exit(mapped == !keep && kept == keep ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (keep ? "kept in the heap" : "mapped on its own");
    }
#endif
}

namespace {

// Globals, because platform_run_winmain takes a plain function pointer that cannot capture.
std::string seen_line;
HINSTANCE seen_instance;
HINSTANCE seen_previous;

int WINAPI recording_winmain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show)
{
    seen_line = line;
    seen_instance = instance;
    seen_previous = previous;
    // Returns 7 only for SW_SHOWDEFAULT, so the test's check for 7 also checks the show value
    // passed.
    return show == SW_SHOWDEFAULT ? 7 : -1;
}

}  // namespace

TEST(EntryPoint, WinMainGetsTheTextAfterTheProgramName)
{
    struct Case {
        std::vector<std::string> argv;
        std::string line;      // what WinMain gets
        std::string full;      // GetCommandLineA
    } cases[] = {
        {{"/opt/kestin9x", "job1\tC:\\out.pdf\t300\t600\t1"}, "job1\tC:\\out.pdf\t300\t600\t1",
         "/opt/kestin9x job1\tC:\\out.pdf\t300\t600\t1"},
        {{"/opt/kestin9x", "\t  job2\tx"}, "job2\tx", "/opt/kestin9x \t  job2\tx"},
        {{"/opt/my tools/kestin9x", "문서\t/tmp/a.pdf"}, "문서\t/tmp/a.pdf",
         "\"/opt/my tools/kestin9x\" 문서\t/tmp/a.pdf"},
        {{"/opt/kestin"}, "", "/opt/kestin"},
        {{"/opt/kestin", "a", "b"}, "a b", "/opt/kestin a b"},
    };
    // The cases show that leading tabs and spaces are dropped from WinMain's line and that several
    // arguments are joined with single spaces. A program name containing a space is quoted only in
    // the full command line.
    for (Case& c : cases) {
        SCOPED_TRACE(c.full);
        std::vector<char*> argv;
        for (std::string& a : c.argv)
            argv.push_back(&a[0]);
        // argv points into each case's own strings, giving writable char* values as main's argv
        // has.
        EXPECT_EQ(platform_run_winmain(int(argv.size()), argv.data(), recording_winmain), 7);
        EXPECT_EQ(seen_line, c.line);
        EXPECT_NE(seen_instance, nullptr);
        EXPECT_EQ(seen_previous, nullptr);
        EXPECT_STREQ(GetCommandLineA(), c.full.c_str());
        char narrow[512];
        // The wide command line, converted back through the ANSI code page, must equal the narrow
        // one.
        WideCharToMultiByte(CP_ACP, 0, GetCommandLineW(), -1, narrow, sizeof narrow, nullptr,
                            nullptr);
        EXPECT_STREQ(narrow, c.full.c_str());
    }
}
