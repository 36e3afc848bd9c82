// Window records: dialogs made from the registered templates and their controls, their
// placement and visibility, and the default window and dialog procedures.
#include "ui_internal.h"
#include "win32_test.h"

#include <algorithm>

namespace platform {
namespace {

// With these bases every dialog unit is exactly two pixels on both axes: dialog_x(230) is 230*8/4
// = 460 and dialog_y(75) is 75*16/8 = 150.
const int kBaseX = 8, kBaseY = 16;  // dialog base units of the layer's one font
// GetSystemMetrics reports this value and client_offset lays dialogs out with it, so the reported
// and computed sizes agree.
const int kFrame = 3;               // SM_CXFIXEDFRAME
const int kCaption = 19;            // SM_CYCAPTION

// Shared layer state; every access shown here holds ui_mutex. top_level gains a dialog in
// create_dialog, loses it in DestroyWindow and is emptied by reset_windows.
struct UiState {
    std::vector<HWND> top_level;  // dialogs in creation order
    // Each dialog creation, HWND_TOP and HWND_TOPMOST takes the next value, so a larger z was
    // raised more recently. HWND_BOTTOM sets 0, which is below every value handed out because the
    // counter starts at 1.
    uint64_t next_z = 1;
    // Used for DS_CENTER placement and SM_CXSCREEN/SM_CYSCREEN. platform_test_set_screen_size
    // changes it and reset_windows restores 1024 by 768.
    int screen_cx = 1024;
    int screen_cy = 768;
};

UiState& ui()
{
    // Created on first call and never deleted, so static destruction never tears it down.
    static UiState* state = new UiState;
    return *state;
}

int dialog_x(int units)
{
    return units * kBaseX / 4;
}

int dialog_y(int units)
{
    return units * kBaseY / 8;
}

// Compares lengths first, then folds only ASCII A to Z on both sides, so u"Button" matches
// "button" but u"Buttons" does not; other characters must match by value.
bool same_class(const std::u16string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i]))
            return false;
    }
    return true;
}

// Frame and caption around a dialog's client area.
void client_offset(DWORD style, int* left, int* top)
{
    // Because WS_CAPTION is WS_BORDER|WS_DLGFRAME, any one of those bits gives a frame, but the
    // caption height is added only when both are set. For WS_CAPTION|DS_MODALFRAME, left is 3 and
    // top is 3+19 = 22.
    bool framed = (style & (WS_BORDER | WS_DLGFRAME | DS_MODALFRAME)) != 0;
    *left = framed ? kFrame : 0;
    *top = (framed ? kFrame : 0) + ((style & WS_CAPTION) == WS_CAPTION ? kCaption : 0);
}

// Screen position of a window's client area; caller holds ui_mutex.
POINT client_origin_locked(const Window& w)
{
    // Dialog rects are kept in screen coordinates and control rects relative to their parent's
    // client area, so the recursion stops at the first dialog. A dialog at (100,50) with caption
    // and frame has its client origin at (103,72).
    int left, top;
    client_offset(w.style, &left, &top);
    POINT p = {w.rect.left + left, w.rect.top + top};
    if (w.parent && !w.is_dialog) {
        auto parent = handle_object<Window>(HandleKind::window, w.parent);
        if (parent) {
            POINT base = client_origin_locked(*parent);
            p.x += base.x;
            p.y += base.y;
        }
    }
    return p;
}

// Returns the stored rect as is for a dialog; for a control it is shifted by the parent's client
// origin, so the result is always in screen coordinates.
RECT screen_rect_locked(const Window& w)
{
    RECT r = w.rect;
    if (w.parent && !w.is_dialog) {
        auto parent = handle_object<Window>(HandleKind::window, w.parent);
        if (parent) {
            POINT base = client_origin_locked(*parent);
            r.left += base.x;
            r.right += base.x;
            r.top += base.y;
            r.bottom += base.y;
        }
    }
    return r;
}

