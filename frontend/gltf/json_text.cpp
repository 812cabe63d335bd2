#include "gltf/json_text.h"

#include "gltf/gltf_document.h"

namespace gltf {
namespace {

using nlohmann::json;

void RequireAllFinite(const json& value, const char* where) {
    if (value.is_number_float()) {
        RequireFinite(value.get<double>(), where);
    } else if (value.is_structured()) {
        for (const json& item : value) RequireAllFinite(item, where);
    }
}

}  // namespace

std::string Dump(const json& value, const char* where) {
    // The serialiser would write null for a number that is not finite.
    RequireAllFinite(value, where);
    // Text strings may hold any bytes: invalid UTF-8 is replaced, not fatal.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

char* DoubleText(char* at, float value) {
    const std::string text = json(static_cast<double>(value)).dump();
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

void StringText::Describe(const char* value, size_t size) {
    unsigned char plain = 1;
    for (size_t i = 0; i < size; ++i) {
        plain &= kPlainBytes.plain[static_cast<unsigned char>(value[i])];
    }
    name_ = value;
    size_ = size;
    plain_ = plain != 0;
    escaped_ = plain ? std::string() : Dump(json(std::string(value, size)), "a name");
}

}  // namespace gltf
