/*
 * Runs a callback in several threads that set off together, each with a slot of its own for log
 * lines and faults. The logger finds the calling thread's slot through a thread-local pointer and
 * merely counts messages from threads without one. The logger and that counter belong to the whole
 * process, so two runs must not overlap.
 */
#include "support/stress.h"

#include <android/log.h>

#include <atomic>
#include <thread>
#include <utility>

namespace bms::test {
namespace {

thread_local LogLines *t_lines = nullptr;
std::atomic<int> g_other_lines{0};

void ThreadLogger(const struct __android_log_message *message) {
    LogLine line{message->priority, message->tag != nullptr ? message->tag : "",
                 message->message != nullptr ? message->message : ""};
    if (t_lines != nullptr) {
        t_lines->push_back(std::move(line));
    } else {
        g_other_lines.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

void Faults::Check(bool holds, int thread, int round, const char *what) {
    if (holds) {
        return;
    }
    // Twelve faults leave ten texts and a count of 12.
    if (first_.size() < 10) {
        first_.push_back("thread " + std::to_string(thread) + " round " + std::to_string(round) +
                         ": " + what);
    }
    ++count_;
}

StressRun RunStress(int threads, int rounds, const std::function<void(int, int, Faults *)> &round) {
    StressRun run;
    // Sized before any thread starts, since the workers hold pointers into both vectors and a
    // later resize could move the elements.
    run.faults.resize(static_cast<size_t>(threads));
    run.lines.resize(static_cast<size_t>(threads));
    g_other_lines.store(0);
    __android_log_set_logger(ThreadLogger);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            t_lines = &run.lines[static_cast<size_t>(t)];
            ready.fetch_add(1);
            // No worker goes on to its rounds until the last one has arrived.
            while (ready.load() < threads) {
                std::this_thread::yield();
            }
            for (int r = 0; r < rounds; ++r) {
                round(t, r, &run.faults[static_cast<size_t>(t)]);
            }
            t_lines = nullptr;
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    __android_log_set_logger(nullptr);
    run.other_lines = g_other_lines.load();
    return run;
}

}  // namespace bms::test
