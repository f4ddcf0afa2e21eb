// The host as its users see it: output, errors and exit status of whole commands, against a module
// library that behaves as told.
#include <gmock/gmock-matchers.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/Json.h"
#include "tests/host/HostRun.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::SizeIs;
using vms::host::test::HostRun;
using vms::host::test::TemporaryFile;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr char kSecret[] = "pass\"word-77";
constexpr char kQuotedSecret[] = "pass\\\"word-77";

std::string Config(const std::string& settings = "{}") {
    return std::string("{\"modules\": [{\"name\": \"fake\", \"library\": \"") + FAKE_MODULE +
           "\", \"config\": " + settings +
           ", \"devices\": [{\"id\": \"cam-1\", \"name\": \"Front door\", \"ip\": "
           "\"10.0.0.5\"}]}]}";
}

Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(vms::ParseJson(text.c_str(), value)) << text;
    return value;
}

/// `vmshost call` of the command that does as its body tells.
class CallTest : public testing::Test {
protected:
    int Call(const std::string& body, const std::string& timeout = "20",
             const std::string& id = "0x10010a") {
        run_ = std::make_unique<HostRun>(std::vector<std::string>{
            "call", "--config", config_.Path(), "--module", "fake", "--id", id, "--device", "cam-1",
            "--body", body, "--timeout", timeout});
        return run_->Finish();
    }

    TemporaryFile config_{Config()};
    std::unique_ptr<HostRun> run_;
};

TEST_F(CallTest, PrintsEachAnswerAsJson) {
    EXPECT_EQ(Call("{\"x\": \"\xc3\xa4\"}"), 0);
    ASSERT_THAT(run_->lines, SizeIs(1));
    const Json::Value answer = Parse(run_->lines[0]);
    EXPECT_EQ(answer.getMemberNames(), (std::vector<std::string>{"body", "result"}));
    EXPECT_EQ(answer["result"], 1);
    EXPECT_EQ(answer["body"], "cam-1 says \"{\"x\": \"\xc3\xa4\"}\"");

    EXPECT_EQ(Call("{\"do\": \"late\"}", "20", "1048842"), 0);
    EXPECT_THAT(run_->lines, ElementsAre(R"({"body":"late","result":1})"));

    EXPECT_EQ(Call("{\"do\": \"pages\"}"), 0);
    ASSERT_THAT(run_->lines, SizeIs(4));
    EXPECT_EQ(Parse(Parse(run_->lines[3])["body"].asString())["pagetype"], 2);
}

TEST_F(CallTest, TellsTheWaysToFailApart) {
    EXPECT_EQ(Call("{\"do\": \"refuse\"}"), kFailed);
    EXPECT_THAT(run_->lines, ElementsAre(R"({"body":"not support","result":-1})"));

    EXPECT_EQ(Call("{\"do\": \"throw\"}"), kFailed);
    EXPECT_THAT(run_->lines, SizeIs(0));
    EXPECT_THAT(run_->errors, AllOf(HasSubstr("\"cam-1\""), HasSubstr("without an answer")));

    EXPECT_EQ(Call("{\"do\": \"silent\"}", "0.2"), kFailed);
    EXPECT_THAT(run_->errors, HasSubstr("no answer in time"));

    EXPECT_EQ(Call("", "20", "0x100111"), kFailed);
    EXPECT_THAT(run_->errors, HasSubstr("does not know this command"));
}

TEST(Discover, PrintsCamerasAsJsonOrAsATable) {
    HostRun json({"discover", "--json", "--library", FAKE_MODULE});
    EXPECT_EQ(json.Finish(), 0);
    ASSERT_THAT(json.lines, SizeIs(2));
    EXPECT_EQ(Parse(json.lines[0])["name"], "Front%20Door\x1b[2J");

    HostRun table({"discover", "--library", FAKE_MODULE});
    EXPECT_EQ(table.Finish(), 0);
    ASSERT_THAT(table.lines, SizeIs(5));
    EXPECT_THAT(table.lines[1], AllOf(HasSubstr("10.0.0.5:80"), HasSubstr("Front Door?[2J")));
    EXPECT_EQ(table.lines[4], "1 camera found (2 answers)");
}

