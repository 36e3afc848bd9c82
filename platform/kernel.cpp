// Kernel services: tick count and sleep (with the test hook), threads, the global heap and
// its setting for large blocks, the command line and the entry point.
#include "platform_internal.h"
#include "win32_test.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <vector>

#if defined(__GLIBC__)  // <cstdlib> defines it on glibc hosts
#include <malloc.h>
#endif

namespace platform {
namespace {

// Blocks up to this size come from the heap instead of a mapping of their own; larger ones
// (up to the page preparation's 1 GiB cap) are still mapped and unmapped on their own.
constexpr int kHeapBlockLimit = 64 << 20;
// Free memory at the top of the heap is given back beyond this much.
constexpr int kKeptFreeMemory = 64 << 20;

struct ClockHooks {
    std::mutex mutex;
    std::function<DWORD()> tick;
    std::function<void(DWORD)> sleep;
};

ClockHooks& clock_hooks()
{
    // Never destroyed: a detached thread may still sleep or read the clock while the static
    // objects are being destroyed at exit.
    static ClockHooks* hooks = new ClockHooks;
    return *hooks;
}

DWORD system_tick()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return DWORD(ms & 0xFFFFFFFFu);
}

void system_sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    while (milliseconds == INFINITE) {
        struct timespec day = {86400, 0};
        nanosleep(&day, nullptr);
    }
    struct timespec left = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Ids step by 4 from 4, as Windows' thread ids are multiples of 4 and never 0: 0 stays free to
// mean "none yet" here and "no thread" to the callers.
std::atomic<DWORD> next_thread_id{4};
thread_local DWORD current_thread_id = 0;

DWORD new_thread_id()
{
    return next_thread_id.fetch_add(4);
}

struct Thread : Object {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    DWORD exit_code = STILL_ACTIVE;
    DWORD id = 0;
};

struct ThreadStart {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
    std::shared_ptr<Thread> thread;  // keeps the record alive while the thread runs
};

void* thread_main(void* raw)
{
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    current_thread_id = start->thread->id;
    DWORD code = start->routine(start->parameter);
    {
        std::lock_guard<std::mutex> lock(start->thread->mutex);
        start->thread->exit_code = code;
        start->thread->done = true;
    }
    start->thread->finished.notify_all();
    return nullptr;
}

struct CommandLine {
    std::once_flag once;
    std::string narrow;
    std::u16string wide;
};

CommandLine& command_line()
{
    // Never destroyed, so that GetCommandLine's pointer stays valid for threads still running
    // at exit.
    static CommandLine* line = new CommandLine;
    return *line;
}

std::string quoted_program(const char* name)
{
    std::string program = name ? name : "";
    if (program.find_first_of(" \t") != std::string::npos)
        return "\"" + program + "\"";
    return program;
}

std::string join_arguments(int argc, char** argv)
{
    std::string line = quoted_program(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        line += ' ';
        line += argv[i];
    }
    return line;
}

void set_command_line(const std::string& line)
{
    CommandLine& c = command_line();
    // Uses up the flag, so that known_command_line never replaces this line with the one read
    // from /proc.
    std::call_once(c.once, [] {});
    c.narrow = line;
    c.wide = utf8_to_utf16(line.c_str());
}

// Without platform_run_winmain the command line comes from the process itself.
CommandLine& known_command_line()
{
    CommandLine& c = command_line();
    std::call_once(c.once, [&c] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '\0') {
                args.push_back(raw.substr(start, i - start));
                start = i + 1;
            }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        c.narrow = join_arguments(static_cast<int>(argv.size()), argv.data());
        c.wide = utf8_to_utf16(c.narrow.c_str());
    });
    return c;
}

}  // namespace

// An instance handle is its module's load address: 0x00400000 is where a Windows program is
// loaded by default, so the value is never NULL and looks like a real one.
HINSTANCE program_instance()
{
    return reinterpret_cast<HINSTANCE>(uintptr_t(0x00400000));
}

}  // namespace platform

using namespace platform;

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    *time = file_time_of(now.tv_sec, uint32_t(now.tv_nsec));
}

DWORD GetTickCount(void)
{
    std::function<DWORD()> hook;
    {
        std::lock_guard<std::mutex> lock(clock_hooks().mutex);
        hook = clock_hooks().tick;
    }
    return hook ? hook() : system_tick();
}

void Sleep(DWORD milliseconds)
{
    std::function<void(DWORD)> hook;
    {
        std::lock_guard<std::mutex> lock(clock_hooks().mutex);
        hook = clock_hooks().sleep;
    }
    if (hook)
        hook(milliseconds);
    else
        system_sleep(milliseconds);
}

void platform_test_set_clock(std::function<DWORD()> tick, std::function<void(DWORD)> sleep)
{
    std::lock_guard<std::mutex> lock(clock_hooks().mutex);
    clock_hooks().tick = std::move(tick);
    clock_hooks().sleep = std::move(sleep);
}

DWORD GetCurrentThreadId(void)
{
    if (current_thread_id == 0)
        current_thread_id = new_thread_id();
    return current_thread_id;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId)
{
    if (!start || (creationFlags & CREATE_SUSPENDED)) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    thread->id = new_thread_id();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize)
        pthread_attr_setstacksize(&attributes, stackSize < 65536 ? 65536 : stackSize);
    HANDLE handle = reinterpret_cast<HANDLE>(handle_add(HandleKind::kernel, thread));
    auto* begin = new ThreadStart{start, parameter, thread};
    pthread_t id;
    int err = pthread_create(&id, &attributes, thread_main, begin);
    pthread_attr_destroy(&attributes);
    if (err != 0) {
        delete begin;
        handle_remove(HandleKind::kernel, reinterpret_cast<uintptr_t>(handle));
        fail(error_from_errno(err));
        return nullptr;
    }
    if (threadId)
        *threadId = thread->id;
    return handle;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    auto thread = handle_object<Thread>(HandleKind::kernel, object);
    if (!thread) {
        fail(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(thread->mutex);
    if (milliseconds == INFINITE) {
        thread->finished.wait(lock, [&] { return thread->done; });
        return WAIT_OBJECT_0;
    }
    bool done = thread->finished.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                          [&] { return thread->done; });
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE object, LPDWORD exitCode)
{
    auto thread = handle_object<Thread>(HandleKind::kernel, object);
    if (!thread || !exitCode)
        return fail(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> lock(thread->mutex);
    *exitCode = thread->exit_code;
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (flags & ~GMEM_ZEROINIT) {  // movable and discardable blocks are not offered
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t size = bytes ? bytes : 1;
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (!block)
        fail(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::free(memory);
    return nullptr;
}

void platform_keep_freed_memory(void)
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
#endif
}

void platform_survive_file_size_limit(void)
{
    signal(SIGXFSZ, SIG_IGN);
}

LPSTR GetCommandLineA(void)
{
    return &known_command_line().narrow[0];
}

LPWSTR GetCommandLineW(void)
{
    return &known_command_line().wide[0];
}

int platform_run_winmain(int argc, char** argv, PLATFORM_WINMAIN winMain)
{
    set_command_line(join_arguments(argc, argv));
    LPSTR line = GetCommandLineA();
    // Past the program name (quoted or not), then past the blanks and controls after it.
    if (*line == '"') {
        ++line;
        while (*line && *line != '"')
            ++line;
        if (*line == '"')
            ++line;
    } else {
        while (static_cast<unsigned char>(*line) > ' ')
            ++line;
    }
    while (*line && static_cast<unsigned char>(*line) <= ' ')
        ++line;
    return winMain(program_instance(), nullptr, line, SW_SHOWDEFAULT);
}
