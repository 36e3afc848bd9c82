// Files: share modes, byte-range locks, the exchange file's private creation, moves that never
// replace, deletion, the 16-bit-era open, and transfers that loop over short reads.
#include "platform_test_support.h"
#include "win32.h"
#include "win32_test.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform_test;

namespace {

// Lets other handles read and write the same file at the same time.
const DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Opens with read and write access, no security attributes and normal attributes plus any extra
// flag, such as FILE_FLAG_OWNER_ONLY.
HANDLE open_file(const char* name, DWORD share, DWORD disposition, DWORD flags = 0)
{
    return CreateFileA(name, kReadWrite, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// Every owner-only open of the name is refused with ERROR_ACCESS_DENIED.
void expect_owner_only_refused(const char* name)
{
    // Each disposition that could create, open or truncate is tried, TRUNCATE_EXISTING included,
    // since any one of them reaching the file could empty it or change its mode.
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        SCOPED_TRACE(disposition);
        EXPECT_EQ(open_file(name, kShareRW, disposition, FILE_FLAG_OWNER_ONLY), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

std::string read_all(HANDLE file)
{
    // Rewinds first, since callers have just written and the pointer is at the end; one read of at
    // most 256 bytes is enough for the small files used here.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[256];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
    return std::string(buffer, got);
}

void write_text(HANDLE file, const std::string& text)
{
    DWORD put = 0;
    // An ASSERT failure here returns only from this helper, so the calling test goes on after a
    // failed write.
    ASSERT_TRUE(WriteFile(file, text.data(), DWORD(text.size()), &put, nullptr));
    ASSERT_EQ(put, text.size());
}

// The descriptor of this process that is open on the given host file, or -1.
int descriptor_of(const std::string& host)
{
    // Compares the target of each /proc/self/fd link with the host path, so the path must match
    // what the kernel reports for the descriptor; links that cannot be read, such as one closed
    // meanwhile, are skipped through the error code.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target == std::filesystem::path(host))
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// Every file under the folder with its bytes, names relative to it.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    // Keys are paths relative to the folder and values the files' bytes; folders and FIFOs are not
    // regular files and are left out, so comparing two snapshots shows any file made, removed,
    // renamed or changed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] =
                read_host_file(entry.path().string());
    return files;
}

}  // namespace

// FileTest adds nothing to DriveTest; drive_.host gives the host path of a name on the emulated C:
// drive, which is how the tests look behind the API.
class FileTest : public DriveTest {};

TEST_F(FileTest, CreateWriteReadAndSeek)
{
    HANDLE file = open_file("C:\\data.bin", kShareRW, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A successful create of a new file leaves the last error at ERROR_SUCCESS, which is how a
    // caller tells a new file from an existing one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the file was new
    write_text(file, "0123456789");
    EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
    char two[2];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, two, 2, &got, nullptr));
    EXPECT_EQ(std::string(two, got), "45");
    // FILE_END -1 on the 10-byte file gives 9; from there -20 would reach -11, which is refused
    // with ERROR_NEGATIVE_SEEK and the INVALID_SET_FILE_POINTER return.
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_END), 9u);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    LONG high = 1;
    // With a high part the position is high times 2^32 plus the low part: 1 and 0 give 2^32, so
    // the low return is 0 and high stays 1.
    EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), 0u);
    EXPECT_EQ(high, 1);  // the position is 2^32, past the end, which is allowed
    SetFilePointer(file, 0, nullptr, FILE_END);
    ASSERT_TRUE(ReadFile(file, two, 2, &got, nullptr));  // end of file is no error
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    // After closing, the host file holds exactly the ten bytes written.
    EXPECT_EQ(read_host_file(drive_.host("data.bin")), "0123456789");

    // Opened again with CREATE_ALWAYS it is emptied and says it existed.
    file = open_file("C:\\data.bin", kShareRW, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(read_all(file), "");
    CloseHandle(file);
}

