#include "base/work_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Threads started for one call, joined however it ends. Starting fewer
// than asked (the system refuses more) only leaves more to the others.
class Crew {
public:
    Crew() = default;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { Join(); }

    template <typename Work>
    void Start(unsigned count, const Work& work) {
        threads_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    void Join() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }
    size_t Size() const { return threads_.size(); }

private:
    std::vector<std::thread> threads_;
};

}  // namespace

unsigned UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned known = std::thread::hardware_concurrency();
    return known > 0 ? known : 1;
}

unsigned FreeCpus(unsigned usable, const std::string& loadAverage) {
    char* end = nullptr;
    const double load = std::strtod(loadAverage.c_str(), &end);
    if (end == loadAverage.c_str() || !(load >= 0.0)) return usable;
    const double busy = std::min(std::round(load), static_cast<double>(usable) - 1.0);
    return usable - static_cast<unsigned>(std::max(busy, 0.0));
}

unsigned FreeCpus() {
    std::ifstream file("/proc/loadavg");
    std::string text;
    std::getline(file, text);
    return FreeCpus(UsableCpus(), text);
}

void RunOnThreads(unsigned threads, size_t count, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto run = [&] {
        for (size_t item = next++; item < count; item = next++) {
            try {
                work(item);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
                next = count;
            }
        }
    };
    {
        Crew crew;
        if (threads > 1 && count > 1) {
            crew.Start(static_cast<unsigned>(std::min<size_t>(threads, count)) - 1, run);
        }
        run();
    }
    if (failure) std::rethrow_exception(failure);
}

namespace {

// What the threads of RunInOrder share, under its lock.
class OrderedRun {
public:
    // The calling thread makes the first item itself, where it takes it:
    // it would only wait for a worker to make it, then copy what was made.
    OrderedRun(uint64_t window, const OrderedItems& items)
        : window_(window),
          items_(items),
          next_(items.count > 0 ? 1 : 0),
          made_(items.count, 0),
          failures_(items.count) {}

    // A worker's life: the next items in order, while the window has room.
    void Work() {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            SkipLarge();
            if (stop_ || next_ == items_.count) return;
            const uint64_t size = items_.bytes(next_);
            if (held_ > 0 && held_ + size > window_) {
                room_.wait(lock);
                continue;
            }
            MakeNext(lock);
        }
    }

    // The calling thread's part: every item taken in order.
    void TakeAll() {
        for (size_t item = 0; item < items_.count; ++item) {
            const uint64_t size = items_.bytes(item);
            if (item == 0 || size > window_) {
                items_.take(item, false);
                continue;
            }
            WaitFor(item);
            if (failures_[item]) std::rethrow_exception(failures_[item]);
            items_.take(item, true);
            const std::lock_guard<std::mutex> lock(lock_);
            held_ -= size;
            room_.notify_all();
        }
    }

    // Lets the workers go, once taking is over or has failed.
    void Stop() {
        const std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
        room_.notify_all();
    }

private:
    void SkipLarge() {
        while (next_ < items_.count && items_.bytes(next_) > window_) ++next_;
    }

    // Makes the item next_ names, with the lock released meanwhile.
    void MakeNext(std::unique_lock<std::mutex>& lock) {
        const size_t item = next_++;
        held_ += items_.bytes(item);
        lock.unlock();
        std::exception_ptr failure;
        try {
            items_.make(item);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failures_[item] = failure;
        made_[item] = 1;
        madeOne_.notify_all();
    }

    // Until item is made: by the calling thread itself when no worker has
    // begun it (every item before it is taken, so it is the next).
    void WaitFor(size_t item) {
        std::unique_lock<std::mutex> lock(lock_);
        SkipLarge();
        if (next_ == item) MakeNext(lock);
        madeOne_.wait(lock, [&] { return made_[item] != 0; });
    }

    std::mutex lock_;
    std::condition_variable room_;     // a worker waits for the window to empty
    std::condition_variable madeOne_;  // the calling thread waits for an item
    const uint64_t window_;
    const OrderedItems& items_;
    size_t next_;        // the first item no thread has begun
    uint64_t held_ = 0;  // bytes of items begun and not yet taken
    bool stop_ = false;
    std::vector<char> made_;
    std::vector<std::exception_ptr> failures_;
};

}  // namespace

void RunInOrder(unsigned workers, uint64_t window, const OrderedItems& items) {
    OrderedRun run(window, items);
    Crew crew;
    // The crew is joined after Stop however taking ends.
    struct StopAtEnd {
        OrderedRun& run;
        Crew& crew;
        ~StopAtEnd() {
            run.Stop();
            crew.Join();
        }
    } stopAtEnd{run, crew};
    // No more workers than items after the first, which the calling thread
    // makes.
    const size_t afterFirst = items.count > 0 ? items.count - 1 : 0;
    crew.Start(static_cast<unsigned>(std::min<size_t>(workers, afterFirst)), [&run] { run.Work(); });
    run.TakeAll();
}