LRESULT control_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only WM_LBUTTONUP is handled here; every other message to a control falls through to
    // DefWindowProcW, which stores and returns text.
    if (message == WM_LBUTTONUP) {
        std::shared_ptr<Window> w = window_of(hwnd);
        HWND parent = nullptr;
        int id = 0;
        bool clicks = false;
        if (w) {
            // The lock is held only while the fields are read and is released before send_message.
            // That call takes ui_mutex itself and runs the dialog procedure, and a second lock on
            // a std::mutex from the same thread would deadlock.
            std::lock_guard<std::mutex> lock(ui_mutex());
            parent = w->parent;
            id = w->control_id;
            // Buttons report clicks; static controls only with SS_NOTIFY.
            clicks = !(w->style & WS_DISABLED) &&
                     (same_class(w->class_name, "button") ||
                      (same_class(w->class_name, "static") && (w->style & SS_NOTIFY)));
        }
        // wParam carries the control id in its low word and BN_CLICKED in its high word, with the
        // control's handle as lParam. Disabled controls, non-clicking classes and parentless
        // controls report nothing, yet 0 is returned either way.
        if (clicks && parent)
            send_message(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// What the system's dialog class does with what the dialog procedure leaves.
LRESULT default_dialog_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The IDCANCEL command is posted, not sent, so the dialog procedure sees it only later through
    // the queue. lParam is null when the dialog has no control with that id.
    if (message == WM_CLOSE) {
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(find_control(hwnd, IDCANCEL)));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND create_dialog(std::optional<int> id, HWND parent, DLGPROC proc, LPARAM param)
{
    DialogTemplate t;
    // An unresolvable name or an unregistered id creates nothing and returns null with
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    if (!id || !find_dialog_template(*id, &t)) {
        fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    ensure_thread_queue();
    auto dialog = std::make_shared<Window>();
    HWND hwnd = reinterpret_cast<HWND>(handle_add(HandleKind::window, dialog));
    int left, top;
    client_offset(t.style, &left, &top);
    // The bottom frame equals the side frame, so top + left covers caption and both frames. A 230
    // by 75 template with caption and modal frame becomes 460+6 = 466 by 150+22+3 = 175 pixels.
    const int width = dialog_x(t.cx) + 2 * left;
    const int height = dialog_y(t.cy) + top + left;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        Window& d = *dialog;
        d.hwnd = hwnd;
        d.parent = parent;
        d.thread = GetCurrentThreadId();
        d.is_dialog = true;
        d.dialog_proc = proc;
        d.resource_id = *id;
        d.class_name = u"#32770";
        d.text = t.caption;
        // WS_VISIBLE is stripped so the dialog stays hidden through WM_INITDIALOG; the ShowWindow
        // call at the end sets both the flag and the bit.
        d.style = t.style & ~WS_VISIBLE;
        d.ex_style = t.ex_style;
        d.topmost = (t.ex_style & WS_EX_TOPMOST) != 0;
        POINT at = {dialog_x(t.x), dialog_y(t.y)};
        // DS_CENTER ignores the template's x and y: on 1024 by 768, a 466 by 175 dialog lands at
        // (279, 296). Otherwise the template position is offset by the owner's client origin.
        if (t.style & DS_CENTER) {
            at = {(ui().screen_cx - width) / 2, (ui().screen_cy - height) / 2};
        } else if (parent) {
            auto owner = handle_object<Window>(HandleKind::window, parent);
            if (owner) {
                POINT base = client_origin_locked(*owner);
                at.x += base.x;
                at.y += base.y;
            }
        }
        d.rect = {at.x, at.y, at.x + width, at.y + height};
        d.z = ui().next_z++;
        ui().top_level.push_back(hwnd);
    }
    HWND focus = nullptr;
    // Each control gets its own handle and takes the lock for its iteration only. WS_CHILD is
    // forced on, visibility comes from the template's WS_VISIBLE, and rects stay relative to the
    // dialog's client area.
    for (const DialogControl& c : t.controls) {
        auto control = std::make_shared<Window>();
        HWND child = reinterpret_cast<HWND>(handle_add(HandleKind::window, control));
        std::lock_guard<std::mutex> lock(ui_mutex());
        Window& w = *control;
        w.hwnd = child;
        w.parent = hwnd;
        w.thread = dialog->thread;
        w.control_id = c.id;
        w.class_name = c.class_name;
        w.text = c.text;
        w.style = c.style | WS_CHILD;
        w.visible = (c.style & WS_VISIBLE) != 0;
        w.icon = c.icon;
        int x = dialog_x(c.x), y = dialog_y(c.y);
        w.rect = {x, y, x + dialog_x(c.cx), y + dialog_y(c.cy)};
        dialog->children.push_back(child);
        // The first WS_TABSTOP control in template order becomes WM_INITDIALOG's wParam; it stays
        // null when no control has that style.
        if (!focus && (c.style & WS_TABSTOP))
            focus = child;
    }
    // The procedure runs synchronously and may call DestroyWindow, so the handle is checked again
    // before it is shown or returned.
    send_message(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    if (!IsWindow(hwnd))
        return nullptr;  // the procedure destroyed it
    if (t.style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOWNORMAL);
    // A successful creation leaves the last error cleared, whatever earlier calls set.
    SetLastError(ERROR_SUCCESS);
    return hwnd;
}

// Narrow text is converted from UTF-8 and wide text is copied, with null wide text becoming empty.
// The text goes out as WM_SETTEXT through send_message, reaching DefWindowProcW for controls,
// while the local string is still alive.
template <class C>
BOOL set_item_text(HWND dialog, int id, const C* text)
{
    if (!window_of(dialog))
        return FALSE;
    HWND control = find_control(dialog, id);
    if (!control)
        return fail(ERROR_CONTROL_ID_NOT_FOUND);
    std::u16string wide;
    if constexpr (sizeof(C) == 1)
        wide = utf8_to_utf16(text);
    else
        wide = text ? std::u16string(text) : std::u16string();
    send_message(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    return TRUE;
}

}  // namespace

std::mutex& ui_mutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<Window> window_of(HWND hwnd)
{
    // A miss is also passed to fail with ERROR_INVALID_WINDOW_HANDLE, so callers can return
    // without setting an error themselves.
    auto w = handle_object<Window>(HandleKind::window, hwnd);
    if (!w)
        fail(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Controls go to control_proc. For a dialog, a nonzero result from its procedure is returned as
// is, and so is any result for WM_INITDIALOG. Everything else goes to default_dialog_proc, and so
// does every message when the dialog has no procedure.
LRESULT send_message(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Window> w = window_of(hwnd);
    if (!w)
        return 0;
    bool dialog;
    DLGPROC proc;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        dialog = w->is_dialog;
        proc = w->dialog_proc;
    }
    if (!dialog)
        return control_proc(hwnd, message, wParam, lParam);
    INT_PTR handled = proc ? proc(hwnd, message, wParam, lParam) : FALSE;
    if (handled || message == WM_INITDIALOG)
        return handled;
    return default_dialog_proc(hwnd, message, wParam, lParam);
}

bool is_descendant(HWND hwnd, HWND ancestor)
{
    std::lock_guard<std::mutex> lock(ui_mutex());
    // Walks parent links up to 16 levels, and a window is never its own descendant. It stops with
    // false at a dialog, since a dialog's parent field holds its owner: a control of dialog D
    // gives true for D, but D gives false for its owner.
    for (int depth = 0; hwnd && depth < 16; ++depth) {
        auto w = handle_object<Window>(HandleKind::window, hwnd);
        if (!w || w->is_dialog)
            return false;  // a dialog's owner is not its parent
        hwnd = w->parent;
        if (hwnd == ancestor)
            return true;
    }
    return false;
}

HWND find_control(HWND dialog, int id)
{
    auto d = handle_object<Window>(HandleKind::window, dialog);
    if (!d)
        return nullptr;
    std::lock_guard<std::mutex> lock(ui_mutex());
    // Only the low 16 bits are compared, so id 0x10001 finds control 1, and -1 finds the first
    // static with id -1. The first match in creation order wins.
    for (HWND child : d->children) {
        auto c = handle_object<Window>(HandleKind::window, child);
        if (c && LOWORD(c->control_id) == LOWORD(id))
            return child;
    }
    return nullptr;
}

int default_button_id(HWND dialog)
{
    auto d = handle_object<Window>(HandleKind::window, dialog);
    if (!d)
        return IDOK;
    std::lock_guard<std::mutex> lock(ui_mutex());
    for (HWND child : d->children) {
        auto c = handle_object<Window>(HandleKind::window, child);
        // The low four style bits hold the button type; the first BS_DEFPUSHBUTTON child's id is
        // returned, else IDOK.
        if (c && same_class(c->class_name, "button") && (c->style & 0x0F) == BS_DEFPUSHBUTTON)
            return c->control_id;
    }
    return IDOK;
}

void reset_windows()
{
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        // The list is swapped out under the lock so the handles can be removed without holding it.
        // Only dialogs in top_level and their recorded children are removed.
        windows.swap(ui().top_level);
        ui().screen_cx = 1024;
        ui().screen_cy = 768;
    }
    for (HWND hwnd : windows) {
        auto w = handle_remove(HandleKind::window, reinterpret_cast<uintptr_t>(hwnd));
        // handle_remove hands back the base object; anything that is not a Window is skipped.
        auto dialog = std::dynamic_pointer_cast<Window>(w);
        if (!dialog)
            continue;
        for (HWND child : dialog->children)
            handle_remove(HandleKind::window, reinterpret_cast<uintptr_t>(child));
    }
}

}  // namespace platform

using namespace platform;

HWND CreateDialogParamW(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam)
{
    // The instance handle is ignored; templates come only from the registry, by resource_id.
    return create_dialog(resource_id(templateName), parent, dialogProc, initParam);
}

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam)
{
    return create_dialog(resource_id(templateName), parent, dialogProc, initParam);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    auto w = window_of(dialog);
    if (!w)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        if (!w->is_dialog)
            return fail(ERROR_INVALID_WINDOW_HANDLE);
        // The dialog is only marked and hidden, not destroyed, so its handle stays valid and its
        // result can be read later.
        w->ended = true;
        w->end_result = result;
    }
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

BOOL DestroyWindow(HWND window)
{
    auto w = window_of(window);
    if (!w)
        return FALSE;
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        // The child list is copied under the lock because WM_DESTROY runs procedures that may take
        // it. WM_DESTROY goes to the window first and then to each child before that child's
        // handle is removed.
        children = w->children;
    }
    send_message(window, WM_DESTROY, 0, 0);
    for (HWND child : children) {
        send_message(child, WM_DESTROY, 0, 0);
        handle_remove(HandleKind::window, reinterpret_cast<uintptr_t>(child));
    }
    handle_remove(HandleKind::window, reinterpret_cast<uintptr_t>(window));
    // w still owns the object after its handle is gone, so its parent field can be read to unlink
    // it from the parent's list and from top_level.
    std::lock_guard<std::mutex> lock(ui_mutex());
    if (w->parent && !w->is_dialog) {
        auto parent = handle_object<Window>(HandleKind::window, w->parent);
        if (parent) {
            auto& list = parent->children;
            list.erase(std::remove(list.begin(), list.end(), window), list.end());
        }
    }
    auto& top = ui().top_level;
    top.erase(std::remove(top.begin(), top.end(), window), top.end());
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return handle_get(HandleKind::window, reinterpret_cast<uintptr_t>(window)) != nullptr;
}

