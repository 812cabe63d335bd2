/*
 * Opens a layout file and presents it as one stdio stream of GDSII. The first bytes decide the
 * route: plain GDSII is read through the file's own handle, while gzip and OASIS data pass through
 * a chain of byte sources behind a custom stream. That stream's callbacks share a passage, which
 * hands out bytes read ahead first, counts the position and shows each block to a tally if one
 * watches. Reading the unit and setting the watch must come before the stream is read; collecting
 * faults or the rest of the tally comes after.
 */
#include "input/layout_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "input/oasis_reader.h"
#include "input/stream_scan.h"

// Where the stream's bytes come from, the file or the source made from it,
// and the tally that watches them go by, if any.
struct StreamPassage {
    FILE* file = nullptr;
    ByteSource* source = nullptr;
    StreamTally* tally = nullptr;
    long position = 0;  // of the next byte read
    // The source's first bytes, read ahead of the stream's reader and
    // handed out again first, and how many of them have been.
    std::vector<unsigned char> head;
    size_t headGiven = 0;
};

namespace {

// The first bytes of a source, read from it and handed out again first.
std::vector<unsigned char> Probe(ByteSource& source) {
    std::vector<unsigned char> probe(kKindProbeSize);
    // Cut to what came, so a short file gives a short probe and no trailing zeros.
    probe.resize(source.Read(probe.data(), probe.size()));
    return probe;
}

ssize_t ReadPassage(void* cookie, char* into, size_t size) {
    auto* passage = static_cast<StreamPassage*>(cookie);
    auto* bytes = reinterpret_cast<unsigned char*>(into);
    size_t got = 0;
    // A read that reaches the head's end stops there and returns fewer bytes; the next one goes on
    // with the source.
    if (passage->headGiven < passage->head.size()) {
        got = std::min(size, passage->head.size() - passage->headGiven);
        std::memcpy(bytes, passage->head.data() + passage->headGiven, got);
        passage->headGiven += got;
    } else {
        got = passage->source != nullptr ? passage->source->Read(bytes, size)
                                         : std::fread(bytes, 1, size, passage->file);
    }
    if (passage->tally != nullptr) passage->tally->Take(passage->position, bytes, got);
    passage->position += static_cast<long>(got);
    // Zero stands for the end and for a fault alike, so the stream's reader just sees it end;
    // Fault() tells them apart.
    return static_cast<ssize_t>(got);
}

// Only a file has positions.
int SeekPassage(void* cookie, off64_t* offset, int whence) {
    auto* passage = static_cast<StreamPassage*>(cookie);
    if (passage->file == nullptr || fseeko(passage->file, *offset, whence) != 0) return -1;
    const off_t at = ftello(passage->file);
    if (at < 0) return -1;
    // The tally is told positions, so they must follow each seek.
    passage->position = static_cast<long>(at);
    *offset = at;
    return 0;
}

FILE* OpenPassage(StreamPassage& passage, const std::string& path) {
    // No close callback is set, so closing the stream leaves the file and the source to their
    // owners.
    cookie_io_functions_t functions{};
    functions.read = ReadPassage;
    if (passage.file != nullptr) functions.seek = SeekPassage;
    FILE* stream = fopencookie(&passage, "rb", functions);
    if (stream == nullptr) throw Failure(path, std::strerror(errno));
    return stream;
}

FILE* OpenFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw Failure(path, std::strerror(errno));
    return file;
}

// A file's bytes from its start: a fresh handle each time, owned.
class OwnedFileSource : public ByteSource {
public:
    explicit OwnedFileSource(const std::string& path) : file_(OpenFile(path)), bytes_(file_) {}
    ~OwnedFileSource() override { std::fclose(file_); }
    OwnedFileSource(const OwnedFileSource&) = delete;
    OwnedFileSource& operator=(const OwnedFileSource&) = delete;
    size_t Read(unsigned char* into, size_t size) override { return bytes_.Read(into, size); }
    std::string Fault() const override { return bytes_.Fault(); }

private:
    // Must stay ahead of bytes_: members are initialised in this order, and bytes_ is built from
    // file_.
    FILE* file_;
    FileSource bytes_;
};

}  // namespace

