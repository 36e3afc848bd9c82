// Message queues across threads, the quit message, accelerators, and the resident
// converter's shell flow from start to "QUIT".
#include "platform_test_support.h"
#include "ui_test_support.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace platform_test;

class MessageTest : public UiTest {};

TEST_F(MessageTest, QuitComesAfterWhatWasPosted)
{
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP, 1, 0));
    // The quit is requested between two posts, yet both posted messages come out before WM_QUIT.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP + 1, 2, 0));
    MSG msg;
    // The helper takes a timeout in milliseconds. It returns 1 for a message, 0 for WM_QUIT and -1
    // when nothing arrives in time.
    ASSERT_EQ(platform_test_get_message(&msg, 1000), 1);
    EXPECT_EQ(msg.message, WM_APP);
    ASSERT_EQ(platform_test_get_message(&msg, 1000), 1);
    EXPECT_EQ(msg.message, WM_APP + 1u);
    EXPECT_EQ(platform_test_get_message(&msg, 1000), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(platform_test_get_message(&msg, 0), -1);  // nothing left, not even the quit

    // A made-up handle value that names no window.
    HWND gone = reinterpret_cast<HWND>(uintptr_t(0x7654));
    // GetMessageW with a handle that is not a window returns -1 at once and sets
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(GetMessageW(&msg, gone, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, GetMessageFiltersByWindowAndRange)
{
    // Two dialogs from the same template, so only the window filter tells their messages apart.
    HWND a = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr, passive_proc, 0);
    HWND b = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr, passive_proc, 0);
    PostMessageW(a, WM_APP, 0, 0);
    PostMessageW(b, WM_APP + 5, 0, 0);
    // Posted to b's OK control, which counts as b's when filtering by b.
    PostMessageW(GetDlgItem(b, IDOK), WM_APP + 6, 0, 0);
    MSG msg;
    // The filter skips a's message, which was posted earlier.
    ASSERT_EQ(GetMessageW(&msg, b, 0, 0), 1);  // b's own message, ahead of a's
    EXPECT_EQ(msg.hwnd, b);
    ASSERT_EQ(GetMessageW(&msg, b, 0, 0), 1);  // and its control's
    EXPECT_EQ(msg.hwnd, GetDlgItem(b, IDOK));
    // With no window filter, the WM_APP..WM_APP+1 range picks a's remaining message.
    ASSERT_EQ(GetMessageW(&msg, nullptr, WM_APP, WM_APP + 1), 1);
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_EQ(platform_test_get_message(&msg, 0), -1);
}

namespace {

// Shared between the loop thread's dialog procedure and the test thread. last_seq is reset by the
// test before the loop thread starts and is afterwards touched only by that thread.
std::atomic<int> consumed{0};
std::atomic<bool> in_order{true};
WPARAM last_seq[4];

INT_PTR CALLBACK counting_proc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1) {
        size_t producer = size_t(wParam);
        // Each producer posts 1, 2, 3 ... in order. A gap or reorder within one producer clears
        // in_order, while different producers may interleave freely.
        if (producer < 4) {
            if (WPARAM(lParam) != last_seq[producer] + 1)
                in_order = false;
            last_seq[producer] = WPARAM(lParam);
        }
        // Counted even for an out-of-range producer, so lost messages show in the total.
        ++consumed;
    }
    // Quit code 5 lets the test tell this exit from one forced by its own WM_QUIT with 0.
    if (message == WM_DESTROY)
        PostQuitMessage(5);
    return FALSE;
}

}  // namespace

TEST_F(MessageTest, PostedAcrossThreadsToABlockingLoop)
{
    consumed = 0;
    in_order = true;
    for (WPARAM& s : last_seq)
        s = 0;
    std::promise<HWND> window_made;
    std::promise<DWORD> thread_id;
    // The user-interface thread: its own window and a plain blocking message loop.
    std::future<int> loop = std::async(std::launch::async, [&] {
        HWND window = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                         counting_proc, 0);
        // The id is set before the window, so once the test holds the window its get on thread_id
        // cannot block.
        thread_id.set_value(GetCurrentThreadId());
        window_made.set_value(window);
        MSG msg;
        BOOL r;
        // The loop ends on 0 (WM_QUIT) or -1 (error). Only 0 makes msg.wParam the result.
        while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0)
            DispatchMessageW(&msg);
        return r == 0 ? int(msg.wParam) : -1;
    });
    auto window_ready = window_made.get_future();
    // A bounded wait, so a dialog that never appears fails the test instead of hanging it.
    ASSERT_EQ(window_ready.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    HWND window = window_ready.get();
    DWORD ui_thread = thread_id.get_future().get();

    const int per_producer = 500;
    std::vector<std::thread> producers;
    // Four producers of 500 posts each: 2000 counting messages in all.
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([window, p] {
            for (int i = 1; i <= per_producer; ++i)
                PostMessageW(window, WM_APP + 1, WPARAM(p), LPARAM(i));
        });
    // Every producer is joined before WM_DESTROY is posted, so the destroy follows every counting
    // message.
    for (std::thread& t : producers)
        t.join();
    // The worker's way to end the loop: WM_DESTROY, whose handling posts the quit message.
    std::thread([window] { PostMessageW(window, WM_DESTROY, 0, 0); }).join();

    if (loop.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // std::async's future blocks in its destructor until the task ends. Posting the quit
        // straight to the loop thread lets the task finish so the failure can be reported.
        platform_test_post_thread_message(ui_thread, WM_QUIT, 0, 0);  // unblock, then fail
        FAIL() << "the message loop did not end";
    }
    EXPECT_EQ(loop.get(), 5);
    // 4 × 500 = 2000, so no message was lost or delivered twice.
    EXPECT_EQ(consumed.load(), 4 * per_producer);
    EXPECT_TRUE(in_order.load());
    // The window's thread has ended: posting to it fails.
    EXPECT_FALSE(PostMessageW(window, WM_APP, 0, 0));
}

