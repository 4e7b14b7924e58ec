// The host telemetry library's transport (platform/plovex/spool.cpp): the packets and the
// spool file, read back by the test's own decoder, and a spool that runs out of room.
#include <errno.h>
#include <float.h>
#include <locale.h>
#include <math.h>
#include <plovex.h>
#include <plovex_host.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/env.h"
#include "support/files.h"
#include "support/full_fs.h"
#include "support/plovex_fixture.h"
#include "support/private_mounts.h"
#include "support/spool.h"
#include "support/bigdata_test.h"

namespace bms::test {
namespace {

using Param = SpoolParam;

// --- Packets and the spool -------------------------------------------------------------------

TEST_F(PlovexTest, TelemetryOffSendsZeroPacketsAndWritesNothing) {
    for (const char *off : {static_cast<const char *>(nullptr), ""}) {
        ScopedEnv spool(PLOVEX_SPOOL_ENV);
        if (off != nullptr) {
            spool.Set(off);
        } else {
            spool.Unset();
        }
        Event event = Create(3);
        ASSERT_EQ(plovex_set_param_string_v2(event.get(), "a", std::string(5000, 'x').c_str()), 0);
        EXPECT_EQ(plovex_send_event(event.get()), 0) << (off == nullptr ? "unset" : "empty");
    }
    EXPECT_FALSE(Exists(spool_));
}

TEST_F(PlovexTest, UnwritableSpoolGivesANegativeResultAndTheObjectSurvives) {
    struct Case {
        std::string spool;
        int expected;
    };
    const Case cases[] = {
        {dir_.path(), -EISDIR},
        {dir_.Join("missing/spool"), -ENOENT},
        {"/dev/full", -ENOSPC},
    };
    Event event = Create(11);
    ASSERT_EQ(plovex_set_param_integer_v2(event.get(), "a", 1), 0);
    for (const Case &c : cases) {
        ScopedEnv spool(PLOVEX_SPOOL_ENV);
        spool.Set(c.spool);
        EXPECT_EQ(plovex_send_event(event.get()), c.expected) << c.spool;
    }
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(OnlyEvent().params, SpoolParams{Param::Integer("a", 1)});
}

TEST_F(PlovexTest, SpoolIsCreatedForItsOwnerOnlyAndAppendedTo) {
    const mode_t umask_before = umask(0);
    Event event = Create(1);
    EXPECT_EQ(plovex_send_event(event.get()), 1);
    umask(umask_before);
    struct stat status = {};
    ASSERT_EQ(stat(spool_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    EXPECT_EQ(plovex_send_event(event.get()), 1);
    EXPECT_EQ(Read().events.size(), 2u);
}

// Each send's packets: the count it reports, all but the last exactly PLOVEX_PACKET_MAX bytes,
// numbered 1 to count.
void ExpectFullPackets(const Spool &spool, const SpoolEvent &event) {
    std::vector<size_t> sizes;
    for (const SpoolPacket &packet : spool.packets) {
        if (packet.send == event.send) {
            EXPECT_EQ(packet.index, sizes.size() + 1);
            EXPECT_EQ(packet.count, event.packets);
            sizes.push_back(packet.size);
        }
    }
    ASSERT_EQ(sizes.size(), event.packets);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], static_cast<size_t>(PLOVEX_PACKET_MAX)) << "packet " << i + 1;
    }
    EXPECT_LE(sizes.back(), static_cast<size_t>(PLOVEX_PACKET_MAX));
}

TEST_F(PlovexTest, LargeEventIsCutIntoFullPacketsThatJoinBackIntoIt) {
    // Big enough for more than nine packets, so the width of the numbers changes on the way.
    std::string text;
    for (int i = 0; text.size() < 12000; ++i) {
        text += "line " + std::to_string(i) + " \"quoted\" \\ \n";
    }
    std::vector<int64_t> items;
    Event event = Create(902002);
    ASSERT_EQ(plovex_set_param_string_v2(event.get(), "log", text.c_str()), 0);
    for (int64_t i = 0; i < 1000; ++i) {
        items.push_back(i * 1000003 - 500000000);
        ASSERT_EQ(plovex_fill_array_param_integer_v2(event.get(), "samples", items.back()), 0);
    }
    const int packets = plovex_send_event(event.get());
    EXPECT_GT(packets, 20);

    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), 1u);
    const SpoolEvent &sent = spool.events[0];
    EXPECT_EQ(sent.packets, static_cast<size_t>(packets));
    EXPECT_EQ(sent.number, 902002u);
    EXPECT_EQ(sent.params,
              (SpoolParams{Param::String("log", text), Param::Array("samples", items)}));
    ExpectFullPackets(spool, sent);
}

