// The job record: a run that dies leaves its files named in its record, and the next start
// removes exactly those that are still the files it made; live runs, users' files and records
// that are not ours are left alone.
#include "ConverterFixture.h"

#include "PageImage.h"
#include "PdfJob.h"
#include "job_record.h"
#include "paths.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace convtest;

namespace {

class JobRecordTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        ASSERT_EQ(0, mkdir(Host("WINDOWS").c_str(), 0700));
    }
    void TearDown() override
    {
        job_record_stop();
        platform_test_set_no_creation_times(false);
        DriveTest::TearDown();
    }

    // Host path of record slot k.
    std::string Slot(int k) const
    {
        char path[MAX_PATH];
        EXPECT_TRUE(job_record_path("kestin9x", k, path, sizeof path));
        std::string windows = path;  // "C:\WINDOWS\kestin9x.jobrecord.k"
        return Host("WINDOWS/" + windows.substr(windows.rfind('\\') + 1));
    }

    // A temporary file of the record, written and closed; its Windows name.
    static std::string MakeTemp(const char* prefix, const char* suffix)
    {
        char name[MAX_PATH];
        HANDLE file = create_temp_file(prefix, suffix, name, MAX_PATH);
        if (file == INVALID_HANDLE_VALUE)
            return std::string();
        DWORD done = 0;
        WriteFile(file, "printed page", 12, &done, nullptr);
        temp_file_written(name, file);  // as the converter does once a file is whole
        CloseHandle(file);
        return name;
    }

    // Host path of a root file's Windows name ("\qvtemp5.png").
    std::string Root(const std::string& windowsName) const { return Host(windowsName.substr(1)); }

    static mode_t Mode(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    static off_t FileSize(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
};

std::set<std::string> PrivateNamesIn(const std::string& folder);

// Runs body in a child process that then ends without a word to its record, as a killed run
// does; the names body returns come back through a pipe.
std::vector<std::string> InADyingRun(const std::function<std::vector<std::string>()>& body)
{
    int pipe_fds[2];
    EXPECT_EQ(0, pipe(pipe_fds));
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        std::string out;
        for (const std::string& name : body())
            out += name + "\n";
        ssize_t written = write(pipe_fds[1], out.data(), out.size());
        _exit(written == ssize_t(out.size()) ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    EXPECT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> names;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        names.push_back(text.substr(start, end - start));
    return names;
}

TEST_F(JobRecordTest, TheNextStartRemovesWhatADeadRunMadeAndNothingElse)
{
    testsupport::WriteFile(Host("qvtemp123.pdf"), "a user's document");
    testsupport::WriteFile(Host("123.jpg"), "a user's photo");
    std::vector<std::string> names = InADyingRun([] {
        if (!job_record_start("kestin9x"))
            return std::vector<std::string>{};
        std::string image = MakeTemp("\\", ".jpg");
        std::string grey = MakeTemp("\\qvtemp", ".png");
        std::string pdf = MakeTemp("\\qvtemp", ".pdf");
        std::string deleted = MakeTemp("\\", ".png");
        temp_file_forget(pdf.c_str());      // kept in the root folder: a result
        temp_file_delete(deleted.c_str());  // gone before the end
        std::string replaced = MakeTemp("\\", ".png");
        return std::vector<std::string>{image, grey, pdf, replaced};
    });
    ASSERT_EQ(4u, names.size());
    const std::string image = names[0], grey = names[1], pdf = names[2], replaced = names[3];
    // The prepared images are copies of what was printed: only their owner reads them.
    EXPECT_EQ(0600u, Mode(Root(image)));
    EXPECT_EQ(0600u, Mode(Root(pdf)));
    // After the run died, a user made a file of their own under one of its names.
    ASSERT_EQ(0, unlink(Root(replaced).c_str()));
    testsupport::WriteFile(Root(replaced), "the user's own");
    chmod(Root(replaced).c_str(), 0600);

    ASSERT_TRUE(job_record_start("kestin9x"));
    std::set<std::string> expected = {"qvtemp123.pdf", "123.jpg", pdf.substr(1), replaced.substr(1)};
    EXPECT_EQ(expected, FilesIn());
    EXPECT_EQ("the user's own", testsupport::ReadFile(Root(replaced)));
    EXPECT_EQ("a user's document", testsupport::ReadFile(Host("qvtemp123.pdf")));
    // The dead run's record is this run's now, and empty.
    EXPECT_EQ("", testsupport::ReadFile(Slot(0)));
    EXPECT_EQ(0600u, Mode(Slot(0)));
}

TEST_F(JobRecordTest, FilesMadeWithinOneTickAreEachRemoved)
{
    // Within one tick the names are bumped past the run's own files: each stays recorded.
    std::vector<std::string> names = InADyingRun([] {
        platform_test_set_clock([] { return DWORD(777); }, nullptr);
        if (!job_record_start("kestin9x"))
            return std::vector<std::string>{};
        return std::vector<std::string>{MakeTemp("\\", ".jpg"), MakeTemp("\\", ".jpg"), MakeTemp("\\", ".jpg")};
    });
    ASSERT_EQ((std::vector<std::string>{"\\777.jpg", "\\778.jpg", "\\779.jpg"}), names);
    ASSERT_EQ(3u, FilesIn().size());
    ASSERT_TRUE(job_record_start("kestin9x"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn());
}

TEST_F(JobRecordTest, ALiveRunsFilesAreNeverTaken)
{
    // The other run holds its record while it lives; this one takes the next slot.
    int go[2], ready[2];
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    if (child == 0) {
        close(go[1]);
        close(ready[0]);
        std::string name = job_record_start("kestin9x") ? MakeTemp("\\", ".jpg") : "";
        name += "\n";
        if (write(ready[1], name.data(), name.size()) != ssize_t(name.size()))
            _exit(1);
        char byte;
        while (read(go[0], &byte, 1) > 0) {
        }
        _exit(0);  // dies with its file still recorded
    }
    close(go[0]);
    close(ready[1]);
    std::string name;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        name += c;
    close(ready[0]);
    ASSERT_FALSE(name.empty());

    ASSERT_TRUE(job_record_start("kestin9x"));
    EXPECT_TRUE(testsupport::FileExists(Root(name))) << "the live run's image stays";
    EXPECT_TRUE(testsupport::FileExists(Slot(1)));
    std::string mine = MakeTemp("\\qvtemp", ".png");
    ASSERT_FALSE(mine.empty());
    EXPECT_NE("", testsupport::ReadFile(Slot(1)));
    job_record_stop();

    close(go[1]);  // the other run ends without a word
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(job_record_start("kestin9x"));
    EXPECT_FALSE(testsupport::FileExists(Root(name)));
    EXPECT_FALSE(testsupport::FileExists(Root(mine))) << "left in this run's own record";
    EXPECT_EQ(std::set<std::string>{}, FilesIn());
}

// The identity a made line of the record gives a file (volume, file index, creation time).
std::string MadeLine(const std::string& windowsName, const std::string& hostOfIdentity)
{
    HANDLE file = CreateFileA(hostOfIdentity.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    EXPECT_TRUE(GetFileInformationByHandle(file, &info));
    CloseHandle(file);
    char line[400];
    std::snprintf(line, sizeof line, "m %x %x %x %x %x %s\n", unsigned(info.dwVolumeSerialNumber),
                  unsigned(info.nFileIndexHigh), unsigned(info.nFileIndexLow),
                  unsigned(info.ftCreationTime.dwHighDateTime),
                  unsigned(info.ftCreationTime.dwLowDateTime), windowsName.c_str());
    return line;
}

// An intent line of the record for the system time now plus some seconds.
std::string IntentLine(const std::string& windowsName, int seconds)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t time = ((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) + int64_t(seconds) * 10000000;
    char line[400];
    std::snprintf(line, sizeof line, "i %x %x %s\n", unsigned(time >> 32), unsigned(time & 0xFFFFFFFFu),
                  windowsName.c_str());
    return line;
}

TEST_F(JobRecordTest, OnlyFilesProvedToBeTheDeadRunsOwnAreRemoved)
{
    ASSERT_EQ(0, mkdir(Host("jobs").c_str(), 0700));
    struct Case {
        const char* why;
        std::string file;    // host path made with content
        std::string lines;   // what the dead run's record says of it
        bool removed;
    };
    auto made = [&](const char* rel) {
        testsupport::WriteFile(Host(rel), "bytes");
        chmod(Host(rel).c_str(), 0600);
        return Host(rel);
    };
    std::vector<Case> cases;
    cases.push_back({"made and still the same file", made("1.jpg"), "", true});
    cases.back().lines = MadeLine("\\1.jpg", cases.back().file);
    // The run died after it wrote down that it would make the file: made just after the
    // intent it is the run's; one that held the name before, or came long after, is another's.
    cases.push_back({"held the name before the intent", made("qvtemp2.png"), "", false});
    cases.back().lines = IntentLine("\\qvtemp2.png", 1);
    cases.push_back({"made just after the intent", "", IntentLine("\\qvtemp9.png", 0), true});
    cases.back().file = Host("qvtemp9.png");
    testsupport::WriteFile(cases.back().file, "");
    chmod(cases.back().file.c_str(), 0600);
    cases.push_back({"made just after the intent but written to", "", IntentLine("\\qvtemp11.png", 0), false});
    cases.back().file = made("qvtemp11.png");
    cases.push_back({"made long after the intent", "", IntentLine("\\qvtemp10.png", -10), false});
    cases.back().file = made("qvtemp10.png");
    cases.push_back({"struck off: kept as a result", made("qvtemp3.pdf"), "", false});
    cases.back().lines = MadeLine("\\qvtemp3.pdf", cases.back().file) + "g \\qvtemp3.pdf\n";
    // The recorded identity is that of a file elsewhere: what stands under the name is another.
    cases.push_back({"another file now under the name", made("4.jpg"), "", false});
    cases.back().lines = MadeLine("\\4.jpg", made("elsewhere"));
    cases.push_back({"a name outside the root folder", made("jobs/5.jpg"), "", false});
    cases.back().lines = MadeLine("\\jobs\\5.jpg", cases.back().file) +
                         MadeLine("\\..\\jobs\\5.jpg", cases.back().file) +
                         MadeLine("C:\\jobs\\5.jpg", cases.back().file) +
                         MadeLine(cases.back().file, cases.back().file);
    // A start that settled the record took a file beside the output to a private name of its
    // own, wrote it down with its identity and died: settled where it stands, by its proof.
    cases.push_back({"a private name outside the root folder", made("jobs/.kestin-new-7-1-2"), "", true});
    cases.back().lines = MadeLine("\\jobs\\.kestin-new-7-1-2", cases.back().file);
    cases.push_back({"another file under a private name outside the root folder", made("jobs/.kestin-new-7-3-4"),
                     "", false});
    cases.back().lines = MadeLine("C:\\jobs\\.kestin-new-7-3-4", made("elsewhere-too"));
    cases.push_back({"a line cut short", made("6.jpg"), "", false});
    cases.back().lines = MadeLine("\\6.jpg", cases.back().file);
    cases.back().lines.pop_back();  // no LF
    // A symbolic link to a user's file, recorded with the file's own identity.
    std::string target = made("7-target.txt");
    ASSERT_EQ(0, symlink(target.c_str(), Host("7.jpg").c_str()));
    cases.push_back({"a link to a user's file", target, MadeLine("\\7.jpg", target), false});
    // A second name of a user's file.
    std::string linked = made("8-user.txt");
    ASSERT_EQ(0, link(linked.c_str(), Host("8.jpg").c_str()));
    cases.push_back({"a hard link", linked, MadeLine("\\8.jpg", linked), false});

    std::string record;
    for (const Case& c : cases)
        record += c.lines;
    testsupport::WriteFile(Slot(0), record);
    chmod(Slot(0).c_str(), 0600);

    ASSERT_TRUE(job_record_start("kestin9x"));
    for (const Case& c : cases)
        EXPECT_EQ(!c.removed, testsupport::FileExists(c.file)) << c.why;
    EXPECT_TRUE(testsupport::FileExists(Host("4.jpg")));
    struct stat st;
    EXPECT_EQ(0, lstat(Host("7.jpg").c_str(), &st)) << "the link stays";
    EXPECT_TRUE(testsupport::FileExists(Host("8.jpg")));
    EXPECT_EQ("", testsupport::ReadFile(Slot(0)));
}

TEST_F(JobRecordTest, ARecordThatIsNotAPlainFileOfOursIsLeftAlone)
{
    // Slot 0 a link to a user's file (with a line naming a file of theirs), slot 1 a FIFO,
    // slot 2 a second name of a user's file: none is read, emptied or used.
    std::string victim = Host("victim.txt");
    testsupport::WriteFile(Host("1.jpg"), "a user's photo");
    testsupport::WriteFile(victim, MadeLine("\\1.jpg", Host("1.jpg")));
    ASSERT_EQ(0, symlink(victim.c_str(), Slot(0).c_str()));
    ASSERT_EQ(0, mkfifo(Slot(1).c_str(), 0600));
    std::string second = Host("second.txt");
    testsupport::WriteFile(second, "a user's notes");
    ASSERT_EQ(0, link(second.c_str(), Slot(2).c_str()));
    if (geteuid() == 0) {
        // Slot 3 another user's.
        testsupport::WriteFile(Slot(3), MadeLine("\\1.jpg", Host("1.jpg")));
        ASSERT_EQ(0, chown(Slot(3).c_str(), 65534, 65534));
    }

    testing::internal::CaptureStderr();
    ASSERT_TRUE(job_record_start("kestin9x"));
    std::string err = testing::internal::GetCapturedStderr();
    for (int k = 0; k < (geteuid() == 0 ? 4 : 3); ++k)
        EXPECT_NE(std::string::npos, err.find("kestin9x: the job record C:\\WINDOWS\\kestin9x.jobrecord." +
                                              std::to_string(k) + " is not a plain file of ours; it is left alone\n"))
            << err;
    EXPECT_EQ("a user's photo", testsupport::ReadFile(Host("1.jpg")));
    EXPECT_EQ(MadeLine("\\1.jpg", Host("1.jpg")), testsupport::ReadFile(victim));
    EXPECT_EQ("a user's notes", testsupport::ReadFile(second));
    std::string mine = MakeTemp("\\", ".png");
    ASSERT_FALSE(mine.empty());
    const int own = geteuid() == 0 ? 4 : 3;
    EXPECT_NE("", testsupport::ReadFile(Slot(own))) << "the first usable slot is this run's";
    EXPECT_EQ("a user's notes", testsupport::ReadFile(second));
}

TEST_F(JobRecordTest, TheRecordIsEmptiedOnceItsFilesAreGoneOrKept)
{
    ASSERT_TRUE(job_record_start("kestin"));
    const std::string slot = Host("WINDOWS/kestin.jobrecord.0");
    std::string image = MakeTemp("\\qvtemp", ".png");
    std::string pdf = MakeTemp("\\qvtemp", ".pdf");
    ASSERT_FALSE(image.empty());
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(std::string::npos, testsupport::ReadFile(slot).find(image));
    EXPECT_TRUE(temp_file_delete(image.c_str()));
    EXPECT_NE("", testsupport::ReadFile(slot));
    temp_file_forget(pdf.c_str());
    EXPECT_EQ("", testsupport::ReadFile(slot));
    EXPECT_EQ(std::set<std::string>{pdf.substr(1)}, FilesIn());
}

TEST_F(JobRecordTest, WithoutARecordOfItsOwnARunMakesNoFile)
{
    // Every slot a FIFO: nothing to record in, so no copy of a page is ever made.
    for (int k = 0; k < kJobRecordSlots; ++k)
        ASSERT_EQ(0, mkfifo(Slot(k).c_str(), 0600));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(job_record_start("kestin9x"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ("", MakeTemp("\\", ".jpg"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn());
}

}  // namespace

namespace {

// Whether the stderr text holds the line.
bool Says(const std::string& err, const std::string& line)
{
    return err.find(line + "\n") != std::string::npos;
}

TEST_F(JobRecordTest, WithoutCreationTimesOnlyAFileWrittenDownWholeIsRemoved)
{
    // On a file system without creation times a deleted file's volume and index go to the
    // next new file: the identity alone proves nothing.
    platform_test_set_no_creation_times(true);
    std::vector<std::string> names = InADyingRun([] {
        if (!job_record_start("kestin9x"))
            return std::vector<std::string>{};
        std::string whole = MakeTemp("\\", ".jpg");
        // Killed while the image was written: made, never written down whole.
        char cut[MAX_PATH];
        HANDLE file = create_temp_file("\\", ".png", cut, MAX_PATH);
        DWORD done = 0;
        WriteFile(file, "half a pa", 9, &done, nullptr);
        CloseHandle(file);
        std::string freed = MakeTemp("\\qvtemp", ".png");
        std::string rewritten = MakeTemp("\\qvtemp", ".jpg");
        return std::vector<std::string>{whole, cut, freed, rewritten};
    });
    ASSERT_EQ(4u, names.size());
    const std::string whole = names[0], cut = names[1], freed = names[2], rewritten = names[3];
    // A user deletes one and saves a file of their own under its name: where the index is
    // handed on at once, the record's identity is the user's file's.
    std::string record = testsupport::ReadFile(Slot(0));
    ASSERT_EQ(0, unlink(Root(freed).c_str()));
    testsupport::WriteFile(Root(freed), "the user's own, saved on the freed index");
    chmod(Root(freed).c_str(), 0600);
    record += MadeLine(freed, Root(freed));
    testsupport::WriteFile(Slot(0), record);
    // And one of the run's files is written again in place: no longer the file it left.
    testsupport::WriteFile(Root(rewritten), "the user's rewrite");

    testing::internal::CaptureStderr();
    ASSERT_TRUE(job_record_start("kestin9x"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(testsupport::FileExists(Root(whole))) << "size and modification time prove it";
    EXPECT_EQ("the user's own, saved on the freed index", testsupport::ReadFile(Root(freed)));
    EXPECT_EQ("the user's rewrite", testsupport::ReadFile(Root(rewritten)));
    EXPECT_EQ("half a pa", testsupport::ReadFile(Root(cut))) << "nothing proves it is the run's";
    const std::string kept = "kestin9x: C:" + cut +
                             ", left by a run that died, stays: its file system keeps no creation "
                             "times, and nothing else proves it is that run's file";
    EXPECT_TRUE(Says(err, kept)) << err;
    EXPECT_TRUE(Says(err, "kestin9x: C:" + freed +
                              ", left by a run that died, stays: its file system keeps no "
                              "creation times, and nothing else proves it is that run's file"))
        << err;
    // The lines of the files left stay for a later start; this run took another slot.
    EXPECT_NE(std::string::npos, testsupport::ReadFile(Slot(0)).find(cut));
    std::string mine = MakeTemp("\\", ".png");
    EXPECT_NE(std::string::npos, testsupport::ReadFile(Slot(1)).find(mine));
    EXPECT_TRUE(temp_file_delete(mine.c_str()));
}

TEST_F(JobRecordTest, AFileThatCannotBeRemovedAtOneStartIsRemovedByTheNext)
{
    std::vector<std::string> names = InADyingRun([] {
        if (!job_record_start("kestin9x"))
            return std::vector<std::string>{};
        return std::vector<std::string>{MakeTemp("\\", ".jpg"), MakeTemp("\\", ".png")};
    });
    ASSERT_EQ(2u, names.size());
    // Another program holds the first image open (a share lock) during the next start.
    HANDLE held = CreateFileA(names[0].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(job_record_start("kestin9x"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::set<std::string>{names[0].substr(1)}, FilesIn());
    EXPECT_TRUE(Says(err, "kestin9x: C:" + names[0] +
                              ", left by a run that died, stays for a later start: another "
                              "program has it open (error 32)"))
        << err;
    job_record_stop();
    CloseHandle(held);

    ASSERT_TRUE(job_record_start("kestin9x"));
    EXPECT_EQ(std::set<std::string>{}, FilesIn());
    EXPECT_EQ("", testsupport::ReadFile(Slot(0)));
}

TEST_F(JobRecordTest, ARecordLargerThanAnyRunWritesIsNamedAndLeftAlone)
{
    // Every slot starts with a line that proves a file to be the dead run's, and is padded
    // (sparse) to one byte past what a run writes: none is read, none emptied, none used.
    testsupport::WriteFile(Host("1.jpg"), "printed page");
    chmod(Host("1.jpg").c_str(), 0600);
    const std::string line = MadeLine("\\1.jpg", Host("1.jpg"));
    const off_t size = off_t(kJobRecordMaxBytes) + 1;
    for (int k = 0; k < kJobRecordSlots; ++k) {
        testsupport::WriteFile(Slot(k), line);
        ASSERT_EQ(0, chmod(Slot(k).c_str(), 0600));
        ASSERT_EQ(0, truncate(Slot(k).c_str(), size));
    }
    testing::internal::CaptureStderr();
    std::string why;
    EXPECT_FALSE(job_record_start("kestin9x", &why));
    std::string err = testing::internal::GetCapturedStderr();
    for (int k = 0; k < kJobRecordSlots; ++k) {
        EXPECT_TRUE(Says(err, "kestin9x: the job record C:\\WINDOWS\\kestin9x.jobrecord." + std::to_string(k) +
                                  " holds " + std::to_string(size) + " bytes, more than a run writes (" +
                                  std::to_string(kJobRecordMaxBytes) + "); it is left alone"))
            << k << err.substr(0, 400);
        struct stat st;
        ASSERT_EQ(0, stat(Slot(k).c_str(), &st));
        EXPECT_EQ(size, st.st_size);
    }
    EXPECT_EQ("every one of its 64 slots, C:\\WINDOWS\\kestin9x.jobrecord.0 to "
              "C:\\WINDOWS\\kestin9x.jobrecord.63, is held by a running kestin9x or cannot be used",
              why);
    EXPECT_EQ("printed page", testsupport::ReadFile(Host("1.jpg")));
    job_record_stop();

    // At the bound a record is still read.
    ASSERT_EQ(0, truncate(Slot(0).c_str(), off_t(kJobRecordMaxBytes)));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(job_record_start("kestin9x"));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(testsupport::FileExists(Host("1.jpg")));
    EXPECT_EQ("", testsupport::ReadFile(Slot(0)));
}

TEST_F(JobRecordTest, AnUnreadableRecordOfOursIsNamedWithWhatIsWrong)
{
    // Mode 000 keeps its owner out (root reads anything, so the start runs as another user).
    testsupport::WriteFile(Slot(0), "");
    ASSERT_EQ(0, chmod(Slot(0).c_str(), 0));
    ASSERT_EQ(0, mkfifo(Slot(1).c_str(), 0600));
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, testsupport::RunTool({"chown", "-R", "65534:65534", drive_.Path()}, 60).exitCode);
    }
    std::vector<std::string> lines = InADyingRun([root] {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
            return std::vector<std::string>{"cannot become another user"};
        testing::internal::CaptureStderr();
        bool started = job_record_start("kestin9x");
        std::string err = testing::internal::GetCapturedStderr();
        job_record_stop();
        std::vector<std::string> out{started ? "started" : "not started"};
        for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(err.substr(start, end - start));
        return out;
    });
    EXPECT_EQ((std::vector<std::string>{
                  "started",
                  "kestin9x: the job record C:\\WINDOWS\\kestin9x.jobrecord.0 cannot be opened: access is "
                  "denied (error 5); it is left alone",
                  "kestin9x: the job record C:\\WINDOWS\\kestin9x.jobrecord.1 is not a plain file of ours; it "
                  "is left alone",
              }),
              lines);
    EXPECT_EQ(0u, Mode(Slot(0)));
}

TEST_F(JobRecordTest, ALineTheRecordCannotTakeNamesTheRecordAndItsRealError)
{
    // Every file of the run is capped at 50 bytes: the intent line fits, the made line not.
    std::vector<std::string> lines = InADyingRun([] {
        platform_survive_file_size_limit();
        struct rlimit limit = {50, 50};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (!job_record_start("kestin9x"))
            return std::vector<std::string>{"no record"};
        // Standard error into a pipe, which no file-size limit caps.
        int err_pipe[2];
        if (pipe(err_pipe) != 0 || dup2(err_pipe[1], 2) < 0)
            return std::vector<std::string>{"no pipe"};
        char name[MAX_PATH];
        HANDLE file = create_temp_file("\\qvtemp", ".pdf", name, MAX_PATH);
        DWORD error = GetLastError();
        std::fflush(stderr);
        close(2);
        close(err_pipe[1]);
        std::string err;
        char buffer[512];
        for (ssize_t n; (n = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, size_t(n));
        if (!err.empty() && err.back() == '\n')
            err.pop_back();
        return std::vector<std::string>{file == INVALID_HANDLE_VALUE ? "refused" : "made",
                                        std::to_string(error), err};
    });
    EXPECT_EQ((std::vector<std::string>{"refused", "223",
                                        "kestin9x: cannot write to the job record "
                                        "C:\\WINDOWS\\kestin9x.jobrecord.0: the file would pass the "
                                        "size limit (error 223)"}),
              lines);
    EXPECT_EQ(std::set<std::string>{}, FilesIn()) << "the file made goes again";
}

}  // namespace

namespace {

TEST_F(JobRecordTest, ARecordNamingMoreFilesThanARunMakesIsNamedAndLeftAlone)
{
    testsupport::WriteFile(Host("1.jpg"), "printed page");
    chmod(Host("1.jpg").c_str(), 0600);
    std::string record = MadeLine("\\1.jpg", Host("1.jpg"));
    for (size_t n = 0; n < kJobRecordMaxNames; ++n)
        record += "g \\" + std::to_string(n) + ".png\n";
    testsupport::WriteFile(Slot(0), record);
    chmod(Slot(0).c_str(), 0600);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(job_record_start("kestin9x"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("kestin9x: the job record C:\\WINDOWS\\kestin9x.jobrecord.0 names more files than a run's record ever holds (" +
                  std::to_string(kJobRecordMaxNames) + " names); it is left alone\n",
              err);
    EXPECT_EQ("printed page", testsupport::ReadFile(Host("1.jpg")));
    EXPECT_EQ(record, testsupport::ReadFile(Slot(0)));
}

TEST_F(JobRecordTest, ALongRunsRecordStaysWithinWhatAStartReads)
{
    // A resident run keeps a page image it could not remove, then makes and removes many more
    // files, each with its own name and the private one it is made under: more names than a
    // record may hold, in fewer bytes than it may take. The next start still reads the record
    // and removes the kept file.
    std::vector<std::string> kept = InADyingRun([] {
        if (!job_record_start("kestin9x"))
            return std::vector<std::string>{};
        std::string image = MakeTemp("\\", ".jpg");
        for (size_t n = 0; n < kJobRecordMaxNames / 2 + 650; ++n) {
            // Names of their own, as the jobs of a long run have (made within one tick, they
            // would share one).
            char name[MAX_PATH];
            const std::string prefix = "\\" + std::to_string(n) + "-";
            HANDLE file = create_temp_file(prefix.c_str(), ".jpg", name, MAX_PATH);
            if (file == INVALID_HANDLE_VALUE)
                return std::vector<std::string>{};
            CloseHandle(file);
            temp_file_delete(name);
        }
        return std::vector<std::string>{image};
    });
    ASSERT_EQ(1u, kept.size());
    ASSERT_TRUE(testsupport::FileExists(Root(kept[0])));
    ASSERT_GT(off_t(kJobRecordMaxBytes), FileSize(Slot(0))) << "the record must stay below its bytes";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(job_record_start("kestin9x"));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(std::set<std::string>{}, FilesIn());
    EXPECT_EQ(0, FileSize(Slot(0))) << "the record is emptied";
}

TEST_F(JobRecordTest, ASettlingStartKeepsTheDeadRecordWithinWhatAStartReads)
{
    // A dead run's record of 4000 page images (each with the private name it was made under),
    // settled by starts that die at their nth removal and by one that finds an image held open
    // by another program: a start's own private names never take the record past a bound, and
    // each later start goes on where the one before stopped, the last one saying nothing.
    const int kImages = 4000;
    std::vector<std::string> images = InADyingRun([kImages] {
        std::vector<std::string> made;
        if (!job_record_start("kestin9x"))
            return made;
        for (int n = 0; n < kImages; ++n) {
            // Names of their own, as the pages of a long job have.
            const std::string prefix = "\\" + std::to_string(n) + "-";
            char name[MAX_PATH];
            HANDLE file = create_temp_file(prefix.c_str(), ".png", name, MAX_PATH);
            if (file == INVALID_HANDLE_VALUE)
                return std::vector<std::string>{};
            DWORD done = 0;
            WriteFile(file, "printed page", 12, &done, nullptr);
            temp_file_written(name, file);
            CloseHandle(file);
            made.push_back(name);
        }
        return made;
    });
    ASSERT_EQ(size_t(kImages), images.size());
    ASSERT_EQ(size_t(kImages), FilesIn().size());

    // Past the names a start reads at the 800th, past its bytes at the 2500th removal.
    size_t left = kImages;
    for (int diesAt : {800, 1700}) {
        SCOPED_TRACE(diesAt);
        InADyingRun([diesAt] {
            int removals = 0;
            platform_test_set_file_hook([diesAt, &removals](const char* step, const std::string&) {
                if (std::string(step) == "deleting" && ++removals == diesAt)
                    _exit(0);
                return false;
            });
            job_record_start("kestin9x");
            return std::vector<std::string>{};
        });
        left -= size_t(diesAt) - 1;
        ASSERT_EQ(left, FilesIn().size()) << "the start died elsewhere";
        EXPECT_GE(off_t(kJobRecordMaxBytes), FileSize(Slot(0)));
    }

    const std::string held = *FilesIn().begin();
    HANDLE other = CreateFileA(("\\" + held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(job_record_start("kestin9x"));
    std::string err = testing::internal::GetCapturedStderr();
    job_record_stop();
    CloseHandle(other);
    EXPECT_EQ("kestin9x: C:\\" + held +
                  ", left by a run that died, stays for a later start: another program has it open (error 32)\n",
              err);
    EXPECT_EQ(std::set<std::string>{held}, FilesIn());
    EXPECT_GE(off_t(kJobRecordMaxBytes), FileSize(Slot(0)));

    testing::internal::CaptureStderr();
    ASSERT_TRUE(job_record_start("kestin9x"));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    job_record_stop();
    EXPECT_EQ(std::set<std::string>{}, FilesIn());
    EXPECT_EQ(std::set<std::string>{}, PrivateNamesIn(drive_.Path()));
    for (int k = 0; k < 2; ++k)
        EXPECT_GE(0, FileSize(Slot(k))) << "slot " << k << " is emptied";
}

TEST_F(JobRecordTest, AStartSettlesOnlySoMuchAndLeavesTheRestForTheNext)
{
    // Five dead records, each as large as a run's may be (in bytes, or in names), each naming
    // one file of its run: a start settles so many of them, each later start the next ones.
    struct Case {
        const char* what;
        int perStart;
        std::function<void(const std::string& slot, const std::string& line)> fill;
    } cases[] = {
        {"bytes", 4, [](const std::string& slot, const std::string& line) {
             testsupport::WriteFile(slot, line);
             ASSERT_EQ(0, truncate(slot.c_str(), off_t(kJobRecordMaxBytes)));
         }},
        {"names", 2, [](const std::string& slot, const std::string& line) {
             std::string record = line;
             for (size_t n = 1; n < kJobRecordMaxNames; ++n)
                 record += "g \\" + std::to_string(n) + ".png\n";
             testsupport::WriteFile(slot, record);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> files;
        for (int k = 0; k < 5; ++k) {
            const std::string name = std::to_string(k) + ".jpg";
            testsupport::WriteFile(Host(name), "printed page");
            chmod(Host(name).c_str(), 0600);
            files.insert(name);
            ASSERT_NO_FATAL_FAILURE(c.fill(Slot(k), MadeLine("\\" + name, Host(name))));
            chmod(Slot(k).c_str(), 0600);
        }
        for (int settled = 0; settled < 5; settled += c.perStart) {
            std::string left;
            for (int k = 0; k < 5; ++k) {
                if (k < settled + c.perStart)
                    files.erase(std::to_string(k) + ".jpg");
                else
                    left += "kestin9x: the job record C:\\WINDOWS\\kestin9x.jobrecord." + std::to_string(k) +
                            " is left for a later start: this start has settled as much as it may\n";
            }
            testing::internal::CaptureStderr();
            ASSERT_TRUE(job_record_start("kestin9x"));
            EXPECT_EQ(left, testing::internal::GetCapturedStderr());
            EXPECT_EQ(files, FilesIn());
            job_record_stop();
        }
        for (int k = 0; k < 5; ++k)
            std::remove(Slot(k).c_str());
    }
}

}  // namespace

namespace {

// The private names the platform gives files on their way, anywhere under folder.
std::set<std::string> PrivateNamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const std::string& name : testsupport::PlainFilesIn(folder))
        if (platform_is_private_name(name.c_str()))
            names.insert(name);
    return names;
}

// Ends the process at the named step of a file call, as a kill there would.
void DieAt(const std::string& at, bool crossDevice = false)
{
    platform_test_set_file_hook([at, crossDevice](const char* step, const std::string&) {
        if (at == step)
            _exit(0);
        return crossDevice && std::string(step) == "cross device";
    });
}

}  // namespace

TEST_F(JobRecordTest, AFileSwappedInBeforeTheRemovalStays)
{
    std::vector<std::string> names = InADyingRun([] {
        if (!job_record_start("kestin9x"))
            return std::vector<std::string>{};
        return std::vector<std::string>{MakeTemp("\\", ".png")};
    });
    ASSERT_EQ(1u, names.size());
    const std::string leftover = Root(names[0]);
    testsupport::WriteFile(Host("mine.txt"), "the user's own");
    chmod(Host("mine.txt").c_str(), 0600);
    // Between the check of the leftover and its removal, the user's file takes its name.
    int swaps = 0;
    platform_test_set_file_hook([&](const char* step, const std::string&) {
        if (std::string(step) == "deleting" && swaps++ == 0) {
            EXPECT_EQ(0, renameat2(AT_FDCWD, leftover.c_str(), AT_FDCWD, Host("mine.txt").c_str(),
                                   RENAME_EXCHANGE));
        }
        return false;
    });
    ASSERT_TRUE(job_record_start("kestin9x"));
    platform_test_set_file_hook(nullptr);
    EXPECT_EQ(1, swaps);
    EXPECT_EQ("the user's own", testsupport::ReadFile(leftover));
    EXPECT_EQ(std::set<std::string>({names[0].substr(1), "mine.txt"}), FilesIn());
}

TEST_F(JobRecordTest, ARunThatDiesWhileAFileIsMadeLeavesNoPrivateName)
{
    // Before the file has its name, and with both its names.
    for (const char* step : {"private made", "private linked"}) {
        SCOPED_TRACE(step);
        InADyingRun([step] {
            if (job_record_start("kestin9x")) {
                DieAt(step);
                MakeTemp("\\qvtemp", ".png");
            }
            return std::vector<std::string>{};
        });
        EXPECT_EQ(1u, PrivateNamesIn(drive_.Path()).size()) << "the step was never reached";
        testsupport::WriteFile(Host("qvtemp9.png"), "a user's file");
        ASSERT_TRUE(job_record_start("kestin9x"));
        job_record_stop();
        EXPECT_EQ(std::set<std::string>{"qvtemp9.png"}, FilesIn());
        EXPECT_EQ("", testsupport::ReadFile(Slot(0)));
    }
}

TEST_F(JobRecordTest, WhatAStartLeftWhileItMadeItsSlotGoesAndNothingElseOfTheWindowsFolder)
{
    // Before the slot has its name, and with both its names.
    for (const char* step : {"private made", "private linked"}) {
        SCOPED_TRACE(step);
        InADyingRun([step] {
            DieAt(step);
            job_record_start("kestin9x");
            return std::vector<std::string>{};
        });
        const std::set<std::string> left = PrivateNamesIn(Host("WINDOWS"));
        ASSERT_EQ(1u, left.size()) << "the step was never reached";
        const std::string dead = left.begin()->substr(std::strlen(".kestin-new-"));
        const std::string maker = dead.substr(0, dead.find('-'));  // a process that has ended
        // Private names that stay: a user's file under one, the second name of a user's file,
        // an empty one another program has open, one whose maker still runs.
        const std::string notes = ".kestin-new-" + maker + "-90-1", twin = ".kestin-new-" + maker + "-90-2",
                          held = ".kestin-new-" + maker + "-90-3",
                          running = ".kestin-new-" + std::to_string(getpid()) + "-90-4";
        testsupport::WriteFile(Host("WINDOWS/" + notes), "a user's notes");
        testsupport::WriteFile(Host("WINDOWS/list.txt"), "a user's list");
        ASSERT_EQ(0, link(Host("WINDOWS/list.txt").c_str(), Host("WINDOWS/" + twin).c_str()));
        for (const std::string& empty : {held, running})
            testsupport::WriteFile(Host("WINDOWS/" + empty), "");
        HANDLE open = CreateFileA(("C:\\WINDOWS\\" + held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, open);

        testing::internal::CaptureStderr();
        ASSERT_TRUE(job_record_start("kestin9x"));
        job_record_stop();
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        CloseHandle(open);
        EXPECT_EQ((std::set<std::string>{"kestin9x.jobrecord.0", "list.txt", notes, twin, held, running}),
                  FilesIn("WINDOWS"))
            << "the slot is used again";
        struct stat st;
        ASSERT_EQ(0, stat(Slot(0).c_str(), &st));
        EXPECT_EQ(1u, st.st_nlink);
        EXPECT_EQ("a user's notes", testsupport::ReadFile(Host("WINDOWS/" + notes)));
        EXPECT_EQ("a user's list", testsupport::ReadFile(Host("WINDOWS/" + twin)));
        for (const std::string& name : {notes, twin, held, running})
            std::remove(Host("WINDOWS/" + name).c_str());
        std::remove(Host("WINDOWS/list.txt").c_str());
        std::remove(Slot(0).c_str());
    }
}

namespace {

// A job of one noisy colour page (a PDF of some 100 KB, copied in several pieces) in the
// build of Char, finished to output.
template <typename Char>
int FinishOnePageJob(const std::string& rootPage, const std::string& pageName, const std::string& output)
{
    convtest::Bitmap page = convtest::MakeBitmap(360, 360, [](unsigned x, unsigned y) {
        uint32_t h = (x * 2654435761u) ^ (y * 40503u + 17);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return convtest::Rgb{BYTE(h), BYTE(h >> 8), BYTE(h >> 16)};
    });
    if (!FreeImage_Save(FIF_JPEG, page.get(), rootPage.c_str(), JPEG_QUALITYSUPERB))
        return -1;
    std::basic_string<Char> out(output.begin(), output.end()), name(pageName.begin(), pageName.end());
    BasicPageImage<Char> image{};
    image.width = 360;
    image.height = 360;
    image.bpp = 24;
    image.resolution = 72;
    image.color_mode = kColorModeJpeg;
    std::copy(name.begin(), name.end(), image.path);
    BasicPdfJob<Char>* job = pdf_job_begin(out.c_str());
    if (job == nullptr || pdf_job_add_page(job, &image) != 1)
        return -1;
    Char kept[MAX_PATH];
    return pdf_job_finish(job, kept);
}

struct MoveCase {
    const char* name;
    const char* step;  // where the run dies
    bool taken;        // the output path is taken before the next start
    bool settlerDies;  // the next start dies at its first removal, under its private name
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

const MoveCase kMoveCases[] = {
    {"BeforeTheCopy", "cross device", false, false},
    {"HalfWayThroughTheCopy", "copy half", false, false},
    {"OnceTheCopyIsLinked", "copy linked", false, false},
    {"OnceTheCopyIsInPlace", "copy placed", false, false},
    {"HalfWayWithTheOutputTakenLater", "copy half", true, false},
    {"HalfWayThroughTheCopyThenTheNextStartToo", "copy half", false, true},
    {"OnceTheCopyIsLinkedThenTheNextStartToo", "copy linked", false, true},
};

class MoveAcrossFileSystemsTest : public JobRecordTest, public ::testing::WithParamInterface<MoveCase> {
protected:
    template <typename Char>
    void Run(const char* program)
    {
        const MoveCase& c = GetParam();
        ASSERT_EQ(0, mkdir(Host("out").c_str(), 0700));
        const std::string output = Host("out/job.pdf");
        const std::string page = Host("page.jpg");
        InADyingRun([&] {
            if (job_record_start(program)) {
                DieAt(c.step, true);
                FinishOnePageJob<Char>(page, "\\page.jpg", output);
            }
            return std::vector<std::string>{};
        });
        std::remove(page.c_str());  // not one of the record's: the run died before it went
        std::set<std::string> root = FilesIn();
        ASSERT_EQ(1u, root.size()) << "the run ended before the step";
        const std::string pdf = *root.begin();
        if (c.taken)
            testsupport::WriteFile(output, "the user's own");
        if (c.settlerDies) {
            // A start killed with the first file it removes under a private name of its own.
            InADyingRun([program] {
                DieAt("deleting taken", true);
                job_record_start(program);
                return std::vector<std::string>{};
            });
            ASSERT_EQ(1u, PrivateNamesIn(Host("out")).size() + PrivateNamesIn(drive_.Path()).size())
                << "the start died elsewhere";
        }

        // The next start moves the same way, across file systems.
        platform_test_set_file_hook([](const char* step, const std::string&) {
            return std::string(step) == "cross device";
        });
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(job_record_start(program));
        std::string said = ::testing::internal::GetCapturedStderr();
        job_record_stop();
        platform_test_set_file_hook(nullptr);

        EXPECT_EQ(std::set<std::string>{}, PrivateNamesIn(Host("out")));
        EXPECT_EQ(std::set<std::string>{}, PrivateNamesIn(drive_.Path()));
        if (c.taken) {
            // Kept in the root folder as the job's result, and named.
            EXPECT_EQ("the user's own", testsupport::ReadFile(output));
            EXPECT_EQ(std::set<std::string>{pdf}, FilesIn());
            EXPECT_TRUE(testsupport::QpdfCheck(Host(pdf)).ok) << testsupport::QpdfCheck(Host(pdf)).output;
            EXPECT_EQ(std::string(program) + ": the PDF for " + output + " stays as C:\\" + pdf +
                          ": the output path is taken or unusable\n",
                      said);
        } else {
            // The whole PDF at the output path, and no copy of it left in the root folder.
            EXPECT_EQ(std::set<std::string>{"job.pdf"}, testsupport::PlainFilesIn(Host("out")));
            testsupport::CheckResult check = testsupport::QpdfCheck(output);
            EXPECT_TRUE(check.ok) << check.output;
            EXPECT_EQ(std::set<std::string>{}, FilesIn());
            EXPECT_EQ("", said);
        }
        char slot[MAX_PATH];
        ASSERT_TRUE(job_record_path(program, 0, slot, sizeof slot));
        std::string record = slot;
        EXPECT_EQ("", testsupport::ReadFile(Host("WINDOWS/" + record.substr(record.rfind('\\') + 1))));
    }
};

TEST_P(MoveAcrossFileSystemsTest, AKestinRunThatDiesInTheMoveLosesNoPdfAndLeavesNoPart)
{
    Run<WCHAR>("kestin");
}

TEST_P(MoveAcrossFileSystemsTest, AKestin9xRunThatDiesInTheMoveLosesNoPdfAndLeavesNoPart)
{
    Run<char>("kestin9x");
}

INSTANTIATE_TEST_SUITE_P(Moments, MoveAcrossFileSystemsTest, ::testing::ValuesIn(kMoveCases),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

}  // namespace
