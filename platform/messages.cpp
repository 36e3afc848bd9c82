// Per-thread message queues, the message loop's calls, dialog keyboard handling and
// accelerator translation.
#include "ui_internal.h"
#include "win32_test.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>

namespace platform {
namespace {

const size_t kQueueLimit = 10000;  // posted messages a queue holds, as on Windows

// Holds a queued message with the modifiers down when it was posted. next_message copies them into
// key_state, so later translation sees that message's keys and not those of the moment it runs.
struct Entry {
    MSG msg;
    UINT keys;  // FSHIFT | FCONTROL | FALT held when the message was made
};

// A thread's queue holds its entries in arrival order. A pending quit is kept apart from the
// entries, so WM_QUIT comes only once no matching message waits. The mutex guards every field, and
// arrived is signalled after each push and by PostQuitMessage.
struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Entry> entries;
    bool quit = false;
    int quit_code = 0;
};

// Maps thread ids to queues so that other threads can post to them. The map is a second owner, so
// a poster that found a queue keeps it alive even if its thread ends meanwhile.
struct Queues {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<Queue>> by_thread;
};

Queues& queues()
{
    static Queues* instance = new Queues;
    return *instance;
}

// Ties a queue to its thread's life: it goes away when the thread ends.
struct ThreadQueue {
    // thread means something only once queue is set, and own_queue sets the two together.
    DWORD thread = 0;
    std::shared_ptr<Queue> queue;
    ~ThreadQueue()
    {
        // A thread that never made a queue never registered one, so there is nothing to erase.
        if (!queue)
            return;
        std::lock_guard<std::mutex> lock(queues().mutex);
        queues().by_thread.erase(thread);
    }
};

// own_queue creates this lazily. Its destructor runs at thread exit and unregisters the queue.
thread_local ThreadQueue this_thread_queue;
// Holds the FSHIFT, FCONTROL and FALT bits of the message this thread last took from its queue.
thread_local UINT key_state = 0;

std::shared_ptr<Queue> own_queue()
{
    // The first call on a thread creates and registers its queue. Until then queue_of finds
    // nothing, so other threads cannot post to this thread by id.
    if (!this_thread_queue.queue) {
        this_thread_queue.thread = GetCurrentThreadId();
        this_thread_queue.queue = std::make_shared<Queue>();
        std::lock_guard<std::mutex> lock(queues().mutex);
        queues().by_thread[this_thread_queue.thread] = this_thread_queue.queue;
    }
    return this_thread_queue.queue;
}

std::shared_ptr<Queue> queue_of(DWORD thread)
{
    std::lock_guard<std::mutex> lock(queues().mutex);
    auto it = queues().by_thread.find(thread);
    return it == queues().by_thread.end() ? nullptr : it->second;
}

// With front set, the message goes ahead of everything queued and is read next. The 10000 limit
// holds at both ends. When the queue is full, ERROR_NOT_ENOUGH_QUOTA is set and the message is
// dropped.
bool push(const std::shared_ptr<Queue>& queue, const MSG& msg, UINT keys, bool front = false)
{
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->entries.size() >= kQueueLimit) {
            fail(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        if (front)
            queue->entries.push_front({msg, keys});
        else
            queue->entries.push_back({msg, keys});
    }
    // Notified after the lock is released, so a woken reader does not block again on the mutex.
    queue->arrived.notify_all();
    return true;
}

MSG make_msg(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // The time comes from GetTickCount, so the test clock hook stamps messages too.
    msg.time = GetTickCount();
    return msg;
}

// WM_QUIT passes every filter. A window of -1 takes only messages with no window, and a null
// window takes all. Any other window takes its own messages and its descendants'. When both bounds
// are zero there is no range filter; otherwise the range is inclusive.
bool matches(const Entry& e, HWND window, UINT filterMin, UINT filterMax)
{
    if (e.msg.message == WM_QUIT)
        return true;
    if (window == reinterpret_cast<HWND>(LONG_PTR(-1))) {
        if (e.msg.hwnd)
            return false;
    } else if (window && e.msg.hwnd != window && !is_descendant(e.msg.hwnd, window)) {
        return false;
    }
    return (filterMin == 0 && filterMax == 0) ||
           (e.msg.message >= filterMin && e.msg.message <= filterMax);
}

// The character a key gives on a US keyboard with the given modifiers, or 0.
WCHAR character_of(UINT vk, UINT keys)
{
    const bool shift = keys & FSHIFT, control = keys & FCONTROL;
    // Ctrl+Alt gives no character, whatever the key.
    if (control && (keys & FALT))
        return 0;
    if (vk >= 'A' && vk <= 'Z') {
        // Control letters give control codes: Ctrl+A is 1, Ctrl+Z is 26.
        if (control)
            return WCHAR(vk - 'A' + 1);
        // Letter key codes equal the uppercase ASCII, so Shift keeps vk and no Shift lowers it.
        // Only the recorded modifiers count.
        return WCHAR(shift ? vk : vk - 'A' + 'a');
    }
    // Ctrl with any key other than a letter gives nothing.
    if (control)
        return 0;
    // Digits give themselves. With Shift they give the symbol indexed by the digit: Shift+1 is
    // '!', Shift+0 is ')'.
    if (vk >= '0' && vk <= '9')
        return WCHAR(shift ? u")!@#$%^&*("[vk - '0'] : vk);
    struct Key {
        UINT vk;
        char16_t plain, shifted;
    };
    // Space, Return, Escape, Tab and Backspace ignore Shift. The OEM keys give their US
    // punctuation pairs.
    static const Key keys_table[] = {
        {VK_SPACE, u' ', u' '},      {VK_RETURN, u'\r', u'\r'},  {VK_ESCAPE, 0x1B, 0x1B},
        {VK_TAB, u'\t', u'\t'},      {VK_BACK, 0x08, 0x08},      {VK_OEM_1, u';', u':'},
        {VK_OEM_PLUS, u'=', u'+'},   {VK_OEM_COMMA, u',', u'<'}, {VK_OEM_MINUS, u'-', u'_'},
        {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},     {VK_OEM_3, u'`', u'~'},
        {VK_OEM_4, u'[', u'{'},      {VK_OEM_5, u'\\', u'|'},    {VK_OEM_6, u']', u'}'},
        {VK_OEM_7, u'\'', u'"'},
    };
    for (const Key& k : keys_table)
        if (k.vk == vk)
            return shift ? k.shifted : k.plain;
    return 0;
}

// Only messages for the dialog or its descendants are taken. Escape sends IDCANCEL and Return
// sends the default button's id, both as BN_CLICKED, and the key is not translated. Anything else
// is translated and dispatched here, so after TRUE the caller must not dispatch it again.
BOOL dialog_message(HWND dialog, LPMSG msg)
{
    if (!dialog || !msg || !IsWindow(dialog))
        return FALSE;
    if (msg->hwnd != dialog && !is_descendant(msg->hwnd, dialog))
        return FALSE;
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) {
        int id = msg->wParam == VK_ESCAPE ? IDCANCEL : default_button_id(dialog);
        send_message(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(find_control(dialog, id)));
        return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// An unknown table sets ERROR_INVALID_ACCEL_HANDLE before the other arguments are checked. The
// result is 1 after a command is sent; otherwise it is 0, including for messages that are not keys
// or characters.
int translate_accelerator(HWND window, HACCEL table, LPMSG msg)
{
    std::vector<ACCEL> entries;
    if (!accelerator_entries(table, &entries)) {
        fail(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    if (!window || !msg)
        return 0;
    const UINT m = msg->message;
    const bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool character = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !character)
        return 0;
    const UINT keys = current_key_state();
    // Alt counts as down for the SYS messages, or when lParam bit 29 is set, as
    // platform_test_post_keystroke sets it.
    const bool alt = m == WM_SYSKEYDOWN || m == WM_SYSCHAR || (msg->lParam & (LPARAM(1) << 29));
    for (const ACCEL& a : entries) {
        // An entry must name the same key or character and agree on Alt.
        if (a.key != msg->wParam || ((a.fVirt & FALT) != 0) != alt)
            continue;
        if (key) {
            // Virtual-key entries: every modifier must be as the entry says.
            if (!(a.fVirt & FVIRTKEY) || ((a.fVirt & FSHIFT) != 0) != ((keys & FSHIFT) != 0) ||
                ((a.fVirt & FCONTROL) != 0) != ((keys & FCONTROL) != 0))
                continue;
        } else if (a.fVirt & FVIRTKEY) {
            continue;  // character entries: the character already says Shift and Ctrl
        }
        // Sent, not posted, so the command is handled before this returns. The first matching
        // entry in table order wins.
        send_message(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

}  // namespace

// Gives the keys of the message this thread last took, not the live keyboard.
UINT current_key_state()
{
    return key_state;
}

// Lets a thread register its queue before others post to it by thread id.
void ensure_thread_queue()
{
    own_queue();
}

bool post_thread_message(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam, UINT keys)
{
    // Posting to oneself creates the queue if needed. Posting to another thread needs that thread
    // to have a queue already; otherwise it fails with ERROR_INVALID_PARAMETER.
    auto queue = thread == GetCurrentThreadId() ? own_queue() : queue_of(thread);
    if (!queue) {
        fail(ERROR_INVALID_PARAMETER);
        return false;
    }
    return push(queue, make_msg(nullptr, message, wParam, lParam), keys);
}

bool post_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT keys)
{
    // A null window posts a thread message to the caller's own queue.
    if (!window)
        return push(own_queue(), make_msg(nullptr, message, wParam, lParam), keys);
    auto w = window_of(window);
    if (!w)
        return false;
    // The owning thread is read under the UI lock, then its queue is looked up separately.
    DWORD thread;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        thread = w->thread;
    }
    auto queue = queue_of(thread);
    if (!queue) {  // the window's thread has ended
        fail(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return push(queue, make_msg(window, message, wParam, lParam), keys);
}

// GetMessage and the test reader share this. It returns 1 for a message, 0 for WM_QUIT, -1 for bad
// arguments and -2 when the timeout passes with no match. It takes the first match in queue order,
// so messages that are filtered out stay queued.
int next_message(MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                 std::optional<DWORD> timeout_ms)
{
    if (!msg) {
        fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window && window != reinterpret_cast<HWND>(LONG_PTR(-1)) && !IsWindow(window)) {
        fail(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto queue = own_queue();
    // Computed once, so wakes without a match do not stretch the wait. With no timeout the value
    // is unused.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms ? *timeout_ms : 0);
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        for (auto it = queue->entries.begin(); it != queue->entries.end(); ++it) {
            if (!matches(*it, window, filterMin, filterMax))
                continue;
            *msg = it->msg;
            // Set before the erase, so TranslateMessage on this message sees its modifiers.
            key_state = it->keys;
            queue->entries.erase(it);
            // A WM_QUIT found among the entries also returns 0.
            return msg->message == WM_QUIT ? 0 : 1;
        }
        // Clearing the flag makes each PostQuitMessage yield a single WM_QUIT, whose wParam
        // carries the code.
        if (queue->quit) {  // the quit message comes when nothing else waits
            queue->quit = false;
            *msg = make_msg(nullptr, WM_QUIT, WPARAM(queue->quit_code), 0);
            return 0;
        }
        // A wake is not a match: the loop rescans and waits again if nothing fits.
        if (!timeout_ms) {
            queue->arrived.wait(lock);
        } else if (queue->arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
            // one more look below, then give up
            bool any = queue->quit;
            // Anything that arrived right at the deadline is taken on the next pass instead of
            // being lost to the timeout.
            for (const Entry& e : queue->entries)
                any = any || matches(e, window, filterMin, filterMax);
            if (!any)
                return -2;
        }
    }
}

// Empties every registered queue and drops pending quits, but keeps the queues registered.
// quit_code is left unchanged.
void reset_queues()
{
    std::lock_guard<std::mutex> lock(queues().mutex);
    for (auto& pair : queues().by_thread) {
        std::lock_guard<std::mutex> queue_lock(pair.second->mutex);
        pair.second->entries.clear();
        pair.second->quit = false;
    }
}

}  // namespace platform

using namespace platform;

// Waits without a timeout, so the result is only -1, 0 or 1.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    return next_message(msg, window, filterMin, filterMax, std::nullopt);
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    return GetMessageW(msg, window, filterMin, filterMax);
}

// A key-down that makes a character pushes WM_CHAR or WM_SYSCHAR to the front of the caller's
// queue. For example, 'A' gives 'a', or 'A' with Shift. Any key-down returns TRUE even with no
// character; key-ups also return TRUE.
BOOL TranslateMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    UINT m = msg->message;
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
        // Uses key_state, the modifiers of the message last taken, so msg should be that message.
        WCHAR ch = character_of(UINT(msg->wParam), key_state);
        if (ch) {
            MSG c = *msg;
            c.message = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
            c.wParam = ch;
            // The copy keeps the window, time and lParam of the key message.
            push(own_queue(), c, key_state, true);  // read by the next GetMessage
        }
        return TRUE;
    }
    return m == WM_KEYUP || m == WM_SYSKEYUP;
}

// Messages with no window are not dispatched and give 0. The rest go through send_message
// synchronously.
LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    return send_message(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DispatchMessageA(const MSG* msg)
{
    return DispatchMessageW(msg);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return post_message(window, message, wParam, lParam, 0) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageW(window, message, wParam, lParam);
}

// Only sets a flag, so the queue limit never refuses it. A second call before the quit is read
// just replaces the code.
void PostQuitMessage(int exitCode)
{
    auto queue = own_queue();
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->quit = true;
        queue->quit_code = exitCode;
    }
    queue->arrived.notify_all();
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg)
{
    return dialog_message(dialog, msg);
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg)
{
    return dialog_message(dialog, msg);
}

int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg)
{
    return translate_accelerator(window, table, msg);
}

int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg)
{
    return translate_accelerator(window, table, msg);
}

