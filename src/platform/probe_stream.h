// The byte stream that carries a guarded probe's frames from the process
// it runs in to its caller: each frame whole and in order, then an end mark
// that only a probe which returned writes. Both ends run the same build, so
// lengths are native-endian.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// The bytes of one frame, and of the end mark.
std::string frame_bytes(const std::string& payload);
std::string end_mark_bytes();

// Collects bytes as they arrive and hands over each frame once it is whole.
class FrameDecoder {
public:
    explicit FrameDecoder(const std::function<void(const std::string&)>& receive) : receive_(receive) {}

    void take(const char* data, size_t size);
    // True once the end mark has arrived: the probe returned.
    bool ended() const { return ended_; }

private:
    const std::function<void(const std::string&)>& receive_;
    std::string pending_;  // a frame not yet whole
    bool ended_ = false;
};

}  // namespace platform