TEST_F(PlovexTest, PacketIsFilledToTheLastByteBeforeASecondOneStarts) {
    // Events that grow a byte at a time across the size of one packet.
    std::vector<int> counts;
    size_t largest_single = 0;
    for (size_t length = 850; length < 1100; ++length) {
        Event event = Create(1);
        ASSERT_EQ(plovex_set_param_string_v2(event.get(), "s", std::string(length, 'x').c_str()),
                  0);
        counts.push_back(plovex_send_event(event.get()));
    }
    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        const SpoolEvent &event = spool.events[i];
        EXPECT_EQ(event.packets, static_cast<size_t>(counts[i]));
        ExpectFullPackets(spool, event);
        if (event.packets == 1) {
            for (const SpoolPacket &packet : spool.packets) {
                if (packet.send == event.send) {
                    largest_single = std::max(largest_single, packet.size);
                }
            }
        }
    }
    EXPECT_EQ(counts.front(), 1);
    EXPECT_EQ(counts.back(), 2);
    EXPECT_EQ(largest_single, static_cast<size_t>(PLOVEX_PACKET_MAX));
}

TEST_F(PlovexTest, ConcurrentSendersNeverMixInsideAPacket) {
    constexpr int kThreads = 8;
    constexpr int kSends = 25;
    const std::string text(2500, 'p');  // three packets a send
    // Another process sends at the same time as the threads. It is forked before they start,
    // as a child of a threaded process may not allocate, and waits for them to run.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        char start;
        close(go[1]);
        if (read(go[0], &start, 1) != 1) {
            _exit(1);
        }
        Event event(plovex_create_eventobj(100));
        plovex_set_param_string_v2(event.get(), "text", text.c_str());
        for (int i = 0; i < kSends; ++i) {
            plovex_set_param_integer_v2(event.get(), "i", i);
            plovex_send_event(event.get());
        }
        _exit(0);
    }
    close(go[0]);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &text] {
            Event event(plovex_create_eventobj(static_cast<uint32_t>(t)));
            plovex_set_param_string_v2(event.get(), "text", text.c_str());
            for (int i = 0; i < kSends; ++i) {
                plovex_set_param_integer_v2(event.get(), "i", i);
                plovex_send_event(event.get());
            }
        });
    }
    EXPECT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    for (std::thread &thread : threads) {
        thread.join();
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), static_cast<size_t>((kThreads + 1) * kSends));
    std::vector<int> next(101, 0);
    for (const SpoolEvent &event : spool.events) {
        ASSERT_LE(event.number, 100u);
        const int i = next[event.number]++;
        EXPECT_EQ(event.params, (SpoolParams{Param::String("text", text), Param::Integer("i", i)}))
            << "event " << event.number;
        EXPECT_EQ(event.packets, 3u);
    }
}

// --- A spool that runs out of room ----------------------------------------------------------

// An event of `sender` whose `seq` and text of `length` bytes a reader can check whole.
Event TextEvent(uint32_t sender, int64_t seq, size_t length) {
    Event event(plovex_create_eventobj(sender));
    if (event != nullptr) {
        plovex_set_param_integer_v2(event.get(), "seq", seq);
        plovex_set_param_string_v2(event.get(), "text",
                                   std::string(length, static_cast<char>('a' + sender)).c_str());
    }
    return event;
}

SpoolParams TextParams(uint32_t sender, int64_t seq, size_t length) {
    return {Param::Integer("seq", seq),
            Param::String("text", std::string(length, static_cast<char>('a' + sender)))};
}

// The spool's bytes; a missing spool is an empty one.
std::string SpoolContent(const std::string &spool) {
    return Exists(spool) ? ReadFile(spool) : "";
}

