#ifndef MORVANE_FRONTEND_LAYOUT_INPUT_H
#define MORVANE_FRONTEND_LAYOUT_INPUT_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "input/byte_source.h"
#include "input/layout_kind.h"

class StreamTally;
struct StreamPassage;

// A layout file opened as the GDSII stream the library reads: a GDSII
// stream as it is, gzip-compressed data inflated as it is read, an OASIS
// file (plain or gzip-compressed) made into GDSII as it is read. Throws a
// Failure naming the file for any other kind, saying what it is and what
// to do.
class LayoutInput {
public:
    // mostCopies bounds the copies OASIS repetitions make; notice, when
    // given, is told what was read past, once.
    LayoutInput(const std::string& path, long long mostCopies,
                std::function<void(const std::string&)> notice = nullptr);
    ~LayoutInput();
    LayoutInput(const LayoutInput&) = delete;
    LayoutInput& operator=(const LayoutInput&) = delete;

    // The GDSII stream, at its start.
    FILE* Stream() const { return stream_; }
    // What the file is ("an OASIS file", "gzip-compressed data").
    LayoutKind Kind() const { return kind_; }
    // Whether the stream is made from other data; then positions in it
    // are not the file's.
    bool Made() const { return source_ != nullptr; }
    // Why the stream ended early, a fault of the file's data (damaged or
    // cut short); empty when none was met. Reads what is left first, so
    // that a fault after the stream's last record (a gzip check) is found.
    std::string Fault();

    // The size of a database unit in metres from the UNITS record before
    // the stream's first structure (0 when none is there or it is
    // unusable), read before the stream is: the stream still gives every
    // byte from its start.
    double UnitBeforeStructures();

    // Hands tally every byte of the stream as the stream's reader takes
    // it, from the start: called before the stream is read.
    void Watch(StreamTally& tally);
    // Hands the watching tally the bytes it has not had, to the stream's
    // ENDLIB record or its end: for a reader that stopped short of them.
    // The stream is not read from after.
    void TallyRest();

private:
    std::unique_ptr<ByteSource> OpenSource(FILE* file);

    std::string path_;
    LayoutKind kind_ = LayoutKind::Gdsii;
    FILE* file_ = nullptr;
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<StreamPassage> passage_;
    FILE* stream_ = nullptr;  // file_, or a stream over passage_
};

#endif
