// The program shell in-process: resources of both programs, the start-up of both character
// builds, the window procedure's whole table, the message loop and the end on "QUIT".
#include "ConverterFixture.h"

#include "exchange.h"
#include "program_resources.h"
#include "shell.h"

#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

using convtest::DriveTest;

// Every wait in this file polls with the same last argument, 2, up to the given timeout.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms)
{
    return testsupport::WaitFor(cond, timeout_ms, 2);
}

// Both variants share one About dialog except for the version text and the icon's size, 16 for
// kestin and 20 for kestin9x.
TEST(ShellResources, DialogsDifferBetweenTheProgramsOnlyWhereTheyShould)
{
    struct Case {
        ProgramVariant variant;
        const char16_t* version;
        int icon_size;
    };
    for (const Case c : {Case{ProgramVariant::kestin, u"kestin Version 1.0", 16},
                         Case{ProgramVariant::kestin9x, u"kestin Version 1.0 (9X)", 20}}) {
        DialogTemplate about = about_dialog_template(c.variant);
        EXPECT_EQ(about.caption, u"About");
        EXPECT_EQ(about.style, DWORD(WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
        // WS_VISIBLE must be absent, so the dialog stays hidden until something shows it.
        EXPECT_EQ(about.style & WS_VISIBLE, 0u);
        EXPECT_EQ(std::make_tuple(about.x, about.y, about.cx, about.cy), std::make_tuple(22, 17, 230, 75));
        EXPECT_EQ(about.font_name, u"System");
        EXPECT_EQ(about.font_size, 8);
        EXPECT_EQ(about.language, 1042);
        ASSERT_EQ(about.controls.size(), 4u);
        const DialogControl& icon = about.controls[0];
        EXPECT_EQ(icon.id, 2);
        EXPECT_EQ(icon.icon, 107);
        EXPECT_EQ(icon.style, DWORD(SS_ICON | WS_VISIBLE));
        EXPECT_EQ(std::make_tuple(icon.x, icon.y, icon.cx, icon.cy),
                  std::make_tuple(14, 9, c.icon_size, c.icon_size));
        EXPECT_EQ(about.controls[1].text, c.version);
        EXPECT_EQ(about.controls[1].style, DWORD(SS_NOPREFIX | WS_GROUP | WS_VISIBLE));
        // The third control's text is only required to be present, not fixed.
        EXPECT_FALSE(about.controls[2].text.empty());
        const DialogControl& ok = about.controls[3];
        EXPECT_EQ(ok.id, IDOK);
        EXPECT_EQ(ok.text, u"OK");
        EXPECT_EQ(ok.style, DWORD(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE));
        EXPECT_EQ(std::make_tuple(ok.x, ok.y, ok.cx, ok.cy), std::make_tuple(195, 6, 30, 11));
    }
    // The progress dialog is likewise created hidden and has one control, 202, carrying the
    // initial status text.
    DialogTemplate progress = progress_dialog_template();
    EXPECT_EQ(progress.caption, u"Orvane Convert");
    EXPECT_EQ(progress.style & WS_VISIBLE, 0u);
    EXPECT_EQ(progress.font_name, u"굴림");
    ASSERT_EQ(progress.controls.size(), 1u);
    EXPECT_EQ(progress.controls[0].id, 202);
    EXPECT_EQ(progress.controls[0].text, u"Ready for converting...");
}

TEST(ShellResources, IconsAreOurOwn32BitArtAndTheAcceleratorsAreCharacterKeys)
{
    // Each icon is 32 by 32 at 32 bits, 1024 pixels; a pixel counts as opaque when its top byte is
    // 0xFF, and more than 200 but fewer than 1024 must be.
    for (int id : {107, 108}) {
        IconResource icon = program_icon(id);
        EXPECT_EQ(icon.width, 32);
        EXPECT_EQ(icon.height, 32);
        EXPECT_EQ(icon.bits_per_pixel, 32);
        ASSERT_EQ(icon.pixels.size(), 32u * 32u);
        size_t opaque = 0;
        for (uint32_t p : icon.pixels)
            opaque += (p >> 24) == 0xFF;
        EXPECT_GT(opaque, 200u) << id;      // a picture,
        EXPECT_LT(opaque, 32u * 32u) << id;  // on a transparent ground
    }
    EXPECT_NE(program_icon(107).pixels, program_icon(108).pixels);
    std::vector<ACCEL> table = program_accelerators();
    ASSERT_EQ(table.size(), 2u);
    for (const ACCEL& a : table) {
        // Without FVIRTKEY the key is matched as a character code, which is why '?' and '/' can
        // both be listed and both give command 104.
        EXPECT_EQ(a.fVirt, FALT) << "no FVIRTKEY: a character key";
        EXPECT_EQ(a.cmd, 104);
    }
    EXPECT_EQ(table[0].key, '?');
    EXPECT_EQ(table[1].key, '/');
    EXPECT_FALSE(program_menu().empty());
    EXPECT_FALSE(program_strings().empty());
}

// A shell started in one of its builds, with the user-interface state reset around it.
class ShellTest : public DriveTest {
protected:
    void SetUp() override
    {
        // The UI state is reset on both sides of each test so windows, notify icons and queued
        // messages from one test never reach the next; every ShellTest starts with the kestin
        // resources.
        DriveTest::SetUp();
        platform_test_reset_ui();
        register_program_resources(ProgramVariant::kestin);
    }
    void TearDown() override
    {
        platform_test_reset_ui();
        DriveTest::TearDown();
    }

    bool Visible(HWND window)
    {
        PlatformWindowInfo info;
        // A window the platform does not know counts as hidden, like one that is.
        return platform_test_window(window, &info) && info.visible;
    }

    // Runs the program's own message loop over what the test has posted, ended by a quit
    // message posted after it.
    void RunLoop(HACCEL accelerators)
    {
        // The quit message is posted after whatever the test posted, so the loop dispatches those
        // first and then returns.
        PostQuitMessage(0);
        converter_message_loop(accelerators);
    }
};

TEST_F(ShellTest, AnsiStartUpMakesTheHiddenWindowAndTheIconWithoutAWorker)
{
    // The A build makes dialog 103 its main window, hidden, and adds one notify icon: id 1,
    // callback 0x8000, icon 107 at 16 by 16.
    ASSERT_TRUE(converter_init_instanceA(nullptr, SW_SHOWDEFAULT));
    HWND window = converter_main_windowA();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(platform_test_find_dialog(103), window);
    EXPECT_FALSE(Visible(window));
    EXPECT_TRUE(platform_test_common_controls_initialised());
    std::vector<PlatformNotifyIcon> icons = platform_test_notify_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, window);
    EXPECT_EQ(icons[0].id, 1u);
    EXPECT_EQ(icons[0].callback_message, 0x8000u);
    EXPECT_EQ(icons[0].icon_resource, 107);
    EXPECT_EQ(std::make_tuple(icons[0].icon_cx, icons[0].icon_cy), std::make_tuple(16, 16));
    EXPECT_EQ(icons[0].tip, u"Orvane Converting...");
    // The worker's exchange file would appear under WINDOWS on the host; its absence shows the A
    // start-up launches no worker.
    EXPECT_FALSE(testsupport::FileExists(Host("WINDOWS/OrvaneSharedMem")));  // no worker
}

TEST_F(ShellTest, TheWindowProcedureAnswersEveryMessageOfItsTable)
{
    ASSERT_TRUE(converter_init_instanceA(nullptr, SW_SHOWDEFAULT));
    HWND window = converter_main_windowA();
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool shown_before;
        INT_PTR result;
        bool shown_after;
    };
    // Each row sets the visibility, calls the procedure directly and checks its result and the
    // visibility after. On the icon callback, lParam carries the mouse message and only a double
    // click shows the window. Every command returns TRUE but only IDOK and IDCANCEL hide.
    // SC_MINIMIZE with its low bits set still hides, so those bits are ignored; maximise returns
    // FALSE and is left to the system.
    const Case cases[] = {
        {"icon double click shows", 0x8000, 1, WM_LBUTTONDBLCLK, false, FALSE, true},
        {"icon single click", 0x8000, 1, WM_LBUTTONUP, false, FALSE, false},
        {"icon right click", 0x8000, 1, WM_RBUTTONUP, false, FALSE, false},
        {"OK hides", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, true, TRUE, false},
        {"cancel hides", WM_COMMAND, IDCANCEL, 0, true, TRUE, false},
        {"accelerator command", WM_COMMAND, MAKEWPARAM(104, 1), 0, true, TRUE, true},
        {"other command", WM_COMMAND, 7, 0, true, TRUE, true},
        {"minimise hides", WM_SYSCOMMAND, SC_MINIMIZE, 0, true, TRUE, false},
        {"minimise, low bits set", WM_SYSCOMMAND, SC_MINIMIZE | 3, 0, true, TRUE, false},
        {"maximise left to the system", WM_SYSCOMMAND, SC_MAXIMIZE, 0, true, FALSE, true},
        {"anything else", WM_TIMER, 0, 0, true, FALSE, true},
    };
    for (const Case& c : cases) {
        ShowWindow(window, c.shown_before ? SW_SHOW : SW_HIDE);
        EXPECT_EQ(main_dialog_procA(window, c.message, c.wParam, c.lParam), c.result) << c.what;
        EXPECT_EQ(Visible(window), c.shown_after) << c.what;
        // The icon must survive every row; only WM_DESTROY removes it.
        EXPECT_EQ(platform_test_notify_icons().size(), 1u) << c.what;
    }

    // WM_DESTROY, as the worker posts it: the icon goes and the loop is told to end, but the
    // window itself stays.
    EXPECT_EQ(main_dialog_procA(window, WM_DESTROY, 0, 0), FALSE);
    EXPECT_TRUE(platform_test_notify_icons().empty());
    EXPECT_TRUE(IsWindow(window));
    MSG msg;
    // The 1000 bound keeps this check from blocking when the queue is empty.
    EXPECT_EQ(platform_test_get_message(&msg, 1000), 0) << "no quit message";
}

