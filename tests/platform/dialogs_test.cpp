// Dialogs made from registered templates: creation, controls, placement, the standard dialog
// defaults, and the progress window's centring.
#include "ui_test_support.h"

using namespace platform_test;

// DialogTest adds no members of its own to UiTest.
class DialogTest : public UiTest {};

TEST_F(DialogTest, CreatedHiddenFromItsTemplate)
{
    // 77 is the creation parameter, which reaches the procedure as lParam of WM_INITDIALOG.
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                     resident_proc, 77);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(platform_test_find_dialog(kMainDialog), dialog);

    PlatformWindowInfo info;
    ASSERT_TRUE(platform_test_window(dialog, &info));
    // The template is not marked visible, so the dialog stays hidden until shown.
    EXPECT_FALSE(info.visible);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(info.text, u"About");
    EXPECT_EQ(info.thread, GetCurrentThreadId());
    ASSERT_EQ(info.children.size(), 4u);
    // 230 by 75 dialog units at 22, 17: 2 pixels a unit, plus the frame and the caption.
    EXPECT_EQ(info.rect.left, 44);
    EXPECT_EQ(info.rect.top, 34);
    // A 3-pixel frame on each side adds 6 to both sizes and the 19-pixel caption adds to the
    // height only: 466 by 175.
    EXPECT_EQ(info.rect.right - info.rect.left, 460 + 6);
    EXPECT_EQ(info.rect.bottom - info.rect.top, 150 + 6 + 19);

    // WM_INITDIALOG came first, with the first tab stop and the creation parameter.
    auto seen = recorder().all();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, WM_INITDIALOG);
    // WM_INITDIALOG's wParam is the control meant to get the focus, the OK button as the first tab
    // stop.
    EXPECT_EQ(reinterpret_cast<HWND>(seen[0].wParam), GetDlgItem(dialog, IDOK));
    EXPECT_EQ(seen[0].lParam, 77);

    PlatformWindowInfo ok;
    ASSERT_TRUE(platform_test_window(GetDlgItem(dialog, IDOK), &ok));
    EXPECT_EQ(ok.text, u"OK");
    EXPECT_EQ(ok.parent, dialog);
    EXPECT_EQ(ok.rect.left, 44 + 3 + 390);  // control at 195 units inside the client area
    // Top is the window top 34, the frame 3, the caption 19 and 6 dialog units at 2 pixels each.
    EXPECT_EQ(ok.rect.top, 34 + 3 + 19 + 12);
    PlatformWindowInfo picture;
    ASSERT_TRUE(platform_test_window(GetDlgItem(dialog, 2), &picture));
    EXPECT_EQ(picture.icon, kIcon);
    EXPECT_EQ(platform_test_control_text(dialog, -1), u"kestin Version 1.0");  // the first -1

    // Several controls share id -1, and setting text by -1 changes the same first one that reading
    // found.
    EXPECT_TRUE(SetDlgItemTextW(dialog, -1, u"kestin Version 1.0 (9X)"));
    EXPECT_EQ(platform_test_control_text(dialog, -1), u"kestin Version 1.0 (9X)");
    // The A setter converts from the UTF-8 ANSI code page, so the stored text equals the UTF-16
    // literal.
    EXPECT_TRUE(SetDlgItemTextA(dialog, IDOK, "확인"));
    EXPECT_EQ(platform_test_control_text(dialog, IDOK), u"확인");
    // An id that no control has fails with ERROR_CONTROL_ID_NOT_FOUND.
    EXPECT_FALSE(SetDlgItemTextA(dialog, 999, "x"));
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);

    // A visible template is shown by the creation; "#n" names a numbered template too.
    HWND shown = CreateDialogParamA(nullptr, "#300", nullptr, passive_proc, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(visible(shown));
    // A template number with no registered template gives no window and
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, passive_proc, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(DialogTest, StandardDialogDefaults)
{
    // Each case makes a fresh dialog, shows it, clears the record, does one action and pumps;
    // exactly one WM_COMMAND id must reach the procedure. Close box, Esc and Alt+F4 become
    // IDCANCEL; Enter goes to the default button, IDOK or 7 in the other template, even while a
    // control has the key.
    struct Case {
        const char* action;
        int dialog;
        std::function<void(HWND)> act;
        int command;  // what reaches the dialog procedure
    } cases[] = {
        {"close box", kMainDialog, [](HWND d) { platform_test_click_close_box(d); }, IDCANCEL},
        {"Esc", kMainDialog, [](HWND d) { platform_test_post_keystroke(d, VK_ESCAPE, 0); },
         IDCANCEL},
        {"Enter", kMainDialog, [](HWND d) { platform_test_post_keystroke(d, VK_RETURN, 0); },
         IDOK},
        {"Enter, other default button", kDefaultButtonDialog,
         [](HWND d) { platform_test_post_keystroke(d, VK_RETURN, 0); }, 7},
        {"Enter on a control", kMainDialog,
         [](HWND d) { platform_test_post_keystroke(GetDlgItem(d, IDOK), VK_RETURN, 0); }, IDOK},
        {"click OK", kMainDialog, [](HWND d) { platform_test_click_control(d, IDOK); }, IDOK},
        {"Alt+F4", kMainDialog, [](HWND d) { platform_test_post_keystroke(d, VK_F4, FALT); },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(c.dialog), nullptr,
                                         resident_proc, 0);
        ASSERT_NE(dialog, nullptr);
        // Shown first so that resident_proc hiding it on IDOK or IDCANCEL is a change that can be
        // seen.
        ShowWindow(dialog, SW_SHOW);
        recorder().clear();
        c.act(dialog);
        pump(dialog);
        EXPECT_EQ(recorder().commands(), std::vector<int>{c.command});
        // Id 7 is neither IDOK nor IDCANCEL, so that case leaves visibility unchecked.
        if (c.command == IDOK || c.command == IDCANCEL) {
            EXPECT_FALSE(visible(dialog));  // the procedure hid it
        }
        DestroyWindow(dialog);
    }
}

// resident_proc answers the minimise box by hiding the dialog; passive_proc leaves it to the
// system, which minimises it but keeps it visible until SW_RESTORE undoes that.
TEST_F(DialogTest, MinimizeIsTheProcedureOrTheSystemsChoice)
{
    HWND resident = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                       resident_proc, 0);
    HWND passive = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                      passive_proc, 0);
    ShowWindow(resident, SW_SHOW);
    ShowWindow(passive, SW_SHOW);
    platform_test_click_minimize_box(resident);
    platform_test_click_minimize_box(passive);
    pump(nullptr);
    PlatformWindowInfo info;
    ASSERT_TRUE(platform_test_window(resident, &info));
    EXPECT_FALSE(info.visible);  // the procedure hides it
    ASSERT_TRUE(platform_test_window(passive, &info));
    EXPECT_TRUE(info.visible);  // the system minimises it
    EXPECT_TRUE(info.minimized);
    ShowWindow(passive, SW_RESTORE);
    ASSERT_TRUE(platform_test_window(passive, &info));
    EXPECT_FALSE(info.minimized);

    // A procedure that leaves the close box to the system still only gets IDCANCEL: a
    // dialog is not destroyed by it.
    recorder().clear();
    platform_test_click_close_box(passive);
    pump(nullptr);
    EXPECT_EQ(recorder().commands(), std::vector<int>{IDCANCEL});
    EXPECT_TRUE(IsWindow(passive));
}

