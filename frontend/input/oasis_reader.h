#ifndef MORVANE_FRONTEND_OASIS_READER_H
#define MORVANE_FRONTEND_OASIS_READER_H

#include <functional>
#include <memory>
#include <string>

#include "input/byte_source.h"

// An OASIS file read as the GDSII stream that holds the same layout, made
// record by record as the stream is read, so that the library reads OASIS
// as it reads GDSII. Cells become structures, placements references (a
// regular repetition an array, any other one a copy per place), shapes
// boundaries, paths and texts (a repetition of them a copy per place;
// circles become paths of one point with round ends); properties, layer
// names and the extension records are read past. The file is read twice:
// first for its name tables, which may come after the names are used.
class OasisToGdsii : public ByteSource {
public:
    using Opener = std::function<std::unique_ptr<ByteSource>()>;
    // open gives the OASIS file's bytes from its start, each time asked;
    // repetitions may make at most mostCopies copies in all; notice is
    // told each thing read past that the user should know of, once.
    OasisToGdsii(Opener open, long long mostCopies, std::function<void(const std::string&)> notice);
    ~OasisToGdsii() override;
    OasisToGdsii(const OasisToGdsii&) = delete;
    OasisToGdsii& operator=(const OasisToGdsii&) = delete;

    size_t Read(unsigned char* into, size_t size) override;
    std::string Fault() const override;

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

#endif