LayoutInput::LayoutInput(const std::string& path, long long mostCopies,
                         std::function<void(const std::string&)> notice)
    : path_(path), passage_(std::make_unique<StreamPassage>()) {
    file_ = OpenFile(path);
    FileSource start(file_);
    const std::vector<unsigned char> first = Probe(start);
    kind_ = KindOf(first.data(), first.size());
    const std::string unreadable = UnreadableBecause(kind_);
    if (!unreadable.empty()) throw Failure(path, unreadable);
    if (kind_ == LayoutKind::Gdsii) {
        std::rewind(file_);
        stream_ = file_;
        return;
    }
    const bool zipped = kind_ == LayoutKind::Gzip;
    LayoutKind inner = kind_;
    if (zipped) {
        // A separate handle and inflater for the look inside, so the source made below still
        // starts at the first byte.
        GzipSource probing(std::make_unique<OwnedFileSource>(path));
        const std::vector<unsigned char> inside = Probe(probing);
        inner = KindOf(inside.data(), inside.size());
        // With no bytes inflated the kind means nothing, so a gzip fault is reported instead.
        if (inside.empty() && !probing.Fault().empty()) throw Failure(path, probing.Fault());
        const std::string unreadableInside = UnreadableBecause(inner, "gzip");
        if (!unreadableInside.empty()) throw Failure(path, unreadableInside);
    }
    // Each pass over the data reads the file from its start.
    auto open = [path, zipped]() -> std::unique_ptr<ByteSource> {
        // OASIS is read in two passes, so this may run more than once and holds its own copy of
        // the path.
        std::unique_ptr<ByteSource> file = std::make_unique<OwnedFileSource>(path);
        if (zipped) return std::make_unique<GzipSource>(std::move(file));
        return file;
    };
    if (inner == LayoutKind::Oasis) {
        source_ = std::make_unique<OasisToGdsii>(open, mostCopies, std::move(notice));
    } else {
        source_ = open();
    }
    passage_->source = source_.get();
    stream_ = OpenPassage(*passage_, path);
}

LayoutInput::~LayoutInput() {
    // The custom stream goes first, as its callbacks reach file_ through passage_. It is closed
    // apart only when it is not file_ itself.
    if (stream_ != nullptr && stream_ != file_) std::fclose(stream_);
    if (file_ != nullptr) std::fclose(file_);
}

std::string LayoutInput::Fault() {
    if (source_ == nullptr) return "";
    std::vector<unsigned char> rest(size_t{1} << 16);
    // Reads straight from the source, past the stream, so the stream must not be read after this.
    while (source_->Fault().empty() && source_->Read(rest.data(), rest.size()) > 0) {
    }
    return source_->Fault();
}

double LayoutInput::UnitBeforeStructures() {
    if (source_ == nullptr) {
        const double metres = ::UnitBeforeStructures(file_);
        std::rewind(file_);
        return metres;
    }
    // Far more than the records before a stream's first structure hold.
    constexpr size_t kHeadSize = size_t{1} << 16;
    // The bytes go into the passage's head, which ReadPassage hands out before it turns to the
    // source. So this is to be called at most once, before any read of the stream.
    std::vector<unsigned char>& head = passage_->head;
    head.resize(kHeadSize);
    head.resize(source_->Read(head.data(), head.size()));
    if (head.empty()) return 0.0;
    FILE* bytes = fmemopen(head.data(), head.size(), "rb");
    if (bytes == nullptr) return 0.0;
    const double metres = ::UnitBeforeStructures(bytes);
    std::fclose(bytes);
    return metres;
}

void LayoutInput::Watch(StreamTally& tally) {
    // The pointer is kept, so tally must outlive the reading. A made stream already runs through
    // the passage; for a plain file stream_ is replaced, and Stream() must be asked for again.
    passage_->tally = &tally;
    if (source_ != nullptr) return;
    // The file read as it is, with its positions, past the tally.
    passage_->file = file_;
    stream_ = OpenPassage(*passage_, path_);
}

void LayoutInput::TallyRest() {
    StreamTally* tally = passage_->tally;
    if (tally == nullptr) return;
    if (source_ == nullptr) {
        // The reader's buffering and seeks may have left the handle anywhere, so it is set to the
        // position the tally gives.
        if (std::fseek(file_, tally->End(), SEEK_SET) != 0) return;
        passage_->position = tally->End();
    }
    std::vector<char> block(size_t{1} << 20);
    while (!tally->Finished() && ReadPassage(passage_.get(), block.data(), block.size()) > 0) {
    }
}