BOOL IsWindowVisible(HWND window)
{
    std::lock_guard<std::mutex> lock(ui_mutex());
    // A window counts as visible only if it and every parent up to its dialog are visible. A chain
    // that reaches no dialog within 16 steps gives FALSE.
    for (int depth = 0; window && depth < 16; ++depth) {
        auto w = handle_object<Window>(HandleKind::window, window);
        if (!w || !w->visible)
            return FALSE;
        if (w->is_dialog)
            return TRUE;
        window = w->parent;
    }
    return FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    auto w = window_of(window);
    if (!w)
        return FALSE;
    bool was, now;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        was = w->visible;
        // SW_MAXIMIZE shares SW_SHOWMAXIMIZED's value, so maximizing only clears the minimized
        // flag.
        switch (command) {
        case SW_HIDE:
            w->visible = false;
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            w->visible = true;
            w->minimized = true;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
        case SW_SHOWMAXIMIZED:
            w->visible = true;
            w->minimized = false;
            break;
        default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
            w->visible = true;
            break;
        }
        now = w->visible;
        // The WS_VISIBLE and WS_MINIMIZE bits are kept in step with the flags, so style readers
        // see the same state.
        w->style = now ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
        w->style = w->minimized ? (w->style | WS_MINIMIZE) : (w->style & ~WS_MINIMIZE);
    }
    // WM_SHOWWINDOW is sent only on a change, after the lock is released. The return value is the
    // visibility before the call.
    if (was != now)
        send_message(window, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
    return was ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    auto w = window_of(window);
    if (!w)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        // A move keeps the old size, then a resize works from the new corner: (10,10,110,60) moved
        // to (0,0) with 200 by 100 becomes (0,0,100,50), then (0,0,200,100).
        if (!(flags & SWP_NOMOVE)) {
            LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
            w->rect = {x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE)) {
            w->rect.right = w->rect.left + cx;
            w->rect.bottom = w->rect.top + cy;
        }
        // HWND_NOTOPMOST clears the flag but keeps z; any other insertAfter handle leaves both
        // unchanged.
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) {
                w->topmost = true;
                w->z = ui().next_z++;
            } else if (insertAfter == HWND_NOTOPMOST) {
                w->topmost = false;
            } else if (insertAfter == HWND_TOP) {
                w->z = ui().next_z++;
            } else if (insertAfter == HWND_BOTTOM) {
                w->z = 0;
            }
        }
    }
    // Runs after the lock is released, because ShowWindow takes ui_mutex.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, SW_SHOWNA);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    // The repaint flag is ignored; z-order is never touched.
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL BringWindowToTop(HWND window)
{
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    auto w = window_of(window);
    // An unknown window gives FALSE with window_of's error; a null rect gives
    // ERROR_INVALID_PARAMETER.
    if (!w || !rect)
        return w ? fail(ERROR_INVALID_PARAMETER) : FALSE;
    std::lock_guard<std::mutex> lock(ui_mutex());
    *rect = screen_rect_locked(*w);
    return TRUE;
}