// Test interface.

int platform_test_get_message(MSG* msg, DWORD timeout_ms)
{
    // Takes any message for this thread. A timeout (-2) becomes -1, so the caller cannot tell it
    // from an error.
    int r = next_message(msg, nullptr, 0, 0, timeout_ms);
    return r == -2 ? -1 : r;
}

BOOL platform_test_post_thread_message(DWORD thread, UINT message, WPARAM wParam,
                                       LPARAM lParam)
{
    return post_thread_message(thread, message, wParam, lParam, 0) ? TRUE : FALSE;
}

LRESULT platform_test_send_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return send_message(window, message, wParam, lParam);
}

// Modifier bits other than Shift, Ctrl and Alt are dropped. Each message carries the modifiers as
// its key state, so no separate modifier key messages are posted.
BOOL platform_test_post_keystroke(HWND window, UINT vk, UINT modifiers)
{
    modifiers &= FSHIFT | FCONTROL | FALT;
    const bool alt = modifiers & FALT;
    // Alt selects the SYS messages and sets bit 29, which translate_accelerator reads as Alt.
    const LPARAM context = alt ? LPARAM(1) << 29 : 0;
    // Key-ups set bit 30, the previous key state, and bit 31, the transition; both messages also
    // carry a repeat count of 1.
    const LPARAM up = (LPARAM(1) << 30) | (LPARAM(1) << 31);
    // The key-up is posted only after the key-down succeeded; if the key-up then fails, the
    // key-down stays queued.
    return post_message(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1 | context, modifiers) &&
                   post_message(window, alt ? WM_SYSKEYUP : WM_KEYUP, vk, 1 | context | up,
                                modifiers)
               ? TRUE
               : FALSE;
}

BOOL platform_test_click_control(HWND dialog, int id)
{
    HWND control = find_control(dialog, id);
    if (!control)
        return fail(ERROR_CONTROL_ID_NOT_FOUND);
    // Posts button down with MK_LBUTTON in wParam at client point (1,1), then button up, both
    // through the control's thread queue.
    return post_message(control, WM_LBUTTONDOWN, 1, MAKELPARAM(1, 1), 0) &&
                   post_message(control, WM_LBUTTONUP, 0, MAKELPARAM(1, 1), 0)
               ? TRUE
               : FALSE;
}

// Posts the system command a click on the close box makes.
BOOL platform_test_click_close_box(HWND window)
{
    return post_message(window, WM_SYSCOMMAND, SC_CLOSE, 0, 0) ? TRUE : FALSE;
}

BOOL platform_test_click_minimize_box(HWND window)
{
    return post_message(window, WM_SYSCOMMAND, SC_MINIMIZE, 0, 0) ? TRUE : FALSE;
}
