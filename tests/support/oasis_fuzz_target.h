#ifndef MORVANE_TEST_OASIS_FUZZ_TARGET_H
#define MORVANE_TEST_OASIS_FUZZ_TARGET_H

// What the OASIS reader's fuzz harness does with one input, and the replay
// of its findings: the bytes read as OASIS into GDSII, which must be whole
// records, end with ENDLIB unless a fault was told, and then be read by the
// library without fault. Header only: its users compile the reader.

#include <memory>
#include <string>

#include "fuzz_targets.h"
#include "input/byte_source.h"
#include "input/oasis_reader.h"

namespace oasis_fuzz {

// The copies repetitions may make: a few kilobytes of input must not make
// a stream of gigabytes.
constexpr long long kMostCopies = 100000;

// Empty when all is well, else what is wrong.
inline std::string ReadFault(const std::string& bytes) {
    int notices = 0;
    OasisToGdsii reader([&] { return std::make_unique<MemorySource>(bytes); }, kMostCopies,
                        [&](const std::string&) { ++notices; });
    std::string gdsii;
    unsigned char block[4096];
    size_t got = 0;
    while ((got = reader.Read(block, sizeof block)) > 0) {
        gdsii.append(reinterpret_cast<const char*>(block), got);
    }
    const std::string fault = reader.Fault();
    size_t at = 0;
    int last = -1;
    while (at + 4 <= gdsii.size()) {
        const size_t length = (static_cast<unsigned char>(gdsii[at]) << 8) | static_cast<unsigned char>(gdsii[at + 1]);
        if (length < 4 || length % 2 != 0 || at + length > gdsii.size()) return "a GDSII record of length " + std::to_string(length) + " at byte " + std::to_string(at);
        last = static_cast<unsigned char>(gdsii[at + 2]);
        at += length;
    }
    if (at != gdsii.size()) return "GDSII ends inside a record header";
    if (fault.empty() && last != 4) return "no fault told, yet the GDSII does not end with ENDLIB";
    if (!fault.empty() && last == 4) return "a fault told after ENDLIB: " + fault;
    if (notices > 3) return "more notices than kinds of extension record";
    RunStream(gdsii, 0);
    return "";
}

}  // namespace oasis_fuzz

#endif
