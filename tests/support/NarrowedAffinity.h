#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// Child processes that run until this ends: then each is killed and reaped.
class ChildProcesses {
public:
    ChildProcesses() = default;
    ~ChildProcesses()
    {
        for (const pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    bool started() const { return !children_.empty(); }

protected:
    std::vector<pid_t> children_;
};

// Child processes that keep a CPU busy each (on the caller's mask) until this ends.
class BusyProcesses : public ChildProcesses {
public:
    BusyProcesses() = default;
    explicit BusyProcesses(int count) { start(count); }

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
};

// Child processes that keep the disk busy each until this ends: every one writes a file of
// `megabytes` into `folder` in 1 MB writes, syncs it to disk and starts over (a machine that copies
// or builds beside the app). The files stay in `folder` (a temporary folder of the test's).
class BusyDiskWriters : public ChildProcesses {
public:
    BusyDiskWriters(int count, const std::string& folder, int megabytes = 256)
    {
        for (int i = 0; i < count; ++i) {
            const std::string path = folder + "/busy-disk-" + std::to_string(i);
            const pid_t child = fork();
            if (child < 0) {
                return;
            }
            if (child == 0) {
                static char block[1 << 20];
                for (;;) {
                    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    if (fd < 0) {
                        _exit(1);
                    }
                    for (int written = 0; written < megabytes; ++written) {
                        if (::write(fd, block, sizeof block) < 0) {
                            break;
                        }
                    }
                    ::fsync(fd);
                    ::close(fd);
                }
            }
            children_.push_back(child);
        }
    }
};