int GetSystemMetrics(int index)
{
    // Unlisted metrics give 0; only the screen size can change at run time.
    switch (index) {
    case SM_CXSCREEN: {
        std::lock_guard<std::mutex> lock(ui_mutex());
        return ui().screen_cx;
    }
    case SM_CYSCREEN: {
        std::lock_guard<std::mutex> lock(ui_mutex());
        return ui().screen_cy;
    }
    case SM_CYCAPTION:
        return kCaption;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return kFrame;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!window_of(dialog))
        return nullptr;
    HWND control = find_control(dialog, id);
    // An unknown dialog gives null with window_of's error; a missing id gives null with
    // ERROR_CONTROL_ID_NOT_FOUND.
    if (!control)
        fail(ERROR_CONTROL_ID_NOT_FOUND);
    return control;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    return set_item_text(dialog, id, text);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    return set_item_text(dialog, id, text);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits of wParam are masked off before the SC_ value is matched. Alt+F4
        // becomes SC_CLOSE and then WM_CLOSE; a dialog then reaches default_dialog_proc, so only
        // windows that get here destroy themselves.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            send_message(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_MAXIMIZE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4)  // Alt+F4
            send_message(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SETTEXT: {
        auto w = window_of(window);
        if (!w)
            return FALSE;
        auto text = reinterpret_cast<const char16_t*>(lParam);
        std::lock_guard<std::mutex> lock(ui_mutex());
        w->text = text ? std::u16string(text) : std::u16string();
        return TRUE;
    }
    case WM_GETTEXT: {
        auto w = window_of(window);
        auto buffer = reinterpret_cast<char16_t*>(lParam);
        if (!w || !buffer || wParam == 0)
            return 0;
        std::lock_guard<std::mutex> lock(ui_mutex());
        // wParam is the buffer size including the terminator. Text u"Ready" with wParam 4 copies
        // u"Rea" and returns 3; wParam 0 leaves the buffer untouched.
        size_t n = std::min<size_t>(w->text.size(), size_t(wParam) - 1);
        std::copy(w->text.begin(), w->text.begin() + long(n), buffer);
        buffer[n] = 0;
        return LRESULT(n);
    }
    default:
        return 0;
    }
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Both entry points treat text messages as UTF-16 pointers.
    return DefWindowProcW(window, message, wParam, lParam);
}

