#include "input/layout_input.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "input/oasis_reader.h"

namespace {

// The first bytes of a source, read from it and handed out again first.
std::vector<unsigned char> Probe(ByteSource& source) {
    std::vector<unsigned char> probe(kKindProbeSize);
    probe.resize(source.Read(probe.data(), probe.size()));
    return probe;
}

ssize_t ReadFromSource(void* cookie, char* into, size_t size) {
    auto* source = static_cast<ByteSource*>(cookie);
    return static_cast<ssize_t>(source->Read(reinterpret_cast<unsigned char*>(into), size));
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
    FILE* file_;
    FileSource bytes_;
};

}  // namespace

LayoutInput::LayoutInput(const std::string& path, long long mostCopies,
                         std::function<void(const std::string&)> notice)
    : path_(path) {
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
        GzipSource probing(std::make_unique<OwnedFileSource>(path));
        const std::vector<unsigned char> inside = Probe(probing);
        inner = KindOf(inside.data(), inside.size());
        if (inside.empty() && !probing.Fault().empty()) throw Failure(path, probing.Fault());
        const std::string unreadableInside = UnreadableBecause(inner, "gzip");
        if (!unreadableInside.empty()) throw Failure(path, unreadableInside);
    }
    // Each pass over the data reads the file from its start.
    auto open = [path, zipped]() -> std::unique_ptr<ByteSource> {
        std::unique_ptr<ByteSource> file = std::make_unique<OwnedFileSource>(path);
        if (zipped) return std::make_unique<GzipSource>(std::move(file));
        return file;
    };
    if (inner == LayoutKind::Oasis) {
        source_ = std::make_unique<OasisToGdsii>(open, mostCopies, std::move(notice));
    } else {
        source_ = open();
    }
    cookie_io_functions_t functions{};
    functions.read = ReadFromSource;
    stream_ = fopencookie(source_.get(), "rb", functions);
    if (stream_ == nullptr) throw Failure(path, std::strerror(errno));
}

LayoutInput::~LayoutInput() {
    if (stream_ != nullptr && stream_ != file_) std::fclose(stream_);
    if (file_ != nullptr) std::fclose(file_);
}

std::string LayoutInput::Fault() {
    if (source_ == nullptr) return "";
    std::vector<unsigned char> rest(size_t{1} << 16);
    while (source_->Fault().empty() && source_->Read(rest.data(), rest.size()) > 0) {
    }
    return source_->Fault();
}
