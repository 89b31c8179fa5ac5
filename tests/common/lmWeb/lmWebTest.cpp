#include "lmWeb/lmWeb.h"

#include "support/HttpTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFolder.h"

#include <atomic>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kalmora {
namespace {

using test::TBodyFraming;
using test::THttpTestServer;
using test::TScriptedResponse;
using test::TTestFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::chrono::seconds EventTimeout{20};

class TCollectSink : public IHttpSink {
public:
    void Write(const char* data, std::size_t size) override { Data.append(data, size); }
    std::string Data;
};

TScriptedResponse Response(std::string statusLine, std::string body = {},
                           TBodyFraming framing = TBodyFraming::ContentLength) {
    TScriptedResponse response;
    response.statusLine = std::move(statusLine);
    response.body = std::move(body);
    response.framing = framing;
    return response;
}

std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = test::GeneratedByte(i);
    return text;
}

// Runs `call` and hands back the EHttpError it raised; fails the test when it raised nothing else.
template <class F> EHttpError HttpErrorOf(F call) {
    try {
        call();
    } catch (const EHttpError& e) {
        return e;
    }
    ADD_FAILURE() << "no EHttpError raised";
    return EHttpError("none");
}

class lmWebTest : public ::testing::Test {
protected:
    THttpTestServer Server;
    TTestFolder Folder;
    std::string Target = Folder / "target.bin";
    std::string Part = Target + ".part";
};

// --- body framings and sizes ---------------------------------------------------------------------------

struct TFramingCase {
    TBodyFraming framing;
    std::size_t size;
};

std::string FramingCaseName(const ::testing::TestParamInfo<TFramingCase>& info) {
    static const char* const framings[] = {"ContentLength", "Chunked", "Close"};
    return framings[static_cast<int>(info.param.framing)] + ("_" + std::to_string(info.param.size)) +
           "_bytes";
}

class lmWebFramingTest : public lmWebTest, public ::testing::WithParamInterface<TFramingCase> {};