TEST_F(PlovexTest, SendThatRunsOutOfRoomLeavesTheSpoolAsItWasAndTheNextSendIsWhole) {
    struct Case {
        const char *what;
        size_t text;  // each send's text: 1, 3 and 10 packets
    };
    const Case cases[] = {
        {"torn inside its only packet", 600},
        {"torn after whole packets of its own", 2500},
        {"larger than the whole room", 9000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OnFullSpool(16 * 1024, 4096, [&](const FullFilesystem &fs) {
            std::vector<int64_t> sent;
            int result = 0;
            for (int64_t seq = 0; seq < 20 && result >= 0; ++seq) {
                const std::string before = SpoolContent(full_spool_);
                const size_t room = RoomLeft(full_spool_);
                result = plovex_send_event(TextEvent(1, seq, c.text).get());
                if (result >= 0) {
                    sent.push_back(seq);
                    continue;
                }
                // Some room was left, so the send wrote part of itself before it failed.
                EXPECT_GT(room, 0u);
                EXPECT_EQ(result, -ENOSPC);
                const std::string after = SpoolContent(full_spool_);
                EXPECT_EQ(after.size(), before.size()) << "the failed send left bytes";
                EXPECT_TRUE(after == before) << "the failed send changed the spool";
            }
            EXPECT_LT(result, 0) << "the filesystem never filled up";

            ASSERT_EQ(unlink(fs.filler.c_str()), 0);
            EXPECT_EQ(plovex_send_event(TextEvent(1, 100, 300).get()), 1);
            sent.push_back(100);
            const Spool spool = ReadSpool(full_spool_);
            EXPECT_EQ(spool.errors, std::vector<std::string>{});
            std::vector<int64_t> read;
            for (const SpoolEvent &event : spool.events) {
                read.push_back(event.params.empty() ? -1 : event.params[0].integer);
                EXPECT_EQ(event.params,
                          TextParams(1, read.back(), read.back() == 100 ? 300 : c.text));
            }
            EXPECT_EQ(read, sent);
        });
    }
}

// What a sender killed part-way through a packet leaves, or a spool torn before failed sends
// took their packets back: the next send must not join that line.
TEST_F(PlovexTest, SendAfterASpoolEndingInsideALineStartsALineOfItsOwn) {
    struct Case {
        const char *what;
        std::string tail;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a torn header", "plovex1 12", {"not a packet: plovex1 12"}},
        {"a torn payload",
         "plovex1 " + std::string(32, 'e') + " 1/2 {\"event\":",
         {"send " + std::string(32, 'e') + " lacks packets"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(spool_.c_str());
        ASSERT_EQ(plovex_send_event(TextEvent(1, 0, 10).get()), 1);
        WriteFile(spool_, ReadFile(spool_) + c.tail);
        ASSERT_EQ(plovex_send_event(TextEvent(1, 1, 10).get()), 1);
        const Spool spool = Read();
        EXPECT_EQ(spool.errors, c.errors);
        ASSERT_EQ(spool.events.size(), 2u);
        EXPECT_EQ(spool.events[0].params, TextParams(1, 0, 10));
        EXPECT_EQ(spool.events[1].params, TextParams(1, 1, 10));
    }
}

// Texts of 100 to `longest` bytes, spread over the sends.
size_t TextLength(int64_t seq, size_t longest) {
    return 100 + static_cast<size_t>(seq * 787) % (longest - 99);
}

// What one sender saw of its sends.
struct Outcome {
    std::vector<int64_t> acknowledged;
    std::vector<int> failures;
};

// Sends `count` events from `first` on, with texts of 100 to `longest` bytes.
void SendMany(uint32_t sender, int64_t first, int64_t count, size_t longest, Outcome *outcome) {
    for (int64_t seq = first; seq < first + count; ++seq) {
        const int result =
            plovex_send_event(TextEvent(sender, seq, TextLength(seq, longest)).get());
        if (result > 0) {
            outcome->acknowledged.push_back(seq);
        } else {
            outcome->failures.push_back(result);
        }
    }
}

TEST_F(PlovexTest, ConcurrentSendersThatRunOutOfRoomLoseNoAcknowledgedEvent) {
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kProcesses = 2;
    constexpr int64_t kWhileFull = 30;  // up to three packets each
    constexpr int64_t kAfter = 4;       // up to two packets each, all of which fit
    OnFullSpool(64 * 1024, 8 * 1024, [&](const FullFilesystem &fs) {
        // The processes are forked before any thread starts, and go in step with the threads:
        // all of them send while the filesystem is full, then all of them once it has room.
        int go[2];
        int done[2];
        int room[2];
        ASSERT_EQ(pipe(go) | pipe(done) | pipe(room), 0);
        std::vector<pid_t> children;
        for (uint32_t p = 0; p < kProcesses; ++p) {
            const uint32_t sender = kThreads + p;
            const pid_t pid = fork();
            if (pid == 0) {
                char byte = 0;
                Outcome outcome;
                if (read(go[0], &byte, 1) != 1) {
                    _exit(1);
                }
                SendMany(sender, 0, kWhileFull, 2400, &outcome);
                if (write(done[1], &byte, 1) != 1 || read(room[0], &byte, 1) != 1) {
                    _exit(1);
                }
                SendMany(sender, kWhileFull, kAfter, 1400, &outcome);
                FILE *out = fopen(dir_.Join("outcome" + std::to_string(sender)).c_str(), "we");
                for (const int64_t seq : outcome.acknowledged) {
                    fprintf(out, "a %lld\n", static_cast<long long>(seq));
                }
                for (const int failure : outcome.failures) {
                    fprintf(out, "f %d\n", failure);
                }
                _exit(fclose(out) == 0 ? 0 : 1);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        std::vector<Outcome> outcomes(kThreads + kProcesses);
        const auto phase = [&](int64_t first, int64_t count, size_t longest) {
            std::vector<std::thread> threads;
            for (uint32_t t = 0; t < kThreads; ++t) {
                threads.emplace_back(SendMany, t, first, count, longest, &outcomes[t]);
            }
            for (uint32_t p = 0; p < kProcesses; ++p) {
                EXPECT_EQ(write(first == 0 ? go[1] : room[1], "g", 1), 1);
            }
            for (std::thread &thread : threads) {
                thread.join();
            }
        };
        phase(0, kWhileFull, 2400);
        for (uint32_t p = 0; p < kProcesses; ++p) {
            char byte = 0;
            ASSERT_EQ(read(done[0], &byte, 1), 1);
        }
        std::vector<int> full_failures;
        for (uint32_t t = 0; t < kThreads; ++t) {
            full_failures.insert(full_failures.end(), outcomes[t].failures.begin(),
                                 outcomes[t].failures.end());
            outcomes[t].failures.clear();
        }
        ASSERT_EQ(unlink(fs.filler.c_str()), 0);
        phase(kWhileFull, kAfter, 1400);
        for (uint32_t t = 0; t < kThreads; ++t) {
            EXPECT_EQ(outcomes[t].failures, std::vector<int>{}) << "thread " << t << " with room";
        }
        for (uint32_t p = 0; p < kProcesses; ++p) {
            int status = -1;
            ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << p;
            const uint32_t sender = kThreads + p;
            FILE *in = fopen(dir_.Join("outcome" + std::to_string(sender)).c_str(), "re");
            ASSERT_NE(in, nullptr);
            char kind = 0;
            long long value = 0;
            while (fscanf(in, " %c %lld", &kind, &value) == 2) {
                if (kind == 'a') {
                    outcomes[sender].acknowledged.push_back(value);
                } else {
                    // The process's failures all came before the room was given back.
                    full_failures.push_back(static_cast<int>(value));
                }
            }
            fclose(in);
        }
        EXPECT_FALSE(full_failures.empty()) << "the filesystem never filled up";
        EXPECT_EQ(std::count(full_failures.begin(), full_failures.end(), -ENOSPC),
                  static_cast<long>(full_failures.size()));

        // Every acknowledged event is in the spool whole, and nothing else is.
        const Spool spool = ReadSpool(full_spool_);
        EXPECT_EQ(spool.errors, std::vector<std::string>{});
        std::vector<std::vector<int64_t>> read(kThreads + kProcesses);
        for (const SpoolEvent &event : spool.events) {
            ASSERT_LT(event.number, kThreads + kProcesses);
            ASSERT_EQ(event.params.size(), 2u) << event.json;
            const int64_t seq = event.params[0].integer;
            EXPECT_EQ(event.params, TextParams(event.number, seq,
                                               TextLength(seq, seq < kWhileFull ? 2400 : 1400)));
            read[event.number].push_back(seq);
        }
        for (uint32_t sender = 0; sender < kThreads + kProcesses; ++sender) {
            EXPECT_EQ(read[sender], outcomes[sender].acknowledged) << "sender " << sender;
        }
    });
}

// --- Send ids, whatever the pids -------------------------------------------------------------

// Forks, runs `body` in the child and returns its exit status, or 128 + the signal that killed
// it; -1 when there is no child.
int Forked(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs `body` in the second process of a pid namespace of its own, whose pid it puts in `*pid`:
// each call gives its body the same pid (the same process of a fresh namespace; not its first,
// whose signals without a handler are ignored, a kill included). Returns what Forked does, or
// kSkippedStatus where the machine gives no pid namespace (the reason on standard error).
int RunInAFreshPidNamespace(const std::function<int()> &body, pid_t *pid) {
    int pids[2];
    if (pipe(pids) != 0) {
        return -1;
    }
    const int status = Forked([&] {
        std::string why;
        if (unshare(CLONE_NEWPID) != 0 && !EnterUserNamespace(CLONE_NEWPID, 0, &why)) {
            fprintf(stderr, "no pid namespace: not privileged, and %s\n", why.c_str());
            return kSkippedStatus;
        }
        return Forked([&] {
            return Forked([&] {
                const pid_t own = getpid();
                return write(pids[1], &own, sizeof(own)) == sizeof(own) ? body() : 3;
            });
        });
    });
    close(pids[1]);
    *pid = -1;
    if (read(pids[0], pid, sizeof(*pid)) != sizeof(*pid)) {
        *pid = -1;
    }
    close(pids[0]);
    return status;
}

#define SKIP_WITHOUT_PID_NAMESPACE(status)                                   \
    if ((status) == kSkippedStatus) {                                        \
        GTEST_SKIP() << "no pid namespace of the test's own (reason above)"; \
    }

TEST_F(PlovexTest, ProcessesOfTheSamePidSendEventsThatAllReadBack) {
    std::vector<pid_t> pids(3, -1);
    for (int64_t seq = 0; seq < 3; ++seq) {
        const int status = RunInAFreshPidNamespace(
            [seq] { return plovex_send_event(TextEvent(1, seq, 10).get()) == 1 ? 0 : 1; },
            &pids[seq]);
        SKIP_WITHOUT_PID_NAMESPACE(status);
        ASSERT_EQ(status, 0) << "send " << seq;
    }
    ASSERT_GT(pids[0], 0);
    EXPECT_EQ(pids, std::vector<pid_t>(3, pids[0]));
    const Spool spool = Read();
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), 3u);
    for (int64_t seq = 0; seq < 3; ++seq) {
        EXPECT_EQ(spool.events[seq].params, TextParams(1, seq, 10));
    }
}

// A sender killed inside its second packet: RLIMIT_FSIZE lets half of that packet in, and the
// write of the rest raises SIGXFSZ. The next sender has its pid, and its event must read back.
TEST_F(PlovexTest, SendKilledMidPacketLeavesTheNextOneOfItsPidWhole) {
    constexpr size_t kCut = PLOVEX_PACKET_MAX + 500;
    pid_t killed_pid = -1;
    const int killed = RunInAFreshPidNamespace(
        [] {
            signal(SIGXFSZ, SIG_DFL);
            const struct rlimit limit = {kCut, kCut};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return 5;
            }
            plovex_send_event(TextEvent(1, 0, 2500).get());
            return 6;  // the send came back: it was not killed
        },
        &killed_pid);
    SKIP_WITHOUT_PID_NAMESPACE(killed);
    ASSERT_EQ(killed, 128 + SIGXFSZ);
    ASSERT_EQ(SpoolContent(spool_).size(), kCut);

    pid_t pid = -1;
    const int status = RunInAFreshPidNamespace(
        [] { return plovex_send_event(TextEvent(1, 1, 10).get()) == 1 ? 0 : 1; }, &pid);
    ASSERT_EQ(status, 0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pid, killed_pid);
    const Spool spool = Read();
    ASSERT_FALSE(spool.packets.empty());
    EXPECT_EQ(spool.errors,
              std::vector<std::string>{"send " + spool.packets[0].send + " lacks packets"});
    ASSERT_EQ(spool.events.size(), 1u);
    EXPECT_EQ(spool.events[0].params, TextParams(1, 1, 10));
}

}  // namespace
}  // namespace bms::test
