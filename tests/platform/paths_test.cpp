// Drive C: and the mapping of Windows paths to host paths.
#include "platform_test_support.h"
#include "win32.h"

#include <sys/stat.h>

using namespace platform_test;

namespace {

// stat follows symbolic links, so a link to a folder also counts.
bool is_folder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

class PathTest : public DriveTest {};

TEST_F(PathTest, MapsWindowsPathsIntoTheDrive)
{
    // The cases show the drive letter matched in either case, both slash kinds, root-relative
    // paths starting at the drive root, a bare drive read as its root, . and empty parts dropped,
    // and .. stopped at the drive. Host absolute paths pass through unchanged, and relative paths
    // keep relative with backslashes turned to slashes.
    const std::string d = drive_.root();
    struct Case {
        const char16_t* windows;
        std::string host;
    } cases[] = {
        {u"C:\\WINDOWS\\OrvaneSharedMem", d + "/WINDOWS/OrvaneSharedMem"},
        {u"c:/out/doc.pdf", d + "/out/doc.pdf"},
        {u"C:\\out/mixed\\doc.pdf", d + "/out/mixed/doc.pdf"},
        {u"\\qvtemp123.png", d + "/qvtemp123.png"},
        {u"\\qvtemp-5.pdf", d + "/qvtemp-5.pdf"},
        {u"C:x.pdf", d + "/x.pdf"},
        {u"C:", d},
        {u"C:\\", d},
        {u"C:\\a\\.\\b\\\\c\\", d + "/a/b/c"},
        {u"C:\\a\\..\\b", d + "/b"},
        {u"C:\\..\\..\\etc\\passwd", d + "/etc/passwd"},  // never above the drive
        {u"\\..\\x", d + "/x"},
        {u"/home/someone/out.pdf", "/home/someone/out.pdf"},  // host absolute: unchanged
        {u"/tmp/a\\b/../c", "/tmp/a\\b/../c"},
        {u"pages\\p1.bmp", "pages/p1.bmp"},  // relative to the current folder
        {u"C:\\출력\\문서.pdf", d + "/출력/문서.pdf"},
    };
    // Each path is mapped twice, from UTF-16 and from its ANSI (UTF-8) bytes, and both forms must
    // agree.
    for (const Case& c : cases) {
        std::string narrow = platform_host_path(c.windows);  // UTF-16 form
        SCOPED_TRACE(narrow);
        EXPECT_EQ(narrow, c.host);
        // Four bytes per unit leave room for multi-byte UTF-8 characters.
        char buffer[MAX_PATH * 4];
        int n = WideCharToMultiByte(CP_ACP, 0, c.windows, -1, buffer, sizeof buffer, nullptr,
                                    nullptr);
        ASSERT_GT(n, 0);
        EXPECT_EQ(platform_host_path(static_cast<LPCSTR>(buffer)), c.host);  // 8-bit form
    }
}

TEST_F(PathTest, PathsWithoutMapping)
{
    // Other drives, UNC paths, the empty string and a backslash-slash prefix all map to nothing.
    for (const char* path : {"", "D:\\x.pdf", "z:/x", "\\\\server\\share\\x", "\\/server/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform_host_path(path), "");
        char buffer[64] = "untouched";
        SetLastError(0);
        // The buffer form then returns 0, sets ERROR_PATH_NOT_FOUND and leaves the buffer as it
        // was.
        EXPECT_EQ(platform_host_path_a(path, buffer, sizeof buffer), 0u);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
        EXPECT_STREQ(buffer, "untouched");
    }
}

TEST_F(PathTest, BufferFormFollowsTheWindowsSizeRule)
{
    std::string expected = drive_.root() + "/x.pdf";
    // Without a buffer, the result is the size needed including the 0.
    DWORD needed = platform_host_path_w(u"C:\\x.pdf", nullptr, 0);
    EXPECT_EQ(needed, expected.size() + 1);
    std::string buffer(needed, '#');
    // One unit short, it returns the needed size again and writes nothing.
    EXPECT_EQ(platform_host_path_w(u"C:\\x.pdf", &buffer[0], needed - 1), needed);
    EXPECT_EQ(buffer, std::string(needed, '#'));  // too small: nothing written
    // When it fits, the result is the length without the 0.
    EXPECT_EQ(platform_host_path_a("C:\\x.pdf", &buffer[0], needed), expected.size());
    EXPECT_EQ(buffer.c_str(), expected);
}

TEST(DriveFolders, MadeWhenMissingUnderKestinDriveC)
{
    TempDir dir;
    std::string root = dir.path() + "/nested/drive";
    // The drive's folders are made on demand under the named root, missing parent folders
    // included.
    ScopedEnv env("KESTIN_DRIVE_C", root.c_str());
    ASSERT_FALSE(is_folder(root));

    WCHAR small[10];
    // C:\WINDOWS is 10 units, and a 10-unit buffer has no room for the 0, so the call returns the
    // 11 needed.
    EXPECT_EQ(GetWindowsDirectoryW(small, 10), 11u);  // needs room for the 0
    WCHAR wide[MAX_PATH];
    // When it fits, the result is 10, the length without the 0.
    ASSERT_EQ(GetWindowsDirectoryW(wide, MAX_PATH), 10u);
    EXPECT_EQ(std::u16string(wide), u"C:\\WINDOWS");
    char narrow[MAX_PATH];
    ASSERT_EQ(GetWindowsDirectoryA(narrow, MAX_PATH), 10u);
    EXPECT_STREQ(narrow, "C:\\WINDOWS");

    EXPECT_TRUE(is_folder(root + "/WINDOWS/Temp"));
    struct stat st;
    ASSERT_EQ(stat((root + "/WINDOWS").c_str(), &st), 0);
    // 0077 masks the group and other permission bits.
    EXPECT_EQ(st.st_mode & 0077, 0u);  // private to the user

    // Removed while running, the folders come back at the next file call.
    std::filesystem::remove_all(root);
    // CreateFileA itself remakes WINDOWS/Temp, so CREATE_ALWAYS succeeds in the removed tree.
    HANDLE file = CreateFileA("C:\\WINDOWS\\Temp\\job.END", GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::exists(root + "/WINDOWS/Temp/job.END"));
}

TEST(DriveFolders, DefaultFollowsXdgDataHomeThenHome)
{
    TempDir dir;
    // Unset, so the default location is chosen.
    ScopedEnv no_drive("KESTIN_DRIVE_C", nullptr);
    ScopedEnv home("HOME", (dir.path() + "/home").c_str());
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir.path() + "/xdg").c_str());
        // An absolute XDG_DATA_HOME places the drive at kestin/drive_c under it, and the first
        // mapping makes its folders.
        EXPECT_EQ(platform_host_path("C:\\a.pdf"), dir.path() + "/xdg/kestin/drive_c/a.pdf");
        EXPECT_TRUE(is_folder(dir.path() + "/xdg/kestin/drive_c/WINDOWS/Temp"));
    }
    {
        // A relative XDG_DATA_HOME is ignored, and HOME/.local/share is used as if it were unset.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/is/ignored");
        EXPECT_EQ(platform_host_path("C:\\a.pdf"),
                  dir.path() + "/home/.local/share/kestin/drive_c/a.pdf");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(platform_host_path("\\a.pdf"),
                  dir.path() + "/home/.local/share/kestin/drive_c/a.pdf");
        EXPECT_TRUE(is_folder(dir.path() + "/home/.local/share/kestin/drive_c/WINDOWS/Temp"));
    }
}
