// Where a vendor detection reports: message lines and devices, appended in
// the order it meets them. Detections report through this interface only,
// so the same code fills plain lists in-process or streams each finding out
// of a guarded child the moment it is made.
#pragma once

#include <string>
#include <vector>

template <class Device>
class DetectionLog {
public:
    virtual ~DetectionLog() = default;
    virtual void message(const std::string& line) = 0;
    virtual void device(const Device& found) = 0;
};

// A detection's message list and device list.
template <class Device>
class DetectionLists : public DetectionLog<Device> {
public:
    void message(const std::string& line) override { messages.push_back(line); }
    void device(const Device& found) override { devices.push_back(found); }

    std::vector<std::string> messages;
    std::vector<Device> devices;
};

// printf into a message line of any length.
std::string message_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf into a message line cut to 255 characters, as the OpenCL
// detection's per-platform and per-device lines are.
std::string short_message_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