TEST_F(MessageTest, AcceleratorsInTheResidentLoop)
{
    HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kAccelerators));
    ASSERT_NE(table, nullptr);
    // A second load returns the same handle.
    EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kAccelerators)), table);
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                     resident_proc, 0);
    // Shown first, so the visibility check in the loop shows that no key hid it.
    ShowWindow(dialog, SW_SHOW);
    // Alt+? and Alt+/ are VK_OEM_2 with and without Shift, and both give command 104. The same key
    // without Alt, and S with a modifier other than Ctrl alone, give nothing.
    struct Case {
        const char* keys;
        UINT vk, modifiers;
        std::vector<int> commands;
    } cases[] = {
        {"Alt+?", VK_OEM_2, FALT | FSHIFT, {104}},
        {"Alt+/", VK_OEM_2, FALT, {104}},
        {"? without Alt", VK_OEM_2, FSHIFT, {}},
        {"Ctrl+S", 'S', FCONTROL, {105}},
        {"S", 'S', 0, {}},
        {"Ctrl+Shift+S", 'S', FCONTROL | FSHIFT, {}},
        {"Alt+S", 'S', FALT, {}},
        {"F1", VK_F1, 0, {106}},
        // In this loop the dialog's keyboard handling comes only after an accelerator, so Esc
        // does not cancel.
        {"Esc", VK_ESCAPE, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        recorder().clear();
        ASSERT_TRUE(platform_test_post_keystroke(dialog, c.vk, c.modifiers));
        // Runs the posted keystroke through the accelerator table before any dialog handling.
        pump_resident(table);
        EXPECT_EQ(recorder().commands(), c.commands);
        for (const Seen& s : recorder().all())
            if (s.message == WM_COMMAND) {
                EXPECT_EQ(HIWORD(s.wParam), 1);  // from an accelerator
            }
        EXPECT_TRUE(visible(dialog));  // nothing visible happens
    }
    MSG msg = {dialog, WM_CHAR, '?', 0, 0, {0, 0}};
    // A handle that is no table yields 0 and translates nothing.
    EXPECT_EQ(TranslateAcceleratorW(dialog, reinterpret_cast<HACCEL>(uintptr_t(0x1234)), &msg), 0);
    // No accelerator table has id 999.
    EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
}

namespace {

DWORD WINAPI quitting_worker(LPVOID parameter)
{
    // Stands for the worker thread at "QUIT": it posts WM_DESTROY to the main window.
    PostMessageW(static_cast<HWND>(parameter), WM_DESTROY, 0, 0);
    return 0;
}

}  // namespace

TEST_F(MessageTest, ResidentShellFromStartToQuit)
{
    // The layer records the call, so the test can check it before the dialog is made.
    InitCommonControls();
    EXPECT_TRUE(platform_test_common_controls_initialised());
    HWND main_window = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                          resident_proc, 0);
    ASSERT_NE(main_window, nullptr);
    NOTIFYICONDATAW data;
    ZeroMemory(&data, sizeof data);
    data.cbSize = 152;
    data.hWnd = main_window;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(kIcon), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    // Copies at most 63 units plus the 0 into the 64-unit tip.
    lstrcpynW(data.szTip, u"Orvane Converting...", 64);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    // The area keeps its own copy, so the icon can be destroyed right after NIM_ADD.
    EXPECT_TRUE(DestroyIcon(data.hIcon));
    HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kAccelerators));

    // After start: no window shown, only the icon.
    EXPECT_FALSE(visible(main_window));
    ASSERT_EQ(platform_test_notify_icons().size(), 1u);

    // A double click shows the window, the close box hides it again.
    ASSERT_TRUE(platform_test_double_click_icon(main_window, 1));
    pump_resident(table);
    EXPECT_TRUE(visible(main_window));
    // The close box hides the window without destroying it, as the final IsWindow check confirms.
    platform_test_click_close_box(main_window);
    pump_resident(table);
    EXPECT_FALSE(visible(main_window));

    // "QUIT": the worker posts WM_DESTROY; the icon goes and the loop ends with 0.
    HANDLE worker = CreateThread(nullptr, 0, quitting_worker, main_window, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(resident_loop(table, 10000), 0);
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_TRUE(platform_test_notify_icons().empty());
    // The history keeps removed icons: exactly one add and one delete, with no modify between
    // them.
    auto history = platform_test_notify_history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].action, PlatformNotifyAction::added);
    EXPECT_EQ(history[1].action, PlatformNotifyAction::deleted);
    EXPECT_TRUE(IsWindow(main_window));  // the window is never destroyed by the program
}