namespace {

// The progress window's procedure: centre, bring to the top and make topmost, shown.
INT_PTR CALLBACK progress_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Every message is recorded before it is handled, so tests see them in arrival order.
    recorder().add(message, wParam, lParam);
    if (message == WM_INITDIALOG) {
        // Centres on the whole window rectangle, frame and caption included: on 1024 by 768 the
        // 246 by 63 window goes to (1024 - 246) / 2 = 389 and (768 - 63) / 2 = 352; on 801 by 601
        // integer division gives 277 and 269.
        int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        RECT r;
        GetWindowRect(hwnd, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        MoveWindow(hwnd, (cx - w) / 2, (cy - h) / 2, w, h, TRUE);
        BringWindowToTop(hwnd);
        // SWP_NOSIZE and SWP_NOMOVE keep the centred rectangle while the window becomes topmost,
        // and SWP_SHOWWINDOW shows it during creation; returning 1 from WM_INITDIALOG leaves the
        // focus to the system's default.
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
        return 1;
    }
    // Any WM_COMMAND ends the dialog with result 1.
    if (message == WM_COMMAND)
        EndDialog(hwnd, 1);
    return FALSE;
}

}  // namespace

TEST_F(DialogTest, ProgressWindowCentredTopmostAndEnded)
{
    struct Case {
        int screen_cx, screen_cy;
    } cases[] = {{1024, 768}, {801, 601}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen_cx);
        // The screen size is set before creation because the procedure reads it during
        // WM_INITDIALOG.
        platform_test_set_screen_size(c.screen_cx, c.screen_cy);
        HWND other = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                        passive_proc, 0);
        HWND progress = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kProgressDialog), nullptr,
                                           progress_proc, 0);
        ASSERT_NE(progress, nullptr);
        PlatformWindowInfo info, below;
        ASSERT_TRUE(platform_test_window(progress, &info));
        ASSERT_TRUE(platform_test_window(other, &below));
        EXPECT_TRUE(info.visible);
        EXPECT_TRUE(info.topmost);
        // The progress window was made after the other dialog and made topmost, so it lies above
        // it.
        EXPECT_GT(info.z_order, below.z_order);
        const int w = 240 + 6, h = 38 + 6 + 19;
        EXPECT_EQ(info.rect.left, (c.screen_cx - w) / 2);
        EXPECT_EQ(info.rect.top, (c.screen_cy - h) / 2);
        EXPECT_EQ(info.rect.right - info.rect.left, w);
        EXPECT_EQ(info.rect.bottom - info.rect.top, h);
        EXPECT_EQ(platform_test_control_text(progress, 202), u"Ready for converting...");

        char text[64];
        // _snprintf with a page count of 2 builds the status line, and the ANSI setter stores it
        // unchanged.
        _snprintf(text, sizeof text, "Converting - %d page", 2);
        SetDlgItemTextA(progress, 202, text);
        EXPECT_EQ(platform_test_control_text(progress, 202), u"Converting - 2 page");

        // EndDialog hides the dialog and records its result 1, but the window still exists, since
        // its information can still be read.
        EXPECT_TRUE(EndDialog(progress, 1));
        ASSERT_TRUE(platform_test_window(progress, &info));
        EXPECT_FALSE(info.visible);
        EXPECT_TRUE(info.ended);
        EXPECT_EQ(info.end_result, 1);
        // Clears this case's windows before the next screen size is tried.
        platform_test_reset_ui();
    }
}

TEST_F(DialogTest, DestroyTellsTheProcedureAndForgetsTheWindow)
{
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                     passive_proc, 0);
    HWND ok = GetDlgItem(dialog, IDOK);
    recorder().clear();
    // Destroying sends WM_DESTROY first, and the child controls go with the dialog.
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_EQ(recorder().all().front().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(ok));
    // The destroyed dialog is gone from the list of dialogs, and ShowWindow and PostMessageW
    // refuse its old handle with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_TRUE(platform_test_dialogs().empty());
    EXPECT_FALSE(ShowWindow(dialog, SW_SHOW));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageW(dialog, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}
