// The notification area, message boxes, icons and string resources.
#include "ui_test_support.h"

using namespace platform_test;

class ShellTest : public UiTest {};

namespace {

// Builds a zeroed first-version structure for one window and id with the test's callback message.
// Callers fill the members their flags name.
NOTIFYICONDATAW icon_data(HWND window, UINT id, UINT flags)
{
    NOTIFYICONDATAW data;
    ZeroMemory(&data, sizeof data);
    // The first-version size, which the wide add below accepts.
    data.cbSize = NOTIFYICONDATAW_V1_SIZE;
    data.hWnd = window;
    data.uID = id;
    data.uFlags = flags;
    data.uCallbackMessage = kIconMessage;
    return data;
}

}  // namespace

TEST_F(ShellTest, NotificationAreaRecordsAddModifyDelete)
{
    HWND window = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                     resident_proc, 0);
    NOTIFYICONDATAW data = icon_data(window, 1, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    // The 16×16 request is what icon_cx records.
    data.hIcon = static_cast<HICON>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(kIcon), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    ASSERT_NE(data.hIcon, nullptr);
    lstrcpynW(data.szTip, u"Orvane Converting...", 64);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    DestroyIcon(data.hIcon);  // the area keeps its own copy
    // A second add for the same window and id fails rather than replacing the entry.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));  // the same window and id again

    auto icons = platform_test_notify_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, window);
    EXPECT_EQ(icons[0].id, 1u);
    EXPECT_TRUE(icons[0].has_message);
    EXPECT_EQ(icons[0].callback_message, kIconMessage);
    // The area records the resource the icon came from, so the entry still knows it after the
    // handle is destroyed.
    EXPECT_EQ(icons[0].icon_resource, kIcon);
    EXPECT_EQ(icons[0].icon_cx, 16);
    EXPECT_EQ(icons[0].tip, u"Orvane Converting...");

    // Only the members the flags name change.
    NOTIFYICONDATAW tip = icon_data(window, 1, NIF_TIP);
    // Fills all 64 units with 'x' and leaves no terminating 0.
    for (int i = 0; i < 64; ++i)
        tip.szTip[i] = u'x';  // a full tip without its 0 keeps 63 units
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tip));
    icons = platform_test_notify_icons();
    EXPECT_EQ(icons[0].tip, std::u16string(63, u'x'));
    // With NIF_TIP alone the icon stays as it was.
    EXPECT_EQ(icons[0].icon_resource, kIcon);

    // The ANSI form, in its smaller first version, with a UTF-8 tip.
    NOTIFYICONDATAA ansi;
    ZeroMemory(&ansi, sizeof ansi);
    ansi.cbSize = 88;
    ansi.hWnd = window;
    ansi.uID = 2;
    ansi.uFlags = NIF_TIP;
    lstrcpynA(ansi.szTip, "변환 중", 64);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &ansi));
    // The UTF-8 tip is stored as UTF-16.
    EXPECT_EQ(platform_test_notify_icons().back().tip, u"변환 중");
    EXPECT_FALSE(platform_test_double_click_icon(window, 2));  // it has no callback message

    NOTIFYICONDATAW small = icon_data(window, 3, NIF_TIP);
    // A cbSize of 100 is refused.
    small.cbSize = 100;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &small));

    NOTIFYICONDATAW gone = icon_data(window, 1, 0);  // flags do not matter for delete
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
    // Once the entry is gone, both a second delete and a modify fail.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &gone));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &gone));
    ASSERT_EQ(platform_test_notify_icons().size(), 1u);
    EXPECT_EQ(platform_test_notify_icons()[0].id, 2u);

    // The failed add, deletes and modify leave no entry, so the history holds only the four
    // successful calls, in order.
    auto history = platform_test_notify_history();
    std::vector<PlatformNotifyAction> actions;
    for (const auto& e : history)
        actions.push_back(e.action);
    EXPECT_EQ(actions, (std::vector<PlatformNotifyAction>{
                           PlatformNotifyAction::added, PlatformNotifyAction::modified,
                           PlatformNotifyAction::added, PlatformNotifyAction::deleted}));
    // The delete entry keeps the icon as it was when removed, including the modified tip.
    EXPECT_EQ(history[3].icon.tip, std::u16string(63, u'x'));
}