TEST_P(lmWebFramingTest, BodyArrivesCompleteAndUnchanged) {
    std::string body = Pattern(GetParam().size);
    auto response = Response("HTTP/1.1 200 OK", body, GetParam().framing);
    response.chunkSize = 1000;
    Server.Script("/file", response);

    EXPECT_EQ(HttpGetString(Server.Url("file"), true), body);

    test::WriteFile(Target, "previous content");
    std::vector<std::int64_t> counts;
    HttpGetFile(Server.Url("file"), Target, [&](void*, TWorkMode mode, std::int64_t count) {
        EXPECT_EQ(mode, TWorkMode::wmRead);
        counts.push_back(count);
    });
    EXPECT_EQ(test::ReadFile(Target), body);
    EXPECT_FALSE(test::Exists(Part));
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    if (!body.empty()) {
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), static_cast<std::int64_t>(body.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, lmWebFramingTest,
                         ::testing::Values(TFramingCase{TBodyFraming::ContentLength, 0},
                                           TFramingCase{TBodyFraming::ContentLength, 1},
                                           TFramingCase{TBodyFraming::ContentLength, 300000},
                                           TFramingCase{TBodyFraming::Chunked, 0},
                                           TFramingCase{TBodyFraming::Chunked, 12345},
                                           TFramingCase{TBodyFraming::Close, 0},
                                           TFramingCase{TBodyFraming::Close, 300000}),
                         FramingCaseName);

TEST_F(lmWebTest, EmptyBodyReplacesTheFileWithAnEmptyOne) {
    Server.Script("/empty", Response("HTTP/1.1 200 OK"));
    test::WriteFile(Target, "old");
    HttpGetFile(Server.Url("empty"), Target);
    EXPECT_TRUE(test::Exists(Target));
    EXPECT_EQ(test::ReadFile(Target), "");
    EXPECT_FALSE(test::Exists(Part));
}

// --- statuses outside 2xx ------------------------------------------------------------------------------

class lmWebStatusTest : public lmWebTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(lmWebStatusTest, NonSuccessStatusFailsAndWritesNothing) {
    std::string statusLine = GetParam();
    auto response = Response(statusLine, "error page");
    response.headers = {"Location: " + Server.Url("elsewhere")};
    Server.Script("/file", response);
    Server.Script("/elsewhere", Response("HTTP/1.1 200 OK", "redirected body"));
    int code = std::atoi(statusLine.c_str() + 9);

    TCollectSink sink;
    auto error = HttpErrorOf([&] { HttpGet(Server.Url("file"), sink); });
    EXPECT_EQ(error.StatusCode, code);
    EXPECT_EQ(error.StatusLine, statusLine);
    EXPECT_EQ(error.Body, "error page");
    EXPECT_EQ(sink.Data, "");

    EXPECT_EQ(HttpGetString(Server.Url("file"), false), "");
    EXPECT_EQ(HttpErrorOf([&] { HttpGetString(Server.Url("file"), true); }).StatusCode, code);

    test::WriteFile(Target, "kept");
    test::WriteFile(Part, "leftover from an earlier attempt");
    EXPECT_EQ(HttpErrorOf([&] { HttpGetFile(Server.Url("file"), Target); }).StatusCode, code);
    EXPECT_EQ(test::ReadFile(Target), "kept");
    EXPECT_TRUE(test::Exists(Part));
    EXPECT_EQ(test::ReadFile(Part), "");

    for (const auto& request : Server.Requests())
        EXPECT_EQ(request.target, "/file") << "a redirect was followed";
}

INSTANTIATE_TEST_SUITE_P(Statuses, lmWebStatusTest,
                         ::testing::Values("HTTP/1.1 404 Not Found", "HTTP/1.1 302 Found",
                                           "HTTP/1.1 301 Moved Permanently",
                                           "HTTP/1.1 307 Temporary Redirect", "HTTP/1.1 401 Unauthorized",
                                           "HTTP/1.1 407 Proxy Authentication Required",
                                           "HTTP/1.1 500 Internal Server Error", "HTTP/1.1 303 See Other",
                                           "HTTP/1.1 308 Permanent Redirect",
                                           "HTTP/1.1 300 Multiple Choices"));

TEST_F(lmWebTest, ErrorBodyIsCappedAndTheTransferStillFailsWithItsStatus) {
    auto response = Response("HTTP/1.1 500 Internal Server Error");
    response.generatedLength = 4 * 1024 * 1024;
    Server.Script("/big-error", response);
    auto error = HttpErrorOf([&] { HttpGetString(Server.Url("big-error"), true); });
    EXPECT_EQ(error.StatusCode, 500);
    EXPECT_EQ(error.Body, Pattern(HttpErrorBodyLimit));
}

// --- the progress callback -----------------------------------------------------------------------------

struct TStopOnFirstBlock {};

TEST_F(lmWebTest, CallbackRaisingOnTheFirstBlockEndsTheTransferWithItsOwnError) {
    auto response = Response("HTTP/1.1 200 OK");
    response.generatedLength = 64 * 1024 * 1024;
    Server.Script("/big", response);
    test::WriteFile(Target, "kept");
    std::int64_t firstBlock = -1;
    int calls = 0;
    EXPECT_THROW(HttpGetFile(Server.Url("big"), Target,
                             [&](void*, TWorkMode, std::int64_t count) {
                                 ++calls;
                                 if (count > 0) {
                                     firstBlock = count;
                                     throw TStopOnFirstBlock{};
                                 }
                             }),
                 TStopOnFirstBlock);
    EXPECT_GT(firstBlock, 0);
    EXPECT_EQ(test::ReadFile(Target), "kept");
    EXPECT_EQ(static_cast<std::int64_t>(test::ReadFile(Part).size()), firstBlock);
    EXPECT_EQ(test::ReadFile(Part), Pattern(static_cast<std::size_t>(firstBlock)));
}

TEST_F(lmWebTest, CallbackRunsOnTheCallingThread) {
    Server.Script("/file", Response("HTTP/1.1 200 OK", Pattern(100000)));
    auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    HttpGetFile(Server.Url("file"), Target,
                [&](void*, TWorkMode, std::int64_t) { elsewhere |= std::this_thread::get_id() != caller; });
    EXPECT_FALSE(elsewhere);
}

TEST_F(lmWebTest, SinkErrorComesOutUnchanged) {
    class TFullSink : public IHttpSink {
    public:
        void Write(const char*, std::size_t) override { throw EInOutError("disk full", 28); }
    } sink;
    Server.Script("/file", Response("HTTP/1.1 200 OK", "data"));
    try {
        HttpGet(Server.Url("file"), sink);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "disk full");
        EXPECT_EQ(e.ErrorCode, 28);
    }
}