// Test interface.

bool platform_test_window(HWND window, PlatformWindowInfo* info)
{
    // Fills a snapshot under the lock; rect is in screen coordinates rather than the stored
    // relative rect.
    auto w = handle_object<Window>(HandleKind::window, window);
    if (!w || !info)
        return false;
    std::lock_guard<std::mutex> lock(ui_mutex());
    info->hwnd = window;
    info->parent = w->parent;
    info->thread = w->thread;
    info->is_dialog = w->is_dialog;
    info->resource_id = w->resource_id;
    info->control_id = w->control_id;
    info->class_name = w->class_name;
    info->text = w->text;
    info->style = w->style;
    info->rect = screen_rect_locked(*w);
    info->visible = w->visible;
    info->minimized = w->minimized;
    info->topmost = w->topmost;
    info->z_order = w->z;
    info->ended = w->ended;
    info->end_result = w->end_result;
    info->icon = w->icon;
    info->children = w->children;
    return true;
}

std::vector<HWND> platform_test_dialogs()
{
    std::lock_guard<std::mutex> lock(ui_mutex());
    return ui().top_level;
}

HWND platform_test_find_dialog(int resource_id)
{
    std::lock_guard<std::mutex> lock(ui_mutex());
    const auto& top = ui().top_level;
    // Searches newest first, so the most recently created dialog with that id wins.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        auto w = handle_object<Window>(HandleKind::window, *it);
        if (w && w->resource_id == resource_id)
            return *it;
    }
    return nullptr;
}

std::u16string platform_test_control_text(HWND dialog, int id)
{
    // An unknown dialog or id gives an empty string, with no error set.
    HWND control = find_control(dialog, id);
    auto w = handle_object<Window>(HandleKind::window, control);
    if (!w)
        return std::u16string();
    std::lock_guard<std::mutex> lock(ui_mutex());
    return w->text;
}

void platform_test_set_screen_size(int cx, int cy)
{
    std::lock_guard<std::mutex> lock(ui_mutex());
    ui().screen_cx = cx;
    ui().screen_cy = cy;
}

void platform_test_reset_ui()
{
    reset_windows();
    reset_queues();
    reset_shell();
}