TEST_F(FileTest, OpenErrors)
{
    // A missing file and a missing folder give different errors; a name on a drive other than C:
    // counts as a missing path, and a folder cannot be opened as a file.
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"C:\\missing.bin", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"C:\\no-folder\\missing.bin", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"C:\\no-folder\\new.bin", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"D:\\other-drive.bin", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"C:\\WINDOWS", OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_file(c.name, kShareRW, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    HANDLE file = open_file("C:\\once.bin", kShareRW, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // CREATE_NEW on an existing name fails with ERROR_FILE_EXISTS, not with the
    // ERROR_ALREADY_EXISTS that CREATE_ALWAYS reports on success.
    EXPECT_EQ(open_file("C:\\once.bin", kShareRW, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // Closing the invalid handle value fails with ERROR_INVALID_HANDLE rather than being ignored.
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, ShareModesConflictBetweenHandlesOfOneProcess)
{
    // Each case opens the file twice with the given share modes and says whether the second open
    // must fail: a share mode of 0 on either side conflicts, kShareRW on both does not.
    struct Case {
        DWORD first, second;
        bool conflict;
    } cases[] = {
        {0, 0, true},
        {0, kShareRW, true},
        {kShareRW, 0, true},
        {kShareRW, kShareRW, false},
        {FILE_SHARE_READ, FILE_SHARE_READ, false},
    };
    write_host_file(drive_.host("shared.bin"), "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        HANDLE first = open_file("C:\\shared.bin", c.first, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // CREATE_ALWAYS would empty the file, but not when the share check fails.
        HANDLE second = open_file("\\shared.bin", c.second, CREATE_ALWAYS);
        if (c.conflict) {
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            // The refused CREATE_ALWAYS must not have emptied the file, so the share check comes
            // before any truncation.
            EXPECT_EQ(read_host_file(drive_.host("shared.bin")), "kept");
        } else {
            ASSERT_NE(second, INVALID_HANDLE_VALUE);
            write_text(second, "kept");  // put the content back for the next case
            CloseHandle(second);
        }
        CloseHandle(first);
    }
    // Once the exclusive handle is closed the file opens again.
    HANDLE exclusive = open_file("C:\\shared.bin", 0, OPEN_EXISTING);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
    HANDLE again = open_file("C:\\shared.bin", 0, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(FileTest, ByteRangeLocksConflictBetweenHandlesOfOneProcess)
{
    HANDLE a = open_file("C:\\block.bin", kShareRW, CREATE_ALWAYS);
    HANDLE b = open_file("C:\\block.bin", kShareRW, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    write_text(a, std::string(200, 'a'));

    // Locks take an offset and a length, each as low and high words. a holds bytes 0 to 99; b's 50
    // to 59 overlaps it, and so does a's own 99 to 100, so even the holder cannot lock into its
    // range; b's 100 to 109 only touches it.
    ASSERT_TRUE(LockFile(a, 0, 0, 100, 0));
    EXPECT_FALSE(LockFile(b, 50, 0, 10, 0));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(LockFile(a, 99, 0, 2, 0));  // overlaps a's own range
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_TRUE(LockFile(b, 100, 0, 10, 0));  // next to it is free

    // The lock keeps the other handle's reads and writes out of the range, not its own.
    char byte;
    // Preset to 7 so the refused read must be seen to report 0 bytes.
    DWORD moved = 7;
    SetFilePointer(b, 10, nullptr, FILE_BEGIN);
    // b reads at byte 10, inside a's range, and is refused, while a reading the same byte
    // succeeds.
    EXPECT_FALSE(ReadFile(b, &byte, 1, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(moved, 0u);
    EXPECT_FALSE(WriteFile(b, "x", 1, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    SetFilePointer(a, 10, nullptr, FILE_BEGIN);
    EXPECT_TRUE(ReadFile(a, &byte, 1, &moved, nullptr));
    EXPECT_EQ(moved, 1u);

    EXPECT_FALSE(UnlockFile(a, 0, 0, 50, 0));  // only the exact range unlocks
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_TRUE(UnlockFile(a, 0, 0, 100, 0));
    // With a's range unlocked, b can lock the part that conflicted before.
    EXPECT_TRUE(LockFile(b, 50, 0, 10, 0));
    EXPECT_TRUE(UnlockFile(b, 50, 0, 10, 0));

    // Closing a handle releases its locks.
    CloseHandle(b);
    // 100 to 109 was b's range; closing b released it, so a can take it.
    EXPECT_TRUE(LockFile(a, 100, 0, 10, 0));
    CloseHandle(a);
}

TEST_F(FileTest, LockRangesBeyondTheLargestOffset)
{
    HANDLE a = open_file("C:\\big.bin", kShareRW, CREATE_ALWAYS);
    HANDLE b = open_file("C:\\big.bin", kShareRW, OPEN_EXISTING);
    // a's range starts at high word 0x10, that is 0x10 times 2^32, with the largest length, so it
    // runs past the largest offset; b's byte at high word 0x7FFFFFF0 is inside it, while byte 0
    // lies below its start.
    ASSERT_TRUE(LockFile(a, 0, 0x10, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_FALSE(LockFile(b, 0, 0x7FFFFFF0, 1, 0));
    EXPECT_TRUE(LockFile(b, 0, 0, 1, 0));
    // Unlocking with the same offset and length that were locked frees b's high byte.
    EXPECT_TRUE(UnlockFile(a, 0, 0x10, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_TRUE(LockFile(b, 0, 0x7FFFFFF0, 1, 0));
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(FileTest, OwnerOnlyFileIsPrivateAndNotInheritable)
{
    // umask 022 alone would give 0644, and the file left behind is 0644 with content;
    // CREATE_ALWAYS with FILE_FLAG_OWNER_ONLY must still end with an empty 0600 file, so the flag
    // sets the mode itself. The old umask is put back right after the call.
    mode_t old_mask = umask(022);
    write_host_file(drive_.host("WINDOWS/OrvaneSharedMem"), "left from last run");
    chmod(drive_.host("WINDOWS/OrvaneSharedMem").c_str(), 0644);
    HANDLE file = CreateFileW(u"C:\\WINDOWS\\OrvaneSharedMem", kReadWrite, kShareRW, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY,
                              nullptr);
    umask(old_mask);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct stat st;
    ASSERT_EQ(stat(drive_.host("WINDOWS/OrvaneSharedMem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // The host descriptor behind the handle must carry FD_CLOEXEC, so processes started from this
    // one do not inherit the open file.
    int fd = descriptor_of(drive_.host("WINDOWS/OrvaneSharedMem"));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    CloseHandle(file);

    // A fresh one is made 0600 too.
    ASSERT_EQ(unlink(drive_.host("WINDOWS/OrvaneSharedMem").c_str()), 0);
    file = CreateFileW(u"C:\\WINDOWS\\OrvaneSharedMem", kReadWrite, kShareRW, nullptr,
                       CREATE_ALWAYS, FILE_FLAG_OWNER_ONLY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(stat(drive_.host("WINDOWS/OrvaneSharedMem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CloseHandle(file);
}

// A symbolic link at the name is refused under every disposition tried with
// ERROR_CANT_RESOLVE_FILENAME, and the file it points at keeps both its content and its 0644 mode.
TEST_F(FileTest, OwnerOnlyOpenRefusesAPlantedSymlink)
{
    std::string victim = drive_.host("victim.txt");
    write_host_file(victim, "precious");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(symlink(victim.c_str(), drive_.host("WINDOWS/OrvaneSharedMem").c_str()), 0);
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS}) {
        SCOPED_TRACE(disposition);
        HANDLE file = open_file("C:\\WINDOWS\\OrvaneSharedMem", kShareRW, disposition,
                                FILE_FLAG_OWNER_ONLY);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
    }
    EXPECT_EQ(read_host_file(victim), "precious");
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A FIFO in its place is refused as well, without blocking.
    ASSERT_EQ(unlink(drive_.host("WINDOWS/OrvaneSharedMem").c_str()), 0);
    // A FIFO at the name is refused with ERROR_ACCESS_DENIED.
    ASSERT_EQ(mkfifo(drive_.host("WINDOWS/OrvaneSharedMem").c_str(), 0600), 0);
    EXPECT_EQ(open_file("C:\\WINDOWS\\OrvaneSharedMem", kShareRW, CREATE_ALWAYS,
                        FILE_FLAG_OWNER_ONLY),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, OwnerOnlyOpenRefusesAFileWithAnotherName)
{
    // A hard link planted in the exchange file's place would let its truncation and its
    // owner-only mode reach a file elsewhere.
    std::string victim = drive_.host("victim.txt");
    write_host_file(victim, "precious");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    // The link gives the file a second name, which is what the owner-only open must refuse.
    ASSERT_EQ(link(victim.c_str(), drive_.host("WINDOWS/OrvaneSharedMem").c_str()), 0);
    expect_owner_only_refused("C:\\WINDOWS\\OrvaneSharedMem");
    EXPECT_EQ(read_host_file(victim), "precious");
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Without the flag a file with two names opens as on Windows.
    HANDLE plain = open_file("C:\\WINDOWS\\OrvaneSharedMem", kShareRW, OPEN_EXISTING);
    EXPECT_NE(plain, INVALID_HANDLE_VALUE);
    CloseHandle(plain);
}

TEST_F(FileTest, OwnerOnlyOpenRefusesAnotherUsersFile)
{
    // Giving a file to another owner needs root, so the test is skipped for other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    write_host_file(drive_.host("WINDOWS/OrvaneSharedMem"), "theirs");
    // Owned by another uid, the file is refused under every disposition and keeps its content.
    ASSERT_EQ(chown(drive_.host("WINDOWS/OrvaneSharedMem").c_str(), 65534, 65534), 0);
    expect_owner_only_refused("C:\\WINDOWS\\OrvaneSharedMem");
    EXPECT_EQ(read_host_file(drive_.host("WINDOWS/OrvaneSharedMem")), "theirs");
}

TEST_F(FileTest, FileInformationNamesTheFileWhateverItsName)
{
    HANDLE a = open_file("C:\\a.bin", kShareRW, CREATE_NEW);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    write_text(a, "0123456789");
    HANDLE again = open_file("C:\\a.bin", kShareRW, OPEN_EXISTING);
    HANDLE b = open_file("C:\\b.bin", kShareRW, CREATE_NEW);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION ia = {}, iagain = {}, ib = {};
    // Identity is the volume serial, the file index and the creation time; two handles on a.bin
    // must agree on all of them, and b.bin must differ.
    ASSERT_TRUE(GetFileInformationByHandle(a, &ia));
    ASSERT_TRUE(GetFileInformationByHandle(again, &iagain));
    ASSERT_TRUE(GetFileInformationByHandle(b, &ib));
    EXPECT_EQ(ia.nFileSizeLow, 10u);
    // After the write a.bin has ten bytes and one name.
    EXPECT_EQ(ia.nNumberOfLinks, 1u);
    auto same = [](const BY_HANDLE_FILE_INFORMATION& x, const BY_HANDLE_FILE_INFORMATION& y) {
        return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
               x.nFileIndexLow == y.nFileIndexLow &&
               x.ftCreationTime.dwHighDateTime == y.ftCreationTime.dwHighDateTime &&
               x.ftCreationTime.dwLowDateTime == y.ftCreationTime.dwLowDateTime;
    };
    EXPECT_TRUE(same(ia, iagain));
    EXPECT_FALSE(same(ia, ib));
    // SetEndOfFile cuts at the file pointer.
    ASSERT_EQ(SetFilePointer(a, 4, nullptr, FILE_BEGIN), 4u);
    // The cut at 4 made through a is seen through again, since both reach the same file.
    ASSERT_TRUE(SetEndOfFile(a));
    EXPECT_EQ(read_all(again), "0123");
    CloseHandle(again);
    CloseHandle(b);
    // A file moved keeps what names it.
    CloseHandle(a);
    // a is closed first because a move of an open file is refused; the moved file keeps its
    // identity.
    ASSERT_TRUE(MoveFileA("C:\\a.bin", "C:\\c.bin"));
    HANDLE c = open_file("C:\\c.bin", kShareRW, OPEN_EXISTING);
    BY_HANDLE_FILE_INFORMATION ic = {};
    ASSERT_TRUE(GetFileInformationByHandle(c, &ic));
    EXPECT_TRUE(same(ia, ic));
    CloseHandle(c);
    HANDLE reader = CreateFileA("C:\\c.bin", GENERIC_READ, kShareRW, nullptr, OPEN_EXISTING, 0, nullptr);
    // A handle with read access only cannot set the end of file and gets ERROR_ACCESS_DENIED.
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
}

TEST_F(FileTest, AnExclusiveCreateIsNeverTakenEmptyNorRefused)
{
    // The printing side makes each page file with CREATE_NEW and no sharing, fills it and
    // closes it; the converter's readiness test opens it exclusively and takes it. A name
    // seen before its maker holds it would be taken empty, or would refuse its own maker.
    const char* page = "C:\\WINDOWS\\Temp\\race.1";
    const int kPages = 3000;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0}, taken_empty{0};
    // The reader opens with share mode 0 in a tight loop; while the writer holds its unshared
    // handle that open fails, and so does one on a missing name, and either way it just tries
    // again.
    std::thread reader([&] {
        while (!done && std::chrono::steady_clock::now() < limit) {
            HANDLE file = CreateFileA(page, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                continue;
            // A size of 0 would mean the reader got the name between its creation and the write.
            if (GetFileSize(file, nullptr) == 0)
                ++taken_empty;
            CloseHandle(file);
            // The page is deleted only after its handle is closed; until then the writer's next
            // CREATE_NEW fails with ERROR_FILE_EXISTS, which counts as waiting, not as a refusal.
            DeleteFileA(page);
            ++taken;
        }
    });
    int made = 0, refused = 0;
    DWORD first_refusal = 0;
    // Both loops also stop at the 60-second limit, so a stall shows as fewer pages made rather
    // than a hang.
    while (made < kPages && std::chrono::steady_clock::now() < limit) {
        HANDLE file = CreateFileA(page, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && refused++ == 0)
                first_refusal = error;  // anything but "the page before is still there"
            continue;
        }
        DWORD put = 0;
        WriteFile(file, "page", 4, &put, nullptr);
        CloseHandle(file);
        ++made;
    }
    // done stops the reader once all pages are made.
    done = true;
    reader.join();
    EXPECT_EQ(made, kPages);
    EXPECT_EQ(taken_empty, 0) << "of " << taken << " pages taken";
    EXPECT_EQ(refused, 0) << "first refusal: error " << first_refusal;
    // Nothing but the last page is left in the folder: no empty file, no private name.
    std::map<std::string, std::string> left = snapshot(drive_.host("WINDOWS/Temp"));
    // The reader may stop before taking the last page, so race.1 itself may remain; any other name
    // left would be a leftover.
    left.erase("race.1");
    EXPECT_TRUE(left.empty()) << left.begin()->first;
}

TEST_F(FileTest, AFailedCreateLeavesNothingBehind)
{
    std::string folder = drive_.host("jobs");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    write_host_file(folder + "/there.bin", "old");
    // The holder opens with share mode 0, so every other open of there.bin meets a sharing
    // violation unless another check fails first.
    HANDLE holder = open_file("C:\\jobs\\there.bin", 0, OPEN_EXISTING);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"C:\\jobs\\there.bin", CREATE_NEW, ERROR_FILE_EXISTS},
        {"C:\\jobs\\there.bin", CREATE_ALWAYS, ERROR_SHARING_VIOLATION},
        {"C:\\jobs\\there.bin", OPEN_ALWAYS, ERROR_SHARING_VIOLATION},
        {"C:\\jobs\\none\\new.bin", CREATE_NEW, ERROR_PATH_NOT_FOUND},
    };
    // CREATE_NEW reports ERROR_FILE_EXISTS before any share check, CREATE_ALWAYS and OPEN_ALWAYS
    // meet the holder, and a missing folder gives ERROR_PATH_NOT_FOUND; after each, the folder
    // must hold only the old file with its old bytes, so no temporary file is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.disposition));
        EXPECT_EQ(open_file(c.name, 0, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(snapshot(folder), (std::map<std::string, std::string>{{"there.bin", "old"}}));
    }
    CloseHandle(holder);
}

TEST_F(FileTest, ALoneSurrogateInAPathIsRefusedAndTouchesNothing)
{
    // Windows names files by their exact UTF-16 units. A lone surrogate has no UTF-8 form, and
    // its replacement character would name another file: the one spelt with U+FFFD.
    write_host_file(drive_.host("page\xEF\xBF\xBD.bmp"), "another file");
    write_host_file(drive_.host("src.pdf"), "job");
    const char16_t lone_high[] = u"C:\\page\xD800.bmp";
    const char16_t lone_low[] = u"C:\\page\xDC00.bmp";
    const char16_t high_then_letter[] = u"C:\\page\xD83Dx.bmp";
    const char16_t new_name[] = u"C:\\new\xDBFF.pdf";
    struct Case {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"delete, high", [&] { return DeleteFileW(lone_high) != FALSE; }},
        {"delete, low", [&] { return DeleteFileW(lone_low) != FALSE; }},
        {"move from", [&] { return MoveFileW(high_then_letter, u"C:\\moved.bmp") != FALSE; }},
        {"move to", [&] { return MoveFileW(u"C:\\src.pdf", new_name) != FALSE; }},
        {"create always", [&] {
             HANDLE file = CreateFileW(lone_low, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                       nullptr);
             return file != INVALID_HANDLE_VALUE && CloseHandle(file);
         }},
        {"create new", [&] {
             HANDLE file = CreateFileW(new_name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                       nullptr);
             return file != INVALID_HANDLE_VALUE && CloseHandle(file);
         }},
        {"open existing", [&] {
             HANDLE file = CreateFileW(lone_high, GENERIC_READ, kShareRW, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
             return file != INVALID_HANDLE_VALUE && CloseHandle(file);
         }},
    };
    // The whole drive is snapshotted once and compared after each call, so no call may create,
    // remove, rename or change anything.
    const std::map<std::string, std::string> before = snapshot(drive_.root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last error is cleared so that ERROR_INVALID_NAME must come from the call itself.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_EQ(snapshot(drive_.root()), before);
    }
    // A name with no host form maps to the empty host path.
    EXPECT_EQ(platform_host_path(lone_high), "");

    // A proper pair is one character, and names its file.
    HANDLE file = CreateFileW(u"C:\\page\xD83D\xDE00.bmp", GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::exists(drive_.host("page\xF0\x9F\x98\x80.bmp")));
}

TEST_F(FileTest, MoveNeverReplacesAnExistingFile)
{
    write_host_file(drive_.host("qvtemp1.pdf"), "new pdf");
    write_host_file(drive_.host("out.pdf"), "old pdf");
    // An existing target is refused with ERROR_ALREADY_EXISTS and both files keep their bytes; the
    // rooted source without a drive letter is on C: as well.
    EXPECT_FALSE(MoveFileW(u"\\qvtemp1.pdf", u"C:\\out.pdf"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(read_host_file(drive_.host("out.pdf")), "old pdf");
    EXPECT_EQ(read_host_file(drive_.host("qvtemp1.pdf")), "new pdf");

    EXPECT_TRUE(MoveFileA("\\qvtemp1.pdf", "C:\\moved.pdf"));
    EXPECT_EQ(read_host_file(drive_.host("moved.pdf")), "new pdf");
    EXPECT_FALSE(std::filesystem::exists(drive_.host("qvtemp1.pdf")));

    // A missing source gives ERROR_FILE_NOT_FOUND, a target in a missing folder
    // ERROR_PATH_NOT_FOUND, and the source stays where it was.
    EXPECT_FALSE(MoveFileA("\\qvtemp1.pdf", "C:\\again.pdf"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileA("C:\\moved.pdf", "C:\\no-folder\\x.pdf"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(std::filesystem::exists(drive_.host("moved.pdf")));
}

TEST_F(FileTest, MoveAcrossFileSystemsCopiesAndNeverReplaces)
{
    struct stat drive_st, shm_st;
    ASSERT_EQ(stat(drive_.root().c_str(), &drive_st), 0);
    // The test needs /dev/shm on a different device from the drive's root, so that the move must
    // copy; otherwise it is skipped.
    if (stat("/dev/shm", &shm_st) != 0 || shm_st.st_dev == drive_st.st_dev)
        GTEST_SKIP() << "no second file system next to the temporary folder";
    // The process id keeps the host name apart from other runs; the target is given as a host path
    // and reached as one.
    std::string target = "/dev/shm/kestin-move-" + std::to_string(getpid());
    write_host_file(drive_.host("page.pdf"), "pdf bytes");
    write_host_file(target, "someone else's");
    EXPECT_FALSE(MoveFileA("C:\\page.pdf", target.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(read_host_file(target), "someone else's");
    // With the target gone, the move copies the bytes and then removes the source.
    unlink(target.c_str());
    EXPECT_TRUE(MoveFileA("C:\\page.pdf", target.c_str()));
    EXPECT_EQ(read_host_file(target), "pdf bytes");
    EXPECT_FALSE(std::filesystem::exists(drive_.host("page.pdf")));
    unlink(target.c_str());
}

TEST_F(FileTest, DeleteAndMoveRefuseAFileThatIsOpen)
{
    write_host_file(drive_.host("page.bmp"), "bitmap");
    // kShareRW has no FILE_SHARE_DELETE, so while this handle is open both delete and move are
    // refused with ERROR_SHARING_VIOLATION.
    HANDLE file = open_file("C:\\page.bmp", kShareRW, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(u"C:\\page.bmp"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(u"C:\\page.bmp", u"C:\\other.bmp"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(file);
    EXPECT_TRUE(DeleteFileW(u"C:\\page.bmp"));
    EXPECT_FALSE(std::filesystem::exists(drive_.host("page.bmp")));
    // Deleting a name that no longer exists gives ERROR_FILE_NOT_FOUND; a folder cannot be deleted
    // as a file and gives ERROR_ACCESS_DENIED.
    EXPECT_FALSE(DeleteFileA("C:\\page.bmp"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, OpenFileWithExclusiveSharingTellsWhetherAPageIsReady)
{
    OFSTRUCT info;
    const char* page = "C:\\WINDOWS\\Temp\\job1.1";
    // OpenFile with OF_SHARE_EXCLUSIVE reports its failure in info.nErrCode: a missing page is
    // ERROR_FILE_NOT_FOUND, and one still held by its writer ERROR_SHARING_VIOLATION.
    EXPECT_EQ(OpenFile(page, &info, OF_READ | OF_SHARE_EXCLUSIVE), HFILE_ERROR);
    EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);

    HANDLE writer = CreateFileA(page, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenFile(page, &info, OF_READ | OF_SHARE_EXCLUSIVE), HFILE_ERROR);
    EXPECT_EQ(info.nErrCode, ERROR_SHARING_VIOLATION);
    CloseHandle(writer);

    // Once the writer has closed it the open succeeds, and szPathName holds the name given.
    HFILE ready = OpenFile(page, &info, OF_READ | OF_SHARE_EXCLUSIVE);
    ASSERT_NE(ready, HFILE_ERROR);
    EXPECT_STREQ(info.szPathName, page);
    // While it is held exclusively, nobody else opens it.
    EXPECT_EQ(open_file(page, kShareRW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // _lclose returns 0 on success.
    EXPECT_EQ(_lclose(ready), 0);

    // 16 + 120 + 2 = 138 characters do not fit the 128-byte szPathName of OFSTRUCT, so OpenFile
    // fails with ERROR_FILENAME_EXCED_RANGE.
    std::string long_name = "C:\\WINDOWS\\Temp\\" + std::string(120, 'j') + ".1";
    EXPECT_EQ(OpenFile(long_name.c_str(), &info, OF_READ | OF_SHARE_EXCLUSIVE), HFILE_ERROR);
    EXPECT_EQ(info.nErrCode, ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(FileTest, ALockIsExclusiveWhateverTheAccess)
{
    write_host_file(drive_.host("ro.bin"), std::string(100, 'r'));
    auto reader = [] {
        return CreateFileA("C:\\ro.bin", GENERIC_READ, kShareRW, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    };
    HANDLE a = reader(), b = reader();
    HANDLE writer = open_file("C:\\ro.bin", kShareRW, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // a, a read-only handle, locks bytes 0 to 9; the other read-only handle and the read-write one
    // are both refused for 5 to 14.
    ASSERT_TRUE(LockFile(a, 0, 0, 10, 0));
    for (HANDLE other : {b, writer}) {
        EXPECT_FALSE(LockFile(other, 5, 0, 10, 0));
        EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    }
    // The read-only handle still may not write, lock or no lock.
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(a, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(UnlockFile(a, 0, 0, 10, 0));
    // With a's lock gone b takes 5 to 14, and a's 0 to 5 now overlaps it at byte 5.
    EXPECT_TRUE(LockFile(b, 5, 0, 10, 0));
    EXPECT_FALSE(LockFile(a, 0, 0, 6, 0));
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(writer);
    // Nothing was written through any handle, so the 100 bytes are unchanged.
    EXPECT_EQ(read_host_file(drive_.host("ro.bin")), std::string(100, 'r'));
}

TEST_F(FileTest, ReadFileCollectsShortTransfers)
{
    std::string fifo = drive_.host("pipe");
    // The FIFO is opened for reading before any writer exists, and the open does not wait for one.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    HANDLE reader = CreateFileA("C:\\pipe", GENERIC_READ, kShareRW, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string first(500, 'a'), second(500, 'b');
    ASSERT_EQ(write(writer, first.data(), first.size()), ssize_t(first.size()));
    // The second half goes in only once the first read has taken the first half, so that
    // ReadFile must come back for more.
    std::thread late([&] {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int pending = 1;
        // FIONREAD gives the bytes still in the pipe; the loop yields until it reports 0 or fails,
        // with a 10-second limit so the test cannot hang.
        while (std::chrono::steady_clock::now() < limit && ioctl(writer, FIONREAD, &pending) == 0 &&
               pending > 0)
            std::this_thread::yield();
        ssize_t n = write(writer, second.data(), second.size());
        (void)n;
        // Closing the only writer gives the reader end of file.
        close(writer);
    });
    std::string buffer(1000, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, &buffer[0], 1000, &got, nullptr));
    late.join();
    // ReadFile came back only after collecting all 1000 bytes over its short reads.
    EXPECT_EQ(got, 1000u);
    EXPECT_EQ(buffer, first + second);
    CloseHandle(reader);
}

TEST_F(FileTest, ReadAndWriteNeedTheRightAccess)
{
    write_host_file(drive_.host("r.bin"), "abc");
    HANDLE reader = CreateFileA("C:\\r.bin", GENERIC_READ, kShareRW, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    DWORD n;
    // A read-only handle can neither write nor flush: the write fails with ERROR_ACCESS_DENIED,
    // the flush fails too, and the file keeps its bytes.
    EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FlushFileBuffers(reader));
    CloseHandle(reader);
    EXPECT_EQ(read_host_file(drive_.host("r.bin")), "abc");
}

// Only a plain file is FILE_TYPE_DISK: the converters refuse FIFOs and devices as pages.
TEST_F(FileTest, FileTypeTellsPlainFilesFromPipesAndDevices)
{
    write_host_file(drive_.host("plain.bin"), "x");
    ASSERT_EQ(0, mkfifo(drive_.host("fifo").c_str(), 0600));
    // The symbolic link to the FIFO reports the FIFO's type, so the type follows links; /dev/null,
    // given as a host path, is a character device.
    ASSERT_EQ(0, symlink(drive_.host("fifo").c_str(), drive_.host("link").c_str()));
    struct Case {
        const char* name;
        DWORD type;
    } cases[] = {
        {"C:\\plain.bin", FILE_TYPE_DISK},
        {"C:\\fifo", FILE_TYPE_PIPE},
        {"C:\\link", FILE_TYPE_PIPE},
        {"/dev/null", FILE_TYPE_CHAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening a FIFO that no one writes to never blocks.
        HANDLE file = CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        EXPECT_EQ(c.type, GetFileType(file));
        CloseHandle(file);
    }
    // The invalid handle value gives FILE_TYPE_UNKNOWN.
    EXPECT_EQ(FILE_TYPE_UNKNOWN, GetFileType(INVALID_HANDLE_VALUE));
}

TEST_F(FileTest, AttributesTellFoldersAndLinksWithoutOpening)
{
    write_host_file(drive_.host("plain.bin"), "x");
    ASSERT_EQ(0, mkdir(drive_.host("folder").c_str(), 0700));
    ASSERT_EQ(0, mkfifo(drive_.host("fifo").c_str(), 0600));
    ASSERT_EQ(0, symlink(drive_.host("folder").c_str(), drive_.host("to-folder").c_str()));
    ASSERT_EQ(0, symlink(drive_.host("plain.bin").c_str(), drive_.host("to-file").c_str()));
    ASSERT_EQ(0, symlink(drive_.host("nothing").c_str(), drive_.host("dangling").c_str()));
    // Links add FILE_ATTRIBUTE_REPARSE_POINT to the kind of their target, and a dangling link
    // counts as a plain file; a missing name and a missing folder give different errors.
    struct Case {
        const char16_t* name;
        DWORD attributes;
        DWORD error;  // GetLastError after the call
    } cases[] = {
        {u"C:\\plain.bin", FILE_ATTRIBUTE_NORMAL, ERROR_SUCCESS},
        {u"C:\\fifo", FILE_ATTRIBUTE_NORMAL, ERROR_SUCCESS},  // opening it is what fails later
        {u"C:\\folder", FILE_ATTRIBUTE_DIRECTORY, ERROR_SUCCESS},
        {u"C:\\to-folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, ERROR_SUCCESS},
        {u"C:\\to-file", FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT, ERROR_SUCCESS},
        {u"C:\\dangling", FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT, ERROR_SUCCESS},
        {u"C:\\missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"C:\\nowhere\\missing", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // All names here are ASCII, so copying each UTF-16 unit to a char gives the narrow name
        // for the A call.
        std::string narrow(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        SCOPED_TRACE(narrow);
        // The last error is set to ERROR_GEN_FAILURE first, so a success must itself reset it to
        // ERROR_SUCCESS.
        SetLastError(ERROR_GEN_FAILURE);
        EXPECT_EQ(c.attributes, GetFileAttributesW(c.name));
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(c.attributes, GetFileAttributesA(narrow.c_str()));
    }
    const char16_t lone[] = {u'C', u':', u'\\', 0xD800, 0};
    // A lone surrogate in the name is refused with ERROR_INVALID_NAME, as in the other calls.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(lone));
    EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
}

namespace {

// What a thread's private-name listener was told, in order ("new C:\.kestin-new-...").
std::vector<std::string> g_told;

// Records each event as its kind word followed by the name; any kind other than new or taken is
// written as gone. Always returns TRUE.
BOOL remember_private_name(void*, PLATFORM_PRIVATE_NAME what, LPCSTR name)
{
    g_told.push_back(std::string(what == PLATFORM_PRIVATE_NEW     ? "new "
                                 : what == PLATFORM_PRIVATE_TAKEN ? "taken "
                                                                  : "gone ") +
                     name);
    return TRUE;
}

class PrivateNameTest : public DriveTest {
protected:
    // The record is cleared before the hook is installed, so each test sees only its own events.
    void SetUp() override
    {
        DriveTest::SetUp();
        g_told.clear();
        platform_set_private_name_hook(remember_private_name, nullptr);
    }
    void TearDown() override
    {
        // Both hooks are removed before the drive is torn down, so neither callback runs against
        // this test's state once it ends.
        platform_set_private_name_hook(nullptr, nullptr);
        platform_test_set_file_hook(nullptr);
        DriveTest::TearDown();
    }
    // The told names: each new or taken one is told gone afterwards, and has the private shape
    // in folder.
    void ExpectToldInPairs(const std::string& folder)
    {
        // An odd count fails at once; each pair must be a new or taken event followed by gone for
        // the same name, and that name must have the private shape and lie in folder.
        ASSERT_EQ(g_told.size() % 2, 0u);
        for (size_t i = 0; i < g_told.size(); i += 2) {
            std::string name = g_told[i].substr(g_told[i].find(' ') + 1);
            EXPECT_EQ(g_told[i + 1], "gone " + name);
            EXPECT_TRUE(platform_is_private_name(name.c_str())) << name;
            EXPECT_EQ(name.substr(0, folder.size()), folder);
        }
    }
};

}  // namespace

TEST_F(PrivateNameTest, DeleteThroughAHandleRemovesExactlyTheFileItHasOpen)
{
    // Each case opens leftover.png with the given access and share mode and marks it for deletion
    // through the handle; swap exchanges it with mine.txt at the deleting step, so the name no
    // longer reaches the open file and the call must fail with ERROR_FILE_NOT_FOUND, removing
    // neither file.
    struct Case {
        const char* name;
        DWORD access, share;
        bool swap;          // another file is exchanged with it just before the delete
        bool other_handle;  // another handle has it open
        BOOL result;
        DWORD error;
    } cases[] = {
        {"Deleted", GENERIC_READ | DELETE, 0, false, false, TRUE, 0},
        {"WithoutDeleteAccess", GENERIC_READ, 0, false, false, FALSE, ERROR_ACCESS_DENIED},
        {"SwappedMeanwhile", GENERIC_READ | DELETE, 0, true, false, FALSE, ERROR_FILE_NOT_FOUND},
        {"OpenElsewhere", GENERIC_READ | DELETE, FILE_SHARE_READ, false, true, FALSE, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_told.clear();
        write_host_file(drive_.host("leftover.png"), "printed page");
        write_host_file(drive_.host("mine.txt"), "the user's own");
        HANDLE file = CreateFileA("C:\\leftover.png", c.access, c.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        HANDLE other = c.other_handle ? CreateFileA("C:\\leftover.png", GENERIC_READ, FILE_SHARE_READ,
                                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                      : INVALID_HANDLE_VALUE;
        // The hook runs at named steps inside the platform code; here it acts only at deleting,
        // and returns false.
        platform_test_set_file_hook([&](const char* step, const std::string&) {
            if (c.swap && std::string(step) == "deleting") {
                EXPECT_EQ(renameat2(AT_FDCWD, drive_.host("leftover.png").c_str(), AT_FDCWD,
                                    drive_.host("mine.txt").c_str(), RENAME_EXCHANGE), 0);
            }
            return false;
        });
        // DeleteFile set to TRUE asks for the open file to be removed.
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetLastError(0);
        EXPECT_EQ(SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        platform_test_set_file_hook(nullptr);
        CloseHandle(file);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        // A success leaves only mine.txt, a swap leaves both files with their contents exchanged,
        // and any other failure leaves leftover.png as it was.
        std::map<std::string, std::string> left = snapshot(drive_.root());
        std::map<std::string, std::string> expected = {{"mine.txt", "the user's own"}};
        if (c.swap)
            expected = {{"leftover.png", "the user's own"}, {"mine.txt", "printed page"}};
        else if (!c.result)
            expected["leftover.png"] = "printed page";
        EXPECT_EQ(left, expected);
        ExpectToldInPairs("C:\\");
        // Refusals for access or sharing come before any private name is made, so nothing is told;
        // success and swap tell their private names in pairs.
        EXPECT_EQ(g_told.empty(), c.error == ERROR_ACCESS_DENIED || c.error == ERROR_SHARING_VIOLATION);
        // Removed here because swapped and refused cases leave leftover.png behind; mine.txt is
        // rewritten at the start of each case.
        std::filesystem::remove(drive_.host("leftover.png"));
    }
}

TEST_F(PrivateNameTest, ASecondNameGoesEvenWhileTheFileIsOpenElsewhereAndNothingElseDoes)
{
    struct Case {
        const char* name;
        DWORD access;
        bool linked;  // the file has a second name, "held.lock"
        bool swap;    // another file is exchanged with it just before the removal
        BOOL result;
        DWORD error;
    } cases[] = {
        {"SecondName", GENERIC_READ | DELETE, true, false, TRUE, 0},
        {"OnlyName", GENERIC_READ | DELETE, false, false, FALSE, ERROR_ACCESS_DENIED},
        {"WithoutDeleteAccess", GENERIC_READ, true, false, FALSE, ERROR_ACCESS_DENIED},
        {"SwappedMeanwhile", GENERIC_READ | DELETE, true, true, FALSE, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_told.clear();
        // The name the handle opens has the private shape; when linked, held.lock is the same file
        // under its other name.
        const std::string second = ".kestin-new-1-2-3";
        write_host_file(drive_.host(second), "lock");
        write_host_file(drive_.host("mine.txt"), "the user's own");
        if (c.linked) {
            ASSERT_EQ(link(drive_.host(second).c_str(), drive_.host("held.lock").c_str()), 0);
        }
        // A printing side has the file open under its other name.
        HANDLE other = CreateFileA(c.linked ? "C:\\held.lock" : "C:\\mine.txt", GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        HANDLE file = CreateFileA(("C:\\" + second).c_str(), c.access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        platform_test_set_file_hook([&](const char* step, const std::string&) {
            if (c.swap && std::string(step) == "deleting") {
                EXPECT_EQ(renameat2(AT_FDCWD, drive_.host(second).c_str(), AT_FDCWD,
                                    drive_.host("mine.txt").c_str(), RENAME_EXCHANGE), 0);
            }
            return false;
        });
        SetLastError(0);
        // platform_remove_second_name removes the handle's name only while the file keeps another:
        // a file with one name is refused with ERROR_ACCESS_DENIED, as is a handle without DELETE,
        // and the other open handle does not stop it.
        EXPECT_EQ(platform_remove_second_name(file), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        platform_test_set_file_hook(nullptr);
        CloseHandle(file);
        CloseHandle(other);
        std::map<std::string, std::string> expected = {{"mine.txt", "the user's own"}};
        if (c.linked)
            expected["held.lock"] = "lock";
        // In a swap mine.txt ends up holding the lock's bytes and the private name the user's
        // text, while held.lock is untouched.
        if (c.swap)
            expected = {{"held.lock", "lock"}, {second, "the user's own"}, {"mine.txt", "lock"}};
        else if (!c.result)
            expected[second] = "lock";
        EXPECT_EQ(snapshot(drive_.root()), expected);
        ExpectToldInPairs("C:\\");
        // Only the access refusals tell no names.
        EXPECT_EQ(g_told.empty(), c.error == ERROR_ACCESS_DENIED);
        // All three names are removed so the next case starts from the same files.
        for (const char* name : {".kestin-new-1-2-3", "held.lock", "mine.txt"})
            std::filesystem::remove(drive_.host(name));
    }
}

TEST_F(PrivateNameTest, OnlyPrivateNamesNoRunningProcessMadeAreFoundAsLeft)
{
    // A child that exits at once and is reaped leaves a process id that no running process holds.
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string mine = std::to_string(getpid()), gone = std::to_string(ended);
    std::filesystem::create_directory(drive_.host("WINDOWS"));
    // Only the ended child's names with the private shape are left ones; the own-pid and pid-1
    // names belong to running processes, and the two-number name and the job record have other
    // shapes.
    for (const std::string& name : std::vector<std::string>{".kestin-new-" + gone + "-0-1", ".kestin-new-" + gone + "-3--4",
                                    ".kestin-new-" + mine + "-0-2", ".kestin-new-1-0-3", ".kestin-new-" + gone + "-1",
                                    "kestin.jobrecord.0"})
        write_host_file(drive_.host("WINDOWS/" + name), "");
    std::set<std::string> found;
    auto collect = [](void* context, LPCSTR name) -> BOOL {
        static_cast<std::set<std::string>*>(context)->insert(name);
        return TRUE;
    };
    // The folder is given with and without a trailing backslash, and the names come back joined
    // with a single backslash either way.
    for (const char* folder : {"C:\\WINDOWS", "C:\\WINDOWS\\"}) {
        found.clear();
        ASSERT_TRUE(platform_find_left_private_names(folder, collect, &found));
        // Process 1 runs; the ended child's names are left, not its name of another shape.
        EXPECT_EQ(found, (std::set<std::string>{"C:\\WINDOWS\\.kestin-new-" + gone + "-0-1",
                                                "C:\\WINDOWS\\.kestin-new-" + gone + "-3--4"}));
    }
    // A missing folder fails with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(platform_find_left_private_names("C:\\NOWHERE", collect, &found));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(PrivateNameTest, ACrossFileSystemMoveNeverShowsAPartialFileAtTheTarget)
{
    // Large enough to be copied in several pieces.
    std::string bytes(300000, '\0');
    // A pattern that changes along the file, so any piece copied to the wrong place would fail the
    // comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    write_host_file(drive_.host("page.pdf"), bytes);
    std::filesystem::create_directory(drive_.host("out"));
    std::map<std::string, std::map<std::string, std::string>> seen;  // step -> files in out
    // Answering true at the cross device step makes the move copy as between file systems; at
    // every other step the hook snapshots out and checks the source still exists.
    platform_test_set_file_hook([&](const char* step, const std::string&) {
        if (std::string(step) == "cross device")
            return true;
        seen[step] = snapshot(drive_.host("out"));
        EXPECT_TRUE(std::filesystem::exists(drive_.host("page.pdf"))) << step;
        return false;
    });
    ASSERT_TRUE(MoveFileA("C:\\page.pdf", "C:\\out\\moved.pdf"));
    platform_test_set_file_hook(nullptr);
    EXPECT_EQ(read_host_file(drive_.host("out/moved.pdf")), bytes);
    EXPECT_FALSE(std::filesystem::exists(drive_.host("page.pdf")));
    EXPECT_EQ(snapshot(drive_.host("out")).size(), 1u);
    // The copy told exactly one private name in out and then its removal.
    ASSERT_EQ(g_told.size(), 2u);
    ExpectToldInPairs("C:\\out\\");
    // The private leaf is the part of the first told name after its last backslash.
    const std::string private_leaf = g_told[0].substr(g_told[0].rfind('\\') + 1);
    // Half way only the private copy is there; once linked the target is whole, and the
    // source stays until the private name is gone.
    ASSERT_EQ(seen["copy half"].size(), 1u);
    EXPECT_EQ(seen["copy half"].begin()->first, private_leaf);
    EXPECT_EQ(seen["copy linked"].count("moved.pdf"), 1u);
    EXPECT_EQ(seen["copy linked"]["moved.pdf"], bytes);
    EXPECT_EQ(seen["copy placed"], (std::map<std::string, std::string>{{"moved.pdf", bytes}}));

    // A target that appears meanwhile is never replaced, and no copy is left.
    write_host_file(drive_.host("page.pdf"), bytes);
    platform_test_set_file_hook([&](const char* step, const std::string&) {
        // A file appears at the target half way through the copy; the move must then fail and
        // leave it as it is.
        if (std::string(step) == "copy half")
            write_host_file(drive_.host("out/late.pdf"), "someone else's");
        return std::string(step) == "cross device";
    });
    EXPECT_FALSE(MoveFileA("C:\\page.pdf", "C:\\out\\late.pdf"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(read_host_file(drive_.host("out/late.pdf")), "someone else's");
    EXPECT_EQ(read_host_file(drive_.host("page.pdf")), bytes);
    // out holds moved.pdf and late.pdf only, so the private copy was removed.
    EXPECT_EQ(snapshot(drive_.host("out")).size(), 2u);
}

TEST(PrivateNameShapeTest, OnlyTheExactShapeIsAPrivateName)
{
    // A private name is a leaf of the exact shape, alone or after a folder with either separator;
    // too few or too many numbers, a suffix, an empty or non-digit number, another name or use as
    // a folder are refused, as is the empty string.
    struct Case {
        const char* name;
        BOOL is;
    } cases[] = {
        {"\\.kestin-new-12-0-345", TRUE},      {"C:\\out\\.kestin-new-1-22-3", TRUE},
        {"/tmp/x/.kestin-new-1-2-3", TRUE},    {".kestin-new-1-2-3", TRUE},
        {"\\.kestin-new-1-2", FALSE},          {"\\.kestin-new-1-2-3-4", FALSE},
        {"\\.kestin-new-1-2-3.pdf", FALSE},    {"\\.kestin-new--2-3", FALSE},
        {"\\qvtemp5.pdf", FALSE},              {"\\.kestin-new-1-2-3\\x", FALSE},
        {"\\.kestin-new-a-2-3", FALSE},        {"", FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform_is_private_name(c.name), c.is) << c.name;
}
