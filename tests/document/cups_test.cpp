// Printing through a real CUPS scheduler: the test starts its own cupsd (its own
// configuration directory, a port of its own on the loopback) with a PostScript queue whose
// device is a file, and kartos prints through "LPT1 = | lp ..." in PORTS.MAP. What reaches
// the file is compared byte for byte with the document written directly. CUPS writes to a
// file device only through a filter (a raw job is dropped), so the queue's PPD names a
// pass-through filter that copies the job unchanged.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/plotter/kartos_run.h"

extern char** environ;

namespace zv::test {
namespace {

// A free TCP port on the loopback.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

class Cups : public ::testing::Test {
  protected:
    TempDir dir;  // the scheduler's files under cups/, the printed file under out/
    pid_t cupsd = -1;
    std::string server;  // 127.0.0.1:port

    void SetUp() override {
        if (::access("/usr/sbin/cupsd", X_OK) != 0 || ::access("/usr/bin/lp", X_OK) != 0)
            GTEST_SKIP() << "cupsd or lp is not installed (Debian packages cups-daemon, "
                            "cups-client)";
        if (::geteuid() != 0)
            GTEST_SKIP() << "cupsd runs its filters as the user lp, which needs root";
        std::string root = dir.file("cups");
        for (const char* d : {"", "/spool", "/tmp", "/cache", "/state", "/log", "/filter"})
            std::filesystem::create_directories(root + d);
        std::filesystem::create_directories(dir.file("out"));
        // The filter user writes the printed file and its temporary files.
        ::chmod(dir.path().c_str(), 0755);
        ::chmod((root + "/tmp").c_str(), 01777);
        ::chmod(dir.file("out").c_str(), 01777);
        int port = free_port();
        ASSERT_GT(port, 0);
        server = "127.0.0.1:" + std::to_string(port);
        dir.put("cups/cups-files.conf",
                "FileDevice Yes\nServerRoot " + root + "\nRequestRoot " + root +
                    "/spool\nTempDir " + root + "/tmp\nCacheDir " + root + "/cache\nStateDir " +
                    root + "/state\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                    "/log/access_log\nPageLog " + root + "/log/page_log\n");
        dir.put("cups/cupsd.conf",
                "Listen " + server +
                    "\nLogLevel info\nWebInterface No\nBrowsing Off\n"
                    "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                    "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
                    "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
        dir.put("cups/filter/passthru",
                "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n");
        ::chmod(dir.file("cups/filter/passthru").c_str(), 0755);
        dir.put("cups/pass.ppd",
                "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                "*PCFileName: \"ZVPASS.PPD\"\n*Manufacturer: \"ZV\"\n*Product: \"(Pass)\"\n"
                "*ModelName: \"ZV pass-through\"\n*ShortNickName: \"ZV pass-through\"\n"
                "*NickName: \"ZV pass-through\"\n*PSVersion: \"(3010.000) 0\"\n"
                "*LanguageLevel: \"3\"\n*ColorDevice: True\n*FileSystem: False\n"
                "*cupsFilter2: \"application/postscript application/vnd.cups-raw 0 " +
                    root +
                    "/filter/passthru\"\n"
                    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
                    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
                    "*CloseUI: *PageSize\n*DefaultImageableArea: A4\n"
                    "*ImageableArea A4/A4: \"0 0 595 842\"\n*DefaultPaperDimension: A4\n"
                    "*PaperDimension A4/A4: \"595 842\"\n");
        std::string conf = root + "/cupsd.conf", files = root + "/cups-files.conf";
        char* argv[] = {const_cast<char*>("cupsd"),
                        const_cast<char*>("-f"),
                        const_cast<char*>("-c"),
                        conf.data(),
                        const_cast<char*>("-s"),
                        files.data(),
                        nullptr};
        ASSERT_EQ(::posix_spawn(&cupsd, "/usr/sbin/cupsd", nullptr, nullptr, argv, environ), 0);
        // Ready when lpstat reaches it.
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            up = run_shell("lpstat -h " + server + " -r >/dev/null 2>&1") == 0;
        }
        ASSERT_TRUE(up) << "cupsd did not answer on " << server;
        ASSERT_EQ(run_shell("lpadmin -h " + server + " -p zvfile -E -v file://" +
                            dir.file("out/printed.ps") + " -P " + root + "/pass.ppd 2>/dev/null"),
                  0);
        std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/examples/CHART.GRF",
                                   dir.file("CHART.GRF"));
        dir.put("FILE.CFG", "UNIT = 5\r\nFORMAT = PS\r\nDEVICE = direct.ps\r\n");
        dir.put("LPT.CFG", "UNIT = 5\r\nFORMAT = PS\r\nDEVICE = LPT1\r\n");
        dir.put("PORTS.MAP", "LPT1 = | lp -h " + server + " -d zvfile\r\n");
    }

    void TearDown() override {
        if (cupsd > 0) {
            ::kill(cupsd, SIGTERM);
            int status;
            ::waitpid(cupsd, &status, 0);
        }
    }

    // Waits until the queue has no job left to do.
    bool queue_done() {
        for (int i = 0; i < 100; ++i) {
            if (run_shell("test -z \"$(lpstat -h " + server + " -o zvfile 2>/dev/null)\"") == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(Cups, PrintedFileHoldsTheBytesOfTheDirectOutput) {
    ASSERT_EQ(run_kartos(dir, {"CHART.GRF", "FILE"}).exit_code, 0);
    KartosRun run = run_kartos(dir, {"CHART.GRF", "LPT"});
    ASSERT_EQ(run.exit_code, 0) << run.console;
    EXPECT_NE(run.console.find("request id is zvfile-"), std::string::npos) << run.console;
    ASSERT_TRUE(queue_done());
    std::string direct = dir.get("direct.ps");
    ASSERT_GT(direct.size(), 1000u);
    EXPECT_TRUE(dir.get("out/printed.ps") == direct)
        << "printed " << dir.get("out/printed.ps").size() << " bytes of " << direct.size();
}

TEST_F(Cups, QueueThatRefusesJobsIsADeviceError) {
    ASSERT_EQ(run_shell("cupsreject -h " + server + " zvfile"), 0);
    KartosRun run = run_kartos(dir, {"CHART.GRF", "LPT"});
    EXPECT_EQ(run.exit_code, 100);
    // lp's own message, then the device error of LPT1.
    EXPECT_NE(run.console.find("not accepting jobs"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("Write fault writing device LPT1"), std::string::npos)
        << run.console;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/printed.ps")));
}

}  // namespace
}  // namespace zv::test