// --- torn and stalled transfers ------------------------------------------------------------------------

TEST_F(lmWebTest, ResetBeforeTheAnnouncedLengthFails) {
    for (auto framing : {TBodyFraming::ContentLength, TBodyFraming::Chunked, TBodyFraming::Close}) {
        auto response = Response("HTTP/1.1 200 OK", Pattern(200000), framing);
        response.resetAfter = 50000;
        Server.Script("/torn", response);
        test::WriteFile(Target, "kept");
        auto error = HttpErrorOf([&] { HttpGetFile(Server.Url("torn"), Target); });
        EXPECT_EQ(error.StatusCode, 0);
        EXPECT_EQ(test::ReadFile(Target), "kept");
        EXPECT_LE(test::ReadFile(Part).size(), 50000u);
    }
}

TEST_F(lmWebTest, CloseBeforeTheAnnouncedLengthFails) {
    auto response = Response("HTTP/1.1 200 OK", "short body");
    response.announcedLength = 1000;
    Server.Script("/short", response);
    EXPECT_EQ(HttpErrorOf([&] { HttpGetString(Server.Url("short"), true); }).StatusCode, 0);
}

TEST_F(lmWebTest, UnfinishedChunkedBodyFails) {
    auto response = Response("", {});
    response.rawResponse = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
    Server.Script("/chunks", response);
    HttpErrorOf([&] { HttpGetString(Server.Url("chunks"), true); });
}

TEST_F(lmWebTest, AnswerThatIsNotHttpFails) {
    auto response = Response("", {});
    response.rawResponse = "220 mail.example ESMTP ready\r\n";
    Server.Script("/smtp", response);
    HttpErrorOf([&] { HttpGetString(Server.Url("smtp"), true); });
}

TEST_F(lmWebTest, StalledServerFailsAfterTheLimit) {
    auto response = Response("HTTP/1.1 200 OK", Pattern(100000));
    response.stallAfter = 1000;
    Server.Script("/stall", response);
    THttpLimits limits;
    limits.stall = std::chrono::milliseconds(1500);
    auto error = HttpErrorOf([&] { HttpGetFile(Server.Url("stall"), Target, {}, limits); });
    EXPECT_THAT(error.Message(), HasSubstr("No data received"));
    EXPECT_EQ(test::ReadFile(Part), Pattern(1000));
    EXPECT_FALSE(test::Exists(Target));
}

TEST_F(lmWebTest, SilentServerFailsAfterTheLimit) {
    auto response = Response("HTTP/1.1 200 OK", "late");
    response.delay = std::chrono::minutes(5);
    Server.Script("/silent", response);
    THttpLimits limits;
    limits.stall = std::chrono::milliseconds(1500);
    TCollectSink sink;
    auto error = HttpErrorOf([&] { HttpGet(Server.Url("silent"), sink, {}, limits); });
    EXPECT_THAT(error.Message(), HasSubstr("No data received"));
}

TEST_F(lmWebTest, SlowTrickleIsNoStall) {
    auto response = Response("HTTP/1.1 200 OK", Pattern(40));
    response.trickleBytes = 10;
    response.trickleInterval = std::chrono::milliseconds(300);
    Server.Script("/trickle", response);
    THttpLimits limits;
    limits.stall = std::chrono::seconds(5);
    TCollectSink sink;
    HttpGet(Server.Url("trickle"), sink, {}, limits);
    EXPECT_EQ(sink.Data, Pattern(40));
}

