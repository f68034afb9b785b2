#pragma once
#include <dirent.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <utility>
#include <vector>

// Narrows the affinity of every thread of this process to the first `cpus` CPUs of the calling
// thread's mask while it lives, as `taskset` would have (threads and processes started meanwhile
// inherit it; threads started before, such as an engine's pool, are narrowed too), and gives
// each thread its own mask back afterwards.
class NarrowedAffinity {
public:
    explicit NarrowedAffinity(int cpus)
    {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof saved_, &saved_);
        CPU_ZERO(&narrowed_);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cpus; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrowed_);
                ++kept;
            }
        }
        applied_ = sched_setaffinity(0, sizeof narrowed_, &narrowed_) == 0;
        for (const pid_t thread : threads()) {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            if (thread != gettid() && sched_getaffinity(thread, sizeof mask, &mask) == 0) {
                others_.push_back({ thread, mask });
                sched_setaffinity(thread, sizeof narrowed_, &narrowed_);
            }
        }
    }
    ~NarrowedAffinity()
    {
        sched_setaffinity(0, sizeof saved_, &saved_);
        // (a thread that has ended meanwhile is not there to take it)
        for (const auto& [thread, mask] : others_) {
            sched_setaffinity(thread, sizeof mask, &mask);
        }
    }
    NarrowedAffinity(const NarrowedAffinity&) = delete;
    NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;

    bool applied() const { return applied_; }
    // The CPUs of the calling thread's mask before it was narrowed.
    int available() const { return CPU_COUNT(&saved_); }

private:
    static std::vector<pid_t> threads()
    {
        std::vector<pid_t> ids;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks)) {
                if (const long id = std::strtol(entry->d_name, nullptr, 10); id > 0) {
                    ids.push_back(pid_t(id));
                }
            }
            closedir(tasks);
        }
        return ids;
    }

    cpu_set_t saved_;
    cpu_set_t narrowed_;
    bool applied_ = false;
    std::vector<std::pair<pid_t, cpu_set_t>> others_;
};

// Child processes that keep a CPU busy each (on the caller's mask) until this ends.
class BusyProcesses {
public:
    BusyProcesses() = default;
    explicit BusyProcesses(int count) { start(count); }
    ~BusyProcesses()
    {
        for (const pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

    // Starts `count` more; false when one could not be started.
    bool start(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child < 0) {
                return false;
            }
            if (child == 0) {
                volatile unsigned x = 1;
                for (;;) {
                    x = x * 3 + 1;
                }
            }
            children_.push_back(child);
        }
        return true;
    }
    bool started() const { return !children_.empty(); }

private:
    std::vector<pid_t> children_;
};