TEST_F(ShellTest, TheUserCanShowAndHideTheWindowButNeverEndTheProgram)
{
    ASSERT_TRUE(converter_init_instanceA(nullptr, SW_SHOWDEFAULT));
    HWND window = converter_main_windowA();
    HACCEL accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(109));
    ASSERT_NE(accelerators, nullptr);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool shown_before;
        bool shown_after;
    };
    // Here every action goes through the real message loop, so keys pass accelerator translation
    // before dialog dispatch. Only OK, the close box and the minimise box hide the window; "?" is
    // sent as VK_OEM_2 with Shift, both keys with Alt.
    const Case cases[] = {
        {"double click on the icon", [&] { platform_test_double_click_icon(window, 1); }, false, true},
        {"OK", [&] { platform_test_click_control(window, IDOK); }, true, false},
        {"close box", [&] { platform_test_click_close_box(window); }, true, false},
        {"minimise box", [&] { platform_test_click_minimize_box(window); }, true, false},
        {"Alt+?", [&] { platform_test_post_keystroke(window, VK_OEM_2, FALT | FSHIFT); }, true, true},
        {"Alt+/", [&] { platform_test_post_keystroke(window, VK_OEM_2, FALT); }, true, true},
        // The dialog's keyboard handling is reached only after an accelerator: Esc alone is
        // dispatched as an ordinary key and does nothing.
        {"Esc", [&] { platform_test_post_keystroke(window, VK_ESCAPE, 0); }, true, true},
    };
    for (const Case& c : cases) {
        ShowWindow(window, c.shown_before ? SW_SHOW : SW_HIDE);
        c.act();
        RunLoop(accelerators);
        EXPECT_EQ(Visible(window), c.shown_after) << c.what;
        EXPECT_TRUE(IsWindow(window)) << c.what;
        // None of these actions ends the program: the window and its single icon remain after
        // each.
        EXPECT_EQ(platform_test_notify_icons().size(), 1u) << c.what;
    }
    // Alt with "?" or "/" is command 104; a plain "?" is not.
    MSG key{window, WM_SYSCHAR, '?', 0, 0, {0, 0}};
    EXPECT_NE(TranslateAcceleratorW(window, accelerators, &key), 0);
    key.wParam = '/';
    EXPECT_NE(TranslateAcceleratorW(window, accelerators, &key), 0);
    key.message = WM_CHAR;
    key.wParam = '?';
    EXPECT_EQ(TranslateAcceleratorW(window, accelerators, &key), 0);
}

