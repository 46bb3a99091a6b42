/*
 * Packs payloads into length-prefixed records and recovers them from a stream that may be cut
 * anywhere. The decoder appends each chunk to pending_, hands over the frames that are complete,
 * and keeps the rest for the next call.
 */
#include "platform/probe_stream.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// A kind byte, a 32-bit length, the payload.
constexpr char kFrame = 'F';
constexpr char kEnd = 'E';
constexpr size_t kHeader = 5;

std::string bytes_of(char kind, const std::string& payload) {
    std::string bytes(kHeader, '\0');
    bytes[0] = kind;
    uint32_t length = static_cast<uint32_t>(payload.size());
    std::memcpy(&bytes[1], &length, sizeof length);
    bytes += payload;
    return bytes;
}

}  // namespace

std::string frame_bytes(const std::string& payload) { return bytes_of(kFrame, payload); }
std::string end_mark_bytes() { return bytes_of(kEnd, std::string()); }

void FrameDecoder::take(const char* data, size_t size) {
    pending_.append(data, size);
    size_t start = 0;
    while (pending_.size() - start >= kHeader) {
        uint32_t length;
        // Copied out because the length sits at offset 1, unaligned.
        std::memcpy(&length, pending_.data() + start + 1, sizeof length);
        // With 8 bytes pending and a length of 4, only 3 payload bytes have arrived, so the record
        // waits.
        if (pending_.size() - start - kHeader < length) break;
        char kind = pending_[start];
        std::string payload = pending_.substr(start + kHeader, length);
        start += kHeader + length;
        if (kind == kEnd) ended_ = true;
        else receive_(payload);
    }
    // Drops all consumed records in one move, leaving a partial one at the front.
    pending_.erase(0, start);
}

}  // namespace platform