TEST(Discover, ReportsASearchThatDoesNotEnd) {
    TemporaryFile config(Config(R"({"search": "endless"})"));
    HostRun run({"call", "--config", config.Path(), "--module", "fake", "--id", "0x10010c",
                 "--timeout", "0.3"});
    EXPECT_EQ(run.Finish(), kFailed);
    EXPECT_THAT(run.lines, SizeIs(3));
    EXPECT_THAT(run.errors, HasSubstr("no answer in time"));
}

TEST(OnvifUrl, PrintsTheUrlAlone) {
    HostRun run({"onvif-url", "--library", FAKE_MODULE, "--ip", "10.0.0.5", "--user", "admin"},
                {std::string("VMS_PASSWORD=") + kSecret});
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_THAT(run.lines, ElementsAre(std::string("rtsp://admin:") + kSecret + "@10.0.0.5"));
    EXPECT_EQ(run.errors, "");
}

TEST(OnvifUrl, AnUnreachableCameraIsToldWithTheLastLogLineButNotThePassword) {
    TemporaryFile password(std::string(kSecret) + "\r\nsecond line\n");
    HostRun run({"onvif-url", "--library", FAKE_MODULE, "--ip", "unreachable", "--user", "admin",
                 "--port", "8001", "--stream", "1", "--verbose", "--password-file",
                 password.Path()});
    EXPECT_EQ(run.Finish(), kFailed);
    EXPECT_THAT(run.lines, SizeIs(0));
    EXPECT_THAT(run.errors,
                AllOf(HasSubstr("unreachable:8001"), HasSubstr("stream 1"),
                      HasSubstr("last log line: login to rtsp://admin:***@unreachable\n"),
                      HasSubstr("PreviewUrl: login"), Not(HasSubstr("word-77"))));
}

TEST(OnvifTest, PasswordsComeFromOptionFileOrEnvironmentInThisOrder) {
    TemporaryFile wrong("wrong");
    const std::vector<std::string> command{"onvif-test", "--library", FAKE_MODULE, "--ip", "a"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), command.begin(), command.end());
        return more;
    };
    HostRun option(with({"--json", "--password", "right"}), {"VMS_PASSWORD=wrong"});
    EXPECT_EQ(option.Finish(), 0);
    EXPECT_THAT(option.lines, ElementsAre(R"({"channelnum":1})"));

    HostRun file(with({"--password-file", wrong.Path()}), {"VMS_PASSWORD=right"});
    EXPECT_EQ(file.Finish(), kFailed);
    EXPECT_THAT(file.errors, AllOf(HasSubstr("a:80"), Not(HasSubstr("wrong"))));

    HostRun logged(with({"--verbose", "--password", kSecret}));
    EXPECT_EQ(logged.Finish(), kFailed);
    EXPECT_THAT(logged.errors, AllOf(HasSubstr("***"), Not(HasSubstr(kQuotedSecret))));
}

TEST(Watch, PrintsReportsUntilTheCountIsReached) {
    TemporaryFile config(Config());
    HostRun json({"watch", "--config", config.Path(), "--json", "--count", "2"});
    EXPECT_EQ(json.Finish(), 0);
    ASSERT_THAT(json.lines, SizeIs(2));
    const Json::Value device = Parse(json.lines[0])["devs"][0];
    EXPECT_EQ(device["id"], "cam-1");
    EXPECT_EQ(device["status"][0]["state"], 1);

    HostRun rows({"watch", "--config", config.Path(), "--count", "2"});
    EXPECT_EQ(rows.Finish(), 0);
    ASSERT_THAT(rows.lines, SizeIs(2));
    EXPECT_THAT(rows.lines[0],
                AllOf(HasSubstr("online"), HasSubstr("Front door"), Not(HasSubstr("*"))));
    EXPECT_THAT(rows.lines[1], AllOf(HasSubstr("* offline"), HasSubstr("cam-1")));
}

