// Names from the PCI ID database through libpci, loaded at run time so a
// host without libpci still runs (and gets no names).
#pragma once

#include <string>

namespace platform {

class PciNames {
public:
    // `names_file` empty: libpci's default database (and udev's hwdb).
    explicit PciNames(const std::string& names_file);
    ~PciNames();
    PciNames(const PciNames&) = delete;
    PciNames& operator=(const PciNames&) = delete;

    // "Vendor Device" as the database names them; empty when libpci or the
    // database is missing or does not know both ids.
    std::string device_name(unsigned vendor, unsigned device);

private:
    std::string names_file_;
    struct Access;
    Access* access_ = nullptr;  // opened at the first lookup
    bool tried_ = false;
};

}  // namespace platform