TEST_F(ShellTest, DoubleClickPostsTheCallbackMessage)
{
    HWND window = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialog), nullptr,
                                     resident_proc, 0);
    NOTIFYICONDATAW data = icon_data(window, 1, NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    recorder().clear();
    // One double click arrives as four callback messages: each carries a mouse message in lParam
    // and the icon id in wParam.
    ASSERT_TRUE(platform_test_double_click_icon(window, 1));
    pump(window);
    std::vector<LPARAM> mouse;
    for (const Seen& s : recorder().all())
        if (s.message == kIconMessage) {
            EXPECT_EQ(s.wParam, 1u);
            mouse.push_back(s.lParam);
        }
    EXPECT_EQ(mouse, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                          WM_LBUTTONUP}));
    PlatformWindowInfo info;
    ASSERT_TRUE(platform_test_window(window, &info));
    // Dispatching those messages through resident_proc showed the window.
    EXPECT_TRUE(info.visible);
    // No icon has id 9.
    EXPECT_FALSE(platform_test_double_click_icon(window, 9));
}

TEST_F(ShellTest, MessageBoxWritesToStandardErrorAndReturnsTheDefaultButton)
{
    // Each box writes its caption, a colon, the text and a newline to standard error, and returns
    // without waiting for input.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"시스템에 문제가 발생했습니다.", u"Orvane", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "second", "Caption", MB_OK), IDOK);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Orvane: 시스템에 문제가 발생했습니다.\nCaption: second\n");

    auto boxes = platform_test_message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Orvane");
    EXPECT_EQ(boxes[0].text, u"시스템에 문제가 발생했습니다.");
    // A null owner is recorded as given.
    EXPECT_EQ(boxes[0].owner, nullptr);

    testing::internal::CaptureStderr();
    // Without a default-button flag, the first button is returned. 0x100 picks the second, so
    // OK/Cancel gives IDCANCEL, and 0x200 picks the third, which in Yes/No/Cancel is Cancel.
    struct Case {
        UINT type;
        int result;
    } cases[] = {{MB_OKCANCEL, IDOK},       {MB_YESNO, IDYES},
                 {MB_RETRYCANCEL, IDRETRY}, {MB_OKCANCEL | 0x100 /* second button */, IDCANCEL},
                 {MB_YESNOCANCEL | 0x200, IDCANCEL}};
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type), c.result) << c.type;
    // This capture only keeps these boxes' output off the test log.
    testing::internal::GetCapturedStderr();
}

TEST_F(ShellTest, IconsAndStrings)
{
    HICON standard = LoadIconW(nullptr, MAKEINTRESOURCEW(kIcon));
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(DestroyIcon(standard));
    // Destroying the same handle a second time fails.
    EXPECT_FALSE(DestroyIcon(standard));
    // No icon resource has id 108.
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(108), IMAGE_ICON, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // An icon resource requested as a bitmap is not found.
    EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(kIcon), IMAGE_BITMAP, 0, 0, 0), nullptr);

    platform_register_string(1, u"kestin 변환기");
    WCHAR wide[64];
    // Six letters, a space and three syllables make 10 UTF-16 units.
    EXPECT_EQ(LoadStringW(nullptr, 1, wide, 64), 10);
    EXPECT_EQ(std::u16string(wide), u"kestin 변환기");
    // A 4-unit buffer holds 3 units and the 0, and the result is the units copied.
    EXPECT_EQ(LoadStringW(nullptr, 1, wide, 4), 3);
    EXPECT_EQ(std::u16string(wide), u"kes");
    const WCHAR* direct = nullptr;
    // With size 0 the buffer receives a pointer to the stored text instead, read here as exactly
    // the 10 units returned.
    EXPECT_EQ(LoadStringW(nullptr, 1, reinterpret_cast<LPWSTR>(&direct), 0), 10);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::u16string(direct, 10), u"kestin 변환기");
    char narrow[64];
    // In UTF-8 each syllable takes three bytes: 7 + 9 = 16.
    EXPECT_EQ(LoadStringA(nullptr, 1, narrow, 64), 16);
    EXPECT_STREQ(narrow, "kestin 변환기");
    // Nine bytes leave room for 8 before the 0. Seven ASCII bytes fit, but the next syllable needs
    // 3, so the copy stops at 7.
    EXPECT_EQ(LoadStringA(nullptr, 1, narrow, 9), 7);  // never half a character
    EXPECT_STREQ(narrow, "kestin ");
    // Id 2 was never registered, so nothing is loaded.
    EXPECT_EQ(LoadStringW(nullptr, 2, wide, 64), 0);

    INITCOMMONCONTROLSEX init = {sizeof init, ICC_WIN95_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&init));
    // A dwSize of 0 is refused.
    init.dwSize = 0;
    EXPECT_FALSE(InitCommonControlsEx(&init));
}