TEST(Watch, EndsOnASignalAndWhenNobodyReads) {
    TemporaryFile config(Config());
    for (const int signal : {SIGINT, SIGTERM}) {
        HostRun run({"watch", "--config", config.Path(), "--json"});
        std::string line;
        ASSERT_TRUE(run.Process().ReadLine(line, std::chrono::seconds(20)));
        run.Process().Signal(signal);
        EXPECT_EQ(run.Finish(), 0);
    }
    vms::test::ChildProcess unread(
        {"/bin/sh", "-c", "\"$0\" watch --config \"$1\" 2>&1 >/dev/full", VMSHOST, config.Path()});
    std::string error;
    ASSERT_TRUE(unread.ReadLine(error, std::chrono::seconds(20)));
    EXPECT_THAT(error, HasSubstr("cannot write the output"));
    EXPECT_EQ(unread.WaitExit(std::chrono::seconds(20)), kFailed);
}

std::string Content(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

TEST(Play, ARefusedConnectionLeavesFilesAsTheyAre) {
    const TemporaryFile out("recorded before");
    const TemporaryFile trace("traced before");
    HostRun run({"play", "--url", "ws://127.0.0.1:1/stream", "--key", "k", "--out", out.Path(),
                 "--format", "ts", "--trace", trace.Path()});
    EXPECT_EQ(run.Finish(), kFailed);
    EXPECT_THAT(run.errors, HasSubstr("the connection has ended"));
    EXPECT_EQ(Content(out.Path()), "recorded before");
    EXPECT_EQ(Content(trace.Path()), "traced before");
}

TEST(Usage, WrongCommandLinesEndWithTwoAndHelpWithZero) {
    const std::vector<std::vector<std::string>> wrong{
        {},
        {"frobnicate"},
        {"onvif-url"},
        {"onvif-url", "--ip", "a", "--port", "65536"},
        {"onvif-url", "--ip", "a", "--password", "b", "--password-file", "c"},
        {"call", "--config", "x", "--module", "m", "--id", "0x10010g"},
        {"call", "--config", "x", "--module", "m", "--id", "4294967297"},
        {"watch", "--config", "x", "--count", "0"}};
    for (const auto& arguments : wrong) {
        HostRun run(arguments);
        EXPECT_EQ(run.Finish(), kUsage) << testing::PrintToString(arguments);
        EXPECT_THAT(run.lines, SizeIs(0));
        EXPECT_THAT(run.errors, HasSubstr("vmshost: "));
    }
    for (const char* command : {"discover", "onvif-url", "onvif-test", "watch", "call"}) {
        HostRun run({command, "--help"});
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_THAT(run.lines, testing::Contains(std::string("Example:")));
    }
    HostRun stray({"onvif-url", "--ip", "a", "--password", "two", "words"});
    EXPECT_EQ(stray.Finish(), kUsage);
    EXPECT_THAT(stray.errors, Not(HasSubstr("words")));
}

TEST(Usage, ModulesThatCannotRunAreToldWithTheirReason) {
    TemporaryFile refusing(Config(R"({"refuse": true})"));
    HostRun run({"watch", "--config", refusing.Path()});
    EXPECT_EQ(run.Finish(), kFailed);
    EXPECT_THAT(run.errors, AllOf(HasSubstr("\"fake\""), HasSubstr("refused to start"),
                                  HasSubstr("licence missing")));

    TemporaryFile config(Config());
    HostRun unknown({"call", "--config", config.Path(), "--module", "other", "--id", "1"});
    EXPECT_EQ(unknown.Finish(), kFailed);
    EXPECT_THAT(unknown.errors, HasSubstr("no module named \"other\""));
}

}  // namespace
