// What workers and their parent say to each other: every message as it was sent, and nothing
// taken for a message that is not one. How the pool takes a worker that speaks out of turn is
// tried in tests/worker_processes_test.cpp.
#include "services/system/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WorkerProtocol, EveryMessageReadsBackAsItWasWritten) {
    const WorkerMessage messages[] = {
        WorkerGreeting{},
        WorkerGreeting{Outcome::Failed("no display connection of its own could be opened")},
        WorkerRequest{7, "/p/images/logo.bmp", "/d/images/logo.jpeg"},
        WorkerRequest{0, "", ""},
        WorkerRequest{~std::uint64_t{0}, std::string("a\0b\n\xff", 5), "\u65e5\u672c.jpeg"},
        WorkerAnswer{3, {}},
        WorkerAnswer{4, Outcome::Failed("cannot save: File too large")},
        WorkerAnswer{5, Outcome::Failed("")},
    };
    for (const WorkerMessage& message : messages) {
        const std::string bytes = EncodeWorkerMessage(message);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(DecodeWorkerMessage(std::string_view(bytes).substr(8)), message)
            << "message kind " << message.index();
    }
}

// A message cut short anywhere, with bytes left over, or of a kind that none is, is no message.
TEST(WorkerProtocol, WhatIsNoMessageIsNotTakenForOne) {
    const std::string request = EncodeWorkerMessage(WorkerRequest{7, "/p/a.bmp", "/d/a.jpeg"}).substr(8);
    const std::string answer = EncodeWorkerMessage(WorkerAnswer{7, Outcome::Failed("cannot save: x")}).substr(8);
    for (const std::string& whole : {request, answer})
        for (std::size_t cut = 0; cut < whole.size(); ++cut)
            EXPECT_EQ(DecodeWorkerMessage(std::string_view(whole).substr(0, cut)), std::nullopt) << "cut at " << cut;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a byte too many", request + "x"},
        {"an unknown kind", std::string(1, '\x09') + request.substr(1)},
        {"a flag that is neither done nor failed", EncodeWorkerMessage(WorkerAnswer{1, {}}).substr(8, 9) +
                                                       std::string("\x02\0\0\0\0\0\0\0", 8) + std::string(8, '\0')},
        {"a text longer than the message",
         std::string(1, '\x02') + std::string(8, '\0') + std::string("\xff\0\0\0\0\0\0\0", 8) + "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeWorkerMessage(c.bytes), std::nullopt) << c.what;
}

}  // namespace