TEST_F(lmWebTest, CancelDuringAStallReturnsPromptly) {
    auto response = Response("HTTP/1.1 200 OK", Pattern(100000));
    response.stallAfter = 1000;
    Server.Script("/stall", response);
    std::atomic<bool> terminated{false};
    std::chrono::steady_clock::time_point cancelled;
    std::thread canceller([&] {
        Server.WaitForStalls(1, EventTimeout);
        cancelled = std::chrono::steady_clock::now();
        terminated = true;
    });
    auto abortIfTerminated = [&](void*, TWorkMode, std::int64_t) {
        if (terminated)
            throw EAbort();
    };
    EXPECT_THROW(HttpGetFile(Server.Url("stall"), Target, abortIfTerminated), EAbort);
    auto returned = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_TRUE(terminated);
    // The flag is seen within about a second of being set, long before the stall limit.
    EXPECT_LT(returned - cancelled, std::chrono::seconds(2));
    EXPECT_EQ(test::ReadFile(Part), Pattern(1000));
}

// --- what the client sends, and to whom ----------------------------------------------------------------

TEST_F(lmWebTest, SendsExactlyTheFixedRequestHeaders) {
    Server.Script("/dir/file.txt", Response("HTTP/1.1 200 OK", "x"));
    HttpGetString(Server.Url("dir/file.txt?a=1"), true);
    auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/dir/file.txt?a=1");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    std::vector<std::string> lines = requests[0].headerLines;
    std::sort(lines.begin(), lines.end());
    EXPECT_THAT(lines, ElementsAre("Accept-Encoding: identity", "Accept: text/html, */*",
                                   "Host: 127.0.0.1:" + std::to_string(Server.Port()),
                                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)"));
}

TEST_F(lmWebTest, CompressedBodyIsStoredAsItCame) {
    auto response = Response("HTTP/1.1 200 OK", "not really gzip");
    response.headers = {"Content-Encoding: gzip"};
    Server.Script("/gz", response);
    EXPECT_EQ(HttpGetString(Server.Url("gz"), true), "not really gzip");
}

TEST_F(lmWebTest, ProxyVariablesAreIgnored) {
    THttpTestServer proxy;
    proxy.Script("/", Response("HTTP/1.1 200 OK", "from the proxy"));
    test::TScopedEnvironment a("http_proxy", proxy.BaseUrl());
    test::TScopedEnvironment b("HTTP_PROXY", proxy.BaseUrl());
    test::TScopedEnvironment c("all_proxy", proxy.BaseUrl());
    test::TScopedEnvironment d("ALL_PROXY", proxy.BaseUrl());
    test::TScopedEnvironment e("no_proxy", "");
    Server.Script("/file", Response("HTTP/1.1 200 OK", "direct"));
    EXPECT_EQ(HttpGetString(Server.Url("file"), true), "direct");
    EXPECT_EQ(proxy.ConnectionCount(), 0u);
}

class lmWebRefusedUrlTest : public lmWebTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(lmWebRefusedUrlTest, FailsWithoutConnecting) {
    std::string url = GetParam();
    auto pos = url.find("PORT");
    url.replace(pos, 4, std::to_string(Server.Port()));
    Server.Script("/file", Response("HTTP/1.1 200 OK", "x"));
    EXPECT_EQ(HttpErrorOf([&] { HttpGetString(url, true); }).StatusCode, 0);
    test::WriteFile(Target, "kept");
    HttpErrorOf([&] { HttpGetFile(url, Target); });
    EXPECT_EQ(test::ReadFile(Target), "kept");
    EXPECT_EQ(Server.ConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Urls, lmWebRefusedUrlTest,
                         ::testing::Values("https://user:secret@127.0.0.1:PORT/file",
                                           "ftp://127.0.0.1:PORT/file", "file:///etc/passwd#PORT",
                                           "http://user:secret@127.0.0.1:PORT/file"));

TEST_F(lmWebTest, ConnectionRefusedFails) {
    THttpTestServer gone;
    std::string url = gone.Url("file");
    gone.Stop();
    EXPECT_EQ(HttpErrorOf([&] { HttpGetString(url, true); }).StatusCode, 0);
    EXPECT_EQ(HttpGetString(url, false), "");
}

// --- HttpGetString's size limit ------------------------------------------------------------------------

TEST_F(lmWebTest, StringBodyUpToTheLimitIsAccepted) {
    auto response = Response("HTTP/1.1 200 OK");
    response.generatedLength = HttpStringLimit;
    Server.Script("/limit", response);
    EXPECT_EQ(HttpGetString(Server.Url("limit"), true).size(), HttpStringLimit);
}

TEST_F(lmWebTest, StringBodyOverTheLimitIsRefused) {
    for (auto framing : {TBodyFraming::ContentLength, TBodyFraming::Chunked, TBodyFraming::Close}) {
        auto response = Response("HTTP/1.1 200 OK", {}, framing);
        response.generatedLength = HttpStringLimit + 1;
        response.chunkSize = 100000;
        Server.Script("/over", response);
        HttpErrorOf([&] { HttpGetString(Server.Url("over"), true); });
        EXPECT_EQ(HttpGetString(Server.Url("over"), false), "");
    }
}

// --- the work file -------------------------------------------------------------------------------------

TEST_F(lmWebTest, OldPartFileIsOverwrittenFromTheStart) {
    Server.Script("/file", Response("HTTP/1.1 200 OK", "new"));
    test::WriteFile(Part, std::string(10000, 'J'));
    HttpGetFile(Server.Url("file"), Target);
    EXPECT_EQ(test::ReadFile(Target), "new");
    EXPECT_FALSE(test::Exists(Part));
}

TEST_F(lmWebTest, WorkFileThatCannotBeCreatedFailsBeforeAnyRequest) {
    Server.Script("/file", Response("HTTP/1.1 200 OK", "x"));
    EXPECT_THROW(HttpGetFile(Server.Url("file"), Folder / "missing/target.bin"), EInOutError);
    EXPECT_EQ(Server.ConnectionCount(), 0u);
}

TEST_F(lmWebTest, PlantedLinkAsWorkFileIsNotFollowed) {
    Server.Script("/file", Response("HTTP/1.1 200 OK", "x"));
    std::string victim = Folder / "victim";
    test::WriteFile(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), Part.c_str()), 0);
    EXPECT_THROW(HttpGetFile(Server.Url("file"), Target), EInOutError);
    EXPECT_EQ(test::ReadFile(victim), "precious");
    EXPECT_EQ(Server.ConnectionCount(), 0u);
}