TEST_F(ShellTest, KestinRunsFromStartUpToQuitWithItsWorker)
{
    // The W build starts a worker; the test asks it to quit through the exchange file and expects
    // the loop to return 0 with the block marked done.
    ASSERT_TRUE(converter_init_instanceW(nullptr, SW_SHOWDEFAULT));
    HWND window = converter_main_windowW();
    EXPECT_FALSE(Visible(window));
    ASSERT_EQ(platform_test_notify_icons().size(), 1u);
    EXPECT_EQ(platform_test_notify_icons()[0].tip, u"Orvane Converting...");

    // The worker is running: it answers through the exchange file.
    HANDLE file = INVALID_HANDLE_VALUE;
    // The worker starts asynchronously, so the file is polled for up to 10000 before the test
    // gives up.
    ASSERT_TRUE(WaitFor([&] {
        file = exchange_open_existing(EXCHANGE_FILE_NAME);
        return file != INVALID_HANDLE_VALUE;
    }, 10000));
    ExchangeBlock quit;
    // The block is zeroed so every field other than status and command reads 0; both are written
    // in EXCHANGE_WORD_UNITS.
    memset(&quit, 0, sizeof quit);
    exchange_set_field(quit.status, EXCHANGE_WORD_UNITS, EXCHANGE_STATUS_EXEC);
    exchange_set_field(quit.command, EXCHANGE_WORD_UNITS, EXCHANGE_CMD_QUIT);

    // A watchdog ends the loop the same way should the worker never answer.
    std::atomic<bool> loop_done{false};
    // If the loop has not ended after 30000, posting WM_DESTROY removes the icon and ends the
    // loop, so a silent worker fails the checks below instead of hanging the test.
    std::thread watchdog([&] {
        if (!WaitFor([&] { return loop_done.load(); }, 30000))
            PostMessageW(window, WM_DESTROY, 0, 0);
    });
    // The write must report the whole block, EXCHANGE_BLOCK_BYTES.
    ASSERT_EQ(exchange_write_block(file, &quit), EXCHANGE_BLOCK_BYTES);
    HACCEL accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(109));
    int code = converter_message_loop(accelerators);
    // The flag is set only after the loop returns, and the watchdog is joined before any check, so
    // it cannot post into a later test.
    loop_done = true;
    watchdog.join();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(exchange_check_status(file, EXCHANGE_STATUS_DONE), 1);
    EXPECT_TRUE(platform_test_notify_icons().empty());
    EXPECT_TRUE(IsWindow(window)) << "the window is not destroyed";
    std::vector<PlatformNotifyEvent> history = platform_test_notify_history();
    ASSERT_FALSE(history.empty());
    // The last notify event must be the deletion, so the icon is removed at the end of the run and
    // not re-added afterwards.
    EXPECT_EQ(history.back().action, PlatformNotifyAction::deleted);
    CloseHandle(file);
}

}  // namespace
