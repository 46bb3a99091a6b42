/*
 * Packs a message or device into a byte string and unpacks it on the other side. The first byte
 * gives the kind; a message is the raw text after it, a device is a run of 32-bit numbers and
 * length-prefixed texts. No field names or types are sent, so writer and reader must agree on the
 * order for each device type.
 */
#include "host/gpu/device_frames.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kMessage = 'M';
constexpr char kDevice = 'D';

// Builds a frame by chained calls, each field landing directly behind the last without padding.
class FrameWriter {
public:
    explicit FrameWriter(char kind) : bytes_(1, kind) {}
    FrameWriter& number(int32_t value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    FrameWriter& text(const std::string& value) {
        number(static_cast<int32_t>(value.size()));
        bytes_ += value;
        return *this;
    }
    // Moves the bytes out, so a writer is finished after this call.
    std::string done() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads fields in sequence from a frame it only refers to, so the frame must outlive it. The first
// failed read clears ok_ and later reads then do nothing, which lets callers chain reads and test
// once at the end. The frame must not be empty, because reading starts at byte 1, after the kind.
class FrameReader {
public:
    explicit FrameReader(const std::string& frame) : frame_(frame), at_(1) {}
    FrameReader& number(int32_t& value) {
        // The subtraction cannot wrap: at_ starts at 1 in a non-empty frame and moves only over
        // bytes known to be there.
        if (ok_ && frame_.size() - at_ >= sizeof value) {
            std::memcpy(&value, frame_.data() + at_, sizeof value);
            at_ += sizeof value;
        } else {
            ok_ = false;
        }
        return *this;
    }
    FrameReader& text(std::string& value) {
        int32_t length = -1;
        number(length);
        // A negative length is refused before the cast would turn it into a huge size.
        if (ok_ && length >= 0 && frame_.size() - at_ >= static_cast<size_t>(length)) {
            value.assign(frame_, at_, static_cast<size_t>(length));
            at_ += static_cast<size_t>(length);
        } else {
            ok_ = false;
        }
        return *this;
    }
    // Leftover bytes count as failure too, so a frame with more fields than the type expects is
    // refused.
    bool whole() const { return ok_ && at_ == frame_.size(); }

private:
    const std::string& frame_;
    size_t at_;
    bool ok_ = true;
};

// The order here must match device_frame for the same type. Two swapped numbers would still read
// whole and go unnoticed.
void read_device(FrameReader& in, CudaDevice& d) {
    in.text(d.name).number(d.clock_khz).number(d.multiprocessors).number(d.ordinal);
}
void read_device(FrameReader& in, CalDevice& d) {
    in.text(d.board_name).number(d.engine_clock_mhz).number(d.simd_count).number(d.ordinal).number(d.target);
}
void read_device(FrameReader& in, GpuDescriptor& d) {
    in.text(d.name).text(d.vendor).number(d.clock_mhz).number(d.compute_units).number(d.index).number(d.target);
}

// Fills a local device first and appends it only after the whole frame has been read, so a short
// frame leaves the lists as they were.
template <class Device>
bool take(const std::string& frame, DetectionLists<Device>& lists) {
    if (frame.empty()) return false;
    if (frame[0] == kMessage) {
        lists.message(frame.substr(1));
        return true;
    }
    if (frame[0] != kDevice) return false;
    FrameReader in(frame);
    Device device;
    read_device(in, device);
    if (!in.whole()) return false;
    lists.device(device);
    return true;
}

}  // namespace

std::string message_frame(const std::string& line) { return std::string(1, kMessage) + line; }

// A name of 3 characters gives 20 bytes: 1 for the kind, 4 + 3 for the text and 12 for the three
// numbers.
std::string device_frame(const CudaDevice& d) {
    return FrameWriter(kDevice).text(d.name).number(d.clock_khz).number(d.multiprocessors).number(d.ordinal).done();
}

std::string device_frame(const CalDevice& d) {
    return FrameWriter(kDevice)
        .text(d.board_name)
        .number(d.engine_clock_mhz)
        .number(d.simd_count)
        .number(d.ordinal)
        .number(d.target)
        .done();
}

std::string device_frame(const GpuDescriptor& d) {
    return FrameWriter(kDevice)
        .text(d.name)
        .text(d.vendor)
        .number(d.clock_mhz)
        .number(d.compute_units)
        .number(d.index)
        .number(d.target)
        .done();
}

bool take_frame(const std::string& frame, DetectionLists<CudaDevice>& lists) { return take(frame, lists); }
bool take_frame(const std::string& frame, DetectionLists<CalDevice>& lists) { return take(frame, lists); }
bool take_frame(const std::string& frame, DetectionLists<GpuDescriptor>& lists) { return take(frame, lists); }