TEST_F(lmWebTest, WorkFileInUseByAnotherTransferIsNotTouched) {
    auto response = Response("HTTP/1.1 200 OK", Pattern(100000));
    response.stallAfter = 1000;
    Server.Script("/stall", response);
    Server.Script("/file", Response("HTTP/1.1 200 OK", "second"));
    std::atomic<bool> done{false};
    std::thread first([&] {
        try {
            HttpGetFile(Server.Url("stall"), Target, [&](void*, TWorkMode, std::int64_t count) {
                if (done && count == 1000)
                    throw EAbort();
            });
        } catch (const EAbort&) {
        }
    });
    ASSERT_TRUE(Server.WaitForStalls(1, EventTimeout));
    EXPECT_THROW(HttpGetFile(Server.Url("file"), Target), EInOutError);
    done = true;
    first.join();
    // The refused second transfer neither truncated nor wrote into the first one's work file.
    EXPECT_EQ(test::ReadFile(Part), Pattern(1000));
    EXPECT_FALSE(test::Exists(Target));
}

TEST_F(lmWebTest, TargetThatCannotBeReplacedRaisesAndKeepsTheBodyInThePartFile) {
    Server.Script("/file", Response("HTTP/1.1 200 OK", "body"));
    ASSERT_EQ(::mkdir(Target.c_str(), 0700), 0);
    test::WriteFile(Target + "/inside", "x");
    EXPECT_THROW(HttpGetFile(Server.Url("file"), Target), EInOutError);
    EXPECT_EQ(test::ReadFile(Part), "body");
    EXPECT_EQ(test::ReadFile(Target + "/inside"), "x");
}

} // namespace
} // namespace kalmora
