#ifndef MORVANE_FRONTEND_WORK_THREADS_H
#define MORVANE_FRONTEND_WORK_THREADS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Spreading the scene writer's heavy stages over the CPUs. Every thread
// started here has ended by the time the call that started it returns or
// throws.

// The CPUs this process may run on, at least one.
unsigned UsableCpus();

// The CPUs free for this process, at least one: those it may run on less
// the system's load average over the last minute (threads running or
// waiting to run), rounded to whole CPUs. More threads than that would
// only take turns with the others' on the same CPUs.
unsigned FreeCpus();
// The same of usable CPUs and the text of /proc/loadavg; all of them when
// the text tells no load.
unsigned FreeCpus(unsigned usable, const std::string& loadAverage);

// Runs work(item) once for every item below count, on up to threads
// threads, the calling one among them, in no particular order. The first
// exception that escapes work is thrown here once every thread is done;
// items not yet begun by then are skipped.
void RunOnThreads(unsigned threads, size_t count, const std::function<void(size_t)>& work);

// Items made on worker threads and taken on the calling thread one after
// the other, in order, while at most window bytes of made items wait to be
// taken.
struct OrderedItems {
    size_t count = 0;
    // The bytes item keeps from being made until it is taken. The first
    // item and any of more than the window are never made ahead: take is
    // called for them with made false, and does the whole of each.
    std::function<uint64_t(size_t)> bytes;
    // On any thread; what it throws is thrown again where the item is taken.
    std::function<void(size_t)> make;
    // On the calling thread, in order, each item once; made tells whether
    // make ran for it.
    std::function<void(size_t item, bool made)> take;
};

// Makes the items on up to workers threads besides the calling one, which
// makes an item itself rather than wait when no worker has begun it.
void RunInOrder(unsigned workers, uint64_t window, const OrderedItems& items);

#endif
